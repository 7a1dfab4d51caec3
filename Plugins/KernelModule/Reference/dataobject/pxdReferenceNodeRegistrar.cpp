// Registers the reference node data object with the host's object manager.
#include <QMetaType>
#include <memory>

#include "ExtReference.h"
#include "pxKernelRegister.h"
#include "pxdObjectManager.h"
#include "pxdReferenceNodeImpl.h"

namespace {
pxKernelRegister dataObjectRegistrar([]() {
    pxdObjectManager::registerImplementation(std::make_shared<pxdReferenceNodeImpl>());
    quint64 typeId = pxdObjectManager::registerType(pxdReferenceNode::staticMetaObject);
    pxdObjectManager::registerExternalType(typeId, osg::ExtReference::getClassTypeId());
    pxdObjectManager::registerFactory(typeId, [](quint32 id) { return pxdReferenceNode(id); });

    qRegisterMetaType<pxdReferenceNode>("pxdReferenceNode");
    qRegisterMetaType<QList<pxdReferenceNode>>("QList<pxdReferenceNode>");
    qRegisterMetaTypeStreamOperators<pxdReferenceNode>("pxdReferenceNode");
    QMetaType::registerEqualsComparator<pxdReferenceNode>();
});
}  // namespace
