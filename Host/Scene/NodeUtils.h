#pragma once
#include "OpenSG/OSGNode.h"

namespace osg {

class NodeUtils {
public:
    // Whether the node is part of the live scene: the scene root or below it.
    static bool isScenegraphNode(const NodePtr& node);
};

} // namespace osg
