/*
 * Passes root requests on to pxScenegraph, which owns the node.
 */
#include "Scene/pxOpenSGUtils.h"

#include "Scene/pxScenegraph.h"

osg::NodePtr pxOpenSGUtils::getRoot() {
    return pxScenegraph::getRoot();
}
