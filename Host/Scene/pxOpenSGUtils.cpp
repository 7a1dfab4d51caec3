#include "pxOpenSGUtils.h"

#include "pxScenegraph.h"

osg::NodePtr pxOpenSGUtils::getRoot() {
    return pxScenegraph::getRoot();
}
