/*
 * Each redo fills m_origins afresh, one entry per movement, with the node's parent and index just
 * before that move; undo works through these entries from last to first. A move acts on the tree
 * as the earlier moves left it, so the recorded indices fit only in that order.
 */
#include "Undo/pxMoveNodesCommand.h"

#include <algorithm>

#include "Scene/pxNodeUtils.h"

namespace {
// Whether node is newParent itself or one of its ancestors: such a move would
// cut the sub-tree off the scene.
bool wouldCycle(const osg::NodePtr& node, const osg::NodePtr& newParent) {
    return pxNodeUtils::hasParent(newParent, node);
}
} // namespace

pxMoveNodesCommand::pxMoveNodesCommand(const pxNodeMovements& movements, QUndoCommand* parent)
    : pxUndoCommand(QStringLiteral("Move Nodes"), parent), m_movements(movements) {}

void pxMoveNodesCommand::doRedo() {
    m_origins.assign(m_movements.movements().size(), Origin());
    std::size_t i = 0;
    for (const pxNodeMovements::Movement& move : m_movements.movements()) {
        Origin& origin = m_origins[i++];
        // A skipped move keeps moved false, so undo leaves its node alone. The check runs per move
        // because an earlier move in the list can have changed the ancestry.
        if (move.node == osg::NullFC || move.newParent == osg::NullFC || wouldCycle(move.node, move.newParent))
            continue;
        origin.moved = true;
        origin.parent = move.node->getParent();
        origin.index = origin.parent != osg::NullFC ? origin.parent->findChild(move.node) : -1;
        if (origin.parent != osg::NullFC)
            pxNodeUtils::subFromParent(move.node);
        osg::beginEditCP(move.newParent, osg::Node::ChildrenFieldMask);
        if (move.atEnd) {
            move.newParent->addChild(move.node);
        } else if (move.anchor == osg::NullFC) {
            move.newParent->insertChild(0, move.node);
        } else {
            // Searched only after the node was taken out, since that shifts later siblings: moving
            // A after C in [A, B, C] leaves [B, C], C is found at 1 and A goes to 2, giving [B, C,
            // A].
            const osg::Int32 at = move.newParent->findChild(move.anchor);
            if (at < 0)
                move.newParent->addChild(move.node);
            else
                move.newParent->insertChild(osg::UInt32(at + 1), move.node);
        }
        osg::endEditCP(move.newParent, osg::Node::ChildrenFieldMask);
    }
}

void pxMoveNodesCommand::doUndo() {
    const auto& moves = m_movements.movements();
    // When A and then B were moved out of [A, B], both recorded index 0; putting back B first and
    // then A restores [A, B], while the other order would give [B, A].
    for (std::size_t i = m_origins.size(); i-- > 0;) {
        const Origin& origin = m_origins[i];
        const osg::NodePtr& node = moves[i].node;
        if (!origin.moved)
            continue;
        if (node->getParent() != osg::NullFC)
            pxNodeUtils::subFromParent(node);
        if (origin.parent == osg::NullFC)
            continue;
        osg::beginEditCP(origin.parent, osg::Node::ChildrenFieldMask);
        const osg::UInt32 count = origin.parent->getNChildren();
        origin.parent->insertChild(std::min(osg::UInt32(origin.index), count), node);
        osg::endEditCP(origin.parent, osg::Node::ChildrenFieldMask);
    }
}
