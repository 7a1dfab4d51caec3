#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Undo/pxAddChildrenCommand.h"
#include "model/pxReferenceModel.h"

// Adds a new node under a parent, as pxAddChildrenCommand does, but only
// while the smart references around the parent still show the content the
// node was added to. An unload (or a load, a reload, a copy refilled from a
// twin) removes that content without an undo step of its own; putting the
// node back afterwards would give an unloaded reference content, or add a
// second copy next to the one read from its file. Such a redo does nothing
// and says why in the log; the unload has already let go of the node.
class pxReferenceAddCommand : public pxAddChildrenCommand {
public:
    pxReferenceAddCommand(const NodePtr& parent, const NodePtr& child);

protected:
    void doRedo() override;
    void doUndo() override;

private:
    // Whether every reference around the parent is loaded and shows the
    // content it showed when the node was added.
    bool enclosingContentUnchanged(std::string& reason) const;

    NodePtr parentNode;
    NodePtr childNode;
    // Core id and content count (pxReferencePool::getContentEpoch) of each
    // smart reference from the parent up to the root, when the node was added.
    std::vector<std::pair<osg::UInt32, unsigned>> enclosing;
    bool executed = false;
    // Other nodes of the parent's core and the copy of the new node each of
    // them held, taken out by the last undo.
    std::vector<std::pair<NodePtr, NodePtr>> takenCopies;
};
