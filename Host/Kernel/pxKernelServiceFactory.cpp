/*
 * Keeps two records under one mutex: a map from type hash to service for lookups, and an ordered
 * list of the services to be deleted at shutdown. set() touches just the map and registerType()
 * just the list, so a service that must be both found and destroyed needs both calls.
 * destroyRegistered() drains the list from its back.
 */
#include "Kernel/pxKernelServiceFactory.h"

#include <algorithm>

pxKernelServiceFactory& pxKernelServiceFactory::the() {
    // Never destroyed: modules unloaded late may still look services up.
    static pxKernelServiceFactory* factory = new pxKernelServiceFactory;
    return *factory;
}

void pxKernelServiceFactory::set(std::size_t typeHash, pxBaseService* service) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[typeHash] = service;
}

void pxKernelServiceFactory::remove(std::size_t typeHash) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(typeHash);
}

// Empties the map alone; services in m_registered stay there and are still deleted by
// destroyRegistered().
void pxKernelServiceFactory::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

void pxKernelServiceFactory::registerType(pxBaseService* service) {
    if (!service)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated registration keeps its first position, so the order of destruction doesn't shift.
    const bool known = std::any_of(m_registered.begin(), m_registered.end(),
                                   [service](const QPointer<pxBaseService>& p) { return p == service; });
    if (!known)
        m_registered.push_back(service);
}

void pxKernelServiceFactory::destroyRegistered() {
    // One service at a time and without the lock: a destructor may look up
    // other services, and those destroyed before it must read as empty.
    for (;;) {
        QPointer<pxBaseService> service;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_registered.empty())
                return;
            service = m_registered.back();
            // Popped before the deletion, so a service that a destructor registers is simply taken
            // by the next pass.
            m_registered.pop_back();
            if (!service)
                continue;
            // Walks the whole map because one service may be entered under several type hashes.
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (it->second == service)
                    it = m_entries.erase(it);
                else
                    ++it;
            }
        }
        delete service.data();
    }
}

bool pxKernelServiceFactory::contains(std::size_t typeHash) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(typeHash) != 0;
}

pxBaseService* pxKernelServiceFactory::find(std::size_t typeHash) const {
    bool found = false;
    return lookup(typeHash, found);
}

pxBaseService* pxKernelServiceFactory::lookup(std::size_t typeHash, bool& found) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(typeHash);
    // Tells a missing entry (false, null) from one whose service is null or already deleted (true,
    // null); get() picks its error line by this.
    found = it != m_entries.end();
    return found ? it->second.data() : nullptr;
}
