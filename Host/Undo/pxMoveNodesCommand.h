#pragma once
#include <vector>

#include "Undo/pxNodeMovements.h"
#include "Undo/pxUndoCommand.h"

// Carries out a list of node moves in order; undo puts every node back under
// its old parent at its old index, in reverse order, so that the tree is
// exactly as before.
class pxMoveNodesCommand : public pxUndoCommand {
public:
    explicit pxMoveNodesCommand(const pxNodeMovements& movements, QUndoCommand* parent = nullptr);

protected:
    void doRedo() override;
    void doUndo() override;

private:
    struct Origin {
        osg::NodePtr parent;
        osg::Int32 index = -1;
        bool moved = false;
    };
    pxNodeMovements m_movements;
    std::vector<Origin> m_origins;
};
