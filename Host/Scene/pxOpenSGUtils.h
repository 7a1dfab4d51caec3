#pragma once
#include "OpenSG/OSGNode.h"

// Scene-graph helpers of the host's OpenSG layer.
class pxOpenSGUtils {
public:
    // The root of the live scene.
    static osg::NodePtr getRoot();
};
