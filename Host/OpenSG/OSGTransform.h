/*
 * A group core that carries a 4x4 matrix, with the plain matrix and vector values it is described
 * by. Equality compares components exactly, without tolerance, and the setter only stores the
 * value.
 */
#pragma once
#include <array>

#include "OpenSG/OSGGroup.h"

namespace osg {

// Row-major 4x4 matrix, identity by default.
struct Matrix {
    std::array<Real32, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool operator==(const Matrix& o) const { return m == o.m; }
    bool operator!=(const Matrix& o) const { return m != o.m; }
};

struct Vec3f {
    Real32 x = 0, y = 0, z = 0;
    bool operator==(const Vec3f& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3f& o) const { return !(*this == o); }
};

class Transform;
using TransformPtr = FCPtr<Transform>;

class Transform : public Group {
    OSG_CONTAINER_TYPE(Transform)
public:
    // Bit 2 here; Transform3D continues from bit 3, so a mask added to this class must not overlap
    // those.
    static constexpr BitVector MatrixFieldMask = BitVector(1) << 2;

    static TransformPtr create() { return TransformPtr(new Transform); }
    const Matrix& getMatrix() const { return _matrix; }
    void setMatrix(const Matrix& m) { _matrix = m; }

protected:
    Transform() = default;

private:
    Matrix _matrix;
};

} // namespace osg
