#pragma once
#include "OpenSG/OSGTransform.h"

namespace osg {

class Transform3D;
using Transform3DPtr = FCPtr<Transform3D>;

// A transform given by its parts; the matrix follows them.
class Transform3D : public Transform {
    OSG_CONTAINER_TYPE(Transform3D)
public:
    static constexpr BitVector TranslationFieldMask = BitVector(1) << 3;
    static constexpr BitVector RotationFieldMask = BitVector(1) << 4;
    static constexpr BitVector ScaleFieldMask = BitVector(1) << 5;
    static constexpr BitVector CenterFieldMask = BitVector(1) << 6;

    static Transform3DPtr create() { return Transform3DPtr(new Transform3D); }

    // Every field that describes the transformation.
    static BitVector getCombinedTransformAttributesMask() {
        return MatrixFieldMask | TranslationFieldMask | RotationFieldMask | ScaleFieldMask | CenterFieldMask;
    }

    const Vec3f& getTranslation() const { return _translation; }
    void setTranslation(const Vec3f& v) { _translation = v; }
    const Vec3f& getRotation() const { return _rotation; } // Euler angles in degrees
    void setRotation(const Vec3f& v) { _rotation = v; }
    const Vec3f& getScale() const { return _scale; }
    void setScale(const Vec3f& v) { _scale = v; }
    const Vec3f& getCenter() const { return _center; }
    void setCenter(const Vec3f& v) { _center = v; }

    // Copies the fields named by mask from source.
    void syncWith(const Transform3DPtr& source, BitVector mask);

protected:
    Transform3D() = default;

private:
    Vec3f _translation;
    Vec3f _rotation;
    Vec3f _scale{1, 1, 1};
    Vec3f _center;
};

} // namespace osg
