// The scene's reference list when the root itself is a reference.
#include <gtest/gtest.h>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "pxTestSupport.h"

using osg::ExtReference;
using osg::NodePtr;

namespace {

class SceneReferences : public ::testing::Test {
protected:
    // Every test here starts with a root that is itself a reference.
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(pxScenegraph::convertCore(root, "ExtReference"));
    }
    // The root outlives the test, so its core is turned back into a Group; otherwise later tests
    // would find an extra reference.
    void TearDown() override {
        pxScenegraph::convertCore(root, "Group");
        pxScenegraph::clear();
    }

    // Keeps the order of the service's list, so a test can check positions as well as membership.
    std::vector<quint32> sceneIds() {
        std::vector<quint32> ids;
        for (const pxdReferenceNode& reference : service->getSceneReferences())
            ids.push_back(reference.getId());
        return ids;
    }

    pxReferenceService* service = nullptr;
    NodePtr root = pxScenegraph::getRoot();
};

TEST_F(SceneReferences, TheRootsCoreIsListedOnceByTheRootAlsoWhenItIsClonedBelow) {
    NodePtr group = addNode(root, osg::Group::create(), "G");
    // The clone is a second node carrying the root's own core, not a copy of it.
    NodePtr clone = addNode(group, root->getCore(), "RootClone");
    NodePtr other = addNode(root, ExtReference::create(), "Other");
    const std::vector<quint32> ids = sceneIds();
    // Three nodes carry a reference core, but root and RootClone share theirs, which leaves two
    // entries: the root first, then Other.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], root->getId());
    EXPECT_EQ(ids[1], other->getId());

    // Only the clone and the root: the root alone.
    pxScenegraph::deleteNode(other, true);
    EXPECT_EQ(sceneIds(), std::vector<quint32>({root->getId()}));
}

} // namespace
