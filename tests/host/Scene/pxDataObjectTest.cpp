/*
 * Checks how scene nodes become typed handles and how calls on such a handle reach a registered
 * implementation. The handle type is tied to a core type first, and conversion then decides by the
 * node's core whether the result is a reference handle. For operations, one shared implementation
 * serves several handles and is bound to the calling handle's id during the call. The
 * registrations are static state, so the second test clears them before and after its own use.
 */
#include <gtest/gtest.h>

#include <memory>

#include "DataObjects/pxdObjectManager.h"
#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxTypeConverter.h"
#include "pxTestSupport.h"

namespace {

// Answers with the id it is bound to, so the forwarding can be seen.
class RecordingReferenceNode : public pxdReferenceNode {
    Q_OBJECT
public:
    QString getSourcePath() const override { return QString("source of %1").arg(getId()); }
    // The state follows from the bound id: an id of 7 gives State(1), so a wrong binding can show
    // in the state as well as in the text.
    pxReferenceTypes::State getState() const override { return pxReferenceTypes::State(getId() % 3); }
    void saveSmartReferenceAs(const QString& path, bool unshare) override {
        // The bool is formatted as a number, so true ends the text with 1.
        lastCall = QString("%1 %2 %3").arg(getId()).arg(path).arg(unshare);
    }
    mutable QString lastCall;
};

osg::NodePtr referenceNode() {
    osg::NodePtr n = osg::Node::create();
    n->setCore(osg::ExtReference::create());
    return n;
}

} // namespace

TEST(DataObjectTypes, NodesBecomeReferenceHandlesThroughTheirCoreType) {
    quint64 typeId = pxdObjectManager::registerType(pxdReferenceNode::staticMetaObject);
    // Registering the same type twice must yield the same id, not a second entry.
    EXPECT_EQ(pxdObjectManager::registerType(pxdReferenceNode::staticMetaObject), typeId);
    pxdObjectManager::registerExternalType(typeId, osg::ExtReference::getClassTypeId());

    osg::NodePtr ref = referenceNode();
    osg::NodePtr group = osg::Node::create();
    group->setCore(osg::Group::create());
    pxdNode refObject = pxTypeConverter::convertNode(ref);
    EXPECT_TRUE(refObject.is<pxdReferenceNode>());
    EXPECT_FALSE(pxTypeConverter::convertNode(group).is<pxdReferenceNode>());
    // Converting the handle back gives the very node it came from.
    EXPECT_EQ(pxTypeConverter::convertNode(refObject), ref);
    EXPECT_EQ(pxTypeConverter::convertNode(ref->getId()).getId(), ref->getId());

    LogCapture log;
    EXPECT_FALSE(pxdObjectManager::createFromExternal(ref->getId(), osg::ExtReference::getClassTypeId(),
                                                      pxdReferenceNode::staticMetaObject)
                     .isNull());
    EXPECT_TRUE(pxdObjectManager::createFromExternal(group->getId(), osg::Group::getClassTypeId(),
                                                     pxdReferenceNode::staticMetaObject)
                    .isNull());
    // One text in total means that the successful creation logged nothing and the refused one
    // logged exactly once.
    EXPECT_TRUE(log.texts().size() == 1 && log.texts()[0].find("is not registered!") != std::string::npos);
}

TEST(DataObjectTypes, ReferenceOperationsForwardToTheImplementationBoundToTheHandle) {
    osg::NodePtr a = referenceNode(), b = referenceNode();
    pxdReferenceNode ha(a->getId()), hb(b->getId());

    // No implementation registered: neutral answers.
    pxdObjectManager::clearImplementations();
    EXPECT_TRUE(ha.getSourcePath().isEmpty());
    EXPECT_EQ(ha.getSourceFileState(), pxReferenceTypes::NoFileReference);
    EXPECT_FALSE(ha.isLoaded());

    auto impl = std::make_shared<RecordingReferenceNode>();
    pxdObjectManager::registerImplementation(impl);
    EXPECT_EQ(ha.getSourcePath(), QString("source of %1").arg(a->getId()));
    // Both handles go through the same object, so only the id bound per call can tell their
    // answers apart.
    EXPECT_EQ(hb.getSourcePath(), QString("source of %1").arg(b->getId()));
    EXPECT_EQ(hb.getState(), pxReferenceTypes::State(b->getId() % 3));
    hb.saveSmartReferenceAs("/x.xpb", true);
    EXPECT_EQ(impl->lastCall, QString("%1 /x.xpb 1").arg(b->getId()));
    // Operations the implementation does not override stay neutral.
    EXPECT_FALSE(ha.hasSmartReference());
    // The binding lasts one call only.
    EXPECT_TRUE(impl->isNull());
    // Without this the recording implementation would stay registered for later tests in the same
    // process.
    pxdObjectManager::clearImplementations();
}

#include "pxDataObjectTest.moc"
