// A reference node's file references, and loading, unloading and saving its
// smart reference.
#include <QDir>
#include <QFileInfo>

#include "IO/pxFile.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceFileUndoCommand.h"
#include "files/pxReferenceLoadGuard.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceLog.h"
#include "pool/pxReferencePool.h"

void setFileReferenceWithUndo(pxReferenceTypes::Type const& type, NodePtr node,
                              FileReferencePtr const& fileReference) {
    auto* command = new pxReferenceFileUndoCommand(node, type, fileReference, nullptr);
    command->changedCallback = [] {
        if (auto* service = pxKernelServiceFactory::the().get<pxReferenceService>())
            emit service->referencesChanged(QList<pxdReferenceNode>());
        pxScenegraph::update(false);
    };
    pxUndoStack::get(0).addOrExecute(command);
}

namespace {
// References that showed a copy of core's content follow its unload (their
// copies are emptied with it); their state follows too, so that no reference
// claims to be loaded while it shows nothing.
void markEmptiedTwinCopies(const ExtReferencePtr& core) {
    pxReferencePool& pool = pxReferencePool::instance();
    for (const ExtReferencePtr& other : pool.getReferencesWithSameSmartFile(core)) {
        if (other == core || other->getState() != pxReferenceTypes::Loaded ||
            pxSmartFileRegistry::instance().isSmartFileLoaded(other))
            continue;
        bool empty = true;
        for (const NodePtr& user : other->getParents())
            empty = empty && user->getNChildren() == 0;
        if (empty && !other->getParents().empty()) {
            pool.noteContentReplaced(other);
            pxReferenceNode(other->getParents().front()).setState(pxReferenceTypes::NotLoaded);
            // Unloaded now, and no longer a copy: the next load of this
            // reference (maybe of another file, after a save as) leaves it empty.
            for (const NodePtr& user : other->getParents())
                pxNodeUtils::unsyncTree(user);
        }
    }
}
// Loaded and not edited since: what the reference shows is its file's. The
// change test says unchanged for a reference whose file is missing whatever
// was edited, so such a reference is not taken to show its file.
bool showsItsFileUnchanged(const ExtReferencePtr& core) {
    const FileReferencePtr smart = core->getSmartFile();
    return core->getState() == pxReferenceTypes::Loaded && smart != osg::NullFC &&
           smart->getState() != pxReferenceTypes::Missing &&
           !pxReferencePool::instance().isSelfOrSubReferenceChanged(core);
}

// Copies of core's content that were edited since they were made are the
// person's work now, and a reference that read or wrote the file itself owns
// what it shows (a synchronisation may have made it a copy): they stop
// following core, so its unload leaves them as they are.
void releaseEditedTwinCopies(const ExtReferencePtr& core) {
    pxReferencePool& pool = pxReferencePool::instance();
    for (const ExtReferencePtr& other : pool.getReferencesWithSameSmartFile(core)) {
        // The change test is blind for a missing file: a copy of one is
        // released too, its content lying in no file.
        const bool missing = other->getSmartFile() != osg::NullFC &&
                             other->getSmartFile()->getState() == pxReferenceTypes::Missing;
        if (other == core || (!pxSmartFileRegistry::instance().isSmartFileLoaded(other) &&
                              !pool.isSelfOrSubReferenceChanged(other) && !missing))
            continue;
        for (const NodePtr& user : other->getParents())
            pxNodeUtils::unsyncTree(user);
    }
}
} // namespace

FileReferencePtr pxReferenceNode::getSourceFileReference(bool create) {
    if (!isValid())
        return FileReferencePtr();
    if (core->getSourceFile() == osg::NullFC && create)
        setFileReferenceWithUndo(pxReferenceTypes::SourceFileType, node, FileReference::create());
    return core->getSourceFile();
}

FileReferencePtr pxReferenceNode::getSmartFileReference(bool create) {
    if (!isValid())
        return FileReferencePtr();
    if (core->getSmartFile() == osg::NullFC && create)
        setFileReferenceWithUndo(pxReferenceTypes::SmartFileType, node, FileReference::create());
    return core->getSmartFile();
}

bool pxReferenceNode::removeSourceReference() {
    if (!isValid() || core->getSourceFile() == osg::NullFC)
        return false;
    setFileReferenceWithUndo(pxReferenceTypes::SourceFileType, node, FileReferencePtr());
    return true;
}

bool pxReferenceNode::removeSmartReference() {
    if (!isValid() || core->getSmartFile() == osg::NullFC)
        return false;
    setFileReferenceWithUndo(pxReferenceTypes::SmartFileType, node, FileReferencePtr());
    return true;
}

bool pxReferenceNode::loadSmartReference() {
    return loadSmartReference(nullptr);
}

bool pxReferenceNode::loadSmartReference(pxFileLookCache& looks) {
    return loadSmartReference(&looks);
}

bool pxReferenceNode::loadSmartReference(pxFileLookCache* looks) {
    if (!isValid())
        return false;
    if (core->getSmartFile() == osg::NullFC)
        return true;
    if (pxSmartFileRegistry::instance().isSmartFileLoaded(core))
        return true;
    if (!pxReferenceLoadGuard::admit(node))
        return false;
    if (loadFromLoadedTwin())
        return true;
    return pxSmartFileRegistry::instance().loadSmartFile(core, looks);
}

