#pragma once
#include <vector>

#include "Materials/OSGMaterial.h"
#include "OpenSG/OSGNode.h"

namespace osg {

class Geometry;
using GeometryPtr = FCPtr<Geometry>;

// A triangle mesh: positions (x, y, z per vertex), optional normals in the
// same layout, three indices per triangle and the material it is drawn with.
class Geometry : public NodeCore {
    OSG_CONTAINER_TYPE(Geometry)
public:
    static constexpr BitVector PositionsFieldMask = BitVector(1) << 2;
    static constexpr BitVector NormalsFieldMask = BitVector(1) << 3;
    static constexpr BitVector IndicesFieldMask = BitVector(1) << 4;
    static constexpr BitVector MaterialFieldMask = BitVector(1) << 5;

    static GeometryPtr create();

    const std::vector<Real32>& getPositions() const { return _positions; }
    void setPositions(std::vector<Real32> positions) { _positions = std::move(positions); }
    const std::vector<Real32>& getNormals() const { return _normals; }
    void setNormals(std::vector<Real32> normals) { _normals = std::move(normals); }
    const std::vector<UInt32>& getIndices() const { return _indices; }
    void setIndices(std::vector<UInt32> indices) { _indices = std::move(indices); }
    // In-place access for code that fills large arrays without a copy (the
    // file loader); an edit bracket around the change is still the caller's.
    std::vector<Real32>& editPositions() { return _positions; }
    std::vector<Real32>& editNormals() { return _normals; }
    std::vector<UInt32>& editIndices() { return _indices; }

    MaterialPtr getMaterial() const { return _material; }
    void setMaterial(const MaterialPtr& material);

    // Bytes held by the three arrays.
    UInt64 getArrayBytes() const;

protected:
    Geometry() = default;
    ~Geometry() override;

private:
    std::vector<Real32> _positions;
    std::vector<Real32> _normals;
    std::vector<UInt32> _indices;
    MaterialPtr _material;
};

} // namespace osg
