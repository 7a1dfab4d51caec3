/*
 * Exercises pxReferenceNode, the handle that wraps a scene node and works only while that node
 * carries an ExtReference core. The tests build small trees below the scene root, act through a
 * handle or a static method, then read the result from the nodes, cores and file references
 * themselves. All fixtures derive from Node, whose TearDown clears the scenegraph they share.
 * FileStates adds a real file that is stamped first, so that later updates have a record to
 * compare with. SubReferences adds a nested tree whose content is detached and put back.
 * EditRecorder shows which fields an operation announced, so unwanted edits fail a test too.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFile.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "files/pxReferenceNode.h"
#include "pxTestSupport.h"

namespace {

// Registered during static initialisation, so the kernel environment is known before the tests
// run. GoogleTest owns the object and deletes it, so nothing here may do so.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Sets the smart file only. The source file stays unset, and this difference from sourceCore
// decides whether a reference has a smart path and gives up its content.
ExtReferencePtr smartCore(const std::string& path = "/nowhere/x.xpb") {
    ExtReferencePtr core = ExtReference::create();
    FileReferencePtr smart = FileReference::create();
    smart->setPath(path);
    core->setSmartFile(smart);
    return core;
}

ExtReferencePtr sourceCore(const std::string& path = "/nowhere/x.step") {
    ExtReferencePtr core = ExtReference::create();
    FileReferencePtr source = FileReference::create();
    source->setPath(path);
    core->setSourceFile(source);
    return core;
}

// Sets access and modification time to whole seconds with no nanoseconds, so a time read back in
// seconds equals the given value exactly. Must be called after writing, because a write moves the
// modification time. Returns false when the system call fails, for instance when there is no such
// file.
bool setModificationTime(const QString& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// GoogleTest builds a new fixture for each test, so root is fetched anew each time. Tests may
// leave nodes behind, since TearDown clears the scene before the next one starts.
class Node : public ::testing::Test {
protected:
    void TearDown() override { pxScenegraph::clear(); }
    NodePtr root = pxScenegraph::getRoot();
};

} // namespace

TEST_F(Node, AHandleOnANonReferenceNodeIsInvalidAndDoesNothing) {
    NodePtr coreless = osg::Node::create();
    // The four ways to have no reference core: a null node, two nodes with cores of other types,
    // and a node without a core. The last one is also outside the scene.
    const NodePtr nodes[] = {NodePtr(), addNode(root, osg::Group::create(), "group"),
                             addNode(root, osg::Transform3D::create(), "transform"), coreless};
    for (const NodePtr& node : nodes) {
        pxReferenceNode handle(node);
        EXPECT_FALSE(handle.isValid());
        EXPECT_EQ(handle.getNode(), NodePtr());
        EXPECT_EQ(handle.getCore(), ExtReferencePtr());
        EXPECT_FALSE(handle.isRootNode());
        EXPECT_EQ(handle.getName(), "");
        EXPECT_EQ(handle.getState(), pxReferenceTypes::Unclassified);
        EXPECT_EQ(handle.getSmartPath(), "");
        EXPECT_FALSE(handle.isChanged());
        EXPECT_FALSE(handle.resolveSmartFile("/proj/car.xpb"));
        // These four calls return nothing. They have to get through on an invalid handle without a
        // crash, and the core types checked after the loop must be unchanged.
        handle.setState(pxReferenceTypes::Loaded);
        handle.resetChanged();
        handle.stampSmartFile();
        handle.updateFileStates();
        EXPECT_FALSE(handle.convertToTransform());
    }
    // Nothing was turned into anything.
    EXPECT_EQ(nodes[1]->getCore()->getType().getName(), "Group");
    EXPECT_EQ(nodes[2]->getCore()->getType().getName(), "Transform3D");
}

TEST_F(Node, QueriesAndStateReadTheReferenceCore) {
    NodePtr smart = addNode(root, smartCore("/data/wheel.xpb"), "wheel");
    NodePtr source = addNode(root, sourceCore(), "engine");

    pxReferenceNode handle(smart);
    ASSERT_TRUE(handle.isValid());
    EXPECT_EQ(handle.getNode(), smart);
    EXPECT_EQ(handle.getCore(), smart->getCore());
    EXPECT_EQ(handle.getName(), "wheel");
    EXPECT_EQ(handle.getSmartPath(), "/data/wheel.xpb");
    EXPECT_FALSE(handle.isRootNode());
    // A reference with only a source file answers with an empty smart path, not with its source
    // path.
    EXPECT_EQ(pxReferenceNode(source).getSmartPath(), "");

    // Created after the reads above and before the first setState, so it holds the edits of the
    // loop alone: three states set, three masks, each naming the state field and nothing else.
    EditRecorder edits(handle.getCore());
    for (pxReferenceTypes::State state :
         {pxReferenceTypes::Loaded, pxReferenceTypes::NotLoaded, pxReferenceTypes::Unclassified}) {
        handle.setState(state);
        EXPECT_EQ(handle.getState(), state);
        EXPECT_EQ(handle.getCore()->getState(), state);
    }
    EXPECT_EQ(edits.masks, std::vector<osg::BitVector>(3, ExtReference::StateFieldMask));
}

// Being the scene root is not enough for isRootNode, and neither is having a reference core: the
// wheel node in the test above has one and is no root node. Both must hold.
TEST_F(Node, TheSceneRootIsARootNodeOnlyWithAReferenceCore) {
    ASSERT_TRUE(pxScenegraph::convertCore(root, "ExtReference"));
    EXPECT_TRUE(pxReferenceNode(root).isRootNode());
    ASSERT_TRUE(pxScenegraph::convertCore(root, "Group"));
    EXPECT_FALSE(pxReferenceNode(root).isValid());
}

// One stamped file on disk and its file reference.
class FileStates : public Node {
protected:
    // The order matters: write, set the time, then stamp. Stamping before the time is set would
    // record the moment of the write instead of stampTime.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        path = tmp.path() + "/parts/wheel.xpb";
        ASSERT_TRUE(writeFile(path, "original"));
        ASSERT_TRUE(setModificationTime(path, stampTime));
        node = addNode(root, smartCore(path.toStdString()), "wheel");
        // The same file reference the core holds, so whatever a handle changes can be read here
        // directly.
        file = ExtReferencePtr::dcast(node->getCore())->getSmartFile();
        pxReferenceNode(node).stampSmartFile();
    }
    QTemporaryDir tmp;
    QString path;
    NodePtr node;
    FileReferencePtr file;
    // A fixed second in the past, so a freshly written file does not carry it by chance.
    const time_t stampTime = 1600000000;
};

TEST_F(FileStates, StampingRecordsTheFileOnDisk) {
    const std::string p = path.toStdString();
    EXPECT_EQ(file->getChecksum(), pxFile::getChecksum(p, 0));
    // Zero stands for "no checksum recorded" in the state comparison, so a stamped file with
    // content must not end up with it.
    EXPECT_NE(file->getChecksum(), 0u);
    EXPECT_EQ(file->getLastModified(), osg::UInt64(stampTime));
    EXPECT_EQ(file->getOwner(), pxFile::getOwner(p));
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::UpToDate));

    // A file that is not there leaves the record alone.
    FileReferencePtr gone = FileReference::create();
    gone->setPath((tmp.path() + "/gone.xpb").toStdString());
    // Arbitrary marks, set before the recorder exists. If they survive and the recorder stays
    // empty, stamping neither changed nor announced anything.
    gone->setChecksum(7);
    gone->setLastModified(9);
    EditRecorder edits(gone);
    pxReferenceNode::stampFileReference(gone);
    pxReferenceNode::stampFileReference(FileReferencePtr());
    EXPECT_EQ(gone->getChecksum(), 7u);
    EXPECT_EQ(gone->getLastModified(), 9u);
    EXPECT_TRUE(edits.masks.empty());
}

// The update compares times first and checksums only when the times differ. With a time 100
// seconds later, "original" still matches the stamped checksum and is up to date, while "changed!"
// does not and is outdated. With the time left at stampTime, "changed!" goes unnoticed.
TEST_F(FileStates, TheFileStateComparesTheFileWithTheRecord) {
    struct Case {
        const char* what;
        const char* content; // null: the file is deleted
        time_t mtime;
        osg::UInt32 storedChecksum; // ~0: keep the stamped one
        osg::UInt32 expectedState;
    } cases[] = {
        {"re-saved with identical content", "original", stampTime + 100, ~0u, pxReferenceTypes::UpToDate},
        {"changed content", "changed!", stampTime + 100, ~0u, pxReferenceTypes::Outdated},
        {"changed content, same time: the time decides", "changed!", stampTime, ~0u,
         pxReferenceTypes::UpToDate},
        {"no checksum recorded", "changed!", stampTime + 100, 0u, pxReferenceTypes::UpToDate},
        {"deleted", nullptr, 0, ~0u, pxReferenceTypes::Missing},
    };
    const osg::UInt32 stamped = file->getChecksum();
    for (const Case& c : cases) {
        // Each case starts from the same stamped file, because the case before it may have changed
        // the content, the stored checksum or the state, or deleted the file.
        ASSERT_TRUE(writeFile(path, "original"));
        ASSERT_TRUE(setModificationTime(path, stampTime));
        pxReferenceNode(node).stampSmartFile();
        // Stamping the same bytes again must give the same checksum, or the expectations below
        // would compare with a wrong value.
        ASSERT_EQ(file->getChecksum(), stamped);
        if (c.content) {
            ASSERT_TRUE(writeFile(path, c.content));
            ASSERT_TRUE(setModificationTime(path, c.mtime));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        // Comes after the stamp, which would otherwise overwrite the value. ~0u is only a marker
        // in the table and is not stored.
        if (c.storedChecksum != ~0u)
            file->setChecksum(c.storedChecksum);

        pxReferenceNode(node).updateFileStates();
        EXPECT_EQ(file->getState(), c.expectedState) << c.what;
        if (!c.content) {
            // A missing file loses its recorded time. When it comes back, its time differs from 0,
            // so the checksum gets compared.
            EXPECT_EQ(file->getLastModified(), 0u) << c.what;
            continue;
        }
        // The time is never moved here: only a stamp moves it.
        EXPECT_EQ(file->getLastModified(), osg::UInt64(stampTime)) << c.what;
        // With a stored 0 there is nothing to compare, so the update takes the checksum of the
        // present content, "changed!", and calls the file up to date. In the other cases the
        // stamped checksum stays, even for the outdated file.
        const osg::UInt32 expectedChecksum =
            c.storedChecksum == 0 ? pxFile::getChecksum(path.toStdString(), 0) : stamped;
        EXPECT_EQ(file->getChecksum(), expectedChecksum) << c.what;
    }
}

TEST_F(FileStates, AChangedFileStaysOutdatedUntilItIsStampedAgain) {
    ASSERT_TRUE(writeFile(path, "changed!"));
    ASSERT_TRUE(setModificationTime(path, stampTime + 100));
    pxReferenceNode handle(node);
    handle.updateFileStates();
    // The second update is the point: had the first one recorded the new time or checksum, this
    // one would find a match and report the file as up to date.
    handle.updateFileStates();
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::Outdated));
    handle.stampSmartFile();
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::UpToDate));
    EXPECT_EQ(file->getLastModified(), osg::UInt64(stampTime + 100));

    // A file that comes back after it was missing is compared by checksum.
    ASSERT_TRUE(QFile::remove(path));
    handle.updateFileStates();
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::Missing));
    // Same bytes and time as at the last stamp. The recorded time was set to 0 when the file was
    // missing, so the times differ and the equal checksum decides.
    ASSERT_TRUE(writeFile(path, "changed!"));
    ASSERT_TRUE(setModificationTime(path, stampTime + 100));
    handle.updateFileStates();
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::UpToDate));
}

TEST_F(FileStates, SourceAndSmartStatesAreUpdatedSeparately) {
    const QString sourcePath = tmp.path() + "/engine.step";
    ASSERT_TRUE(writeFile(sourcePath, "geometry"));
    FileReferencePtr source = FileReference::create();
    source->setPath(sourcePath.toStdString());
    ExtReferencePtr core = ExtReferencePtr::dcast(node->getCore());
    core->setSourceFile(source);
    pxReferenceNode handle(node);
    handle.stampSourceFile();
    ASSERT_EQ(source->getState(), osg::UInt32(pxReferenceTypes::UpToDate));

    ASSERT_TRUE(QFile::remove(sourcePath));
    // Both files are gone before the first update. That the smart file still counts as up to date
    // after updateSourceFileState shows that only the source was looked at.
    ASSERT_TRUE(QFile::remove(path));
    handle.updateSourceFileState();
    EXPECT_EQ(source->getState(), osg::UInt32(pxReferenceTypes::Missing));
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::UpToDate));
    handle.updateFileStates();
    EXPECT_EQ(file->getState(), osg::UInt32(pxReferenceTypes::Missing));
}

TEST_F(FileStates, TheSmartFileIsFoundAgainAgainstTheGivenMasterFile) {
    // The stored path now leads nowhere, so only the relative path can help. It is taken from the
    // folder of the given master file: "wheel.xpb" beside moved/sub.xpb gives moved/wheel.xpb. The
    // master file itself is never written, as only its folder counts.
    ASSERT_TRUE(QDir(tmp.path()).rename("parts", "moved"));
    file->setRelativePath("wheel.xpb");
    LogCapture log;
    EXPECT_TRUE(pxReferenceNode(node).resolveSmartFile(tmp.path() + "/moved/sub.xpb"));
    EXPECT_EQ(file->getPath(), (tmp.path() + "/moved/wheel.xpb").toStdString());
    EXPECT_EQ(log.texts(pxLog::Level::Warning).size(), 1u);
}

TEST_F(Node, ContentChangesAreAskedOfThePool) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/wheel.xpb";
    ASSERT_TRUE(writeFile(path, "content"));
    NodePtr reference = addNode(root, smartCore(path.toStdString()), "wheel");
    NodePtr part = addNode(reference, osg::Group::create(), "part");
    pxReferenceNode handle(reference);
    handle.stampSmartFile();
    handle.setState(pxReferenceTypes::Loaded);
    // Sets the starting point after the tree has been built, so that only the nodes added below
    // can make the reference count as changed.
    handle.resetChanged();
    EXPECT_FALSE(handle.isChanged());

    // The new node goes below part, not directly below the reference: changes deeper in the
    // content count as well.
    addNode(part, osg::Group::create(), "added");
    EXPECT_TRUE(handle.isChanged());
    handle.resetChanged();
    EXPECT_FALSE(handle.isChanged());

    // Content that is not loaded does not count as changed.
    addNode(part, osg::Group::create(), "added too");
    // The change just made is still pending, since resetChanged was not called after it. The state
    // alone turns the answer to false.
    handle.setState(pxReferenceTypes::NotLoaded);
    EXPECT_FALSE(handle.isChanged());
}

// One core is shared by three nodes. Converting through the handle of one must give all three the
// same new Transform3D core with the old translation, and must leave names, children and their
// order as they were.
TEST_F(Node, ConvertingToATransformReachesEveryCloneAndDropsTheirFileInfos) {
    ExtReferencePtr core = smartCore();
    osg::Vec3f translation{1, 2, 3};
    core->setTranslation(translation);
    NodePtr group = addNode(root, osg::Group::create(), "group");
    std::vector<NodePtr> clones;
    std::vector<osg::UInt32> ids;
    for (const char* name : {"c1", "c2", "c3"}) {
        NodePtr clone = addNode(group, core, name);
        osg::FileInfoPtr info = osg::FileInfo::create();
        info->setFileName("/imports/engine.step");
        clone->addAttachment(info, 0);
        addNode(clone, osg::Group::create(), "content");
        clones.push_back(clone);
        ids.push_back(clone->getId());
    }
    osg::FileInfoPtr other = osg::FileInfo::create();
    other->setFileName("/imports/other.step");
    group->addAttachment(other, 0);
    // Noted while the core is alive, because the last check looks it up in the factory by its id.
    const osg::UInt32 oldCoreId = core->getId();
    // Gives up the test's own hold on the core. Otherwise it would outlive the conversion, and the
    // check that it is gone would fail.
    core = osg::NullFC;

    // Watches the same clone the handle wraps. The expected masks at the end also fix the order:
    // first the new core, then the removal of the file info, and no other edit.
    EditRecorder edits(clones[1]);
    pxReferenceNode handle(clones[1]);
    ASSERT_TRUE(handle.isValid());
    EXPECT_TRUE(handle.convertToTransform());
    EXPECT_FALSE(handle.isValid());
    EXPECT_EQ(handle.getCore(), ExtReferencePtr());

    // Taken from the first clone although the second was converted, so the comparisons below show
    // that the new core is shared and not made once per node.
    const osg::NodeCorePtr newCore = clones[0]->getCore();
    ASSERT_NE(newCore, osg::NodeCorePtr());
    EXPECT_EQ(newCore->getType().getName(), "Transform3D");
    EXPECT_EQ(osg::Transform3DPtr::dcast(newCore)->getTranslation(), translation);
    for (std::size_t i = 0; i < clones.size(); ++i) {
        EXPECT_EQ(clones[i]->getCore(), newCore) << i;
        EXPECT_EQ(clones[i]->getId(), ids[i]);
        EXPECT_EQ(clones[i]->findAttachment(osg::FileInfo::getClassGroupId(), 0), osg::AttachmentPtr()) << i;
        EXPECT_EQ(childNames(clones[i]), std::vector<std::string>{"content"});
        // Rebuilds the names given above: index 0 gives "c1", index 2 gives "c3".
        EXPECT_EQ(pxNodeUtils::getName(clones[i]), std::string("c") + char('1' + i));
    }
    EXPECT_EQ(childNames(group), (std::vector<std::string>{"c1", "c2", "c3"}));
    // Nodes that do not use the core keep their records.
    EXPECT_EQ(group->findAttachment(osg::FileInfo::getClassGroupId(), 0), osg::AttachmentPtr(other));
    // The old reference core is gone with the last node that used it.
    EXPECT_EQ(osg::FieldContainerFactory::the()->getContainer(oldCoreId), osg::FieldContainerPtr());
    EXPECT_EQ(edits.masks, (std::vector<osg::BitVector>{osg::Node::CoreFieldMask,
                                                        osg::AttachmentContainer::AttachmentsFieldMask}));
}

// Refusals come from both sides: a type name that is unknown or gives no usable core, and a node
// that is null or has no core to convert. Each must return false and leave the group's core alone.
TEST_F(Node, TheHostRefusesCoreConversionsItCannotMake) {
    NodePtr group = addNode(root, osg::Group::create(), "group");
    NodePtr coreless = addNode(root, osg::NodeCorePtr(), "coreless");
    const osg::NodeCorePtr before = group->getCore();
    EXPECT_FALSE(pxScenegraph::convertCore(group, "NoSuchCore"));
    EXPECT_FALSE(pxScenegraph::convertCore(group, "NodeCore"));
    EXPECT_FALSE(pxScenegraph::convertCore(group, "FileReference"));
    EXPECT_FALSE(pxScenegraph::convertCore(coreless, "Group"));
    EXPECT_FALSE(pxScenegraph::convertCore(NodePtr(), "Group"));
    EXPECT_EQ(group->getCore(), before);
    // Its own type: nothing to do.
    EXPECT_TRUE(pxScenegraph::convertCore(group, "Group"));
    // Converting to the type a node already has succeeds without making a new core, so pointers to
    // the core stay good.
    EXPECT_EQ(group->getCore(), before);
}

// R (smart, the root of the walk) holds A (smart) with B (smart) inside it,
// S (source only) and C (smart, inside a group), and E (a reference core
// without any file).
class SubReferences : public Node {
protected:
    // The order of the addNode calls is the child order that the tests compare. B stands between
    // a1 and a2, so a wrong position after reattaching would show.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        r = addNode(root, smartCore(file("r.xpb")), "R");
        a = addNode(r, smartCore(file("a.xpb")), "A");
        addNode(a, osg::Group::create(), "a1");
        b = addNode(a, smartCore(file("b.xpb")), "B");
        addNode(b, osg::Group::create(), "b1");
        addNode(a, osg::Group::create(), "a2");
        s = addNode(r, sourceCore(), "S");
        addNode(s, osg::Group::create(), "s1");
        NodePtr g = addNode(r, osg::Group::create(), "G");
        c = addNode(g, smartCore(file("c.xpb")), "C");
        addNode(c, osg::Group::create(), "c1");
        // Has neither a smart nor a source file, so it is a valid reference that detaching must
        // pass over.
        e = addNode(r, ExtReference::create(), "E");
        addNode(e, osg::Group::create(), "e1");
    }
    // A path in the fixture's folder with a file there: the content of such a
    // reference lies in its own file.
    std::string file(const QString& name) {
        // Opening for writing creates an empty file, and the destructor closes it. It is enough
        // that the file exists.
        QFile written(files.filePath(name));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // string.
        EXPECT_TRUE(written.open(QIODevice::WriteOnly));
        return files.filePath(name).toStdString();
    }
    QTemporaryDir files;
    NodePtr r, a, b, s, c, e;
};

TEST_F(SubReferences, TheNearestSmartReferencesGiveUpTheirContentAndGetItBackInOrder) {
    // Each pair holds a reference and a parentless group node that now carries its former
    // children. The walk does not go below a smart reference it has detached, so B gets no pair of
    // its own.
    auto pairs = pxReferenceNode::detachSubReferences(r);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, a);
    EXPECT_EQ(pairs[1].first, c);
    for (const auto& pair : pairs) {
        ASSERT_NE(pair.second, NodePtr());
        EXPECT_EQ(pair.second->getParent(), NodePtr());
        EXPECT_EQ(pair.second->getCore()->getType().getName(), "Group");
        EXPECT_EQ(pair.first->getNChildren(), 0u);
    }
    // B travels inside A's content, with its own.
    EXPECT_EQ(childNames(pairs[0].second), (std::vector<std::string>{"a1", "B", "a2"}));
    EXPECT_EQ(childNames(b), std::vector<std::string>{"b1"});
    EXPECT_EQ(childNames(pairs[1].second), std::vector<std::string>{"c1"});
    // The root of the walk, the source reference and the reference without file keep theirs.
    EXPECT_EQ(childNames(r), (std::vector<std::string>{"A", "S", "G", "E"}));
    EXPECT_EQ(childNames(s), std::vector<std::string>{"s1"});
    EXPECT_EQ(childNames(e), std::vector<std::string>{"e1"});

    // Moves the children back out of the holder nodes, which stay in the pairs but end up empty.
    pxReferenceNode::reattachSubReferences(pairs);
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"a1", "B", "a2"}));
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(childNames(c), std::vector<std::string>{"c1"});
    for (const auto& pair : pairs)
        EXPECT_EQ(pair.second->getNChildren(), 0u);
}

// Content that lies in no file of its own (no path yet, or no file at its
// path: never written, or gone) stays where it is, so that the project saved
// without the detached content still holds it; smart references below it with
// files of their own still give theirs up.
TEST_F(SubReferences, ContentThatLiesInNoFileStays) {
    NodePtr unnamed = addNode(r, smartCore(""), "U");
    addNode(unnamed, osg::Group::create(), "u1");
    NodePtr inside = addNode(unnamed, smartCore(file("inside.xpb")), "I");
    addNode(inside, osg::Group::create(), "i1");
    // Uses filePath and not the fixture's file(), which would create the file and so make N
    // detachable.
    NodePtr unwritten = addNode(r, smartCore(files.filePath("never.xpb").toStdString()), "N");
    addNode(unwritten, osg::Group::create(), "n1");

    auto pairs = pxReferenceNode::detachSubReferences(r);
    std::vector<NodePtr> detached;
    for (const auto& pair : pairs)
        detached.push_back(pair.first);
    EXPECT_EQ(detached, (std::vector<NodePtr>{a, c, inside}));
    EXPECT_EQ(childNames(unnamed), (std::vector<std::string>{"u1", "I"}));
    EXPECT_EQ(childNames(unwritten), std::vector<std::string>{"n1"});
    EXPECT_TRUE(childNames(inside).empty());
    pxReferenceNode::reattachSubReferences(pairs);
    EXPECT_EQ(childNames(inside), std::vector<std::string>{"i1"});
}

// The node a walk starts from is never detached itself. From r the walk yields A and C, but from
// the scene root it meets R first and stops there, so the one pair carries the whole tree with A
// and C inside.
TEST_F(SubReferences, AWalkFromAPlainNodeDetachesTheSmartReferenceBelowIt) {
    auto pairs = pxReferenceNode::detachSubReferences(root);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, r);
    EXPECT_EQ(childNames(pairs[0].second), (std::vector<std::string>{"A", "S", "G", "E"}));
    pxReferenceNode::reattachSubReferences(pairs);
    EXPECT_EQ(childNames(r), (std::vector<std::string>{"A", "S", "G", "E"}));
    // A null start node gives an empty list, so callers need no check of their own before looping
    // over the pairs.
    EXPECT_TRUE(pxReferenceNode::detachSubReferences(NodePtr()).empty());
}
