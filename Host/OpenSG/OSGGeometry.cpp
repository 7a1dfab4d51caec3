/*
 * Routes a geometry's material link through Material::replaceUse, on change and on destruction
 * alike, and adds up its array sizes.
 */
#include "OpenSG/OSGGeometry.h"

namespace osg {

FieldContainerType& Geometry::getClassType() {
    static FieldContainerType type("Geometry", &NodeCore::getClassType());
    return type;
}

GeometryPtr Geometry::create() {
    return GeometryPtr(new Geometry);
}

Geometry::~Geometry() {
    Material::replaceUse(this, _material, NullFC);
}

void Geometry::setMaterial(const MaterialPtr& material) {
    Material::replaceUse(this, _material, material);
}

// Three vertices with normals and one triangle give (9 + 9) * 4 + 3 * 4 = 84 bytes.
UInt64 Geometry::getArrayBytes() const {
    return UInt64(_positions.size() + _normals.size()) * sizeof(Real32) +
           UInt64(_indices.size()) * sizeof(UInt32);
}

} // namespace osg
