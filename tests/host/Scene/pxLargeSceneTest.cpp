// Scenes of a shape that costs a careless scene graph quadratic time: long
// chains of nested nodes, many nodes sharing one core, parents with many
// children. The contracts (cycles refused, parents listed in order, names of
// the scene counted, nothing leaked) hold at that size, and the cases finish.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Ext/FileInfo.h"
#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "OpenSG/OSGSceneNames.h"
#include "Scene/pxNodePermission.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

constexpr int deep = 200000;

// A chain of count nodes below top, built top down; returns every node.
std::vector<NodePtr> makeChain(const NodePtr& top, int count, const std::string& prefix) {
    std::vector<NodePtr> chain;
    chain.reserve(std::size_t(count));
    NodePtr at = top;
    for (int i = 0; i < count; ++i) {
        NodePtr n = makeNode(Group::create(), prefix + std::to_string(i));
        at->addChild(n);
        chain.push_back(n);
        at = n;
    }
    return chain;
}

int depthBelow(const NodePtr& top) {
    int depth = 0;
    for (Node* n = top.get(); n->getNChildren() == 1; n = n->getChild(0).get())
        ++depth;
    return depth;
}

TEST(DeepChains, RefuseCyclesCountNamesAndGoAwayWhole) {
    NodePtr root = pxScenegraph::getRoot();
    const std::size_t before = FieldContainerFactory::the()->getNumContainers();
    {
        ASSERT_EQ(SceneNames::the().unique("level 0"),
                  "level 0"); // the scene's names are counted from now on
        NodePtr holder = makeNode(Group::create(), "holder");
        root->addChild(holder);
        std::vector<NodePtr> chain = makeChain(holder, deep, "level ");
        const NodePtr& bottom = chain.back();
        const NodePtr& middle = chain[deep / 2];

        EXPECT_TRUE(bottom->isInScene());
        EXPECT_TRUE(SceneNames::the().contains("level " + std::to_string(deep - 1)));
        EXPECT_EQ(SceneNames::the().unique("level 7"), "level 7_1");

        // Every ancestor is refused, however far up; nothing moves.
        for (const NodePtr& ancestor : {bottom, chain[deep - 2], middle, chain[0], holder, root}) {
            bottom->addChild(ancestor);
            EXPECT_EQ(bottom->getNChildren(), 0u);
        }
        EXPECT_EQ(middle->getParent(), chain[deep / 2 - 1]);
        EXPECT_EQ(holder->getParent(), root);
        EXPECT_EQ(depthBelow(holder), deep);

        // A deep part may move out of the scene and back; the names follow.
        NodePtr aside = makeNode(Group::create(), "aside");
        aside->addChild(middle);
        EXPECT_FALSE(bottom->isInScene());
        EXPECT_FALSE(SceneNames::the().contains("level " + std::to_string(deep - 1)));
        EXPECT_TRUE(SceneNames::the().contains("level " + std::to_string(deep / 2 - 1)));
        EXPECT_EQ(depthBelow(holder), deep / 2);
        // Now the chain's top is no ancestor of its old bottom part: it may go below it.
        bottom->addChild(chain[0]);
        EXPECT_EQ(chain[0]->getParent(), bottom);
        EXPECT_EQ(holder->getNChildren(), 0u);
        EXPECT_FALSE(chain[0]->isInScene());
        root->addChild(aside);
        EXPECT_TRUE(chain[0]->isInScene());
        EXPECT_TRUE(SceneNames::the().contains("level 0"));
        EXPECT_EQ(depthBelow(aside), deep);
        // ...and the cycle it would close now is refused the other way round.
        chain[deep / 2 - 1]->addChild(aside);
        EXPECT_EQ(aside->getParent(), root);

        root->subChild(aside);
        root->subChild(holder);
        EXPECT_FALSE(SceneNames::the().contains("level 0"));
    }
    // Released one by one, without recursion: nothing is left.
    EXPECT_EQ(FieldContainerFactory::the()->getNumContainers(), before);
}

