// The host's scene, file and progress facilities that reference nodes lean on.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "UI/QPXSubProgress.h"

using osg::ExtReferencePtr;
using osg::NodePtr;

namespace {

// Passing the same core for several calls makes nodes that share it, which is how the tests below
// build clones.
NodePtr addChild(const NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    NodePtr n = osg::Node::create();
    n->setCore(core);
    n->setName(name);
    parent->addChild(n);
    return n;
}

// Lists direct children only, in child order; grandchildren do not appear.
std::vector<std::string> namesBelow(const NodePtr& node) {
    std::vector<std::string> names;
    for (const NodePtr& child : node->children())
        names.push_back(child->getName());
    return names;
}

// A tree in one string: name(child,child) — to compare whole sub-trees.
std::string shape(const NodePtr& node) {
    std::string text = node->getName();
    if (node->getNChildren() == 0)
        return text;
    text += "(";
    // Recurses once per level, so it suits the small trees here; the test with 200000 levels
    // measures its depth with a loop instead.
    for (osg::UInt32 i = 0; i < node->getNChildren(); ++i)
        text += (i ? "," : "") + shape(node->getChild(i));
    return text + ")";
}

// The scene is shared by the whole process, so each test empties it afterwards. The root handle
// stays usable across a clear, which the first test relies on when it clears inside its loop.
class Host : public ::testing::Test {
protected:
    void TearDown() override { pxScenegraph::clear(); }
    NodePtr root = pxScenegraph::getRoot();
};

} // namespace

TEST_F(Host, DeletingANodeTakesItsChildrenAlongOrLeavesThemInItsPlace) {
    for (bool withChildren : {true, false}) {
        pxScenegraph::clear();
        NodePtr parent = addChild(root, osg::Group::create(), "P");
        addChild(parent, osg::Group::create(), "before");
        NodePtr doomed = addChild(parent, osg::Group::create(), "D");
        addChild(doomed, osg::Group::create(), "d1");
        addChild(doomed, osg::Group::create(), "d2");
        addChild(parent, osg::Group::create(), "after");
        // The number outlives the node and lets the test ask the factory whether the node is
        // really gone.
        const osg::UInt32 id = doomed->getId();
        // This handle would keep the node alive after the deletion, and the lookup by id would
        // still find it.
        doomed = osg::NullFC;

        // Index 1 is D, between "before" at 0 and "after" at 2. Without its children the deletion
        // puts d1 and d2 at that same position, keeping their order.
        EXPECT_TRUE(pxScenegraph::deleteNode(parent->getChild(1), withChildren));
        EXPECT_EQ(osg::FieldContainerFactory::the()->getContainer(id), osg::FieldContainerPtr());
        const std::vector<std::string> expected =
            withChildren ? std::vector<std::string>{"before", "after"}
                         : std::vector<std::string>{"before", "d1", "d2", "after"};
        EXPECT_EQ(namesBelow(parent), expected) << withChildren;
    }
    NodePtr loose = osg::Node::create();
    // Refused are a node without a parent, the root itself and a null handle.
    EXPECT_FALSE(pxScenegraph::deleteNode(loose, true));
    EXPECT_FALSE(pxScenegraph::deleteNode(root, true));
    EXPECT_FALSE(pxScenegraph::deleteNode(NodePtr(), true));
}

TEST_F(Host, AConvertedCoreKeepsTheTransformAndTheClonesTogether) {
    osg::Transform3DPtr transform = osg::Transform3D::create();
    transform->setTranslation({4, 5, 6});
    transform->setScale({2, 2, 2});
    NodePtr a = addChild(root, transform, "A");
    NodePtr b = addChild(root, transform, "B");
    addChild(a, osg::Group::create(), "a1");
    // From here on only the two nodes hold the core, so the conversion has to replace it in both.
    transform = osg::NullFC;

    ASSERT_TRUE(pxScenegraph::convertCore(a, "ExtReference"));
    ExtReferencePtr core = ExtReferencePtr::dcast(a->getCore());
    ASSERT_NE(core, ExtReferencePtr());
    // Only A was named in the call, yet B must get the same new core, or the two would stop being
    // clones.
    EXPECT_EQ(b->getCore(), a->getCore());
    EXPECT_EQ(core->getTranslation(), (osg::Vec3f{4, 5, 6}));
    EXPECT_EQ(core->getScale(), (osg::Vec3f{2, 2, 2}));
    EXPECT_EQ(namesBelow(a), std::vector<std::string>{"a1"});

    // To a plain group nothing of the transformation can go along.
    ASSERT_TRUE(pxScenegraph::convertCore(b, "Group"));
    // This time the call named B, and A follows: the conversion works from either clone.
    EXPECT_EQ(a->getCore()->getType().getName(), "Group");
    EXPECT_EQ(a->getCore(), b->getCore());
}

