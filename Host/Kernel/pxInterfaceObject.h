#pragma once

#include <typeindex>

// An in-process interface that a module offers to the host and to other
// modules. The object registers itself for its interface type on
// construction, so a static object of a module library is found as soon as
// the library is loaded.
class pxInterfaceObject {
public:
    explicit pxInterfaceObject(std::type_index interfaceType);

    // In this order, the first slots of every interface: its type key, its
    // type name and the start hook; the destructor follows them.
    virtual std::type_index getInterfaceType() const = 0;
    virtual const char* getInterfaceName() const = 0;
    virtual void onInitialize() {}
    virtual ~pxInterfaceObject();

private:
    pxInterfaceObject(const pxInterfaceObject&) = delete;
    pxInterfaceObject& operator=(const pxInterfaceObject&) = delete;

    // Kept for the destructor, which must not call the pure virtuals.
    std::type_index m_registeredType;
};
