#pragma once
#include <string>
#include <vector>

#include "OpenSG/OSGFieldContainer.h"

namespace osg {

class Material;
using MaterialPtr = FCPtr<Material>;

// Base of the host's materials. A material knows the containers that use it
// (material cores, other materials) without owning them, so that an edit of a
// material can be traced to the nodes that show it.
class Material : public FieldContainer {
    OSG_CONTAINER_TYPE(Material)
public:
    static constexpr BitVector NameFieldMask = BitVector(1) << 0;

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

    const std::vector<FieldContainer*>& getUsers() const { return _users; }

    // For the containers that hold a material in one of their fields: sets
    // the field and keeps both materials' user lists right.
    static void replaceUse(FieldContainer* user, MaterialPtr& field, const MaterialPtr& value);

protected:
    Material();
    ~Material() override;

private:
    std::string _name;
    std::vector<FieldContainer*> _users;
};

} // namespace osg
