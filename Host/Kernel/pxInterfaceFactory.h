#pragma once

#include <map>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <vector>

class pxInterfaceObject;

// The host's interface registry: interface type -> the object that
// implements it.
class pxInterfaceFactory {
public:
    static pxInterfaceFactory& the();

    // Null when no object is registered for the type. With several objects
    // for one type the first registered answers: callers keep the pointer
    // for good, so a short-lived later object must not take its place.
    pxInterfaceObject* get(std::type_index interfaceType) const;

    template <class T> T* get() const { return dynamic_cast<T*>(get(std::type_index(typeid(T)))); }

    void add(std::type_index interfaceType, pxInterfaceObject* object);
    void remove(std::type_index interfaceType, pxInterfaceObject* object);

private:
    pxInterfaceFactory() = default;
    pxInterfaceFactory(const pxInterfaceFactory&) = delete;
    pxInterfaceFactory& operator=(const pxInterfaceFactory&) = delete;

    mutable std::mutex m_mutex;
    std::map<std::type_index, std::vector<pxInterfaceObject*>> m_objects;
};
