#pragma once
#include <vector>

#include "OpenSG/OSGNode.h"

// A list of node moves that pxMoveNodesCommand carries out in order.
class pxNodeMovements {
public:
    struct Movement {
        osg::NodePtr node;
        osg::NodePtr newParent;
        // Where the node lands among newParent's children: right after
        // anchor. A null anchor with atEnd false puts the node first.
        osg::NodePtr anchor;
        bool atEnd = true;
    };

    // Moves node to the end of newParent's children.
    void add(const osg::NodePtr& node, const osg::NodePtr& newParent);
    // Moves node into newParent right after anchor, a child of newParent; a
    // null anchor makes node newParent's first child. An anchor that is not
    // newParent's child when the move runs puts the node at the end.
    void add(const osg::NodePtr& node, const osg::NodePtr& newParent, const osg::NodePtr& anchor);

    const std::vector<Movement>& movements() const { return m_movements; }
    bool isEmpty() const { return m_movements.empty(); }

private:
    std::vector<Movement> m_movements;
};
