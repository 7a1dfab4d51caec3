// Registers the reference node data object with the host's object manager.
#include <QMetaType>
#include <memory>

#include "DataObjects/pxdObjectManager.h"
#include "Ext/ExtReference.h"
#include "Kernel/pxKernelRegister.h"
#include "dataobject/pxdReferenceNodeImpl.h"

namespace {
pxKernelRegister dataObjectRegistrar([]() {
    pxdObjectManager::registerImplementation(std::make_shared<pxdReferenceNodeImpl>());
    quint64 typeId = pxdObjectManager::registerType(pxdReferenceNode::staticMetaObject);
    pxdObjectManager::registerExternalType(typeId, osg::ExtReference::getClassTypeId());
    pxdObjectManager::registerFactory(typeId, [](quint32 id) { return pxdReferenceNode(id); });

    // Qt's meta types outlive a restart of the kernel: register them once.
    static const bool metaTypesRegistered = [] {
        qRegisterMetaType<pxdReferenceNode>("pxdReferenceNode");
        qRegisterMetaType<QList<pxdReferenceNode>>("QList<pxdReferenceNode>");
        qRegisterMetaTypeStreamOperators<pxdReferenceNode>("pxdReferenceNode");
        return QMetaType::registerEqualsComparator<pxdReferenceNode>();
    }();
    (void)metaTypesRegistered;
});
} // namespace
