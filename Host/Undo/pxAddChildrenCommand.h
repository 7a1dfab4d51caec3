#pragma once
#include <vector>

#include "OpenSG/OSGNode.h"
#include "Undo/pxUndoCommand.h"

// Adds nodes at the end of a parent's children; undo takes them out again.
// The command holds the nodes, so that undone ones stay alive for a redo.
class pxAddChildrenCommand : public pxUndoCommand {
public:
    pxAddChildrenCommand(const osg::NodePtr& parent, const std::vector<osg::NodePtr>& children,
                         QUndoCommand* parent_ = nullptr);

protected:
    void doRedo() override;
    void doUndo() override;

private:
    osg::NodePtr m_parent;
    std::vector<osg::NodePtr> m_children;
};
