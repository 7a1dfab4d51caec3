#pragma once
#include "Materials/UEnvironmentMaterial.h"
#include "OpenSG/OSGTransform.h"

namespace osg {

class UBRDFMaterial;
using UBRDFMaterialPtr = FCPtr<UBRDFMaterial>;

class UBRDFMaterialBase {
public:
    static constexpr BitVector DiffuseColorFieldMask = BitVector(1) << 1;
    static constexpr BitVector RoughnessFieldMask = BitVector(1) << 2;
    static constexpr BitVector EnvironmentFieldMask = BitVector(1) << 3;
};

// A physically based material; it reflects an environment.
class UBRDFMaterial : public Material, public UBRDFMaterialBase {
    OSG_CONTAINER_TYPE(UBRDFMaterial)
public:
    static UBRDFMaterialPtr create();

    const Vec3f& getDiffuseColor() const { return _diffuseColor; }
    void setDiffuseColor(const Vec3f& color) { _diffuseColor = color; }
    Real32 getRoughness() const { return _roughness; }
    void setRoughness(Real32 value) { _roughness = value; }

    // While set, an Environment edit that leaves a material without
    // environment keeps it so, instead of the host handing it the default
    // environment again (a writer that stores materials without it needs that).
    static void setIgnoreDefaultEnvironment(bool ignore);
    static bool getIgnoreDefaultEnvironment();

    UEnvironmentMaterialPtr getEnvironment() const;
    void setEnvironment(const UEnvironmentMaterialPtr& environment);

    // A material left without environment by an edit reflects the host's
    // default one, unless setIgnoreDefaultEnvironment is on.
    void changed(BitVector whichField, UInt32 origin) override;

protected:
    UBRDFMaterial() = default;
    ~UBRDFMaterial() override;

private:
    Vec3f _diffuseColor{0.8f, 0.8f, 0.8f};
    Real32 _roughness = 0.5f;
    MaterialPtr _environment;
};

} // namespace osg
