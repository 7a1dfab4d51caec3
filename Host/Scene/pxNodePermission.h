#pragma once
#include "OpenSG/OSGNode.h"

// Which edits the host allows on a node. Locked nodes (by the user, or below
// a locked node) take no structural edits.
class pxNodePermission {
public:
    enum Action : unsigned int {
        Rename = 1,
        Move = 2,
        AddChildren = 4,
        Delete = 8,
        ChangeCore = 16,
    };
    // False for a null node and for every edit of a locked node.
    static bool allows(const osg::NodePtr& node, unsigned int action);
};
