/*
 * Provides a node core that adds nothing to NodeCore beyond its own run-time type.
 */
#pragma once
#include "OpenSG/OSGNode.h"

namespace osg {

class Group;
using GroupPtr = FCPtr<Group>;

class Group : public NodeCore {
    OSG_CONTAINER_TYPE(Group)
public:
    static GroupPtr create() { return GroupPtr(new Group); }

protected:
    Group() = default;
};

} // namespace osg
