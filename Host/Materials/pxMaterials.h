#pragma once
#include <set>

#include "Materials/OSGMaterial.h"
#include "OpenSG/OSGNode.h"

// The host's material pool: every material that exists.
class pxMaterials {
public:
    // Main thread only, like every scene-graph container.
    static std::set<osg::MaterialPtr> getMaterialPoolMaterials();
    // Adds to materials every material that node shows: the materials of its
    // geometry and the override materials of material groups, with recursive
    // true for the whole sub-tree, else for node alone.
    static void getMaterialsAndOverrideMaterials(const osg::NodePtr& node, std::set<osg::MaterialPtr>& materials,
                                                 bool recursive);

    // The host's "updateMaterials" request: rebuilds what the views derive
    // from the materials. Registered with the controller when the kernel starts.
    static void registerMessageHandlers();
    static unsigned long getMaterialUpdateCount();
};
