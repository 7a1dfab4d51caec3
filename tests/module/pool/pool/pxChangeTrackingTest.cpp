// Content changes of loaded smart references, as the pool tracks them.
#include <QObject>

#include "Ext/FileInfo.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "pool/pxReferencePool.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

constexpr osg::UInt32 loaded = 2;

// A loaded smart reference with a small sub-scene:
//   Ref (loaded smart reference)
//   +- Group
//      +- Part (transform)       with a FileInfo attachment
//      +- Painted (material group: a BRDF material with an environment)
//      +- Nested (loaded smart reference)
//         +- NestedChild
class ChangeTrackingTest : public testing::Test {
public: // the cases below reach into the scene through the fixture
    ChangeTrackingTest() {
        // Connected in the constructor and not in SetUp, because the table tests call SetUp once
        // per case and each further connection would count every signal again. The pool outlives
        // the fixture; with context as receiver the connection ends with it, so the captured this
        // is not used afterwards.
        QObject::connect(&pool, &pxReferencePool::modifiedStateChanged, &context, [this] { ++announced; });
    }

    // Builds the whole scene anew and sets the counter back. The table tests call TearDown and
    // SetUp by hand before each case, so no case sees the edits of the one before.
    void SetUp() override {
        announced = 0;
        ref = addReference(root, "Ref", files.write("ref.xpb", "ref"), std::string(), loaded);
        group = addNode(ref, osg::Group::create(), "Group");
        part = addNode(group, osg::Transform3D::create(), "Part");
        info = osg::FileInfo::create();
        part->addAttachment(info);
        brdf = osg::UBRDFMaterial::create();
        environment = osg::UEnvironmentMaterial::create();
        brdf->setEnvironment(environment);
        osg::MaterialGroupPtr materialCore = osg::MaterialGroup::create();
        materialCore->setMaterial(brdf);
        painted = addNode(group, materialCore, "Painted");
        nested = addReference(group, "Nested", files.write("nested.xpb", "nested"), std::string(), loaded);
        nestedChild = addNode(nested, osg::Group::create(), "NestedChild");
    }

    void TearDown() override {
        // The fixture lets go of its nodes before the scene is cleared, so it holds none of them
        // beyond that point.
        ref = group = part = painted = nested = nestedChild = osg::NullFC;
        pxScenegraph::clear();
    }

    // Looked up from ref at each call, so it gives the new core after a scene has been rebuilt.
    ExtReferencePtr core() const { return coreOf(ref); }

    pxReferencePool& pool = pxReferencePool::instance();
    NodePtr root = pxScenegraph::getRoot();
    TempFiles files;
    NodePtr ref, group, part, painted, nested, nestedChild;
    osg::FileInfoPtr info;
    osg::UBRDFMaterialPtr brdf;
    osg::UEnvironmentMaterialPtr environment;
    QObject context;
    int announced = 0;
};

// Makes a change the way the monitor can see it: begin and end carry the same mask, which names
// the fields touched, and the same origin. Origin 0 stands for an ordinary edit here; the host's
// own write-back passes another one.
template <class P, class F>
void edit(const P& container, osg::BitVector mask, F change, osg::UInt32 origin = 0) {
    osg::beginEditCP(container, mask, origin);
    change();
    osg::endEditCP(container, mask, origin);
}

