// What the host refuses or reports instead of leaving a broken scene behind:
// cycles of nodes, a pool callback that keeps a dying core, materials on
// their way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ext/ExtPoolCallbacks.h"
#include "Ext/ExtReference.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxMaterials.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

std::vector<std::string> names(const NodePtr& root) {
    std::vector<std::string> seen;
    traverse(root, [&](NodePtr& n) {
        seen.push_back(n->getName());
        return seen.size() > 100 ? Action::Quit : Action::Continue;
    });
    return seen;
}

// The pool's remove callback, put back at the end of a test that replaces it.
class RemoveCallbackScope {
public:
    explicit RemoveCallbackScope(ExtReference::Callback replacement) : saved(ExtPoolCallbacks::get().remove) {
        ExtReference::setRemoveFromPoolCallback(std::move(replacement));
    }
    ~RemoveCallbackScope() { ExtReference::setRemoveFromPoolCallback(saved); }

private:
    ExtReference::Callback saved;
};

TEST(Cycles, ANodeRefusesItselfAndEveryAncestorAsChild) {
    // a > b > c
    NodePtr a = makeNode("a"), b = makeNode("b"), c = makeNode("c");
    a->addChild(b);
    b->addChild(c);
    const std::vector<std::string> tree{"a", "b", "c"};

    struct Case {
        const char* what;
        NodePtr parent, child;
    } cases[] = {
        {"itself", c, c}, {"its parent", c, b}, {"its grandparent", c, a}, {"the parent of b", b, a}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.parent->addChild(k.child);
        k.parent->insertChild(0, k.child);
        EXPECT_EQ(names(a), tree);
        EXPECT_EQ(a->parentRaw(), nullptr);
    }
    // A replacement by an ancestor keeps the child it would have replaced.
    c->addChild(makeNode("d"));
    c->replaceChild(0, a);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A descendant may still move up.
    a->addChild(c);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(b->getNChildren(), 0u);
    EXPECT_EQ(c->getParent(), a);
}

TEST(MaterialPool, HoldsNoMaterialWhoseCountReachedZero) {
    UBRDFMaterialPtr material = UBRDFMaterial::create();
    UBRDFMaterial* raw = material.get();
    ASSERT_EQ(pxMaterials::getMaterialPoolMaterials().count(MaterialPtr(material)), 1u);

    // Released while another container is being destroyed, the material waits
    // for its own destruction; the pool must not hand it out meanwhile.
    bool listed = true;
    {
        RemoveCallbackScope scope([&](const ExtReferencePtr&) {
            material = NullFC;
            listed = false;
            for (const MaterialPtr& m : pxMaterials::getMaterialPoolMaterials())
                listed = listed || m.get() == raw;
        });
        ExtReference::create();
    }
    EXPECT_FALSE(listed);
}

#ifndef NDEBUG
TEST(PoolCallbacksDeathTest, ARemoveCallbackThatKeepsTheDyingCoreIsFatal) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            static ExtReferencePtr kept;
            RemoveCallbackScope scope([](const ExtReferencePtr& core) { kept = core; });
            ExtReference::create();
        },
        "remove callback kept the dying core");
}
#endif

TEST(PoolCallbacks, ARemoveCallbackThatLetsGoIsFine) {
    int removed = 0;
    {
        RemoveCallbackScope scope([&](const ExtReferencePtr& core) {
            ExtReferencePtr briefly = core; // a pointer that ends inside the callback
            ++removed;
        });
        ExtReference::create();
    }
    EXPECT_EQ(removed, 1);
}

} // namespace
