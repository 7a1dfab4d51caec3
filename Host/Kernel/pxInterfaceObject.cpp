/*
 * Registers the object before its derived part is built and unregisters it after that part is
 * gone.
 */
#include "Kernel/pxInterfaceObject.h"

#include "Kernel/pxInterfaceFactory.h"

pxInterfaceObject::pxInterfaceObject(std::type_index interfaceType) : m_registeredType(interfaceType) {
    pxInterfaceFactory::the().add(interfaceType, this);
}

pxInterfaceObject::~pxInterfaceObject() {
    pxInterfaceFactory::the().remove(m_registeredType, this);
}
