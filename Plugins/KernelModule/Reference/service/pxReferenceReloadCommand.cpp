/*
 * Reloads a reference by setting its children aside, then unloading the emptied node and loading
 * it again through its data object. Undo drops the new content and puts back the old children, the
 * file record and the loaded state. reloadNow runs the first redo itself and sets redoDone, so
 * that the redo which comes with the undo stack is skipped once.
 */
#include "service/pxReferenceReloadCommand.h"

#include "DataObjects/pxdReferenceNode.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxTypeConverter.h"
#include "Undo/pxUndoString.h"
#include "files/pxReferenceNode.h"
#include "pool/pxReferencePool.h"

namespace {

const char* const reloadText = QT_TRANSLATE_NOOP("pxReferenceUndo", "Reload Reference");

void setContent(const NodePtr& node, const std::vector<NodePtr>& content) {
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    for (const NodePtr& child : content)
        node->addChild(child);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
    pxNodeUtils::syncAllCloneTrees(node, false);
    pxReferencePool::syncSynchronizedCopies(node);
}

// Takes from the front until no child is left, since each removal shifts the rest: children A, B,
// C come back as A, B, C, and setContent appends them in that order again.
std::vector<NodePtr> takeContent(const NodePtr& node) {
    std::vector<NodePtr> content;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    while (node->getNChildren() > 0) {
        NodePtr child = node->getChild(0);
        content.push_back(child);
        node->subChild(child);
    }
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
    return content;
}

} // namespace

pxReferenceReloadCommand::pxReferenceReloadCommand(const NodePtr& n)
    : pxUndoCommandBase(pxUndoString(reloadText, QStringLiteral("pxReferenceUndo"))), node(n) {}

bool pxReferenceReloadCommand::reloadNow() {
    doRedo();
    redoDone = loaded;
    return loaded;
}

void pxReferenceReloadCommand::doRedo() {
    // Only one redo is skipped. A redo that follows an undo reads the file again and so may bring
    // newer content than the first reload did.
    if (redoDone) {
        redoDone = false;
        return;
    }
    loaded = false;
    pxReferenceNode reference(node);
    if (!reference.isValid() || reference.getCore()->getSmartFile() == osg::NullFC)
        return;
    const FileReferencePtr smart = reference.getCore()->getSmartFile();
    // Saved before the unload and the load, so that doUndo can restore the record that belongs to
    // the old content.
    previousChecksum = smart->getChecksum();
    previousLastModified = smart->getLastModified();
    previousFileState = smart->getState();
    // Kept aside, not deleted: the unload then has nothing to remove.
    previousContent = takeContent(node);
    pxdReferenceNode object(pxTypeConverter::convertNode(node));
    object.unload();
    object.loadSmartReference();
    loaded = pxReferenceNode(node).getState() == pxReferenceTypes::Loaded;
    if (!loaded)
        doUndo(); // a file that cannot be read leaves the reference as it was
}

void pxReferenceReloadCommand::doUndo() {
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return;
    // The reloaded content has to go first, otherwise the old children would be added beside it.
    pxdReferenceNode(pxTypeConverter::convertNode(node)).unload();
    setContent(node, previousContent);
    // The children hang under the node again; the next redo fills the list anew.
    previousContent.clear();
    const ExtReferencePtr core = reference.getCore();
    const FileReferencePtr smart = core->getSmartFile();
    if (smart != osg::NullFC) {
        const osg::BitVector mask = FileReference::ChecksumFieldMask | FileReference::LastModifiedFieldMask |
                                    FileReference::StateFieldMask;
        osg::beginEditCP(smart, mask);
        smart->setChecksum(previousChecksum);
        smart->setLastModified(previousLastModified);
        smart->setState(previousFileState);
        osg::endEditCP(smart, mask);
    }
    // Set by hand, because the children came back without a load that would have set it.
    reference.setState(pxReferenceTypes::Loaded);
    // The content is again that of the file as it was loaded before.
    pxReferencePool::instance().resetChanged(core);
}
