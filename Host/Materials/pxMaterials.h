#pragma once
#include <set>

#include "OSGMaterial.h"

// The host's material pool: every material that exists.
class pxMaterials {
public:
    // Main thread only, like every scene-graph container.
    static std::set<osg::MaterialPtr> getMaterialPoolMaterials();
};
