// Unique node names from the host's index of the names in the scene, checked
// against a walk of the scene after every kind of change the index follows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"

using namespace osg;

namespace {

// What the name must be: the first free one, found by walking the scene.
std::string walkedUniqueName(const std::string& base) {
    std::unordered_set<std::string> names;
    traverse(pxScenegraph::getRoot(), [&](NodePtr& n) {
        names.insert(n->getName());
        return Action::Continue;
    });
    if (!names.count(base))
        return base;
    for (unsigned long i = 1;; ++i)
        if (!names.count(base + "_" + std::to_string(i)))
            return base + "_" + std::to_string(i);
}

NodePtr named(const std::string& name) {
    NodePtr n = Node::create();
    n->setCore(Group::create());
    n->setName(name);
    return n;
}

class UniqueName : public testing::Test {
protected:
    void TearDown() override { pxScenegraph::clear(); }
    NodePtr root = pxScenegraph::getRoot();
};

TEST_F(UniqueName, FollowsNodesThatJoinLeaveAndAreRenamed) {
    EXPECT_EQ(pxNodeUtils::getUniqueName("Root"), "Root_1");
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part");

    // Outside the scene a name does not count, inside it does.
    NodePtr holder = named("holder");
    holder->addChild(named("part"));
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part");
    root->addChild(holder);
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_1");

    root->addChild(named("part_1"));
    root->addChild(named("part_2"));
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_3");
    // A freed lower number is the next one again.
    root->getChild(1)->setName("other");
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_1");
    root->getChild(1)->setName("part_1");
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_3");

    // Two nodes with one name: the name stays used until both are gone.
    root->addChild(named("part_2"));
    root->subChild(UInt32(2));
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_3");
    root->subChild(UInt32(2));
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part_2");

    // A sub-tree that leaves takes its names along; moved within the scene it keeps them.
    NodePtr moved = root->getChild(0);
    root->getChild(1)->addChild(moved);
    EXPECT_EQ(pxNodeUtils::getUniqueName("holder"), "holder_1");
    root->getChild(0)->subChild(moved);
    EXPECT_EQ(pxNodeUtils::getUniqueName("holder"), "holder");
    EXPECT_EQ(pxNodeUtils::getUniqueName("part"), "part");
    pxScenegraph::clear();
    EXPECT_EQ(pxNodeUtils::getUniqueName("part_1"), "part_1");
}

TEST_F(UniqueName, AgreesWithAWalkOfTheSceneThroughRandomEdits) {
    std::mt19937 random(7);
    const std::vector<std::string> bases{"a", "a_1", "b", "a_01", "c_0", ""};
    std::vector<NodePtr> nodes; // in the scene or detached
    auto pick = [&]() -> NodePtr { return nodes.empty() ? NodePtr() : nodes[random() % nodes.size()]; };
    for (int step = 0; step < 3000; ++step) {
        const std::string base = bases[random() % bases.size()];
        ASSERT_EQ(pxNodeUtils::getUniqueName(base), walkedUniqueName(base)) << "step " << step;
        switch (random() % 5) {
        case 0:
        case 1: { // a new node, named uniquely or not, somewhere
            NodePtr n = named(random() % 2 ? pxNodeUtils::getUniqueName(base) : base);
            NodePtr parent = random() % 3 ? root : pick();
            if (parent != NullFC)
                parent->addChild(n);
            nodes.push_back(n);
            break;
        }
        case 2: // a rename
            if (NodePtr n = pick())
                n->setName(bases[random() % bases.size()] + (random() % 2 ? "_1" : ""));
            break;
        case 3: // a move, perhaps out of the scene or refused as a cycle
            if (NodePtr n = pick()) {
                if (NodePtr to = pick())
                    to->addChild(n);
                else if (n->parentRaw())
                    n->getParent()->subChild(n);
            }
            break;
        case 4: // a node is dropped
            if (!nodes.empty()) {
                const std::size_t i = random() % nodes.size();
                if (nodes[i]->parentRaw() && random() % 2)
                    nodes[i]->getParent()->subChild(nodes[i]);
                nodes.erase(nodes.begin() + long(i));
            }
            break;
        }
    }
}

// Sub-trees that are large beside the scene (a loaded file, a closed scene)
// join and leave as a whole, and small edits come between them.
TEST_F(UniqueName, AgreesWithAWalkAcrossLargeSubTreesJoiningAndLeaving) {
    auto subTree = [](int size, const std::string& base) {
        NodePtr top = named(base);
        for (int i = 0; i < size; ++i)
            top->addChild(named(base + "_" + std::to_string(i + 1)));
        return top;
    };
    struct Step {
        int size; // nodes below the added sub-tree's top
        const char* base;
    };
    const Step steps[] = {{500, "wheel"}, {10, "wheel"}, {2000, "bolt"}, {3, "bolt"}, {700, "wheel"}};
    std::vector<NodePtr> added;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.base) + " " + std::to_string(step.size));
        const std::string before = pxNodeUtils::getUniqueName(step.base);
        EXPECT_EQ(before, walkedUniqueName(step.base));
        NodePtr top = subTree(step.size, step.base);
        root->addChild(top);
        added.push_back(top);
        EXPECT_EQ(pxNodeUtils::getUniqueName(step.base), walkedUniqueName(step.base));
        // A small change after a large one.
        NodePtr one = named(pxNodeUtils::getUniqueName(step.base));
        root->addChild(one);
        EXPECT_EQ(pxNodeUtils::getUniqueName(step.base), walkedUniqueName(step.base));
    }
    // The largest leaves, then a small one; each time the names it held are free again.
    for (std::size_t i : {std::size_t(2), std::size_t(1), std::size_t(0)}) {
        root->subChild(added[i]);
        for (const char* base : {"wheel", "bolt"})
            EXPECT_EQ(pxNodeUtils::getUniqueName(base), walkedUniqueName(base)) << base << " after " << i;
    }
}

} // namespace
