/*
 * Tells whether a handle's id still resolves to a live container.
 */
#include "DataObjects/pxdSceneObject.h"

#include "OpenSG/OSGFieldContainer.h"

bool pxdSceneObject::isValid() const {
    return !isNull() && osg::FieldContainerFactory::the()->getContainer(getId()) != osg::NullFC;
}
