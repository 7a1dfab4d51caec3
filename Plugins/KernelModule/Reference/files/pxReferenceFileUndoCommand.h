#pragma once
#include <functional>
#include <memory>

#include "Undo/pxUndoCommand.h"
#include "model/pxReferenceModel.h"

class pxSmartFile;

// The undoable change of one of a reference core's two file references. The
// node is kept by id and looked up anew at every apply, so that a node that is
// gone turns undo and redo into nothing. Clearing the smart file takes the
// reference's smart file object out of the pool and keeps it, so that undo
// puts the very same object back.
class pxReferenceFileUndoCommand : public pxUndoCommand {
public:
    pxReferenceFileUndoCommand(const osg::NodePtr& node, const pxReferenceTypes::Type& type,
                               const FileReferencePtr& file, QUndoCommand* parent);
    ~pxReferenceFileUndoCommand() override;

    void undo() override;
    void redo() override;
    int id() const override;
    bool requiresSceneUpdate() const override { return false; }

    // Runs after every apply that found the node; set by the creator before
    // the command goes to the undo stack.
    std::function<void()> changedCallback;

private:
    void captureOldFile();
    void applyFileReference(const FileReferencePtr& file);
    // Whether an undo or a later redo that sets file must not run: it would
    // take the smart file from a reference that is unloaded, whose content
    // then lies in a file that nothing refers to any more. Logs why.
    bool wouldStrandContent(const FileReferencePtr& file, const char* action) const;
    ExtReferencePtr findCore() const;

    osg::UInt32 nodeId;
    FileReferencePtr newFile;
    FileReferencePtr oldFile;
    osg::UInt32 fieldType;
    bool oldCaptured = false;
    std::shared_ptr<pxSmartFile> stashedSmartFile;
    bool executed = false;
    // An apply was refused: the field is as the step before left it, so the
    // next apply (the other direction) has nothing to do.
    bool heldBack = false;
};
