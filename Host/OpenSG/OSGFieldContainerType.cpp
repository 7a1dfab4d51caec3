/*
 * Keeps a process-wide, mutex-guarded registry of bare type addresses that a type enters on
 * construction, so it can be found by id or name only from then on and must outlive later lookups.
 */
#include "OpenSG/OSGFieldContainerType.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace osg {

namespace {
struct TypeRegistry {
    std::mutex mutex;
    std::vector<const FieldContainerType*> byId{nullptr}; // id 0 is no type
    std::unordered_map<std::string, const FieldContainerType*> byName;
};
TypeRegistry& registry() {
    static TypeRegistry r;
    return r;
}
} // namespace

FieldContainerType::FieldContainerType(const char* name, const FieldContainerType* parent,
                                       const FieldContainerType* group)
    : _name(name), _parent(parent), _id(0), _groupId(0) {
    TypeRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The next free index becomes the id: slot 0 holds null, so the first type gets 1.
    _id = UInt32(r.byId.size());
    r.byId.push_back(this);
    // A second type of the same name takes over the name, while both stay findable by id.
    r.byName[_name] = this;
    _groupId = UInt16(group ? group->getId() : _id);
}

// A type counts as derived from itself, as the walk starts at this.
bool FieldContainerType::isDerivedFrom(const FieldContainerType& other) const {
    for (const FieldContainerType* t = this; t; t = t->_parent)
        if (t == &other)
            return true;
    return false;
}

const FieldContainerType* FieldContainerType::findType(UInt32 id) {
    TypeRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return id < r.byId.size() ? r.byId[id] : nullptr;
}

const FieldContainerType* FieldContainerType::findType(const std::string& name) {
    TypeRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

} // namespace osg
