// The host's tree change monitor on its own.
#include "Scene/pxTreeChangeMonitor.h"
#include "Ext/FileInfo.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxMaterials.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

// Both ends of the edit carry the same mask and origin. The default origin 0 makes an ordinary
// edit; a test that wants another kind of edit passes its own origin.
void rename(const NodePtr& node, const std::string& name, osg::UInt32 origin = 0) {
    osg::beginEditCP(node, osg::Node::NameFieldMask, origin);
    node->setName(name);
    osg::endEditCP(node, osg::Node::NameFieldMask, origin);
}

// Two trees, each with a monitor:  A > A1 > A2   and   B > B1
class TreeChangeMonitorTest : public testing::Test {
protected:
    // The trees are complete before resetChanged() gives each monitor its node, so building them
    // counts as no change and every test starts with both monitors unchanged and both counters at
    // 0. A2 gets a Transform3D core because later tests edit the matrix and scale fields of that
    // core.
    void SetUp() override {
        a = addNode(NodePtr(), osg::Group::create(), "A");
        a1 = addNode(a, osg::Group::create(), "A1");
        a2 = addNode(a1, osg::Transform3D::create(), "A2");
        b = addNode(NodePtr(), osg::Group::create(), "B");
        b1 = addNode(b, osg::Group::create(), "B1");
        watchA.setChangedCB([this] { ++callsA; });
        watchB.setChangedCB([this] { ++callsB; });
        watchA.resetChanged(a);
        watchB.resetChanged(b);
    }

    // These members hold references of their own: a node taken out of its tree lives on until its
    // member here is cleared too.
    NodePtr a, a1, a2, b, b1;
    // With true a monitor ignores edits that carry the host's bookkeeping origin; with false it
    // counts them.
    pxTreeChangeMonitor watchA{true};
    pxTreeChangeMonitor watchB{true};
    int callsA = 0;
    int callsB = 0;
};

TEST_F(TreeChangeMonitorTest, SeesEditsBelowItsNodeOnly) {
    rename(a2, "Deep");
    EXPECT_TRUE(watchA.isChanged());
    EXPECT_FALSE(watchB.isChanged());
    EXPECT_EQ(callsA, 1);
    EXPECT_EQ(callsB, 0);
    // A1 is in the watched tree as well, but watchA is already changed, so callsA stays at 1. Only
    // the resetChanged() below arms the callback again, and the rename of A then takes callsA to
    // 2.
    rename(a1, "Again");
    EXPECT_EQ(callsA, 1) << "the callback comes when the tree becomes changed";

    watchA.resetChanged(a);
    EXPECT_FALSE(watchA.isChanged());
    rename(b1, "Other");
    EXPECT_FALSE(watchA.isChanged());
    EXPECT_TRUE(watchB.isChanged());
    rename(a, "Root itself");
    EXPECT_TRUE(watchA.isChanged());
    EXPECT_EQ(callsA, 2);
}

TEST_F(TreeChangeMonitorTest, AMonitorWithoutNodeSeesNothing) {
    // A new monitor has no node until resetChanged() names one, so the rename of A2 passes it by
    // although the fixture's watchA sees it.
    pxTreeChangeMonitor idle(true);
    rename(a2, "Deep");
    EXPECT_FALSE(idle.isChanged());
    EXPECT_EQ(idle.getRoot(), NodePtr());
    idle.resetChanged(a1);
    EXPECT_EQ(idle.getRoot(), a1);
    rename(a, "Above");
    EXPECT_FALSE(idle.isChanged()) << "the node above is not part of the tree";
    rename(a2, "Below");
    EXPECT_TRUE(idle.isChanged());
}

TEST_F(TreeChangeMonitorTest, FollowsMovedNodesAndNewWatchedNodes) {
    // A2 moves from A's tree into B's: its edits now change B.
    osg::beginEditCP(b1, osg::Node::ChildrenFieldMask);
    // Adding A2 to B1 also takes it away from A1, since a node has one parent. The two resets that
    // follow clear whatever the move itself reported, so the later checks answer for the rename
    // alone.
    b1->addChild(a2);
    osg::endEditCP(b1, osg::Node::ChildrenFieldMask);
    watchA.resetChanged(a);
    watchB.resetChanged(b);
    rename(a2, "Moved");
    EXPECT_FALSE(watchA.isChanged());
    EXPECT_TRUE(watchB.isChanged());

    watchA.resetChanged(b1); // now watches B1 instead of A
    rename(a, "Old tree");
    EXPECT_FALSE(watchA.isChanged());
    // A2 now hangs below B1, so this edit reaches watchA through its new node. The rename of A
    // before it no longer does.
    rename(a2, "New tree");
    EXPECT_TRUE(watchA.isChanged());
}

