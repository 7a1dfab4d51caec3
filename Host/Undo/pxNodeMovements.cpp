/*
 * Records moves without checking them; nodes and anchors are looked at only when
 * pxMoveNodesCommand runs the list.
 */
#include "Undo/pxNodeMovements.h"

void pxNodeMovements::add(const osg::NodePtr& node, const osg::NodePtr& newParent) {
    m_movements.push_back({node, newParent, osg::NodePtr(), true});
}

void pxNodeMovements::add(const osg::NodePtr& node, const osg::NodePtr& newParent, const osg::NodePtr& anchor) {
    m_movements.push_back({node, newParent, anchor, false});
}