TEST(DeepChains, LoadFromAFileWithTheirCyclesRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/chain.osb";
    {
        NodePtr top = makeNode(Group::create(), "top");
        makeChain(top, deep, "level ");
        ASSERT_TRUE(SceneFileHandler::the()->write(top, file.c_str()));
    }
    const std::size_t before = FieldContainerFactory::the()->getNumContainers();
    {
        pxFastGeometryLoader loader;
        NodePtr top = loader.load(file);
        ASSERT_NE(top, NullFC) << loader.getError();
        EXPECT_EQ(depthBelow(top), deep);
        Node* bottom = top.get();
        while (bottom->getNChildren() == 1)
            bottom = bottom->getChild(0).get();
        EXPECT_EQ(bottom->getName(), "level " + std::to_string(deep - 1));
        bottom->addChild(top);
        EXPECT_EQ(bottom->getNChildren(), 0u);
        EXPECT_EQ(top->getParent(), NullFC);
    }
    EXPECT_EQ(FieldContainerFactory::the()->getNumContainers(), before);
}

TEST(DeepChains, LocksReachEveryNodeBelowAndGoWithTheirNode) {
    NodePtr top = makeNode(Group::create(), "top");
    std::vector<NodePtr> chain = makeChain(top, deep, "level ");
    const NodePtr& bottom = chain.back();
    const std::size_t before = Node::getNumCarrying(pxNodeUtils::UserLockFlag);
    EXPECT_FALSE(pxNodeUtils::getLock(bottom));
    pxNodeUtils::setUserLock(chain[10], true);
    EXPECT_EQ(Node::getNumCarrying(pxNodeUtils::UserLockFlag), before + 1);
    EXPECT_TRUE(pxNodeUtils::getLock(bottom));
    EXPECT_TRUE(pxNodeUtils::getLock(chain[10]));
    EXPECT_FALSE(pxNodeUtils::getLock(chain[9]));
    EXPECT_FALSE(pxNodePermission::allows(bottom, pxNodePermission::Move));
    // Other flags neither lock nor count as locks.
    chain[20]->setFlags(chain[20]->getFlags() | 0x100);
    pxNodeUtils::setUserLock(chain[10], false);
    EXPECT_EQ(Node::getNumCarrying(pxNodeUtils::UserLockFlag), before);
    EXPECT_FALSE(pxNodeUtils::getLock(bottom));
    EXPECT_TRUE(pxNodePermission::allows(bottom, pxNodePermission::Move));
    // A locked node that goes takes its lock along.
    pxNodeUtils::setUserLock(bottom, true);
    EXPECT_TRUE(pxNodeUtils::getLock(bottom));
    chain[deep - 2]->subChild(bottom);
    chain.pop_back();
    EXPECT_EQ(Node::getNumCarrying(pxNodeUtils::UserLockFlag), before);
    EXPECT_EQ(Node::getNumCarrying(0x3), 0u) << "only single flags are counted";
}

// The users of a shared core in the order they took it, read three ways.
void expectUsers(const NodeCorePtr& core, const std::vector<NodePtr>& expected) {
    ASSERT_EQ(core->getNParents(), expected.size());
    EXPECT_EQ(core->getParents(), expected);
    std::vector<NodePtr> viewed;
    for (Node* n : core->parentNodes())
        viewed.emplace_back(n);
    EXPECT_EQ(viewed, expected);
    EXPECT_EQ(core->parentNodes().size(), expected.size());
    if (!expected.empty()) {
        EXPECT_EQ(core->getParent(0), expected.front());
        EXPECT_EQ(core->getParent(UInt32(expected.size() / 2)), expected[expected.size() / 2]);
        EXPECT_EQ(core->getParent(UInt32(expected.size() - 1)), expected.back());
    }
    EXPECT_EQ(core->getParent(UInt32(expected.size())), NullFC);
}

TEST(SharedCores, ListTheirUsersInOrderWhicheverOrderTheyLeave) {
    constexpr std::size_t users = 200000;
    struct Case {
        const char* order;
        // Which of the users, by the order they came in, goes at a step.
        std::size_t (*at)(std::size_t step);
    } cases[] = {
        {"first first", [](std::size_t step) { return step; }},
        {"last first", [](std::size_t step) { return users - 1 - step; }},
        {"from the middle out",
         [](std::size_t step) { return step % 2 == 0 ? users / 2 + step / 2 : users / 2 - 1 - step / 2; }},
        {"scattered", [](std::size_t step) { return (step * 7919) % users; }}, // 7919 is prime to users
    };
    const std::size_t before = FieldContainerFactory::the()->getNumContainers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        GroupPtr shared = Group::create();
        std::vector<NodePtr> nodes;
        for (std::size_t i = 0; i < users; ++i)
            nodes.push_back(makeNode(shared));
        auto remaining = [&nodes] {
            std::vector<NodePtr> left;
            std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(left),
                         [](const NodePtr& n) { return n != NullFC; });
            return left;
        };
        expectUsers(shared, nodes);
        for (std::size_t step = 0; step < users; ++step) {
            NodePtr& n = nodes[c.at(step)];
            ASSERT_NE(n, NullFC);
            if (step % 2 == 0)
                n->setCore(Group::create()); // takes another core
            n = nullptr;                     // and is destroyed
            const std::size_t left = users - 1 - step;
            if (left == users * 3 / 4 || left == users / 3 || left == 7 || left == 1)
                expectUsers(shared, remaining());
        }
        expectUsers(shared, {});
        // The core serves new users as before, the first of them first.
        NodePtr again = makeNode(shared), more = makeNode(shared);
        expectUsers(shared, {again, more});
        more->setCore(shared); // no change
        again->setCore(Group::create());
        again->setCore(shared); // back again, now the last
        expectUsers(shared, {more, again});
    }
    EXPECT_EQ(FieldContainerFactory::the()->getNumContainers(), before);
}