TEST_F(TreeChangeMonitorTest, SkipsFieldsByTypeAndDerivedTypesAndByContainer) {
    pxTreeChangeMonitor monitor(true);
    // The skip is registered on Group with a mask that belongs to Transform, and it is applied to
    // a Transform3D core: the lookup has to take in the base types of the edited container, not
    // just its exact type.
    monitor.addSkipFields(osg::Group::getClassTypeId(), osg::Transform::MatrixFieldMask);
    // This skip is bound to the one container A1. The same name field on A2 still counts, as the
    // last rename of this test shows.
    monitor.addSkipFields(osg::FieldContainerPtr(a1), osg::Node::NameFieldMask);
    monitor.resetChanged(a);

    // A2's core is a Transform3D, derived from Group: its matrix does not count.
    auto* transform = static_cast<osg::Transform3D*>(a2->coreRaw());
    // No value is written between begin and end. The monitor goes by the fields named in the edit,
    // so an empty edit is enough to test it.
    osg::beginEditCP(osg::Transform3DPtr(transform), osg::Transform::MatrixFieldMask);
    osg::endEditCP(osg::Transform3DPtr(transform), osg::Transform::MatrixFieldMask);
    EXPECT_FALSE(monitor.isChanged());
    rename(a1, "Skipped");
    EXPECT_FALSE(monitor.isChanged());
    // Mixed with a field that counts, the edit counts.
    osg::beginEditCP(a1, osg::Node::NameFieldMask | osg::Node::TravMaskFieldMask);
    // Of the two fields, the skip for A1 takes away the name and leaves TravMask. One field left
    // over is enough to make the tree changed.
    osg::endEditCP(a1, osg::Node::NameFieldMask | osg::Node::TravMaskFieldMask);
    EXPECT_TRUE(monitor.isChanged());
    monitor.resetChanged(a);
    rename(a2, "Counted");
    EXPECT_TRUE(monitor.isChanged());
}

TEST_F(TreeChangeMonitorTest, SkipsTheRootsVisibilityWhenAsked) {
    // With skip true the edit of A leaves the monitor unchanged, and the edit of A1 then changes
    // it. With skip false the edit of A has already done so.
    for (bool skip : {true, false}) {
        pxTreeChangeMonitor monitor(true);
        monitor.setSkipRootVisibility(skip);
        monitor.resetChanged(a);
        osg::beginEditCP(a, osg::Node::TravMaskFieldMask);
        // In the second round the mask is already 0 and the edit still counts, because a monitor
        // does not compare old and new values.
        a->setTravMask(0);
        osg::endEditCP(a, osg::Node::TravMaskFieldMask);
        EXPECT_EQ(monitor.isChanged(), !skip);
        osg::beginEditCP(a1, osg::Node::TravMaskFieldMask);
        osg::endEditCP(a1, osg::Node::TravMaskFieldMask);
        EXPECT_TRUE(monitor.isChanged()) << "only the watched node's own visibility is skipped";
    }
}

TEST_F(TreeChangeMonitorTest, HostBookkeepingCountsOnlyWhenNotIgnored) {
    pxTreeChangeMonitor counting(false);
    counting.resetChanged(a);
    // One edit is seen by two monitors on the same tree, watchA made with true and this one with
    // false, so only the constructor argument can explain the different results.
    rename(a2, "Bookkeeping", pxTreeChangeMonitor::HostBookkeepingOrigin);
    EXPECT_FALSE(watchA.isChanged());
    EXPECT_TRUE(counting.isChanged());
}

TEST_F(TreeChangeMonitorTest, SharedCoresAndAttachmentsChangeEveryTreeThatHoldsThem) {
    // Clone is given A2's own core, so one core now hangs in both trees and a single edit of it
    // has to reach both monitors.
    NodePtr clone = addNode(b1, a2->getCore(), "Clone");
    osg::FileInfoPtr info = osg::FileInfo::create();
    a1->addAttachment(info);
    b->addAttachment(info);
    auto* transform = static_cast<osg::Transform3D*>(a2->coreRaw());
    osg::beginEditCP(osg::Transform3DPtr(transform), osg::Transform3D::ScaleFieldMask);
    osg::endEditCP(osg::Transform3DPtr(transform), osg::Transform3D::ScaleFieldMask);
    EXPECT_TRUE(watchA.isChanged());
    EXPECT_TRUE(watchB.isChanged());

    // Clears the result of the core edit, so that the next two checks depend on the shared
    // attachment alone.
    watchA.resetChanged(a);
    watchB.resetChanged(b);
    osg::beginEditCP(info, osg::FileInfo::FileNameFieldMask);
    osg::endEditCP(info, osg::FileInfo::FileNameFieldMask);
    EXPECT_TRUE(watchA.isChanged());
    EXPECT_TRUE(watchB.isChanged());
}

