// Read-only operations of the interface on sub-trees and labels.
#include <QColor>
#include <QFileInfo>
#include <QPointer>

#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxNodeUtils.h"
#include "Services/pxReferenceService.h"
#include "UI/pxStyle.h"
#include "files/pxReferenceNode.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"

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

// The label is built from UTF-8 bytes as they are when every text in it is
// plain ASCII (where bytes and characters are one), and through QString
// otherwise, so that a name or path that is no valid UTF-8 comes out as Qt
// decodes it. One algorithm serves both; these say how each text type
// finds, cuts, compares and appends.
int lastOf(std::string const& text, char c) {
    const std::size_t at = text.rfind(c);
    return at == std::string::npos ? -1 : int(at);
}
int lastOf(QString const& text, char c) {
    return text.lastIndexOf(QLatin1Char(c));
}
std::string part(std::string const& text, int from, int size = -1) {
    return size < 0 ? text.substr(std::size_t(from)) : text.substr(std::size_t(from), std::size_t(size));
}
QString part(QString const& text, int from, int size = -1) {
    return text.mid(from, size);
}
bool partIs(std::string const& text, int from, int size, std::string const& other) {
    return text.compare(std::size_t(from), std::size_t(size), other) == 0;
}
bool partIs(QString const& text, int from, int size, QString const& other) {
    return QStringRef(&text, from, size) == other;
}
void append(std::string& out, const char* ascii) {
    out += ascii;
}
void append(QString& out, const char* ascii) {
    out += QLatin1String(ascii);
}
int sizeOf(std::string const& text) {
    return int(text.size());
}
int sizeOf(QString const& text) {
    return text.size();
}

bool isAscii(std::string const& text) {
    unsigned char bits = 0;
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// The suffix alone when the file is named like the node, else the file name:
// the split of QFileInfo's fileName(), completeBaseName() and suffix() (the
// name after the last '/', cut at its last '.'), on the text alone, because
// a QFileInfo per label cost more than the rest of the label.
template <class Text> Text shortText(Text const& path, Text const& nodeName) {
    if (sizeOf(path) == 0)
        return Text();
    const int nameStart = lastOf(path, '/') + 1;
    int dot = lastOf(path, '.');
    const bool hasSuffix = dot >= nameStart;
    if (!hasSuffix)
        dot = sizeOf(path); // the base name is the whole name, the suffix empty
    if (partIs(path, nameStart, dot - nameStart, nodeName))
        return hasSuffix ? part(path, dot + 1) : Text();
    return part(path, nameStart);
}

// "#rrggbb", as QColor::name() writes it.
void appendColourName(char (&name)[8], QColor const& colour) {
    static const char digits[] = "0123456789abcdef";
    const QRgb rgb = colour.rgb();
    const int channels[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
    name[0] = '#';
    for (int i = 0; i < 3; ++i) {
        name[1 + 2 * i] = digits[channels[i] >> 4];
        name[2 + 2 * i] = digits[channels[i] & 0xf];
    }
    name[7] = '\0';
}

// Appends text in the font colour that the reference's load, lock and file
// state call for; without monitoring the text stays plain.
template <class Text>
void appendColourised(Text& out, Text const& text, NodePtr const& node, ExtReferencePtr const& core,
                      unsigned int fileState, bool unreadable = false) {
    if (!labelsColoured()) {
        out += text;
        return;
    }
    QColor colour;
    // A file that is there but cannot be read is as bad as a missing one,
    // although the reference is not loaded.
    if (unreadable)
        colour = pxStyle::getReferenceMissingColor();
    else if (core->getState() != pxReferenceTypes::Loaded || !pxNodeUtils::isSelectable(node) ||
             pxNodeUtils::getLock(node))
        colour = pxStyle::getLockedItemColor();
    else if (fileState == pxReferenceTypes::Missing)
        colour = pxStyle::getReferenceMissingColor();
    else if (fileState == pxReferenceTypes::Outdated)
        colour = pxStyle::getReferenceOutOfDateColor();
    else
        colour = pxStyle::getReferenceUpToDateColor();
    char name[8];
    appendColourName(name, colour);
    append(out, "<font color=\"");
    append(out, name);
    append(out, "\">");
    out += text;
    append(out, "</font>");
}

// "[" smart text " | " source text "]", each coloured; empty when neither
// file gives a text.
template <class Text>
Text labelOf(NodePtr const& node, ExtReferencePtr const& core, FileReferencePtr const& smart,
             FileReferencePtr const& source, Text const& name, Text const& smartPath,
             Text const& sourcePath) {
    const Text smartText = shortText(smartPath, name);
    const Text sourceText = shortText(sourcePath, name);
    if (sizeOf(smartText) == 0 && sizeOf(sourceText) == 0)
        return Text();
    Text label;
    label.reserve(2 * (sizeOf(smartText) + sizeOf(sourceText)) + 80);
    append(label, "[");
    if (sizeOf(smartText) != 0) {
        std::string reason;
        const bool unreadable =
            pxReferenceLoadProblems::get(core, reason) == pxReferenceTypes::UnreadableFile;
        appendColourised(label, smartText, node, core, smart->getState(), unreadable);
    }
    if (sizeOf(smartText) != 0 && sizeOf(sourceText) != 0)
        append(label, " | ");
    if (sizeOf(sourceText) != 0)
        appendColourised(label, sourceText, node, core, source->getState());
    append(label, "]");
    return label;
}

std::string const& pathOf(FileReferencePtr const& file) {
    static const std::string none;
    return file == osg::NullFC ? none : file->getPath();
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
    const std::string name = pxNodeUtils::getName(node);
    // Held once for the whole label: each copy of a container pointer
    // changes the container's count.
    const FileReferencePtr smart = core->getSmartFile();
    const FileReferencePtr source = core->getSourceFile();
    const std::string& smartPath = pathOf(smart);
    const std::string& sourcePath = pathOf(source);
    if (isAscii(name) && isAscii(smartPath) && isAscii(sourcePath))
        return labelOf(node, core, smart, source, name, smartPath, sourcePath);
    return labelOf(node, core, smart, source, QString::fromStdString(name), QString::fromStdString(smartPath),
                   QString::fromStdString(sourcePath))
        .toStdString();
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
