/*
 * Collects the materials of a node or its sub-tree, gives the default environment to physically
 * based materials left without one, and counts "updateMaterials" messages. The count needs
 * registerMessageHandlers() to have run first. The ignore flag is one switch for all UBRDFMaterial
 * objects.
 */
#include "Materials/pxMaterials.h"

#include <atomic>

#include "Kernel/pxController.h"
#include "Kernel/pxMessage.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxDefaultEnvironment.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGTraverse.h"

namespace {
// Atomic, so the count can be read while another thread raises it.
std::atomic<unsigned long> materialUpdates{0};
bool ignoreDefaultEnvironment = false;

void addMaterialsOf(const osg::NodePtr& node, std::set<osg::MaterialPtr>& materials) {
    osg::NodeCore* core = node->coreRaw();
    if (auto* geometry = dynamic_cast<osg::Geometry*>(core)) {
        // Null materials are left out, and the set merges a material shared by several nodes.
        if (geometry->getMaterial() != osg::NullFC)
            materials.insert(geometry->getMaterial());
        return;
    }
    if (auto* group = dynamic_cast<osg::MaterialGroup*>(core)) {
        if (group->getMaterial() != osg::NullFC)
            materials.insert(group->getMaterial());
    }
}
} // namespace

void osg::UBRDFMaterial::setIgnoreDefaultEnvironment(bool ignore) {
    ignoreDefaultEnvironment = ignore;
}

bool osg::UBRDFMaterial::getIgnoreDefaultEnvironment() {
    return ignoreDefaultEnvironment;
}

void osg::UBRDFMaterial::changed(BitVector whichField, UInt32 origin) {
    Material::changed(whichField, origin);
    // Acts only if the edit names the environment field (bit 3, value 8): a roughness edit with
    // mask 4 leaves a null environment as it is. setEnvironment() doesn't call changed(), so this
    // can't recurse.
    if ((whichField & EnvironmentFieldMask) && _environment == NullFC && !ignoreDefaultEnvironment)
        setEnvironment(pxDefaultEnvironment::getDefault());
}

void pxMaterials::getMaterialsAndOverrideMaterials(const osg::NodePtr& node,
                                                   std::set<osg::MaterialPtr>& materials, bool recursive) {
    if (node == osg::NullFC)
        return;
    if (!recursive) {
        addMaterialsOf(node, materials);
        return;
    }
    osg::traverse(node, [&](osg::NodePtr& n) {
        addMaterialsOf(n, materials);
        // Goes on below a material group too, so the result can hold both its material and those
        // of the geometries beneath it.
        return osg::Action::Continue;
    });
}

void pxMaterials::registerMessageHandlers() {
    pxController::registerHandler("updateMaterials", [](pxMessage&) {
        ++materialUpdates;
        return true;
    });
}

unsigned long pxMaterials::getMaterialUpdateCount() {
    return materialUpdates;
}