bool pxReferenceNode::loadFromLoadedTwin() {
    if (!isValid() || core->getSmartFile() == osg::NullFC)
        return false;
    // A twin's content takes the place of everything the node shows: only
    // where that is nothing, or a copy of the file that came inside another
    // file, is nothing of the person's lost. Otherwise the file is read,
    // which keeps the rest.
    if (!pxSmartFileRegistry::instance().getSmartFile(core)->showsOnlyCopies() &&
        !showsItsFileUnchanged(core))
        return false;
    // Loaded, and its file is gone: what a twin shows lies in no file either,
    // and may hold the twin's unsaved edits; the reference keeps what it shows.
    if (core->getState() == pxReferenceTypes::Loaded && node->getNChildren() > 0 &&
        core->getSmartFile()->getState() == pxReferenceTypes::Missing)
        return false;
    const NodePtr twin = pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(core);
    if (twin == osg::NullFC)
        return false;
    // A copy: syncing may change the core's parent list.
    const std::vector<NodePtr> users = core->getParents();
    for (const NodePtr& user : users)
        pxNodeUtils::syncCloneTree(twin, user);
    pxReferencePool::instance().noteContentReplaced(core);
    // What the twin gave is a copy of the file: a later read of the file
    // takes its place instead of adding to it.
    pxSmartFileRegistry::instance().getSmartFile(core)->markContentAsCopy();
    // The same file: what the twin recorded of it holds here too, so that
    // the file state (and the label's colour) fits the content now shown.
    takeSmartFileRecordOf(pxReferenceNode(twin).getCore());
    // The content is that of the file: the reference is loaded, and so can be
    // saved and unloaded like one that read the file itself, and its edits
    // count from here.
    setState(pxReferenceTypes::Loaded);
    pxReferencePool::instance().resetChanged(core);
    return true;
}

void pxReferenceNode::takeSmartFileRecordOf(ExtReferencePtr const& other) {
    if (!isValid() || other == osg::NullFC)
        return;
    const FileReferencePtr own = core->getSmartFile();
    const FileReferencePtr known = other->getSmartFile();
    if (own == osg::NullFC || known == osg::NullFC || own == known)
        return;
    const osg::BitVector mask = FileReference::ChecksumFieldMask | FileReference::LastModifiedFieldMask |
                                FileReference::OwnerFieldMask | FileReference::StateFieldMask;
    osg::beginEditCP(own, mask);
    own->setChecksum(known->getChecksum());
    own->setLastModified(known->getLastModified());
    own->setOwner(known->getOwner());
    own->setState(known->getState());
    osg::endEditCP(own, mask);
}

bool pxReferenceNode::unload() {
    if (!isValid())
        return false;
    const FileReferencePtr smart = core->getSmartFile();
    // An unloaded copy stays empty: the next load or sync of the reference it
    // was copied from must not fill it again behind the user's back.
    for (const NodePtr& user : core->getParents())
        pxNodeUtils::unsyncTree(user);
    releaseEditedTwinCopies(core);
    // Content that came with the project or from a loaded twin, or that was
    // made here and never saved, is held by no smart file object; it is
    // removed like the content of any other node.
    const bool heldElsewhere = !pxSmartFileRegistry::instance().isSmartFileLoaded(core) &&
                               (core->getState() != pxReferenceTypes::NotLoaded || node->getNChildren() > 0);
    if (smart != osg::NullFC && smart->getState() != pxReferenceTypes::Ignored && !heldElsewhere) {
        const bool unloaded = pxSmartFileRegistry::instance().unloadSmartFile(core);
        if (unloaded)
            markEmptiedTwinCopies(core);
        return unloaded;
    }
    if (smart != osg::NullFC && smart->getState() == pxReferenceTypes::Ignored) {
        osg::beginEditCP(core, ExtReference::SmartFileFieldMask);
        core->setSmartFile(FileReferencePtr());
        osg::endEditCP(core, ExtReference::SmartFileFieldMask);
    }
    removeContent();
    setState(pxReferenceTypes::NotLoaded);
    return true;
}

void pxReferenceNode::removeContent() {
    if (!isValid())
        return;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    while (node->getNChildren() > 0)
        pxScenegraph::deleteNode(node->getChild(0), true);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
    pxNodeUtils::syncAllCloneTrees(node, false);
    pxReferencePool::syncSynchronizedCopies(node);
    pxReferencePool::instance().noteContentReplaced(core);
}

bool pxReferenceNode::saveSmartReference() {
    if (!isValid())
        return false;
    const FileReferencePtr smart = core->getSmartFile();
    if (smart == osg::NullFC || core->getState() == pxReferenceTypes::NotLoaded)
        return false;
    // A file that was written or read once and is gone now is lost, and a
    // save would put something else in its place unasked. A file never
    // recorded is only not written yet: the checker calls it missing as soon
    // as the path is given, and that must not block its first save.
    const bool recorded = smart->getChecksum() != 0 || smart->getLastModified() != 0;
    if (smart->getState() == pxReferenceTypes::Missing && recorded) {
        referenceLog(
            QStringLiteral("Save: Can't write file %1: deleted since it was loaded or saved; save it "
                           "under another name to keep the content.")
                .arg(QString::fromStdString(smart->getPath())),
            LogKind::Error);
        return false;
    }
    const std::string path = smart->getPath();
    const std::string fileName = pxFile::getFileName(path);
    if (path.empty()) {
        referenceLog(QStringLiteral("Save: Can't write file. Path is empty."), LogKind::Error);
        return false;
    }
    if (!pxFile::exists(path, false, false)) {
        const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
        if (!QDir().mkpath(folder)) {
            referenceLog(QStringLiteral("Save: Can't write file %1. Unable to create path.")
                             .arg(QString::fromStdString(fileName)),
                         LogKind::Error);
            return false;
        }
    }
    return pxSmartFileRegistry::instance().saveSmartFile(core);
}
