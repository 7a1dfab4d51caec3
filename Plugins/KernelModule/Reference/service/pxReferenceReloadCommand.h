#pragma once
#include <vector>

#include "Undo/pxUndoCommandBase.h"
#include "model/pxReferenceModel.h"

// Reloads one loaded smart reference from its file, in place, as one undo
// step: redo unloads and loads it through its data object; undo puts back
// the content and the file record it had before. The command keeps that
// content, so nothing is lost when the reload is undone.
class pxReferenceReloadCommand : public pxUndoCommandBase {
public:
    explicit pxReferenceReloadCommand(const NodePtr& node);

    // Reloads at once; true when the file was loaded. Only then the command
    // belongs on the undo stack, whose first redo then does nothing more.
    bool reloadNow();

protected:
    void doRedo() override;
    void doUndo() override;

private:
    NodePtr node;
    std::vector<NodePtr> previousContent;
    osg::UInt32 previousChecksum = 0;
    osg::UInt64 previousLastModified = 0;
    osg::UInt32 previousFileState = 0;
    bool loaded = false;
    bool redoDone = false;
};
