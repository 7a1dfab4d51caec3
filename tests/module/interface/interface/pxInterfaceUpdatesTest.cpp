/*
 * Checks the operations that change references: classifying and stamping them, turning nodes and
 * file infos into source references, synchronising copies, and importing. Each test builds a small
 * scene, runs the operation and then reads back cores, child names, attachments or log lines. Some
 * calls belong together in a fixed order: a restore follows a stash, a reattach follows a detach,
 * and resetChanged comes before the edits that isChanged is to report. Real files are written
 * where time stamps, change tracking or detached content are tested; elsewhere the paths are plain
 * text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "Ext/FileInfo.h"
#include "Materials/pxMaterials.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "model/pxReferenceInterface.h"
#include "pxInterfaceTestSupport.h"

using namespace reftest;

namespace {

// Registered during static initialisation so that the environment is in place before the first
// test starts.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Uses binding 0, the same one hasFileInfo looks up; the two must agree or the checks below would
// miss the attachment. The edit bracket names the attachments field, which is how OpenSG learns
// what changed on the node.
void attachFileInfo(const NodePtr& node, const std::string& fileName) {
    osg::FileInfoPtr info = osg::FileInfo::create();
    info->setFileName(fileName);
    osg::beginEditCP(node, osg::AttachmentContainer::AttachmentsFieldMask);
    node->addAttachment(info, 0);
    osg::endEditCP(node, osg::AttachmentContainer::AttachmentsFieldMask);
}

// The translation differs from the identity so that a test can tell whether it was carried over to
// the new core.
osg::Transform3DPtr movedTransform() {
    osg::Transform3DPtr transform = osg::Transform3D::create();
    transform->setTranslation(osg::Vec3f{1, 2, 3});
    return transform;
}

bool hasFileInfo(const NodePtr& node) {
    return node->findAttachment(osg::FileInfo::getClassGroupId(), 0) != osg::NullFC;
}

using InterfaceUpdates = SceneTest;

TEST_F(InterfaceUpdates, InitializeStateClassifiesOnlyUnclassifiedReferences) {
    NodePtr top = addNode(root, osg::Group::create(), "top");
    NodePtr withChildren = addReference(top, "withChildren", "/refs/a.xpb", "", 0);
    addNode(withChildren, osg::Group::create(), "content");
    NodePtr empty = addReference(withChildren, "empty", "/refs/b.xpb", "", 0);
    NodePtr unloaded = addReference(top, "unloaded", "/refs/c.xpb", "", 1);
    addNode(unloaded, osg::Group::create(), "content");
    NodePtr loaded = addReference(top, "loaded", "/refs/d.xpb", "", 2);

    // Without flags the update must leave the state Unclassified.
    references().updateReferences(top, 0);
    EXPECT_EQ(coreOf(withChildren)->getState(), pxReferenceTypes::Unclassified);
    EXPECT_EQ(coreOf(empty)->getState(), pxReferenceTypes::Unclassified);

    // An unclassified reference becomes Loaded if it has children and NotLoaded if it has none.
    // The two references with a state of their own contradict that rule on purpose: "unloaded" has
    // a child and "loaded" has none, and both must keep their state.
    references().updateReferences(top, pxReferenceInterface::InitializeState);
    EXPECT_EQ(coreOf(withChildren)->getState(), pxReferenceTypes::Loaded);
    EXPECT_EQ(coreOf(empty)->getState(), pxReferenceTypes::NotLoaded);
    EXPECT_EQ(coreOf(unloaded)->getState(), pxReferenceTypes::NotLoaded);
    EXPECT_EQ(coreOf(loaded)->getState(), pxReferenceTypes::Loaded);
}

TEST_F(InterfaceUpdates, StampsAndFileStatesReachNestedReferences) {
    TempFiles files;
    const std::string smart = files.write("a.xpb", "old", 1000);
    const std::string source = files.write("a.jt", "source", 1000);
    NodePtr outer = addReference(root, "outer", smart, "", 1);
    NodePtr inner = addReference(outer, "inner", "", source, 2);
    // The files are rewritten after the references were made, so the references still hold the
    // time 1000 while the disk says 2000. The update without flags must not take over the new
    // time.
    files.write("a.xpb", "new content", 2000);
    files.write("a.jt", "new source", 2000);

    references().updateReferences(root, 0);
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getLastModified(), 1000u);

    // The start alone: the reference below keeps its state until it is asked for.
    references().updateReferences(outer,
                                  pxReferenceInterface::UpdateFileStates | pxReferenceInterface::StartOnly);
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_NE(coreOf(inner)->getSourceFile()->getState(), unsigned(pxReferenceTypes::Outdated));

    // Starting at root reaches inner as well, although outer, which lies between them, is not
    // loaded.
    references().updateReferences(root, pxReferenceInterface::UpdateFileStates);
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(coreOf(inner)->getSourceFile()->getState(), unsigned(pxReferenceTypes::Outdated));

    // Stamping one kind of file must not touch the other: the source file becomes up to date while
    // the smart file stays outdated until its own flag is passed.
    references().updateReferences(root, pxReferenceInterface::StampSourceFile);
    EXPECT_EQ(coreOf(inner)->getSourceFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));

    references().updateReferences(root, pxReferenceInterface::StampSmartFile);
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getLastModified(), 2000u);
    EXPECT_EQ(coreOf(outer)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
}

TEST_F(InterfaceUpdates, ASourceReferenceOnATransformKeepsTheNode) {
    // The node name "ExtReference" gives way to the base name of the file, "engine", while any
    // other name, such as "Body", stays.
    struct Case {
        const char* name;
        const char* expectedName;
    } cases[] = {{"ExtReference", "engine"}, {"Body", "Body"}};
    for (const Case& c : cases) {
        NodePtr node = addNode(root, movedTransform(), c.name);
        NodePtr result = references().createSourceReferenceNode("/cad/engine.stp", node);
        // The transform core is exchanged on the node itself, so the caller gets the same node
        // back, still below root and with its translation.
        ASSERT_EQ(result, node) << c.name;
        ExtReferencePtr core = coreOf(node);
        ASSERT_NE(core, osg::NullFC);
        EXPECT_EQ(core->getTranslation(), (osg::Vec3f{1, 2, 3}));
        EXPECT_EQ(core->getState(), pxReferenceTypes::Loaded);
        EXPECT_EQ(core->getSourceFile()->getPath(), "/cad/engine.stp");
        EXPECT_GT(core->getSourceFile()->getImportDate(), 0u);
        EXPECT_EQ(node->getName(), c.expectedName);
        EXPECT_EQ(node->getParent(), root);
    }
}

TEST_F(InterfaceUpdates, ASourceReferenceAboveOtherContentIsANewParent) {
    // A group core has no transform to take over, so the reference goes into a new node above the
    // content. The content has no parent here, so the new node has none either.
    NodePtr content = addNode(osg::NullFC, osg::Group::create(), "content");
    attachFileInfo(content, "/cad/engine.stp");
    NodePtr parent = references().createSourceReferenceNode("/cad/engine.stp", content);
    ASSERT_NE(parent, content);
    EXPECT_EQ(parent->getParent(), osg::NullFC);
    EXPECT_EQ(parent->getName(), "engine");
    EXPECT_EQ(childNames(parent), std::vector<std::string>{"content"});
    // The file info moves up to the new parent instead of being copied.
    EXPECT_TRUE(hasFileInfo(parent));
    EXPECT_FALSE(hasFileInfo(content));
    EXPECT_EQ(coreOf(parent)->getSourceFile()->getPath(), "/cad/engine.stp");

    NodePtr alone = references().createSourceReferenceNode("/cad/pump.stp", osg::NullFC);
    ASSERT_NE(alone, osg::NullFC);
    EXPECT_EQ(alone->getName(), "pump");
    EXPECT_EQ(alone->getNChildren(), 0u);

    // A node that is already a reference comes back as it is, and the new path is ignored.
    NodePtr already = addReference(root, "ref", "", "/cad/a.jt", 2);
    EXPECT_EQ(references().createSourceReferenceNode("/cad/other.stp", already), already);
    EXPECT_EQ(coreOf(already)->getSourceFile()->getPath(), "/cad/a.jt");
}

TEST_F(InterfaceUpdates, ImportedContentBecomesSourceReferences) {
    // Both nodes share one core, but only clone1 gets a file info. The new reference core must
    // replace the old one under both, or the clones would drift apart.
    osg::Transform3DPtr shared = movedTransform();
    NodePtr clone1 = addNode(root, shared, "clone1");
    NodePtr clone2 = addNode(root, shared, "clone2");
    // The surrounding quotes must be gone from the path stored in the reference.
    attachFileInfo(clone1, "\"/cad/engine.stp\"");
    NodePtr group = addNode(root, osg::Group::create(), "group");
    NodePtr part = addNode(group, osg::Group::create(), "part");
    attachFileInfo(part, "/cad/pump.jt");
    // Neither an .osb scene nor an .XPB project becomes a source reference, and the upper-case
    // suffix makes no difference.
    NodePtr scene = addNode(root, osg::Group::create(), "scene");
    attachFileInfo(scene, "/data/scene.osb");
    NodePtr project = addNode(root, osg::Group::create(), "project");
    attachFileInfo(project, "/data/car.XPB");

    references().replaceFileInfosWithReferences(root);

    ExtReferencePtr engine = coreOf(clone1);
    ASSERT_NE(engine, osg::NullFC);
    EXPECT_EQ(coreOf(clone2), engine);
    EXPECT_EQ(engine->getSourceFile()->getPath(), "/cad/engine.stp");
    EXPECT_EQ(engine->getTranslation(), (osg::Vec3f{1, 2, 3}));
    EXPECT_EQ(clone1->getName(), "clone1");
    EXPECT_TRUE(hasFileInfo(clone1));

    // The new holder takes the place of part below group, so the child count stays 1. The file
    // info moves to the holder here, whereas clone1, which became a reference itself, keeps its
    // own.
    ASSERT_EQ(group->getNChildren(), 1u);
    NodePtr holder = group->getChild(0);
    EXPECT_EQ(holder->getName(), "pump");
    ASSERT_NE(coreOf(holder), osg::NullFC);
    EXPECT_EQ(coreOf(holder)->getSourceFile()->getPath(), "/cad/pump.jt");
    EXPECT_EQ(childNames(holder), std::vector<std::string>{"part"});
    EXPECT_TRUE(hasFileInfo(holder));
    EXPECT_FALSE(hasFileInfo(part));

    EXPECT_EQ(coreOf(scene), osg::NullFC);
    EXPECT_EQ(coreOf(project), osg::NullFC);
    EXPECT_EQ(scene->getParent(), root);
}

TEST_F(InterfaceUpdates, SynchronizingMakesEveryCopyOfTheOneOutsideTheSubTrees) {
    NodePtr first = addNode(root, osg::Group::create(), "first");
    NodePtr second = addNode(root, osg::Group::create(), "second");
    NodePtr copy1 = addReference(first, "copy1", "/refs/wheel.xpb", "", 2);
    NodePtr copy2 = addReference(second, "copy2", "/refs/wheel.xpb", "", 2);
    addNode(copy1, osg::Group::create(), "stale");
    // The master lies outside the sub trees passed to the call, which makes it the model for both
    // copies. The "stale" child must vanish, and the master must keep its own children.
    NodePtr master = addReference(root, "master", "/refs/wheel.xpb", "", 2);
    addNode(master, osg::Group::create(), "rim");
    addNode(master, osg::Group::create(), "tyre");
    // Another smart path inside the same sub tree, so its content must stay as it is.
    NodePtr other = addReference(first, "other", "/refs/seat.xpb", "", 2);
    addNode(other, osg::Group::create(), "cushion");

    references().synchronizeSmartReferences({first, second});

    const std::vector<std::string> expected{"rim", "tyre"};
    EXPECT_EQ(childNames(copy1), expected);
    EXPECT_EQ(childNames(copy2), expected);
    EXPECT_EQ(childNames(master), expected);
    EXPECT_EQ(childNames(other), std::vector<std::string>{"cushion"});
}

TEST_F(InterfaceUpdates, StashedSmartFilesComeBackToTheirOwnCores) {
    NodePtr a = addReference(root, "a", "/refs/a.xpb", "", 2);
    NodePtr b = addReference(a, "b", "/refs/b.xpb", "/cad/b.jt", 2);
    // The clone makes the core of b reachable twice, and its file must still come back after the
    // stash. The source file of b is not part of the stash.
    addClone(root, b, "b2");
    const FileReferencePtr fileA = coreOf(a)->getSmartFile();
    const FileReferencePtr fileB = coreOf(b)->getSmartFile();

    references().stashSmartFileReferences();
    EXPECT_EQ(coreOf(a)->getSmartFile(), osg::NullFC);
    EXPECT_EQ(coreOf(b)->getSmartFile(), osg::NullFC);
    EXPECT_NE(coreOf(b)->getSourceFile(), osg::NullFC);

    references().restoreSmartFileReferences();
    EXPECT_EQ(coreOf(a)->getSmartFile(), fileA);
    EXPECT_EQ(coreOf(b)->getSmartFile(), fileB);

    // Clears the field by hand so that a record left over from the first restore would show up as
    // a file that reappears.
    osg::beginEditCP(coreOf(a), osg::ExtReference::SmartFileFieldMask);
    coreOf(a)->setSmartFile(FileReferencePtr());
    osg::endEditCP(coreOf(a), osg::ExtReference::SmartFileFieldMask);
    references().restoreSmartFileReferences();
    EXPECT_EQ(coreOf(a)->getSmartFile(), osg::NullFC) << "a second restore must do nothing";
}

TEST_F(InterfaceUpdates, DetachedContentOfNestedReferencesComesBack) {
    // Files of their own, which is where the detached content lies.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Creates an empty file and returns its path. EXPECT is used because ASSERT works only in
    // functions that return void.
    auto file = [&](const QString& name) {
        QFile written(files.filePath(name));
        EXPECT_TRUE(written.open(QIODevice::WriteOnly));
        return files.filePath(name).toStdString();
    };
    NodePtr outer = addReference(root, "outer", file("outer.xpb"), "", 2);
    NodePtr inner = addReference(outer, "inner", file("inner.xpb"), "", 2);
    NodePtr deep = addReference(inner, "deep", file("deep.xpb"), "", 2);
    addNode(deep, osg::Group::create(), "deepContent");
    addNode(inner, osg::Group::create(), "innerContent");
    addNode(outer, osg::Group::create(), "outerContent");

    // The start keeps its own children; the references below it lose theirs. With inner emptied,
    // deep leaves the scene too, yet the reattach must bring back both levels in their old order.
    references().detachSubReferences(outer);
    EXPECT_EQ(childNames(outer), (std::vector<std::string>{"inner", "outerContent"}));
    EXPECT_EQ(inner->getNChildren(), 0u);

    references().reattachSubReferences(outer);
    EXPECT_EQ(childNames(inner), (std::vector<std::string>{"deep", "innerContent"}));
    EXPECT_EQ(childNames(deep), std::vector<std::string>{"deepContent"});

    // Nothing recorded any more: a second reattach changes nothing.
    references().reattachSubReferences(outer);
    EXPECT_EQ(inner->getNChildren(), 2u);
}

TEST_F(InterfaceUpdates, AnImportWithoutNewMaterialsSaysSoAndAsksForNoUpdate) {
    NodePtr reference = addReference(root, "ref", "", "/cad/a.jt", 2);
    // The count is taken before the import, so the comparison does not depend on what earlier
    // tests did.
    const unsigned long updates = pxMaterials::getMaterialUpdateCount();
    LogCapture log;
    references().importReferences(reference, ImportOptions());
    const std::vector<std::string> lines = log.texts(pxLog::Level::Info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[REFERENCE] Imported 0 new material(s)."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[REFERENCE] Updated 0 environment material(s)."),
              lines.end());
    EXPECT_EQ(pxMaterials::getMaterialUpdateCount(), updates);

    // Emptied so that the next check sees just the import of a null node, which must log nothing.
    log.clear();
    references().importReferences(osg::NullFC, ImportOptions());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(InterfaceUpdates, ResetChangedClearsEveryNestedReference) {
    TempFiles files;
    NodePtr outer = addReference(root, "outer", files.write("outer.xpb", "outer"), "", 2);
    NodePtr inner = addReference(outer, "inner", files.write("inner.xpb", "inner"), "", 2);
    addNode(inner, osg::Group::create(), "content");
    // Settles the scene built so far, so that the check below concerns the two edits.
    references().resetChanged(outer);
    // This edit lies two levels below inner, so a change deep in the content has to count as well.
    addNode(inner->getChild(0), osg::Group::create(), "edit");
    addNode(outer, osg::Group::create(), "edit");
    // Without this check the final expectations would also pass if edits were not noticed at all.
    ASSERT_TRUE(references().isChanged(inner));
    references().resetChanged(outer);
    EXPECT_FALSE(references().isChanged(inner));
    EXPECT_FALSE(references().isChanged(outer));
}

} // namespace
