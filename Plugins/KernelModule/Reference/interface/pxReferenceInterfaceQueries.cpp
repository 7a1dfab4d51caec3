// Read-only operations of the interface on sub-trees and labels.
#include <QColor>
#include <QFileInfo>
#include <QPointer>

#include "pxKernelServiceFactory.h"
#include "pxNodeUtils.h"
#include "pxReferenceInterfaceImpl.h"
#include "pxReferenceNode.h"
#include "pxReferencePool.h"
#include "pxReferenceService.h"
#include "pxStyle.h"

namespace {

// Whether a reference core passes the smart-file filters of the search flags.
bool passesFilter(ExtReferencePtr const& core, unsigned int flags) {
    const bool hasSmartFile = core->getSmartFile() != osg::NullFC;
    if ((flags & pxReferenceInterface::SmartOnly) && !hasSmartFile)
        return false;
    if ((flags & pxReferenceInterface::WithoutSmartFile) && hasSmartFile)
        return false;
    return true;
}

// The service's monitoring switch; a service that is not there (yet) leaves
// labels coloured. Looked up again while it is missing, so that a label made
// before the service started does not decide for the whole run.
bool labelsColoured() {
    static QPointer<pxReferenceService> service;
    if (!service) {
        pxBaseService* found = pxKernelServiceFactory::the().find(typeid(pxReferenceService).hash_code());
        service = dynamic_cast<pxReferenceService*>(found);
    }
    return !service || service->getUpdateMonitoringEnabled();
}

// "#rrggbb", as QColor::name() writes it, without the number formatting
// that a label per reference node would otherwise pay for.
void appendColourName(QString& out, QColor const& colour) {
    static const char digits[] = "0123456789abcdef";
    const QRgb rgb = colour.rgb();
    const int channels[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
    out += QLatin1Char('#');
    for (int channel : channels) {
        out += QLatin1Char(digits[channel >> 4]);
        out += QLatin1Char(digits[channel & 0xf]);
    }
}

// Appends text in the font colour that the reference's load, lock and file
// state call for; without monitoring the text stays plain.
void appendColourised(QString& out, QString const& text, NodePtr const& node, ExtReferencePtr const& core,
                      unsigned int fileState) {
    if (!labelsColoured()) {
        out += text;
        return;
    }
    QColor colour;
    if (core->getState() != pxReferenceTypes::Loaded || !pxNodeUtils::isSelectable(node) ||
        pxNodeUtils::getLock(node))
        colour = pxStyle::getLockedItemColor();
    else if (fileState == pxReferenceTypes::Missing)
        colour = pxStyle::getReferenceMissingColor();
    else if (fileState == pxReferenceTypes::Outdated)
        colour = pxStyle::getReferenceOutOfDateColor();
    else
        colour = pxStyle::getReferenceUpToDateColor();
    out += QLatin1String("<font color=\"");
    appendColourName(out, colour);
    out += QLatin1String("\">");
    out += text;
    out += QLatin1String("</font>");
}

// The suffix alone when the file is named like the node, else the file name.
// The same split as QFileInfo's fileName(), completeBaseName() and suffix()
// (the name after the last '/', split at its last '.'), on the text alone:
// building a QFileInfo per label cost more than the rest of the label.
QString labelText(std::string const& path, QString const& nodeName) {
    if (path.empty())
        return QString();
    const QString file = QString::fromStdString(path);
    const int nameStart = file.lastIndexOf(QLatin1Char('/')) + 1;
    int dot = file.lastIndexOf(QLatin1Char('.'));
    const bool hasSuffix = dot >= nameStart;
    if (!hasSuffix)
        dot = file.size(); // the base name is the whole name, the suffix empty
    if (QStringRef(&file, nameStart, dot - nameStart) == nodeName)
        return hasSuffix ? file.mid(dot + 1) : QString();
    return file.mid(nameStart);
}

QString shortText(FileReferencePtr const& file, QString const& nodeName) {
    return file == osg::NullFC ? QString() : labelText(file->getPath(), nodeName);
}

} // namespace

bool pxReferenceInterfaceImpl::isChanged(NodePtr const& node) {
    return isReferenceNode(node) && pxReferenceNode(node).isChanged();
}

int pxReferenceInterfaceImpl::getMissingSmartReferencesCount(NodePtr const& node) {
    if (node == osg::NullFC || pxReferencePool::instance().isEmpty())
        return 0;
    int count = 0;
    osg::traverse(node, [this, &count](NodePtr& visited) {
        ExtReferencePtr core = getExtReference(visited);
        if (core != osg::NullFC && core->getSmartFile() != osg::NullFC &&
            core->getSmartFile()->getState() == pxReferenceTypes::Missing)
            ++count;
        return osg::Action::Continue;
    });
    return count;
}

void pxReferenceInterfaceImpl::collectSmartFileReferences(NodePtr const& node,
                                                          std::set<FileReferencePtr>& files) {
    if (node == osg::NullFC)
        return;
    // Children first; an explicit stack keeps deep scenes off the call stack.
    struct Frame {
        NodePtr node;
        osg::UInt32 next;
    };
    std::vector<Frame> stack{{node, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->getNChildren()) {
            NodePtr child = top.node->getChild(top.next++);
            stack.push_back({child, 0});
            continue;
        }
        ExtReferencePtr core = getExtReference(top.node);
        if (core != osg::NullFC && core->getSmartFile() != osg::NullFC)
            files.insert(core->getSmartFile());
        stack.pop_back();
    }
}

std::string pxReferenceInterfaceImpl::getReferenceLabel(NodePtr const& node) {
    ExtReferencePtr core = getExtReference(node);
    if (core == osg::NullFC)
        return std::string();
    const QString name = QString::fromStdString(pxNodeUtils::getName(node));
    const FileReferencePtr smart = core->getSmartFile();
    const FileReferencePtr source = core->getSourceFile();
    const QString smartText = shortText(smart, name);
    const QString sourceText = shortText(source, name);
    if (smartText.isEmpty() && sourceText.isEmpty())
        return std::string();
    QString label;
    label.reserve(2 * (smartText.size() + sourceText.size()) + 80);
    label += QLatin1Char('[');
    if (!smartText.isEmpty())
        appendColourised(label, smartText, node, core, smart->getState());
    if (!smartText.isEmpty() && !sourceText.isEmpty())
        label += QLatin1String(" | ");
    if (!sourceText.isEmpty())
        appendColourised(label, sourceText, node, core, source->getState());
    label += QLatin1Char(']');
    return label.toStdString();
}

std::vector<NodePtr> pxReferenceInterfaceImpl::findExtReferences(NodePtr const& start,
                                                                 unsigned int flags) const {
    std::vector<NodePtr> found;
    if (start == osg::NullFC)
        return found;
    // The type test is a virtual operation, so that a derived implementation's is used.
    auto* self = const_cast<pxReferenceInterfaceImpl*>(this);
    osg::traverse(start, [&](NodePtr& node) {
        if (node == start && (flags & SkipStart))
            return osg::Action::Continue;
        ExtReferencePtr core = self->getExtReference(node);
        if (core == osg::NullFC || !passesFilter(core, flags))
            return osg::Action::Continue;
        found.push_back(node);
        return (flags & FirstLevelOnly) ? osg::Action::Skip : osg::Action::Continue;
    });
    return found;
}

std::vector<NodePtr> pxReferenceInterfaceImpl::findParentExtReferences(NodePtr const& start, int flags) {
    std::vector<NodePtr> found;
    if (start == osg::NullFC)
        return found;
    const unsigned int bits = unsigned(flags);
    NodePtr current = (bits & SkipStart) ? start->getParent() : start;
    for (; current != osg::NullFC; current = current->getParent()) {
        ExtReferencePtr core = getExtReference(current);
        if (core == osg::NullFC || !passesFilter(core, bits))
            continue;
        found.push_back(current);
        if (bits & FirstLevelOnly)
            break;
    }
    return found;
}
