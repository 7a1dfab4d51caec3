/*
 * Adds an intensity and an image path to Material, which supplies the name and the user list. The
 * setters just store the value, without checking it or calling changed().
 */
#pragma once
#include "Materials/OSGMaterial.h"

namespace osg {

class UEnvironmentMaterial;
using UEnvironmentMaterialPtr = FCPtr<UEnvironmentMaterial>;

// The lighting environment that physically based materials reflect.
class UEnvironmentMaterial : public Material {
    OSG_CONTAINER_TYPE(UEnvironmentMaterial)
public:
    // Starts at bit 1 because bit 0 is Material's NameFieldMask; an edit of both fields here gives
    // 2 | 4 = 6.
    static constexpr BitVector IntensityFieldMask = BitVector(1) << 1;
    static constexpr BitVector ImageFieldMask = BitVector(1) << 2;

    static UEnvironmentMaterialPtr create();

    Real32 getIntensity() const { return _intensity; }
    void setIntensity(Real32 value) { _intensity = value; }
    const std::string& getImage() const { return _image; }
    void setImage(const std::string& path) { _image = path; }

protected:
    UEnvironmentMaterial() = default;

private:
    Real32 _intensity = 1;
    std::string _image;
};

} // namespace osg