TEST_F(Host, CloneTreesShareTheCoresOfTheirOriginals) {
    osg::GroupPtr shared = osg::Group::create();
    NodePtr master = addChild(root, shared, "M");
    NodePtr clone = addChild(root, shared, "N");
    NodePtr follower = addChild(root, osg::Group::create(), "F");
    NodePtr part = addChild(master, osg::Group::create(), "part");
    addChild(part, osg::Group::create(), "leaf");
    addChild(master, osg::Group::create(), "second");
    addChild(clone, osg::Group::create(), "old");

    // The first argument is the source and the second the target. The target keeps its own name,
    // F, and gets new child nodes that share the cores of the source's children.
    ASSERT_TRUE(pxNodeUtils::syncCloneTree(master, follower));
    EXPECT_EQ(shape(follower), "F(part(leaf),second)");
    EXPECT_NE(follower->getChild(0), master->getChild(0));
    EXPECT_EQ(follower->getChild(0)->getCore(), part->getCore());
    EXPECT_EQ(follower->getChild(0)->getChild(0)->getCore(), part->getChild(0)->getCore());

    // N shares the master's core from the start and so is found without being named. Its former
    // child "old" gives way to the master's children.
    pxNodeUtils::syncAllCloneTrees(master, false);
    EXPECT_EQ(shape(clone), "N(part(leaf),second)");

    // New content of the master reaches the synchronised tree on request.
    addChild(master, osg::Group::create(), "third");
    // Adding to the master alone changes nothing in the follower; the explicit call after this
    // does.
    EXPECT_EQ(shape(follower), "F(part(leaf),second)");
    pxNodeUtils::syncAllSynchronizedTrees(master);
    EXPECT_EQ(shape(follower), "F(part(leaf),second,third)");

    // Never into itself.
    EXPECT_FALSE(pxNodeUtils::syncCloneTree(master, part));
    // Both directions are refused: a target inside the source's tree, and a target that contains
    // the source.
    EXPECT_FALSE(pxNodeUtils::syncCloneTree(part, master));
    EXPECT_FALSE(pxNodeUtils::syncCloneTree(master, master));
    EXPECT_FALSE(pxNodeUtils::syncCloneTree(NodePtr(), follower));
    // "third" was added above; the refused calls left no trace in the tree.
    EXPECT_EQ(shape(master), "M(part(leaf),second,third)");
}

TEST_F(Host, ADeepCloneTreeIsCopiedWithoutRecursion) {
    NodePtr master = addChild(root, osg::Group::create(), "M");
    NodePtr follower = addChild(root, osg::Group::create(), "F");
    NodePtr tip = master;
    for (int i = 0; i < 200000; ++i)
        tip = addChild(tip, osg::Group::create(), "n");
    ASSERT_TRUE(pxNodeUtils::syncCloneTree(master, follower));
    int depth = 0;
    // Follows the first child in a loop, since every level of the copy has just one.
    for (NodePtr n = follower; n->getNChildren() > 0; n = n->getChild(0))
        ++depth;
    EXPECT_EQ(depth, 200000);
    // The local handles still hold their nodes here, so the trees are taken out of the scene now
    // and released when the handles go out of scope.
    pxScenegraph::clear();
}

TEST_F(Host, ProjectFilesAreKnownByTheirSuffix) {
    // The suffix is compared without regard to case and must end the path. A name without the dot,
    // a further suffix such as .bak, or a directory called a.xpb does not count.
    struct Case {
        const char* path;
        bool project;
    } cases[] = {{"/a/car.xpb", true},      {"/a/CAR.XPB", true}, {"car.Xpb", true}, {"/a/car.osb", false},
                 {"/a/car.xpb.bak", false}, {"/a/xpb", false},    {"", false},       {"/a.xpb/car", false}};
    for (const Case& c : cases)
        EXPECT_EQ(pxFileIO::isProjectFile(c.path), c.project) << c.path;
}