TEST_F(TreeChangeMonitorTest, MaterialsChangeTheTreesThatUseThem) {
    osg::UEnvironmentMaterialPtr environment = osg::UEnvironmentMaterial::create();
    osg::UBRDFMaterialPtr brdf = osg::UBRDFMaterial::create();
    brdf->setEnvironment(environment);
    osg::MaterialGroupPtr core = osg::MaterialGroup::create();
    core->setMaterial(brdf);
    NodePtr painted = addNode(a1, core, "Painted");
    watchA.resetChanged(a);

    // The edit has to climb from the environment to the BRDF material, to the core that uses it,
    // to the node Painted, and from there up to A. Nothing in B's tree uses the material, so
    // watchB stays unchanged.
    osg::beginEditCP(environment, osg::UEnvironmentMaterial::IntensityFieldMask);
    osg::endEditCP(environment, osg::UEnvironmentMaterial::IntensityFieldMask);
    EXPECT_TRUE(watchA.isChanged());
    EXPECT_FALSE(watchB.isChanged());

    // Once the material is given up, its edits reach nobody.
    core->setMaterial(osg::MaterialPtr());
    watchA.resetChanged(a);
    osg::beginEditCP(brdf, osg::UBRDFMaterialBase::DiffuseColorFieldMask);
    osg::endEditCP(brdf, osg::UBRDFMaterialBase::DiffuseColorFieldMask);
    EXPECT_FALSE(watchA.isChanged());
    // The material is still in the pool, so the silence above comes from the cut link to the core
    // and not from a material that has ended.
    EXPECT_EQ(pxMaterials::getMaterialPoolMaterials().count(brdf), 1u);
}

TEST_F(TreeChangeMonitorTest, SkipsWhatHangsBelowNestedReferencesWhenAsked) {
    NodePtr nested = addNode(a1, osg::ExtReference::create(), "Nested");
    NodePtr inside = addNode(nested, osg::Group::create(), "Inside");
    NodePtr deeper = addNode(inside, osg::Group::create(), "Deeper");
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        pxTreeChangeMonitor monitor(true);
        monitor.setSkipExtReferenceChildren(skip);
        monitor.resetChanged(a);
        rename(deeper, "Deeper");
        EXPECT_EQ(monitor.isChanged(), !skip);
        // Without this reset the round with skip false would still be changed from the edit of
        // Deeper, and the check on the nested node would prove nothing.
        monitor.resetChanged(a);
        rename(nested, "Nested");
        EXPECT_TRUE(monitor.isChanged()) << "the nested reference node itself counts";
    }
    // Watching the reference node itself: its own children count.
    pxTreeChangeMonitor ownTree(true);
    ownTree.setSkipExtReferenceChildren(true);
    // The skip concerns references met below the watched node. Here the reference is the watched
    // node itself, so Deeper, two levels down, counts.
    ownTree.resetChanged(nested);
    rename(deeper, "Own");
    EXPECT_TRUE(ownTree.isChanged());
}

TEST_F(TreeChangeMonitorTest, ACallbackMayEndOtherMonitors) {
    auto second = std::make_unique<pxTreeChangeMonitor>(true);
    int secondCalls = 0;
    second->setChangedCB([&] { ++secondCalls; });
    second->resetChanged(a);
    // This replaces the fixture's callback, so it has to count callsA itself. It destroys the
    // second monitor while the edit is still being reported to the monitors of A, so that pass
    // must cope with a monitor that vanishes before its turn.
    watchA.setChangedCB([&] {
        ++callsA;
        second.reset();
    });
    rename(a2, "Both");
    EXPECT_EQ(callsA, 1);
    EXPECT_EQ(secondCalls, 0) << "an ended monitor is not called";
    EXPECT_FALSE(second);
}

TEST_F(TreeChangeMonitorTest, AWatchedNodeThatEndsLeavesAQuietMonitor) {
    pxTreeChangeMonitor monitor(true);
    monitor.resetChanged(a1);
    // Keeps A2 alive after its parent A1 has ended, so that there is still a node to edit.
    NodePtr keep = a2;
    osg::beginEditCP(a, osg::Node::ChildrenFieldMask);
    a->subChild(a1);
    osg::endEditCP(a, osg::Node::ChildrenFieldMask);
    // A gave up its reference in subChild(), and this drops the fixture's. The monitor holds none
    // that would keep A1 alive, so its root becomes null.
    a1 = osg::NullFC;
    EXPECT_EQ(monitor.getRoot(), NodePtr());
    rename(keep, "Orphan");
    EXPECT_FALSE(monitor.isChanged());
}

} // namespace
} // namespace reftest
