/*
 * Implements the materials and the material group together with two records: a set of living
 * materials, maintained by Material's constructor and destructor, and each material's list of the
 * containers using it. The holders' setters and destructors go through replaceUse(), which keeps
 * those lists in step with the fields. getMaterialPoolMaterials() turns the living set into
 * counted pointers.
 */
#include <algorithm>
#include <unordered_set>

#include "Materials/OSGMaterial.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/UEnvironmentMaterial.h"
#include "Materials/pxMaterials.h"

namespace osg {

namespace {
// Raw pointers, so being listed here doesn't keep a material alive. No lock guards the set.
std::unordered_set<Material*>& livingMaterials() {
    static auto* materials = new std::unordered_set<Material*>; // outlives static containers
    return *materials;
}
} // namespace

FieldContainerType& Material::getClassType() {
    static FieldContainerType type("Material", &FieldContainer::getClassType());
    return type;
}

FieldContainerType& UEnvironmentMaterial::getClassType() {
    // The argument is evaluated first, so the parent type is constructed before this one.
    static FieldContainerType type("UEnvironmentMaterial", &Material::getClassType());
    return type;
}

FieldContainerType& UBRDFMaterial::getClassType() {
    static FieldContainerType type("UBRDFMaterial", &Material::getClassType());
    return type;
}

FieldContainerType& MaterialGroup::getClassType() {
    static FieldContainerType type("MaterialGroup", &Group::getClassType());
    return type;
}

Material::Material() {
    livingMaterials().insert(this);
}

Material::~Material() {
    livingMaterials().erase(this);
}

void Material::replaceUse(FieldContainer* user, MaterialPtr& field, const MaterialPtr& value) {
    // Without this return, nothing would break in the lists, but the user would be moved to the
    // end for no change.
    if (field == value)
        return;
    if (field != NullFC) {
        auto& users = field->_users;
        auto it = std::find(users.begin(), users.end(), user);
        // Removes one occurrence only: a user is listed once per field, so a container holding the
        // same material in two fields stays listed for the other.
        if (it != users.end())
            users.erase(it);
    }
    // The old user entry is gone by now, because this assignment may drop the last reference to
    // the old material.
    field = value;
    if (field != NullFC)
        field->_users.push_back(user);
}

UEnvironmentMaterialPtr UEnvironmentMaterial::create() {
    return UEnvironmentMaterialPtr(new UEnvironmentMaterial);
}

UBRDFMaterialPtr UBRDFMaterial::create() {
    return UBRDFMaterialPtr(new UBRDFMaterial);
}

UBRDFMaterial::~UBRDFMaterial() {
    // The environment may outlive this material, and its user list would keep a dangling raw
    // pointer.
    replaceUse(this, _environment, NullFC);
}

UEnvironmentMaterialPtr UBRDFMaterial::getEnvironment() const {
    // The field is a MaterialPtr so that replaceUse() can take it by reference; the cast holds
    // because setEnvironment() accepts environments only.
    return UEnvironmentMaterialPtr(static_cast<UEnvironmentMaterial*>(_environment.get()));
}

void UBRDFMaterial::setEnvironment(const UEnvironmentMaterialPtr& environment) {
    replaceUse(this, _environment, environment);
}

MaterialGroupPtr MaterialGroup::create() {
    return MaterialGroupPtr(new MaterialGroup);
}

MaterialGroup::~MaterialGroup() {
    Material::replaceUse(this, _material, NullFC);
}

void MaterialGroup::setMaterial(const MaterialPtr& material) {
    Material::replaceUse(this, _material, material);
}

} // namespace osg

std::set<osg::MaterialPtr> pxMaterials::getMaterialPoolMaterials() {
    std::set<osg::MaterialPtr> result;
    for (osg::Material* material : osg::livingMaterials()) {
        // A material whose count reached zero waits for its destruction; a
        // new pointer to it would dangle once it is gone.
        if (!material->isDying() && material->getRefCount() > 0)
            result.insert(osg::MaterialPtr(material));
    }
    return result;
}