TEST_F(Host, TheCurrentFileFollowsTheProjectLoadsAndSaves) {
    pxFileIOService fileIO;
    fileIO.announceProjectLoad("/proj/car.xpb", true);
    EXPECT_EQ(pxFileIO::getFilename(), QString("/proj/car.xpb"));
    // The flag tells whether the load succeeded; a failed one leaves the previous file name in
    // place.
    fileIO.announceProjectLoad("/proj/broken.xpb", false);
    EXPECT_EQ(pxFileIO::getFilename(), QString("/proj/car.xpb"));
    // The two escaped bytes are the UTF-8 form of one letter. The second escape ends before the t,
    // which is no hexadecimal digit.
    fileIO.announceProjectSave("/new/pl\xc3\xa4tz.xpb");
    EXPECT_EQ(pxSceneDataManager::getSceneData(0)->getCurrentFile(), "/new/pl\xc3\xa4tz.xpb");
    // The scene data gives the name as UTF-8 bytes, while this call gives a QString, so the
    // expected text has to be decoded first.
    EXPECT_EQ(pxFileIO::getFilename(), QString::fromUtf8("/new/pl\xc3\xa4tz.xpb"));
    fileIO.announceNewScene();
    EXPECT_TRUE(pxFileIO::getFilename().isEmpty());
    EXPECT_EQ(pxSceneDataManager::getSceneData(1), nullptr);
}

TEST_F(Host, AProgressCountsItsStepsUntilItIsRemoved) {
    std::vector<std::pair<QPXSubProgress::Event, int>> events;
    // The observer notes the step count at the moment of each event and refers to a local vector,
    // so it must be unset before the test ends.
    QPXSubProgress::setObserver([&events](const QPXSubProgress& p, QPXSubProgress::Event e) {
        events.emplace_back(e, p.getCurrent());
    });
    QPXSubProgress* progress = pxFileIO::addAdvancedProgress("Working", 2);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->getText(), QString("Working"));
    EXPECT_EQ(pxFileIO::getAdvancedProgresses(), QList<const QPXSubProgress*>{progress});
    pxFileIO::increaseAdvancedProgress(progress);
    // The count stands at 1, and 1 + 5 would be 6; it stops at the total of 2.
    pxFileIO::increaseAdvancedProgress(progress, 5); // never past the last step
    EXPECT_EQ(progress->getCurrent(), 2);
    pxFileIO::removeAdvancedProgress(progress);
    EXPECT_TRUE(pxFileIO::getAdvancedProgresses().isEmpty());
    // A removed progress is not touched again.
    pxFileIO::increaseAdvancedProgress(progress);
    pxFileIO::removeAdvancedProgress(progress);
    pxFileIO::increaseAdvancedProgress(nullptr);
    pxFileIO::removeAdvancedProgress(nullptr);
    QPXSubProgress::setObserver(nullptr);
    using E = QPXSubProgress::Event;
    // An increase by several steps is one event, not one per step. The calls after the removal and
    // those with null add nothing, or the list would be longer than four.
    EXPECT_EQ(events, (std::vector<std::pair<E, int>>{
                          {E::Added, 0}, {E::Advanced, 1}, {E::Advanced, 2}, {E::Removed, 2}}));
}

// Containers made after whole pages of ids emptied (a scene cleared and built
// again) get new ids that find them, and the ids of the gone ones find
// nothing, also where the new containers live in a page that held the old.
TEST_F(Host, IdsOfAReplacedSceneFindOnlyTheLiveContainers) {
    auto* factory = osg::FieldContainerFactory::the();
    constexpr int count = 5000; // several pages of ids
    // The second and third turns create their nodes after thousands of earlier ids have died.
    for (int turn = 0; turn < 3; ++turn) {
        std::vector<osg::NodePtr> nodes;
        std::vector<osg::UInt32> ids;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(osg::Node::create());
            // Plain numbers hold no reference, so the ids can be kept after the nodes are
            // released.
            ids.push_back(nodes.back()->getId());
        }
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(factory->getContainer(ids[i]), osg::FieldContainerPtr(nodes[i])) << turn << " " << i;
        const std::size_t before = factory->getNumContainers();
        nodes.clear();
        // The nodes were made without cores, so releasing them lowers the count by exactly 5000.
        EXPECT_EQ(factory->getNumContainers(), before - count) << turn;
        for (osg::UInt32 id : ids)
            ASSERT_EQ(factory->getContainer(id), osg::FieldContainerPtr()) << turn << " " << id;
    }
}
