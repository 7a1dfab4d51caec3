// The host actions that change the scene do their work and say so.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoCommandBase.h"
#include "Undo/pxUndoStack.h"
#include "pool/pxReferencePool.h"
#include "pxTestSupport.h"

using osg::NodePtr;

namespace {

// Adds a node under a parent, as the host's insert commands do; the command
// keeps the node for its undo.
class AddNodeCommand : public pxUndoCommandBase {
public:
    // The constructor only stores the two handles; the scene stays untouched until doRedo runs.
    AddNodeCommand(NodePtr parent, NodePtr node)
        : pxUndoCommandBase(QString("Add")), parent(parent), node(node) {}

protected:
    // The child list is edited between beginEditCP and endEditCP with ChildrenFieldMask, as OpenSG
    // requires for a field change to be recorded. doUndo takes the child out by its handle, not by
    // an index, so it does not depend on the child's position.
    void doRedo() override {
        osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
        parent->addChild(node);
        osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    }
    void doUndo() override {
        osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
        parent->subChild(node);
        osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    }

private:
    NodePtr parent, node;
};

// Each call makes its own core, so two calls give two separate references rather than two nodes
// sharing one. The node has no parent until a command adds it.
NodePtr referenceNode(const std::string& name) {
    NodePtr node = osg::Node::create();
    node->setCore(osg::ExtReference::create());
    node->setName(name);
    return node;
}

class HostActions : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use the three pointers
    // without checking them again.
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
        tree = pxKernelServiceFactory::the().get<pxTreeService>();
        ASSERT_TRUE(service && fileIO && tree);
    }
    // The undo stack and the scene are shared by the whole process and would otherwise carry over
    // into the next test.
    void TearDown() override {
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    pxReferenceService* service = nullptr;
    pxFileIOService* fileIO = nullptr;
    pxTreeService* tree = nullptr;
    NodePtr root = pxScenegraph::getRoot();
};

TEST_F(HostActions, ANewSceneTakesTheOldScenesReferencesOutOfThePool) {
    // The nodes go in through the undo stack, not directly, so that there is a step the new scene
    // has to drop.
    pxUndoStack::get(0).addOrExecute(new AddNodeCommand(root, referenceNode("A")));
    pxUndoStack::get(0).addOrExecute(new AddNodeCommand(root, referenceNode("B")));
    ASSERT_EQ(service->getSceneReferences().size(), 2);
    fileIO->announceProjectSave("/proj/old.xpb");
    // Without a filled pool and a pending undo step, the checks for emptiness further down would
    // pass even if the new scene did nothing.
    ASSERT_FALSE(pxReferencePool::instance().isEmpty());
    ASSERT_TRUE(pxUndoStack::get(0).canUndo());

    // The spies start after the two adds, so they count only what announceNewScene causes.
    QSignalSpy scene(service, &pxReferenceService::sceneHasReferences);
    QSignalSpy changed(tree, &pxTreeService::scenegraphChanged);
    QSignalSpy announced(fileIO, &pxFileIOService::newScene);
    fileIO->announceNewScene();
    EXPECT_EQ(root->getNChildren(), 0u);
    EXPECT_TRUE(pxReferencePool::instance().isEmpty());
    EXPECT_TRUE(service->getSceneReferences().isEmpty());
    ASSERT_EQ(scene.count(), 1);
    EXPECT_FALSE(scene.at(0).at(0).toBool());
    // Two nodes leave the scene, yet the change is announced once for the whole clearing.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(announced.count(), 1);
    // Nothing can bring the old scene back into the new one.
    EXPECT_FALSE(pxUndoStack::get(0).canUndo());
    EXPECT_TRUE(pxFileIO::getFilename().isEmpty());
}

// The cases run in order on the same nodes: B is converted, then deleted, which leaves A for the
// first clear to remove and nothing for the second. Each act returns true when the call answered
// as expected, so the refused calls are negated.
TEST_F(HostActions, SceneEditsOfTheHostAnnounceAChangeWhenTheyMadeOne) {
    NodePtr a = addNode(root, osg::Group::create(), "A");
    NodePtr b = addNode(a, osg::Group::create(), "B");
    struct Case {
        const char* what;
        std::function<bool()> act;
        int announcements;
    } cases[] = {
        {"convert a core", [&] { return pxScenegraph::convertCore(b, "ExtReference"); }, 1},
        {"convert to the same type", [&] { return pxScenegraph::convertCore(b, "ExtReference"); }, 0},
        {"convert to an unknown type", [&] { return !pxScenegraph::convertCore(b, "Nothing"); }, 0},
        {"delete a node", [&] { return pxScenegraph::deleteNode(b, true); }, 1},
        {"delete the root", [&] { return !pxScenegraph::deleteNode(root, true); }, 0},
        {"clear the scene", [&] { return pxScenegraph::clear(), root->getNChildren() == 0; }, 1},
        {"clear an empty scene", [&] { return pxScenegraph::clear(), true; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy changed(tree, &pxTreeService::scenegraphChanged);
        EXPECT_TRUE(c.act());
        EXPECT_EQ(changed.count(), c.announcements);
    }
}

} // namespace
