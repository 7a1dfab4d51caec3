/*
 * Refuses edits by the node's lock alone; which non-zero action is asked makes no difference.
 */
#include "Scene/pxNodePermission.h"

#include "Scene/pxNodeUtils.h"

bool pxNodePermission::allows(const osg::NodePtr& node, unsigned int action) {
    if (node == osg::NullFC || action == 0)
        return false;
    return !pxNodeUtils::getLock(node);
}
