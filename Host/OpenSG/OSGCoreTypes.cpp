/*
 * Registers the run-time types of the group and transform cores, each after its parent because the
 * parent's getClassType() is evaluated as a constructor argument, and copies chosen transform
 * fields between containers.
 */
#include "OpenSG/OSGTransform3D.h"

namespace osg {

FieldContainerType& Group::getClassType() {
    static FieldContainerType type("Group", &NodeCore::getClassType());
    return type;
}

FieldContainerType& Transform::getClassType() {
    static FieldContainerType type("Transform", &Group::getClassType());
    return type;
}

FieldContainerType& Transform3D::getClassType() {
    static FieldContainerType type("Transform3D", &Transform::getClassType());
    return type;
}

// Copies just the fields whose bits are set in mask; the others are not assigned here, and a null
// source or this container itself changes nothing.
void Transform3D::syncWith(const Transform3DPtr& source, BitVector mask) {
    if (source == NullFC || source.get() == this)
        return;
    if (mask & MatrixFieldMask)
        setMatrix(source->getMatrix());
    if (mask & TranslationFieldMask)
        _translation = source->_translation;
    if (mask & RotationFieldMask)
        _rotation = source->_rotation;
    if (mask & ScaleFieldMask)
        _scale = source->_scale;
    if (mask & CenterFieldMask)
        _center = source->_center;
}

} // namespace osg
