#include "Materials/pxDefaultEnvironment.h"

osg::UEnvironmentMaterialPtr pxDefaultEnvironment::getDefault() {
    // Never released: materials of the scene may point to it until the very end.
    static auto* environment = new osg::UEnvironmentMaterialPtr([] {
        osg::UEnvironmentMaterialPtr created = osg::UEnvironmentMaterial::create();
        created->setName("Default Environment");
        return created;
    }());
    return *environment;
}
