#pragma once
#include <QMetaObject>
#include <functional>
#include <memory>

#include "DataObjects/pxdObject.h"

// The host's registry of data-object types: which class stands for which kind
// of scene core, and which module object implements a host-declared class.
class pxdObjectManager {
public:
    using Factory = std::function<pxdObject(quint32 id)>;

    // The implementation of the host class that impl directly derives from.
    static void registerImplementation(const std::shared_ptr<pxdObject>& impl);
    static pxdObject* getImplementation(const QMetaObject& hostClass);
    // Drops every implementation; the host does this before it unloads modules.
    static void clearImplementations();

    // Returns the type id of the class (the same id on a second call).
    static quint64 registerType(const QMetaObject& meta);
    // Ties a data-object type to a scene container type (and its derived types).
    static void registerExternalType(quint64 typeId, quint64 externalTypeId);
    static void registerFactory(quint64 typeId, Factory factory);
    static const QMetaObject* getMetaObject(quint64 typeId);

    // The data-object class for a container type, walking up the type's
    // parents; null when none is registered.
    static const QMetaObject* findTypeForExternal(quint64 externalTypeId);
    // A data object of class wanted (or derived) for a container of the given
    // type; a null object with a message when the type is not registered or
    // registered as another class.
    static pxdObject createFromExternal(quint32 id, quint64 externalTypeId, const QMetaObject& wanted);

    // Binds an implementation to a handle for the duration of one call.
    class Binding {
    public:
        Binding(pxdObject& impl, const pxdObject& handle);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        pxdObject& m_impl;
        quint32 m_savedId;
        const QMetaObject* m_savedType;
    };
};
