#include "files/pxReferenceFileUndoCommand.h"

#include <typeindex>
#include <vector>

#include "Undo/pxUndoString.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceLog.h"
#include "pool/pxReferencePool.h"

namespace {
osg::NodePtr findNode(osg::UInt32 id) {
    osg::FieldContainerPtr container = id ? osg::FieldContainerFactory::the()->getContainer(id) : nullptr;
    if (container == osg::NullFC || !container->getType().isDerivedFrom(osg::Node::getClassType()))
        return osg::NodePtr();
    return osg::NodePtr(static_cast<osg::Node*>(container.get()));
}

ExtReferencePtr referenceCoreOf(const osg::NodePtr& node) {
    osg::NodeCore* core = node->coreRaw();
    if (!core || !core->getType().isDerivedFrom(ExtReference::getClassType()))
        return ExtReferencePtr();
    return ExtReferencePtr(static_cast<ExtReference*>(core));
}
} // namespace

pxReferenceFileUndoCommand::pxReferenceFileUndoCommand(const osg::NodePtr& node,
                                                       const pxReferenceTypes::Type& type,
                                                       const FileReferencePtr& file, QUndoCommand* parent)
    : pxUndoCommand(pxUndoString("Set File Reference",
                                 type == 0 ? QStringLiteral("SmartField") : QStringLiteral("SourceField")),
                    parent),
      nodeId(node != osg::NullFC ? node->getId() : 0), newFile(file), fieldType(osg::UInt32(type)) {}

pxReferenceFileUndoCommand::~pxReferenceFileUndoCommand() = default;

ExtReferencePtr pxReferenceFileUndoCommand::findCore() const {
    osg::NodePtr node = findNode(nodeId);
    return node != osg::NullFC ? referenceCoreOf(node) : ExtReferencePtr();
}

void pxReferenceFileUndoCommand::redo() {
    captureOldFile();
    if (heldBack) {
        heldBack = false;
        return;
    }
    // The first run is what the person asked for, which may well be to take
    // the file away.
    if (executed && wouldStrandContent(newFile, "Redo")) {
        heldBack = true;
        return;
    }
    executed = true;
    applyFileReference(newFile);
}

void pxReferenceFileUndoCommand::undo() {
    if (heldBack) {
        heldBack = false;
        return;
    }
    if (wouldStrandContent(oldFile, "Undo")) {
        heldBack = true;
        return;
    }
    applyFileReference(oldFile);
}

bool pxReferenceFileUndoCommand::wouldStrandContent(const FileReferencePtr& file, const char* action) const {
    if (fieldType != 0 || file != osg::NullFC)
        return false;
    const ExtReferencePtr core = findCore();
    if (core == osg::NullFC || core->getState() != pxReferenceTypes::NotLoaded)
        return false;
    const FileReferencePtr smart = core->getSmartFile();
    if (smart == osg::NullFC || smart->getPath().empty())
        return false;
    const osg::NodePtr node = findNode(nodeId);
    referenceLog(
        QStringLiteral("%1: %2 keeps its smart file %3: it is unloaded, and its content lies in that file "
                       "alone.")
            .arg(QLatin1String(action), QString::fromStdString(node->getName()),
                 QString::fromStdString(smart->getPath())),
        LogKind::Warning);
    return true;
}

int pxReferenceFileUndoCommand::id() const {
    static const int commandId = pxUndoCommand::makeId(std::type_index(typeid(pxReferenceFileUndoCommand)));
    return commandId;
}

void pxReferenceFileUndoCommand::captureOldFile() {
    if (oldCaptured)
        return;
    osg::NodePtr node = findNode(nodeId);
    if (node == osg::NullFC)
        return; // a later redo tries again
    oldCaptured = true;
    ExtReferencePtr core = referenceCoreOf(node);
    if (core == osg::NullFC)
        return;
    oldFile = fieldType != 0 ? core->getSourceFile() : core->getSmartFile();
}

void pxReferenceFileUndoCommand::applyFileReference(const FileReferencePtr& file) {
    ExtReferencePtr core = findCore();
    if (core == osg::NullFC)
        return;
    const osg::BitVector mask =
        fieldType != 0 ? ExtReference::SourceFileFieldMask : ExtReference::SmartFileFieldMask;
    osg::beginEditCP(core, mask, 1);
    if (fieldType == 0) {
        core->setSmartFile(file);
        // The smart file object goes with the file reference it was made
        // for: the one being replaced is kept here, the one kept for the file
        // coming back is put back, so that one step can swap a file for
        // another (a save as) and its undo swaps them back.
        std::shared_ptr<pxSmartFile> replaced = pxSmartFileRegistry::instance().takeSmartFile(core);
        // The object belongs to the core it was made for: the node may have
        // another core by now (made a transform and a reference again), which
        // gets an object of its own on first use.
        if (file != osg::NullFC && stashedSmartFile && stashedSmartFile->getCoreId() == core->getId()) {
            // Unloaded meanwhile under the other file: what the object once
            // loaded is gone, and the reference must be loadable again.
            if (stashedSmartFile->isLoaded() && core->getState() == pxReferenceTypes::NotLoaded)
                stashedSmartFile->forgetContent();
            pxSmartFileRegistry::instance().putSmartFile(core, stashedSmartFile);
        }
        stashedSmartFile = std::move(replaced);
    } else {
        core->setSourceFile(file);
    }
    osg::endEditCP(core, mask, 1);
    // The edit is bookkeeping for the reference itself, whose content stays as
    // it is; the file of a smart reference around it records the file
    // references of what it holds, so that one has changed.
    std::vector<NodePtr> users;
    for (osg::Node* user : core->parentNodes())
        users.emplace_back(user);
    for (const NodePtr& user : users)
        pxReferencePool::instance().markHolderChanged(user);
    if (changedCallback)
        changedCallback();
}
