/*
 * Climbs the parent links to the topmost node and compares that with the scene root.
 */
#include "Scene/NodeUtils.h"

#include "Scene/pxScenegraph.h"

namespace osg {

bool NodeUtils::isScenegraphNode(const NodePtr& node) {
    if (node == NullFC)
        return false;
    Node* top = node.get();
    while (top->parentRaw())
        top = top->parentRaw();
    return top == pxScenegraph::getRoot().get();
}

} // namespace osg
