#include "Kernel/pxInterfaceFactory.h"

#include <algorithm>

pxInterfaceFactory& pxInterfaceFactory::the() {
    // Built on first use, which may be the static initialisation of a module
    // library, and never destroyed, so that interface objects destroyed at
    // library unload or process exit can still unregister.
    static pxInterfaceFactory* factory = new pxInterfaceFactory;
    return *factory;
}

pxInterfaceObject* pxInterfaceFactory::get(std::type_index interfaceType) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_objects.find(interfaceType);
    if (it == m_objects.end() || it->second.empty())
        return nullptr;
    return it->second.front();
}

void pxInterfaceFactory::add(std::type_index interfaceType, pxInterfaceObject* object) {
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[interfaceType].push_back(object);
}

void pxInterfaceFactory::remove(std::type_index interfaceType, pxInterfaceObject* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_objects.find(interfaceType);
    if (it == m_objects.end())
        return;
    auto& objects = it->second;
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    if (objects.empty())
        m_objects.erase(it);
}