TEST(WideParents, FindAndTakeAwayChildrenFromEitherEnd) {
    constexpr int count = 20000;
    NodePtr parent = makeNode(Group::create(), "parent");
    NodePtr other = makeNode(Group::create(), "other");
    std::vector<NodePtr> children;
    for (int i = 0; i < count; ++i) {
        children.push_back(makeNode(Group::create(), std::to_string(i)));
        parent->addChild(children.back());
    }
    NodePtr stranger = makeNode(Group::create(), "stranger");
    other->addChild(stranger);

    EXPECT_EQ(parent->findChild(children[count / 2]), count / 2);
    EXPECT_EQ(parent->findChild(stranger), -1);
    EXPECT_EQ(parent->findChild(NullFC), -1);
    parent->subChild(stranger); // someone else's child stays where it is
    EXPECT_EQ(stranger->getParent(), other);
    EXPECT_EQ(parent->getNChildren(), UInt32(count));

    // Alternately from the front and from the back, by node.
    for (int i = 0; i < count / 2; ++i) {
        parent->subChild(children[std::size_t(i % 2 == 0 ? i / 2 : count - 1 - i / 2)]);
    }
    ASSERT_EQ(parent->getNChildren(), UInt32(count / 2));
    EXPECT_EQ(parent->getChild(0), children[count / 4]);
    EXPECT_EQ(parent->getChild(UInt32(count / 2 - 1)), children[count - 1 - count / 4]);
    // Moving every child to another parent in order keeps the order.
    while (parent->getNChildren() > 0)
        other->addChild(parent->getChild(0));
    ASSERT_EQ(other->getNChildren(), UInt32(count / 2 + 1));
    EXPECT_EQ(other->getChild(1), children[count / 4]);
    EXPECT_EQ(other->getChild(UInt32(count / 2)), children[count - 1 - count / 4]);
    for (UInt32 i = 1; i < other->getNChildren(); ++i)
        ASSERT_EQ(other->findChild(other->getChild(i)), Int32(i));
}

TEST(SideData, WatchersAndAttachmentsComeAndGoApart) {
    NodePtr n = makeNode(Group::create(), "n");
    int watchers = 0;
    EXPECT_EQ(n->getChangeWatchers(), nullptr);
    n->setChangeWatchers(&watchers);
    FileInfoPtr first = FileInfo::create(), second = FileInfo::create(), third = FileInfo::create();
    n->addAttachment(second, 2);
    n->addAttachment(first, 1);
    n->addAttachment(third, 2); // takes the place of second
    EXPECT_TRUE(second->getParents().empty());
    EXPECT_EQ(n->getBoundAttachments(),
              (std::vector<std::pair<UInt16, AttachmentPtr>>{{1, first}, {2, third}}));
    n->subAttachment(first, 1);
    n->subAttachment(third, 2);
    EXPECT_EQ(n->getNumAttachments(), 0u);
    EXPECT_EQ(n->getChangeWatchers(), &watchers) << "the watchers stay when the attachments go";
    n->addAttachment(first);
    n->setChangeWatchers(nullptr);
    EXPECT_EQ(n->getChangeWatchers(), nullptr);
    EXPECT_EQ(n->findAttachment(FileInfo::getClassGroupId()), first)
        << "and the attachments when the watchers go";
    const UInt32 id = n->getId();
    n = nullptr;
    EXPECT_EQ(FieldContainerFactory::the()->getContainer(id), NullFC);
    EXPECT_TRUE(first->getParents().empty());
}

} // namespace
