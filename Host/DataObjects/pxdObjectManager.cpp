/*
 * Keeps the process-wide tables that link data-object classes, scene container types, factories
 * and module implementations. A class first gets a type id from registerType(); that id then ties
 * it to a container type and a factory. createFromExternal() goes the other way, from container
 * type to type id to a handle. Implementations are kept apart, keyed by host class, and Binding
 * lends one the identity of a handle for a call.
 */
#include "DataObjects/pxdObjectManager.h"

#include <QMetaClassInfo>
#include <map>
#include <unordered_map>
#include <vector>

#include "Kernel/pxLog.h"
#include "OpenSG/OSGFieldContainerType.h"

namespace {
struct Registry {
    std::map<const QMetaObject*, std::shared_ptr<pxdObject>> implementations;
    std::vector<const QMetaObject*> types{nullptr}; // type id 0 is no type
    std::unordered_map<quint64, quint64> externalToType;
    std::unordered_map<quint64, pxdObjectManager::Factory> factories;
};
Registry& registry() {
    static Registry* r = new Registry; // implementations are dropped explicitly at shutdown
    return *r;
}
} // namespace

// Stored under the direct base class, so an object of a class derived from pxdReferenceNode serves
// pxdReferenceNode. The derived class needs its own Q_OBJECT: otherwise metaObject() is that of
// the host class and the key lies one level too high. A later registration for the same class
// replaces the earlier one.
void pxdObjectManager::registerImplementation(const std::shared_ptr<pxdObject>& impl) {
    if (!impl)
        return;
    const QMetaObject* hostClass = impl->metaObject()->superClass();
    if (hostClass)
        registry().implementations[hostClass] = impl;
}

// The pointer is borrowed: it holds until the entry is replaced or the implementations are
// cleared.
pxdObject* pxdObjectManager::getImplementation(const QMetaObject& hostClass) {
    auto& impls = registry().implementations;
    auto it = impls.find(&hostClass);
    return it == impls.end() ? nullptr : it->second.get();
}

void pxdObjectManager::clearImplementations() {
    registry().implementations.clear();
}

// The id is the index in the type list, so the first class gets 1. A class already listed returns
// its id without a second check of its class infos.
quint64 pxdObjectManager::registerType(const QMetaObject& meta) {
    Registry& r = registry();
    for (std::size_t i = 1; i < r.types.size(); ++i)
        if (r.types[i] == &meta)
            return i;
    // Class infos override properties of the class; one naming no property is a mistake.
    for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i) {
        // The loop covers the infos the class declares itself, but the property may be inherited.
        // An unknown name is logged and the class is registered all the same.
        const char* name = meta.classInfo(i).name();
        if (meta.indexOfProperty(name) < 0)
            pxLog::error(
                "pxdObjectManager::registerType: trying to override unkown property '%s' in class '%s'!",
                name, meta.className());
    }
    r.types.push_back(&meta);
    return r.types.size() - 1;
}

void pxdObjectManager::registerExternalType(quint64 typeId, quint64 externalTypeId) {
    registry().externalToType[externalTypeId] = typeId;
}

void pxdObjectManager::registerFactory(quint64 typeId, Factory factory) {
    registry().factories[typeId] = std::move(factory);
}

const QMetaObject* pxdObjectManager::getMetaObject(quint64 typeId) {
    Registry& r = registry();
    return typeId < r.types.size() ? r.types[typeId] : nullptr;
}

const QMetaObject* pxdObjectManager::findTypeForExternal(quint64 externalTypeId) {
    Registry& r = registry();
    if (r.externalToType.empty())
        return nullptr;
    // Starts at the type itself, so the nearest registered ancestor wins.
    for (const osg::FieldContainerType* t = osg::FieldContainerType::findType(osg::UInt32(externalTypeId)); t;
         t = t->getParent()) {
        auto it = r.externalToType.find(t->getId());
        if (it != r.externalToType.end())
            return getMetaObject(it->second);
    }
    return nullptr;
}

pxdObject pxdObjectManager::createFromExternal(quint32 id, quint64 externalTypeId,
                                               const QMetaObject& wanted) {
    Registry& r = registry();
    quint64 typeId = 0;
    for (const osg::FieldContainerType* t = osg::FieldContainerType::findType(osg::UInt32(externalTypeId)); t;
         t = t->getParent()) {
        auto it = r.externalToType.find(t->getId());
        if (it != r.externalToType.end()) {
            typeId = it->second;
            break;
        }
    }
    if (typeId == 0) {
        pxLog::error("pxdObjectManager::createFromExternal: externalType %llu is not registered!",
                     static_cast<unsigned long long>(externalTypeId));
        return pxdObject();
    }
    const QMetaObject* meta = getMetaObject(typeId);
    bool fits = false;
    // Meta objects are compared by address; wanted must be the registered class or one of its
    // bases.
    for (const QMetaObject* m = meta; m; m = m->superClass())
        if (m == &wanted)
            fits = true;
    if (!fits) {
        pxLog::error("pxdObjectManager::createFromExternal: externalType '%llu' is not a type of '%s'!",
                     static_cast<unsigned long long>(externalTypeId), wanted.className());
        return pxdObject();
    }
    auto f = r.factories.find(typeId);
    if (f != r.factories.end() && f->second)
        return f->second(id);
    // Without a factory the handle is a plain pxdObject that still answers is<T>() for the
    // registered class.
    return pxdObject(id, meta);
}

// Saves the identity the implementation had, so calls may nest: bound to 7, then to 9 by an inner
// call, it is back at 7 when the inner one ends. Because the implementation is a single shared
// object, calls on it must not overlap between threads.
pxdObjectManager::Binding::Binding(pxdObject& impl, const pxdObject& handle)
    : m_impl(impl), m_savedId(impl.m_id), m_savedType(impl.m_type) {
    impl.m_id = handle.m_id;
    impl.m_type = handle.m_type;
}

pxdObjectManager::Binding::~Binding() {
    m_impl.m_id = m_savedId;
    m_impl.m_type = m_savedType;
}