// Each case first makes the reference changed and asserts it, then takes away one condition. The
// answer must turn to false through the state alone, with no reset in between.
TEST_F(ChangeTrackingTest, OnlyALoadedReferenceWithAPresentSmartFileCanBeChanged) {
    struct Case {
        const char* name;
        std::function<void(ChangeTrackingTest&)> prepare;
    };
    const std::vector<Case> cases = {
        {"notLoaded", [](ChangeTrackingTest& t) { t.core()->setState(pxReferenceTypes::NotLoaded); }},
        {"unclassified", [](ChangeTrackingTest& t) { t.core()->setState(pxReferenceTypes::Unclassified); }},
        {"smartFileMissing",
         [](ChangeTrackingTest& t) { t.core()->getSmartFile()->setState(pxReferenceTypes::Missing); }},
        {"noSmartFile", [](ChangeTrackingTest& t) { t.core()->setSmartFile(FileReferencePtr()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        pool.resetChanged(core());
        edit(group, osg::Node::NameFieldMask, [&] { group->setName("Renamed"); });
        ASSERT_TRUE(pool.isChanged(core()));
        c.prepare(*this);
        EXPECT_FALSE(pool.isChanged(core()));
        EXPECT_FALSE(pool.isSelfOrSubReferenceChanged(core()));
    }
}

// The mark is a switch, not a counter: the first edit after a reset sets it and is announced,
// later edits are silent. After the second reset the next edit is announced again, which makes 2.
TEST_F(ChangeTrackingTest, AnEditBelowTheReferenceMarksItChangedUntilTheReset) {
    pool.resetChanged(core());
    EXPECT_FALSE(pool.isChanged(core()));
    edit(part, osg::Node::NameFieldMask, [&] { part->setName("Renamed"); });
    EXPECT_TRUE(pool.isChanged(core()));
    EXPECT_EQ(announced, 1);
    edit(part, osg::Node::NameFieldMask, [&] { part->setName("Again"); });
    EXPECT_EQ(announced, 1) << "announced when it becomes changed, not at every edit";

    pool.resetChanged(core());
    EXPECT_FALSE(pool.isChanged(core()));
    edit(group, osg::Node::NameFieldMask, [&] { group->setName("Renamed"); });
    EXPECT_TRUE(pool.isChanged(core()));
    EXPECT_EQ(announced, 2);
}

// Each case makes one edit on a fresh scene and compares the mark with counts. Several come in
// pairs that differ only in place or origin, so a change to the exclusions shows on which side it
// went too far.
TEST_F(ChangeTrackingTest, ExcludedFieldsDoNotCountAndEverythingElseDoes) {
    struct Case {
        const char* name;
        bool counts;
        std::function<void(ChangeTrackingTest&)> change;
    };
    const std::vector<Case> cases = {
        // What the pool excludes.
        {"flagsOfANode", false,
         [](ChangeTrackingTest& t) {
             edit(t.part, osg::Node::FlagsFieldMask, [&] { t.part->setFlags(7); });
         }},
        {"ownerTimeAndRelativePathOfTheFile", false,
         [](ChangeTrackingTest& t) {
             FileReferencePtr f = t.core()->getSmartFile();
             // All three fields are excluded, and so must be an edit that touches them together; a
             // mask with one counting field among them would be another matter.
             edit(f,
                  FileReference::OwnerFieldMask | FileReference::LastModifiedFieldMask |
                      FileReference::RelativePathFieldMask,
                  [&] {
                      f->setOwner("someone");
                      f->setLastModified(5);
                      f->setRelativePath("ref.xpb");
                  });
         }},
        {"environmentOfAMaterial", false,
         [](ChangeTrackingTest& t) {
             // Only the link from the material to its environment is excluded. An edit of the
             // environment's own intensity counts, see theEnvironmentItself.
             edit(t.brdf, osg::UBRDFMaterialBase::EnvironmentFieldMask,
                  [&] { t.brdf->setEnvironment(osg::UEnvironmentMaterial::create()); });
         }},
        {"transformOfTheReference", false,
         [](ChangeTrackingTest& t) {
             // Excluded because it is the reference's own placement; the same field on a child, in
             // transformOfAChild, counts as content.
             edit(t.core(), osg::Transform3D::TranslationFieldMask, [&] {
                 t.core()->setTranslation(osg::Vec3f{1, 2, 3});
             });
         }},
        {"attachmentsTravMaskExternalFlagsIndexOfTheReferenceNode", false,
         [](ChangeTrackingTest& t) {
             edit(t.ref,
                  osg::AttachmentContainer::AttachmentsFieldMask | osg::Node::TravMaskFieldMask |
                      osg::Node::ExternalFlagsFieldMask | osg::Node::IndexFieldMask,
                  [&] {
                      t.ref->addAttachment(osg::FileInfo::create());
                      t.ref->setTravMask(0);
                      t.ref->setExternalFlags(1);
                      t.ref->setIndex(3);
                  });
         }},
        {"belowANestedReference", false,
         [](ChangeTrackingTest& t) {
             // What lies below a nested reference belongs to that reference, not to the outer one.
             edit(t.nestedChild, osg::Node::NameFieldMask, [&] { t.nestedChild->setName("Renamed"); });
         }},
        {"childrenOfANestedReference", false,
         [](ChangeTrackingTest& t) {
             // Takes NestedChild out. The edit is on the nested node itself, but its children are
             // still the nested reference's content.
             edit(t.nested, osg::Node::ChildrenFieldMask, [&] { t.nested->subChild(0u); });
         }},
        {"fileStatesWrittenBackByTheHost", false,
         [](ChangeTrackingTest& t) {
             FileReferencePtr f = t.core()->getSmartFile();
             // The mask covers all fields, so only the origin keeps this from counting. The same
             // field set with origin 0 counts, see stateOfTheSmartFileSetByAUser.
             edit(
                 f, osg::AllFieldsMask, [&] { f->setState(pxReferenceTypes::Outdated); },
                 pxTreeChangeMonitor::HostBookkeepingOrigin);
         }},
        // Content.
        {"nameOfANode", true,
         [](ChangeTrackingTest& t) {
             edit(t.part, osg::Node::NameFieldMask, [&] { t.part->setName("X"); });
         }},
        {"childrenOfANode", true,
         [](ChangeTrackingTest& t) {
             edit(t.group, osg::Node::ChildrenFieldMask,
                  [&] { addNode(t.group, osg::Group::create(), "New"); });
         }},
        {"transformOfAChild", true,
         [](ChangeTrackingTest& t) {
             // The cast holds because SetUp created Part with a Transform3D core.
             auto* core = static_cast<osg::Transform3D*>(t.part->coreRaw());
             edit(osg::Transform3DPtr(core), osg::Transform3D::TranslationFieldMask, [&] {
                 core->setTranslation(osg::Vec3f{1, 0, 0});
             });
         }},
        {"attachmentOfAChild", true,
         [](ChangeTrackingTest& t) {
             edit(t.info, osg::FileInfo::FileNameFieldMask, [&] { t.info->setFileName("model.obj"); });
         }},
        {"colourOfAMaterial", true,
         [](ChangeTrackingTest& t) {
             edit(t.brdf, osg::UBRDFMaterialBase::DiffuseColorFieldMask, [&] {
                 t.brdf->setDiffuseColor(osg::Vec3f{1, 0, 0});
             });
         }},
        {"theEnvironmentItself", true,
         [](ChangeTrackingTest& t) {
             edit(t.environment, osg::UEnvironmentMaterial::IntensityFieldMask,
                  [&] { t.environment->setIntensity(2); });
         }},
        {"nameOfANestedReference", true,
         [](ChangeTrackingTest& t) {
             // Unlike its children, the name and the path of a nested reference belong to the
             // outer one, so both cases count.
             edit(t.nested, osg::Node::NameFieldMask, [&] { t.nested->setName("N2"); });
         }},
        {"pathOfANestedReference", true,
         [](ChangeTrackingTest& t) {
             FileReferencePtr f = coreOf(t.nested)->getSmartFile();
             edit(f, FileReference::PathFieldMask, [&] { f->setPath("/elsewhere/nested.xpb"); });
         }},
        {"stateOfTheSmartFileSetByAUser", true,
         [](ChangeTrackingTest& t) {
             FileReferencePtr f = t.core()->getSmartFile();
             edit(f, FileReference::StateFieldMask, [&] { f->setState(pxReferenceTypes::Ignored); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        pool.resetChanged(core());
        c.change(*this);
        EXPECT_EQ(pool.isChanged(core()), c.counts);
        // The signal has to agree with the mark: one announcement for an edit that counts, none
        // for an excluded one.
        EXPECT_EQ(announced, c.counts ? 1 : 0);
    }
}

// Asks three questions of the same scene: changed itself, changed in a sub-reference, or either.
// First only the nested reference is edited, then only the outer one.
TEST_F(ChangeTrackingTest, SubReferencesCountOnlyForTheSubReferenceQuestion) {
    pool.resetChanged(core());
    pool.resetChanged(coreOf(nested));
    edit(nestedChild, osg::Node::NameFieldMask, [&] { nestedChild->setName("Renamed"); });
    EXPECT_FALSE(pool.isChanged(core()));
    EXPECT_TRUE(pool.isChanged(coreOf(nested)));
    EXPECT_TRUE(pool.isSubReferenceChanged(core()));
    EXPECT_TRUE(pool.isSelfOrSubReferenceChanged(core()));

    // The nested mark is cleared first; otherwise the sub-reference question would still be true
    // from the edit above.
    pool.resetChanged(coreOf(nested));
    edit(part, osg::Node::NameFieldMask, [&] { part->setName("Renamed"); });
    EXPECT_TRUE(pool.isChanged(core()));
    EXPECT_FALSE(pool.isSubReferenceChanged(core())) << "its own change does not count";
    EXPECT_TRUE(pool.isSelfOrSubReferenceChanged(core()));
    EXPECT_FALSE(pool.isSubReferenceChanged(coreOf(nested)));
    // An empty core is a valid question and gives false.
    EXPECT_FALSE(pool.isSubReferenceChanged(ExtReferencePtr()));
}

// The count goes by reference and by the nodes that carry it: a changed reference counts when at
// least one of its nodes lacks flag bit 12.
TEST_F(ChangeTrackingTest, CountsChangedReferencesThroughParentsWithoutFlagBit12) {
    NodePtr second = addReference(root, "Second", files.write("second.xpb", "2"), std::string(), loaded);
    NodePtr secondChild = addNode(second, osg::Group::create(), "Child");
    pool.resetChanged(core());
    pool.resetChanged(coreOf(second));
    EXPECT_EQ(pool.countChangedSmartReferences(), 0u);

    edit(part, osg::Node::NameFieldMask, [&] { part->setName("X"); });
    edit(secondChild, osg::Node::NameFieldMask, [&] { secondChild->setName("Y"); });
    EXPECT_EQ(pool.countChangedSmartReferences(), 2u);

    // 0x1000 is bit 12 alone. The reference stays changed but its only node has the bit, so the
    // count falls from 2 to 1.
    second->setFlags(0x1000);
    EXPECT_EQ(pool.countChangedSmartReferences(), 1u);
    // A clone without the bit makes it count again.
    NodePtr clone = addClone(root, second, "SecondClone");
    EXPECT_EQ(pool.countChangedSmartReferences(), 2u);
    // Bit 0 is set as well, to show that bit 12 decides whatever the other bits are. Now both
    // nodes have it and the count is 1 again.
    clone->setFlags(0x1001);
    EXPECT_EQ(pool.countChangedSmartReferences(), 1u);

    // A changed core without any node is not counted.
    ExtReferencePtr secondCore = coreOf(second);
    pxScenegraph::deleteNode(clone, true);
    pxScenegraph::deleteNode(second, true);
    clone = second = secondChild = osg::NullFC;
    EXPECT_TRUE(pool.isChanged(secondCore));
    // The one left is the reference of the fixture, changed through Part.
    EXPECT_EQ(pool.countChangedSmartReferences(), 1u);
}

TEST_F(ChangeTrackingTest, ResetAllChangedClearsEveryMark) {
    pool.resetChanged(core());
    pool.resetChanged(coreOf(nested));
    edit(part, osg::Node::NameFieldMask, [&] { part->setName("X"); });
    edit(nestedChild, osg::Node::NameFieldMask, [&] { nestedChild->setName("Y"); });
    // Both marks have to be set first, or the checks after the reset would pass without it having
    // done anything.
    ASSERT_TRUE(pool.isChanged(core()) && pool.isChanged(coreOf(nested)));
    pool.resetAllChanged();
    EXPECT_FALSE(pool.isChanged(core()));
    EXPECT_FALSE(pool.isChanged(coreOf(nested)));
    EXPECT_EQ(pool.countChangedSmartReferences(), 0u);
}

TEST_F(ChangeTrackingTest, TheMonitorEndsWithItsReference) {
    pool.resetChanged(core());
    // A weak pointer, since a shared one would itself keep the monitor alive and the last check
    // could not hold.
    std::weak_ptr<pxTreeChangeMonitor> monitor = pool.getTreeChangeMonitor(core());
    ASSERT_FALSE(monitor.expired());
    EXPECT_EQ(pool.getTreeChangeMonitor(core()), monitor.lock()) << "one monitor per reference";
    pxScenegraph::deleteNode(ref, true);
    // The fixture's pointers are cleared before the check, so that it holds no node of the deleted
    // tree while the end of the monitor is tested.
    ref = group = part = painted = nested = nestedChild = osg::NullFC;
    EXPECT_TRUE(monitor.expired());
}

} // namespace
} // namespace reftest
