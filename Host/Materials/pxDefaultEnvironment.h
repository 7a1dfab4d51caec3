#pragma once
#include "Materials/UEnvironmentMaterial.h"

// The environment that physically based materials reflect when nothing else is set.
class pxDefaultEnvironment {
public:
    // The host's one default environment material, created on first use and
    // kept for the process (so it is always in the material pool). Main thread only.
    static osg::UEnvironmentMaterialPtr getDefault();
};
