#pragma once

#include "Kernel/pxBaseService.h"
#include "Kernel/pxTypeName.h"

#include <QPointer>

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

// The host's service registry: one entry per service interface, keyed by the
// hash code of the interface type. An entry may exist without an object.
class pxKernelServiceFactory {
public:
    static pxKernelServiceFactory& the();

    // Inserts or replaces the entry; a null service leaves an empty entry.
    void set(std::size_t typeHash, pxBaseService* service);
    void remove(std::size_t typeHash);
    void clear();

    // Registered services belong to the kernel, which destroys them at
    // shutdown in reverse order of registration.
    void registerType(pxBaseService* service);
    void destroyRegistered();

    bool contains(std::size_t typeHash) const;
    // The entry's object without any message: null for a missing or empty entry.
    pxBaseService* find(std::size_t typeHash) const;

    template <class T> T* get() {
        bool found = false;
        pxBaseService* service = lookup(typeid(T).hash_code(), found);
        if (!found) {
            std::fprintf(stderr, "pxKernelServiceFactory: couldn't find class '%s'!\n",
                         pxTypeName::of<T>().c_str());
            return nullptr;
        }
        if (!service) {
            std::fprintf(stderr, "pxKernelServiceFactory: service '%s' is NULL!\n",
                         pxTypeName::of<T>().c_str());
            return nullptr;
        }
        return dynamic_cast<T*>(service);
    }

private:
    pxKernelServiceFactory() = default;
    pxKernelServiceFactory(const pxKernelServiceFactory&) = delete;
    pxKernelServiceFactory& operator=(const pxKernelServiceFactory&) = delete;

    pxBaseService* lookup(std::size_t typeHash, bool& found) const;

    mutable std::mutex m_mutex;
    // Guarded pointers: a service that someone else deletes reads as empty
    // instead of dangling.
    std::unordered_map<std::size_t, QPointer<pxBaseService>> m_entries;
    std::vector<QPointer<pxBaseService>> m_registered;
};
