#pragma once
#include <utility>
#include <vector>

#include "model/pxReferenceModel.h"
#include "service/pxReferenceContentRecord.h"
#include "service/pxReferenceStepCommand.h"

// Adds a new reference node under a parent and selects it, as one step. It
// is undone and redone only while the smart references around the parent
// show the content the node was added to: an unload (or a load, a reload, a
// copy refilled from a twin) has removed that content and the node with it;
// taking the node out again does nothing, and putting it back would give an
// unloaded reference content, or a second copy next to the one read from
// its file. The unload has already let go of the node.
class pxReferenceAddCommand : public pxReferenceStepCommand {
public:
    pxReferenceAddCommand(const pxUndoString& text, const NodePtr& parent, const NodePtr& node);

protected:
    bool canApply(bool redo, QString& why) const override;
    void applied(bool redo) override;

private:
    NodePtr parentNode;
    NodePtr childNode;
    pxReferenceContentRecord place;
    // Other nodes of the parent's core and the copy of the new node each of
    // them held, taken out by the last undo.
    std::vector<std::pair<NodePtr, NodePtr>> takenCopies;
};
