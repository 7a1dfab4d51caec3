#pragma once
#include <string>

#include "OpenSG/OSGBase.h"

namespace osg {

// The run-time type of a field container: a name, a process-wide id and a
// parent type, so that "is derived from" is a walk up the parent chain.
class FieldContainerType {
public:
    // groupParent: attachments are found by group; a type without an explicit
    // group forms its own.
    FieldContainerType(const char* name, const FieldContainerType* parent,
                       const FieldContainerType* group = nullptr);
    FieldContainerType(const FieldContainerType&) = delete;
    FieldContainerType& operator=(const FieldContainerType&) = delete;

    const char* getCName() const { return _name.c_str(); }
    const std::string& getName() const { return _name; }
    UInt32 getId() const { return _id; }
    UInt16 getGroupId() const { return _groupId; }
    const FieldContainerType* getParent() const { return _parent; }
    bool isDerivedFrom(const FieldContainerType& other) const;

    static const FieldContainerType* findType(UInt32 id);
    static const FieldContainerType* findType(const std::string& name);

private:
    std::string _name;
    const FieldContainerType* _parent;
    UInt32 _id;
    UInt16 _groupId;
};

} // namespace osg
