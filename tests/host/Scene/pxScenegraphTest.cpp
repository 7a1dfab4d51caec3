/*
 * Exercises the basic life of scene objects: lookup by id, ownership through parents and shared
 * cores, traversal, attachments, edit announcements and membership in the scene. Objects live as
 * long as a handle or an owner holds them, so many tests keep only an id, drop their handles and
 * then ask the factory. The factory, the pool callbacks, the change listeners and the scene root
 * are shared by the process. That is why counts are compared with a value taken beforehand, and
 * why the fixture takes its callbacks out again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/NodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

// root > a (> a1, a2 (> a21)), b (> b1)
struct SmallTree {
    // An ordinary node that happens to be named root; it is not the root of the scene.
    NodePtr root = makeNode("root");
    NodePtr a = makeNode("a"), a1 = makeNode("a1"), a2 = makeNode("a2"), a21 = makeNode("a21");
    NodePtr b = makeNode("b"), b1 = makeNode("b1");
    // The order of these calls fixes the child order, on which the expected traversal lists and
    // child indices depend.
    SmallTree() {
        root->addChild(a);
        a->addChild(a1);
        a->addChild(a2);
        a2->addChild(a21);
        root->addChild(b);
        b->addChild(b1);
    }
};

std::vector<std::string> visit(const NodePtr& root, const std::string& skip, const std::string& quit) {
    std::vector<std::string> seen;
    traverse(root, [&](NodePtr& n) {
        // Recorded before the decision, so a node that skips or quits is still in the list.
        seen.push_back(n->getName());
        // Quit is tested first and wins if both words name the same node.
        if (n->getName() == quit)
            return Action::Quit;
        if (n->getName() == skip)
            return Action::Skip;
        return Action::Continue;
    });
    return seen;
}

} // namespace

// Both ids are declared outside the inner scope because they have to outlive the node and its
// core.
TEST(Containers, IdsAreFoundWhileAliveAndNotAfterwards) {
    UInt32 id;
    UInt32 coreId;
    {
        NodePtr n = makeNode("n");
        id = n->getId();
        coreId = n->getCore()->getId();
        EXPECT_EQ(FieldContainerFactory::the()->getContainer(id), n);
        EXPECT_EQ(FieldContainerFactory::the()->getContainer(coreId), n->getCore());
        NodePtr other = Node::create();
        EXPECT_NE(other->getId(), id);
    }
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(id), NullFC);
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(coreId), NullFC);
    // Ids are never handed out again.
    NodePtr later = Node::create();
    // The freed numbers are not reused: a new container gets an id above those of the dead ones.
    EXPECT_GT(later->getId(), coreId);
}

// Thousands of containers span many pages of the id table; pages that empty
// out are dropped while their neighbours, and the page new ids come from,
// keep finding their containers.
TEST(Containers, ManyContainersAreFoundByIdAcrossDroppedPages) {
    FieldContainerFactory* factory = FieldContainerFactory::the();
    const std::size_t before = factory->getNumContainers();
    std::vector<NodePtr> nodes;
    for (int i = 0; i < 5000; ++i)
        nodes.push_back(Node::create());
    // Node::create makes no core along with the node, so the count rises by exactly one per node.
    EXPECT_EQ(factory->getNumContainers(), before + nodes.size());
    std::vector<UInt32> ids;
    for (const NodePtr& n : nodes)
        ids.push_back(n->getId());
    // Keep one node in every 1500: most pages empty out, a few do not.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (i % 1500 != 0)
            nodes[i] = NullFC;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i % 1500 == 0)
            EXPECT_EQ(factory->getContainer(ids[i]), nodes[i]) << i;
        else
            ASSERT_EQ(factory->getContainer(ids[i]), NullFC) << i;
    }
    // The survivors are the indices 0, 1500, 3000 and 4500.
    EXPECT_EQ(factory->getNumContainers(), before + 4);
    NodePtr next = Node::create();
    EXPECT_GT(next->getId(), ids.back());
    EXPECT_EQ(factory->getContainer(next->getId()), next);
    // An id far beyond the newest one has never been given out and finds nothing, just like id 0
    // below.
    EXPECT_EQ(factory->getContainer(next->getId() + 100000), NullFC);
    EXPECT_EQ(factory->getContainer(0), NullFC);
    nodes.clear();
    EXPECT_EQ(factory->getContainer(ids.front()), NullFC);
    // Only next is still held, so one container more than at the start remains.
    EXPECT_EQ(factory->getNumContainers(), before + 1);
}

TEST(Containers, DerivedTypeTestWalksTheParentChain) {
    struct Case {
        NodeCorePtr core;
        bool isTransform, isTransform3D, isExtReference;
    };
    // Each row adds one level of derivation, so the flags turn true from left to right.
    std::vector<Case> cases = {
        {Group::create(), false, false, false},
        {Transform::create(), true, false, false},
        {Transform3D::create(), true, true, false},
        {ExtReference::create(), true, true, true},
    };
    for (const Case& c : cases) {
        const FieldContainerType& t = c.core->getType();
        SCOPED_TRACE(t.getName());
        EXPECT_TRUE(t.isDerivedFrom(NodeCore::getClassType()));
        EXPECT_EQ(t.isDerivedFrom(Transform::getClassType()), c.isTransform);
        EXPECT_EQ(t.isDerivedFrom(Transform3D::getClassType()), c.isTransform3D);
        EXPECT_EQ(t.isDerivedFrom(ExtReference::getClassType()), c.isExtReference);
        // A node is a container too, but no core type derives from it.
        EXPECT_FALSE(t.isDerivedFrom(Node::getClassType()));
        // Compared by address: the lookup must return the registered type object itself, not an
        // equal copy.
        EXPECT_EQ(FieldContainerType::findType(t.getId()), &t);
    }
}

TEST(Containers, ANodeOwnsItsChildrenAndCore) {
    UInt32 childId, coreId;
    {
        NodePtr parent = makeNode("p");
        NodePtr child = makeNode("c");
        childId = child->getId();
        coreId = child->getCore()->getId();
        parent->addChild(child);
        // Now the parent alone holds the child, so the next two checks show ownership and not
        // merely a local handle.
        child = NullFC;
        EXPECT_NE(FieldContainerFactory::the()->getContainer(childId), NullFC);
        EXPECT_NE(FieldContainerFactory::the()->getContainer(coreId), NullFC);
    }
    // The parent went with the scope and took the child, and through it the child's core.
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(childId), NullFC);
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(coreId), NullFC);
}

TEST(Containers, ClonesListEveryParentAndLeaveWhenDestroyed) {
    GroupPtr shared = Group::create();
    NodePtr a = makeNode("a", shared), b = makeNode("b", shared);
    {
        NodePtr c = makeNode("c", shared);
        std::vector<NodePtr> parents = shared->getParents();
        // Parents are listed in the order in which they took the core.
        ASSERT_EQ(parents.size(), 3u);
        EXPECT_EQ(parents[0], a);
        EXPECT_EQ(parents[1], b);
        EXPECT_EQ(parents[2], c);
    }
    // Destroying c removed it from the list, although the core itself lives on.
    EXPECT_EQ(shared->getNParents(), 2u);
    // Taking another core also removes the node from the old core's list.
    b->setCore(Group::create());
    ASSERT_EQ(shared->getNParents(), 1u);
    EXPECT_EQ(shared->getParent(0), a);
}

TEST(Containers, ChildrenMoveBetweenParents) {
    SmallTree t;
    // A node has at most one parent, so no subChild is needed before the move.
    t.b->addChild(t.a1); // taken from a first
    EXPECT_EQ(t.a->getNChildren(), 1u);
    EXPECT_EQ(t.a1->getParent(), t.b);
    // Index 1 because b1 was there first and addChild appends.
    EXPECT_EQ(t.b->findChild(t.a1), 1);
    // A node already below this parent is moved, not listed twice, so the count stays at 2.
    t.b->insertChild(0, t.a1); // within the same parent
    EXPECT_EQ(t.b->findChild(t.a1), 0);
    EXPECT_EQ(t.b->getNChildren(), 2u);
    t.b->subChild(t.a1);
    EXPECT_EQ(t.a1->getParent(), NullFC);
    EXPECT_EQ(t.b->findChild(t.a1), -1);
}

TEST(Traversal, VisitsStartFirstThenDepthFirstAndHonoursSkipAndQuit) {
    SmallTree t;
    struct Case {
        std::string skip, quit;
        std::vector<std::string> expected;
    };
    // Skip leaves out what lies below the node but not its siblings: skipping a2 loses a21 and
    // still reaches b. Quit ends the whole walk, so nothing after the node is seen.
    std::vector<Case> cases = {
        {"", "", {"root", "a", "a1", "a2", "a21", "b", "b1"}},
        {"a", "", {"root", "a", "b", "b1"}},
        {"a2", "", {"root", "a", "a1", "a2", "b", "b1"}},
        {"", "a2", {"root", "a", "a1", "a2"}},
        {"root", "", {"root"}},
        {"", "root", {"root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("skip=" + c.skip + " quit=" + c.quit);
        EXPECT_EQ(visit(t.root, c.skip, c.quit), c.expected);
    }
    // Quit is also handed back to the caller, who can tell an ended walk from a complete one.
    EXPECT_EQ(
        traverse(t.root, [](NodePtr& n) { return n->getName() == "b" ? Action::Quit : Action::Continue; }),
        Action::Quit);
}

TEST(Traversal, LeaveRunsAfterTheChildren) {
    SmallTree t;
    std::vector<std::string> order;
    traverse(
        t.a,
        [&](NodePtr& n) {
            order.push_back("+" + n->getName());
            // A skipped node still gets its leave call; only its children are passed over.
            return n->getName() == "a2" ? Action::Skip : Action::Continue;
        },
        [&](NodePtr& n, Action::ResultE) {
            order.push_back("-" + n->getName());
            return Action::Continue;
        });
    // a21 is missing because a2 is skipped, and -a comes last, after everything below a.
    EXPECT_EQ(order, (std::vector<std::string>{"+a", "+a1", "-a1", "+a2", "-a2", "-a"}));
}

TEST(Traversal, DeepTreesNeitherOverflowWhenWalkedNorWhenReleased) {
    const int depth = 200000;
    NodePtr top = makeNode("top");
    NodePtr last = top;
    for (int i = 0; i < depth; ++i) {
        NodePtr n = Node::create();
        last->addChild(n);
        last = n;
    }
    UInt32 bottomId = last->getId();
    // Otherwise this handle would keep the bottom node alive after the tree is released, and the
    // last check would fail.
    last = NullFC;
    int count = 0;
    traverse(top, [&](NodePtr&) {
        ++count;
        return Action::Continue;
    });
    // The start node is visited too, hence one more than the 200000 nodes added below it.
    EXPECT_EQ(count, depth + 1);
    // Drops the only handle to the chain, so each node in turn loses its last owner; a release
    // that recursed per level could exhaust the stack at this depth.
    top = NullFC;
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(bottomId), NullFC);
}

TEST(Attachments, AreFoundByGroupAndBindingAndKnowTheirCarriers) {
    NodePtr n = makeNode("n");
    FileInfoPtr info = FileInfo::create();
    info->setFileName("/cad/wheel.jt");
    n->addAttachment(info);
    EXPECT_EQ(n->findAttachment(FileInfo::getClassGroupId()), info);
    // The attachment was added without a binding, and asking for binding 1 does not find it.
    EXPECT_EQ(n->findAttachment(FileInfo::getClassGroupId(), 1), NullFC);
    ASSERT_EQ(info->getParents().size(), 1u);
    // The carriers are compared as raw pointers.
    EXPECT_EQ(info->getParents()[0], n.get());
    n->subAttachment(info);
    EXPECT_EQ(n->findAttachment(FileInfo::getClassGroupId()), NullFC);
    // The local handle keeps the attachment alive here, so its list of carriers can be seen to be
    // empty.
    EXPECT_TRUE(info->getParents().empty());
}

// Records what the pool callbacks and the edit listeners see.
class EditsAndPoolCallbacks : public ::testing::Test {
protected:
    // The callbacks are installed before a test creates its core, so that the "add" event is
    // caught as well.
    void SetUp() override {
        ExtReference::setAddToPoolCallback(
            [this](const ExtReferencePtr& c) { events.push_back("add " + id(c)); });
        ExtReference::setRemoveFromPoolCallback([this](const ExtReferencePtr& c) {
            // Fields must still be readable here.
            std::string smart = c->getSmartFile() != NullFC ? c->getSmartFile()->getPath() : "-";
            events.push_back("remove " + id(c) + " " + smart);
        });
        ExtReference::setUpdateInPoolCallback(
            [this](const ExtReferencePtr& c) { events.push_back("update " + id(c)); });
        FileReference::setUpdateInPoolCallback(
            [this](const FileReferencePtr& f) { events.push_back("file " + f->getPath()); });
        // The returned number is the only means to remove this listener later.
        listener = addChangeListener([this](FieldContainer* fc, BitVector mask, UInt32) {
            edits.push_back({fc->getId(), mask});
        });
    }
    // The callbacks capture this fixture, so leaving any of them in place would let later edits
    // reach a destroyed object.
    void TearDown() override {
        removeChangeListener(listener);
        ExtReference::setAddToPoolCallback(nullptr);
        ExtReference::setRemoveFromPoolCallback(nullptr);
        ExtReference::setUpdateInPoolCallback(nullptr);
        FileReference::setUpdateInPoolCallback(nullptr);
    }
    static std::string id(const ExtReferencePtr& c) { return std::to_string(c->getId()); }

    // All pool callbacks write into this one list, so it also shows their order relative to each
    // other.
    std::vector<std::string> events;
    std::vector<std::pair<UInt32, BitVector>> edits;
    int listener = 0;
};

TEST_F(EditsAndPoolCallbacks, FollowTheLifeOfACore) {
    std::string coreId;
    {
        ExtReferencePtr core = ExtReference::create();
        // Kept as text because the core is gone by the time the whole list of events is compared.
        coreId = id(core);
        ASSERT_EQ(events, std::vector<std::string>{"add " + coreId});

        FileReferencePtr file = FileReference::create();
        beginEditCP(file, FileReference::PathFieldMask);
        file->setPath("/refs/wheel.xpb");
        endEditCP(file, FileReference::PathFieldMask);

        beginEditCP(core, ExtReference::SmartFileFieldMask);
        core->setSmartFile(file);
        endEditCP(core, ExtReference::SmartFileFieldMask);
        // Setting the smart file also enters the core among the users of the file.
        EXPECT_EQ(file->getUsers().size(), 1u);

        // One announcement for each begin and end pair, carrying the mask of that edit.
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_EQ(edits[0], std::make_pair(file->getId(), FileReference::PathFieldMask));
        EXPECT_EQ(edits[1], std::make_pair(core->getId(), ExtReference::SmartFileFieldMask));
        // A setter without edit brackets announces nothing.
        core->setState(2);
        EXPECT_EQ(edits.size(), 2u);
    }
    // The local file handle is destroyed before the core, but the core still holds the file, so
    // its path can be read in the remove callback. The bare setState call left no event between
    // "update" and "remove".
    EXPECT_EQ(events, (std::vector<std::string>{"add " + coreId, "file /refs/wheel.xpb", "update " + coreId,
                                                "remove " + coreId + " /refs/wheel.xpb"}));
}

// The pool hears of an edit of a file reference only when a field got a new
// value since the edit before; every edit is still announced to listeners.
TEST_F(EditsAndPoolCallbacks, AFileEditThatChangesNoValueIsNotSentToThePool) {
    FileReferencePtr file = FileReference::create();
    // Begins and ends an edit without naming a mask, whatever the given function sets, even if it
    // sets nothing.
    auto edit = [&](const std::function<void()>& set) {
        beginEditCP(file);
        set();
        endEditCP(file);
    };
    // Every value differs from what a new file reference holds, so the first edit of each field
    // counts as a change.
    const std::vector<std::pair<const char*, std::function<void()>>> fields = {
        {"path", [&] { file->setPath("/refs/a.xpb"); }},
        {"relativePath", [&] { file->setRelativePath("a.xpb"); }},
        {"owner", [&] { file->setOwner("me"); }},
        {"checksum", [&] { file->setChecksum(7); }},
        {"lastModified", [&] { file->setLastModified(1600000000); }},
        {"importDate", [&] { file->setImportDate(1600000001); }},
        {"state", [&] { file->setState(1); }},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.first);
        events.clear();
        edits.clear();
        edit(field.second);
        EXPECT_EQ(events.size(), 1u) << "a new value";
        edit(field.second);
        // An edit that sets nothing must not repeat the earlier change. Of the three edits of a
        // field, all reach the listener and only the first reaches the pool.
        edit([] {});
        EXPECT_EQ(events.size(), 1u) << "the same value again";
        EXPECT_EQ(edits.size(), 3u);
    }
    // A value set outside an edit is sent with the next edit.
    events.clear();
    // The loop left the state at 1, so 2 is a new value.
    file->setState(2);
    EXPECT_TRUE(events.empty());
    // The empty edit sends the pending change. The path in the event is still the one set by the
    // first field of the loop.
    edit([] {});
    EXPECT_EQ(events, std::vector<std::string>{"file /refs/a.xpb"});
}

TEST(Transforms, SyncCopiesOnlyTheMaskedFields) {
    Transform3DPtr from = Transform3D::create(), to = Transform3D::create();
    from->setTranslation({1, 2, 3});
    from->setScale({2, 2, 2});
    to->syncWith(from, Transform3D::TranslationFieldMask);
    EXPECT_EQ(to->getTranslation(), (Vec3f{1, 2, 3}));
    // The scale was not in the mask, so the target keeps its initial 1, 1, 1.
    EXPECT_EQ(to->getScale(), (Vec3f{1, 1, 1}));
    // The combined mask covers the scale too.
    to->syncWith(from, Transform3D::getCombinedTransformAttributesMask());
    EXPECT_EQ(to->getScale(), (Vec3f{2, 2, 2}));
}

TEST(SceneMembership, OnlyNodesBelowTheRootAreInTheScene) {
    NodePtr n = makeNode("n");
    EXPECT_FALSE(NodeUtils::isScenegraphNode(n));
    NodePtr root = pxScenegraph::getRoot();
    root->addChild(n);
    NodePtr c = makeNode("c");
    n->addChild(c);
    // Membership is not limited to direct children: c is reached through n.
    EXPECT_TRUE(NodeUtils::isScenegraphNode(c));
    EXPECT_TRUE(NodeUtils::isScenegraphNode(root));
    pxScenegraph::clear();
    // c still hangs below n, which the local handle keeps alive, but the way up no longer ends at
    // the scene's root.
    EXPECT_FALSE(NodeUtils::isScenegraphNode(c));
}
