/*
 * Declares a group core that holds one material. setMaterial() and the destructor keep the
 * material's user list matching the field.
 */
#pragma once
#include "Materials/OSGMaterial.h"
#include "OpenSG/OSGGroup.h"

namespace osg {

class MaterialGroup;
using MaterialGroupPtr = FCPtr<MaterialGroup>;

// A group core that gives its sub-tree a material.
class MaterialGroup : public Group {
    OSG_CONTAINER_TYPE(MaterialGroup)
public:
    static constexpr BitVector MaterialFieldMask = BitVector(1) << 2;

    static MaterialGroupPtr create();

    MaterialPtr getMaterial() const { return _material; }
    void setMaterial(const MaterialPtr& material);

protected:
    MaterialGroup() = default;
    ~MaterialGroup() override;

private:
    // Change it through Material::replaceUse(); a direct assignment would leave the user lists
    // stale.
    MaterialPtr _material;
};

} // namespace osg
