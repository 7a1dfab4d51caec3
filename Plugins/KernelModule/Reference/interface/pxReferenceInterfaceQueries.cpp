// Read-only operations of the interface on sub-trees and labels.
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

QString colorizeLabel(QString const& text, NodePtr const& node, ExtReferencePtr const& core,
                      unsigned int fileState) {
    if (!labelsColoured())
        return text;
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
    return QStringLiteral("<font color=\"%1\">%2</font>")
        .arg(colour.name(), 0, QChar(' '))
        .arg(text, 0, QChar(' '));
}

// The suffix alone when the file is named like the node, else the file name.
QString shortText(FileReferencePtr const& file, QString const& nodeName) {
    if (file == osg::NullFC || file->getPath().empty())
        return QString();
    const QFileInfo info(QString::fromStdString(file->getPath()));
    return info.completeBaseName() == nodeName ? info.suffix() : info.fileName();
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
    QString label = QStringLiteral("[");
    if (!smartText.isEmpty())
        label += colorizeLabel(smartText, node, core, smart->getState());
    if (!smartText.isEmpty() && !sourceText.isEmpty())
        label += QStringLiteral(" | ");
    if (!sourceText.isEmpty())
        label += colorizeLabel(sourceText, node, core, source->getState());
    label += QStringLiteral("]");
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
