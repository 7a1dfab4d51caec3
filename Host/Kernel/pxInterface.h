#pragma once

#include "Kernel/pxInterfaceObject.h"
#include "Kernel/pxTypeName.h"

#include <string>
#include <typeindex>
#include <typeinfo>

// Base of the declaration of an interface T: the implementation derives from
// T, and T derives from pxInterface<T>.
template <class T> class pxInterface : public pxInterfaceObject {
public:
    pxInterface() : pxInterfaceObject(typeid(T)), m_name(pxTypeName::of<T>()) {}

    std::type_index getInterfaceType() const override { return typeid(T); }
    const char* getInterfaceName() const override { return m_name.c_str(); }

private:
    std::string m_name;
};
