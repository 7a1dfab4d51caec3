/*
 * Exercises smart references, scene nodes whose children are kept in a file of their own, against
 * real files in a temporary directory. A test creates references through the service, fills them
 * with small meshes, then drives save, unload and load through pxReferenceNode or directly through
 * the pxSmartFileRegistry singleton. Results are read from a text of the sub-tree, the fields of
 * the FileReference, the captured log and the bytes on disk. Scene, undo stack, registry and pool
 * outlive a single test, so the fixture runs pending events and then empties undo stack and scene
 * at the end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxFileIdentity.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxDefaultEnvironment.h"
#include "Materials/pxMaterials.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "pool/pxFileLookCache.h"
#include "pool/pxReferencePool.h"
#include "pxTestSupport.h"

namespace {

// The initializer runs before main, which registers the environment in time for RUN_ALL_TESTS.
// gtest takes ownership of the object, so it must not be deleted here.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Names and core types of the sub-tree below node (node itself excluded).
std::string content(const osg::NodePtr& node) {
    // Recursion turns a group "part" with its mesh into "part:Group(part-mesh:Geometry ) ". A
    // space ends each entry, also the last one before a bracket. Child order counts; positions,
    // materials and attachments do not show, so equal texts mean equal structure only.
    std::string text;
    for (const osg::NodePtr& child : node->children()) {
        // A node may have no core; "-" keeps such a node visible in the text instead of calling
        // through a null pointer.
        text += child->getName() + ":" + (child->coreRaw() ? child->getCore()->getType().getName() : "-");
        if (child->getNChildren() > 0)
            text += "(" + content(child) + ")";
        text += " ";
    }
    return text;
}

// Lets deferred work run, such as the material updates counted further down. Several rounds give
// events that are queued while others are handled a chance to run too. processEvents does not wait
// for new events, so an idle queue costs nothing.
void runEventLoop() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// gtest builds a new fixture object for each test, so each has its own empty directory, deleted
// together with the object. Files therefore cannot leak from one test to the next, while scene and
// undo stack can and need TearDown.
class SmartFiles : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs with a null service or
    // without a directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
    }
    // The order matters: pending events run while the test's nodes still exist, then the undo
    // steps go, which can refer to objects of the scene, and the scene goes last. It must also
    // cope with an already empty scene, because one test calls it itself after each of its cases.
    void TearDown() override {
        runEventLoop();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    // QTemporaryDir::filePath neither creates the file nor cleans the name, so "sub/../a.xpb"
    // keeps its detour. The tests for paths that are equal only after cleaning depend on that.
    QString path(const QString& name) const { return dir.filePath(name); }

    // A new smart reference under parent (the root when null) with the given path.
    osg::NodePtr smartReference(const QString& file, const osg::NodePtr& parent = osg::NodePtr()) {
        // The service has its own node type, so the parent goes in and the new node comes out
        // through pxTypeConverter. The path is set afterwards as a plain field edit; nothing is
        // read or written, and the file need not exist.
        pxdReferenceNode created = service->createSmartReference(pxTypeConverter::convertNode(parent));
        osg::NodePtr node = pxTypeConverter::convertNode(created);
        setSmartPath(node, file);
        return node;
    }
    // Needs a node whose core is a reference with a smart file. It also serves to change the path
    // in the middle of a test; a null QString becomes an empty path. The edit is bracketed with
    // the path's field mask, which tells listeners what changed.
    static void setSmartPath(const osg::NodePtr& node, const QString& file) {
        FileReferencePtr smart = coreOf(node)->getSmartFile();
        osg::beginEditCP(smart, FileReference::PathFieldMask);
        smart->setPath(file.toStdString());
        osg::endEditCP(smart, FileReference::PathFieldMask);
    }
    // A group with a small triangle mesh whose material reflects the default environment.
    static osg::NodePtr addContent(const osg::NodePtr& parent, const std::string& name) {
        // Returns the group, not the mesh, so callers reach the mesh as child 0 of the result. The
        // names derive from the argument: "part" gives the group "part", the mesh "part-mesh" and
        // the material "part-material".
        osg::NodePtr group = addNode(parent, osg::Group::create(), name);
        osg::GeometryPtr mesh = osg::Geometry::create();
        // Nine numbers are three vertices, and the three indices below join them into one
        // triangle.
        mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        mesh->setIndices({0, 1, 2});
        osg::UBRDFMaterialPtr material = osg::UBRDFMaterial::create();
        material->setName(name + "-material");
        material->setEnvironment(pxDefaultEnvironment::getDefault());
        mesh->setMaterial(material);
        addNode(group, mesh, name + "-mesh");
        return group;
    }

    QTemporaryDir dir;
    // Set in SetUp and not deleted by the fixture; the factory hands it out.
    pxReferenceService* service = nullptr;
    // Refers to the one pool of the process, so changed marks are not reset by building a new
    // fixture.
    pxReferencePool& pool = pxReferencePool::instance();
};

// Save, unload and load, for both file kinds and an upper-case suffix.
TEST_F(SmartFiles, SaveUnloadLoadRoundTrip) {
    // The nodes of earlier rounds stay in the scene until the test ends. Each round uses its own
    // file name, so no round finds a loaded twin from an earlier one.
    for (const char* name : {"a.xpb", "b.osb", "c.XPB"}) {
        SCOPED_TRACE(name);
        osg::NodePtr node = smartReference(path(name));
        addContent(node, "part");
        addContent(node, "other");
        // Taken before the save, so the later comparisons cover both directions: the save must not
        // alter the scene, and the load must bring back the same structure.
        const std::string saved = content(node);
        pxReferenceNode reference(node);

        ASSERT_TRUE(reference.saveSmartReference());
        ExtReferencePtr core = reference.getCore();
        EXPECT_TRUE(QFileInfo::exists(path(name)));
        EXPECT_EQ(core->getState(), pxReferenceTypes::Loaded);
        EXPECT_NE(core->getSmartFile()->getChecksum(), 0u);
        EXPECT_EQ(core->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
        // The registry is asked separately because it keeps its own view of what is loaded, next
        // to the state field on the core.
        EXPECT_TRUE(pxSmartFileRegistry::instance().isSmartFileLoaded(core));
        EXPECT_FALSE(reference.isChanged());

        ASSERT_TRUE(reference.unload());
        EXPECT_EQ(node->getNChildren(), 0u);
        EXPECT_EQ(core->getState(), pxReferenceTypes::NotLoaded);
        EXPECT_FALSE(pxSmartFileRegistry::instance().unloadSmartFile(core)); // nothing left to unload

        ASSERT_TRUE(reference.loadSmartReference());
        EXPECT_EQ(content(node), saved);
        EXPECT_EQ(core->getState(), pxReferenceTypes::Loaded);
        EXPECT_FALSE(reference.isChanged());
        // Loaded already: nothing is read again.
        ASSERT_TRUE(QFile::remove(path(name)));
        // With the file deleted, a true result can only mean that the loaded content was accepted
        // as it is.
        EXPECT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(core));
        EXPECT_EQ(content(node), saved);
    }
}

TEST_F(SmartFiles, ChangedMarkComesWithAnEditAndGoesWithASave) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    addContent(node, "part");
    pxReferenceNode reference(node);
    ASSERT_TRUE(reference.saveSmartReference());
    // The bytes serve twice: to put the file back after it was deleted, and to show that the later
    // save wrote something different.
    const QByteArray first = readFile(path("a.xpb"));

    // Unchanged and loaded: a save writes nothing.
    ASSERT_TRUE(QFile::remove(path("a.xpb")));
    // A write would bring the deleted file back, so success together with a file that stays absent
    // shows that the save ended early.
    EXPECT_TRUE(pxSmartFileRegistry::instance().saveSmartFile(reference.getCore()));
    EXPECT_FALSE(QFileInfo::exists(path("a.xpb")));
    ASSERT_TRUE(writeFile(path("a.xpb"), first));

    // New content below the reference is enough to set the mark; no field of the reference itself
    // is touched.
    addContent(node, "added");
    EXPECT_TRUE(reference.isChanged());
    ASSERT_TRUE(reference.saveSmartReference());
    EXPECT_FALSE(reference.isChanged());
    EXPECT_NE(readFile(path("a.xpb")), first);
}

// Both references have a file of their own. Saving the outer one does not write inner.xpb, so
// inner's edit is still unsaved afterwards and its mark has to stay.
TEST_F(SmartFiles, SavedSubReferenceWithOwnFileKeepsItsChangedMark) {
    osg::NodePtr outer = smartReference(path("outer.xpb"));
    osg::NodePtr inner = smartReference(path("inner.xpb"), outer);
    addContent(inner, "part");
    // Both are saved once, inner first, so that the marks seen later can only stem from the edits
    // that follow.
    ASSERT_TRUE(pxReferenceNode(inner).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
    addContent(inner, "edit");
    ASSERT_TRUE(pxReferenceNode(inner).isChanged());
    // Gives outer an edit of its own, so its next save has something to write whether or not an
    // edit inside inner counts for it.
    addContent(outer, "edit");

    ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
    EXPECT_FALSE(pxReferenceNode(outer).isChanged());
    EXPECT_TRUE(pxReferenceNode(inner).isChanged());
}

TEST_F(SmartFiles, SaveErrorsLeaveSceneAndDiskAlone) {
    // Sets up two obstacles: a regular file standing where a folder is needed, and a folder
    // standing where the file should go.
    ASSERT_TRUE(writeFile(path("plain.txt"), "x"));
    ASSERT_TRUE(QDir().mkpath(path("taken.xpb")));
    struct Case {
        const char* name;
        QString file;
        // An empty text means that the wording is not compared; the case then only requires that
        // exactly one error is logged.
        std::string error;
    };
    const Case cases[] = {
        {"empty path", QString(), "[REFERENCE] Save: Can't write file. Path is empty."},
        {"folder cannot be created", path("plain.txt/sub/a.xpb"),
         "[REFERENCE] Save: Can't write file a.xpb. Unable to create path."},
        // Root may write read-only files; a folder in the way stops everyone.
        {"target cannot be written", path("taken.xpb"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new node that was never saved or loaded, which is why Unclassified is
        // the state expected after the failure.
        osg::NodePtr node = smartReference(c.file);
        addContent(node, "part");
        const std::string before = content(node);
        // Created after the scene is set up, so that only messages of the save are counted.
        LogCapture log;
        EXPECT_FALSE(pxReferenceNode(node).saveSmartReference());
        const std::vector<std::string> errors = log.texts(pxLog::Level::Error);
        // Fatal on purpose: errors[0] is read next and must exist.
        ASSERT_EQ(errors.size(), 1u);
        if (!c.error.empty()) {
            EXPECT_EQ(errors[0], c.error);
        }
        EXPECT_EQ(content(node), before);
        EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Unclassified);
        EXPECT_FALSE(pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(node)));
    }
    // The obstacles themselves must survive, neither overwritten nor replaced by the attempts.
    EXPECT_EQ(readFile(path("plain.txt")), "x");
    EXPECT_TRUE(QFileInfo(path("taken.xpb")).isDir());
}

TEST_F(SmartFiles, RefusedSavesSayNothing) {
    osg::NodePtr unloaded = smartReference(path("u.xpb"));
    // The state is set by hand, with no file and no unload. Content of a NotLoaded reference is
    // not in the scene, so a save would write a file without it; it has to be refused.
    pxReferenceNode(unloaded).setState(pxReferenceTypes::NotLoaded);
    // An ExtReference created directly has no smart file, unlike one made by the service.
    osg::NodePtr noSmart = addNode(pxScenegraph::getRoot(), ExtReference::create(), "plain");
    LogCapture log;
    EXPECT_FALSE(pxReferenceNode(unloaded).saveSmartReference());
    EXPECT_FALSE(pxReferenceNode(noSmart).saveSmartReference());
    EXPECT_TRUE(pxReferenceNode(noSmart).unload()); // only children to drop
    // Messages of any level would count here, not only errors: a refusal is a normal answer and is
    // told by the return value alone.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_FALSE(QFileInfo::exists(path("u.xpb")));
}

TEST_F(SmartFiles, CorruptFileLoadsNothingAndStaysOnDisk) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    addContent(node, "part");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(node).unload());
    QByteArray bytes = readFile(path("a.xpb"));
    // Guards the two steps below. The flipped byte must lie inside the part that is kept: with 17
    // bytes it is index 8, and 14 bytes remain.
    ASSERT_GT(bytes.size(), 16);
    // XOR with a value other than zero is certain to change the byte. Together with the cut of
    // three bytes, both the content and the length are wrong.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    bytes.truncate(bytes.size() - 3);
    ASSERT_TRUE(writeFile(path("a.xpb"), bytes));

    LogCapture log;
    EXPECT_FALSE(pxReferenceNode(node).loadSmartReference());
    EXPECT_EQ(log.texts(pxLog::Level::Error).size(), 1u);
    // Nothing half read may be left below the node, and the state stays NotLoaded, so the
    // reference looks just as it did after the unload.
    EXPECT_EQ(node->getNChildren(), 0u);
    EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::NotLoaded);
    // A failed load must neither delete nor rewrite the file.
    EXPECT_EQ(readFile(path("a.xpb")), bytes);
}

TEST_F(SmartFiles, SecondNodeLoadsFromItsLoadedTwinWithoutReadingTheFile) {
    osg::NodePtr first = smartReference(path("a.xpb"));
    addContent(first, "part");
    ASSERT_TRUE(pxReferenceNode(first).saveSmartReference());
    // Differs from first's path as text, but names the same file once cleaned. The folder "sub"
    // does not have to exist for that.
    osg::NodePtr second = smartReference(path("sub/../a.xpb"));
    // Has the same path but is not asked to load; it shows that loading second fills second only.
    osg::NodePtr unloadedTwin = smartReference(path("a.xpb"));
    // From here on a load can succeed only by taking the content from the loaded twin.
    ASSERT_TRUE(QFile::remove(path("a.xpb")));

    // A reference is not its own twin: first is the only loaded one, so asking for first finds
    // nothing, while asking for second finds first.
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(first)), osg::NodePtr());
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(second)), first);
    ASSERT_TRUE(pxReferenceNode(second).loadSmartReference());
    EXPECT_EQ(content(second), content(first));
    // A copy that shares the loaded cores.
    EXPECT_EQ(second->getChild(0)->getChild(0)->getCore(), first->getChild(0)->getChild(0)->getCore());
    EXPECT_EQ(unloadedTwin->getNChildren(), 0u);

    // A reference without a path shares no file, not even with a loaded one
    // whose path was cleared.
    setSmartPath(first, QString());
    // Both paths are now empty and first is still loaded, so a mere comparison of the two texts
    // would match.
    osg::NodePtr pathless = smartReference(QString());
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(pathless)), osg::NodePtr());
    setSmartPath(first, path("a.xpb"));

    // Its content is no file's to take back, but it is loaded and unloads.
    EXPECT_EQ(coreOf(second)->getState(), pxReferenceTypes::Loaded);
    EXPECT_TRUE(pxReferenceNode(second).unload());
    EXPECT_EQ(second->getNChildren(), 0u);
    EXPECT_EQ(coreOf(second)->getState(), pxReferenceTypes::NotLoaded);
    // Unloading second drops its own nodes only; the shared cores live on below first.
    EXPECT_NE(first->getNChildren(), 0u);
}

// Imported content recorded in the file (a FileInfo on a node) comes back as
// a source reference when the smart file is loaded; a file without such
// records keeps its content as it is.
TEST_F(SmartFiles, LoadedFileInformationBecomesSourceReferences) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    osg::NodePtr imported = addContent(node, "imported");
    osg::FileInfoPtr info = osg::FileInfo::create();
    // The path is only recorded and later compared; no such file is opened by the test.
    info->setFileName("/cad/part.stp");
    osg::beginEditCP(imported, osg::AttachmentContainer::AttachmentsFieldMask);
    // The record sits on the node, not on its Group core. That is what tells the imported content
    // from the plain one saved in the other file.
    imported->addAttachment(info, 0);
    osg::endEditCP(imported, osg::AttachmentContainer::AttachmentsFieldMask);
    osg::NodePtr plain = smartReference(path("b.xpb"));
    addContent(plain, "plain");
    for (const osg::NodePtr& n : {node, plain}) {
        ASSERT_TRUE(pxReferenceNode(n).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(n).unload());
        ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(n)));
        ASSERT_EQ(n->getNChildren(), 1u);
    }
    // The child was a Group when saved. dcast yields NullFC if the core is not an ExtReference, so
    // the check below also proves that the type changed.
    const ExtReferencePtr source = ExtReferencePtr::dcast(node->getChild(0)->getCore());
    ASSERT_NE(source, osg::NullFC);
    ASSERT_NE(source->getSourceFile(), osg::NullFC);
    EXPECT_EQ(source->getSourceFile()->getPath(), "/cad/part.stp");
    EXPECT_EQ(content(plain), "plain:Group(plain-mesh:Geometry ) ");
}

// A load records the checksum the file has on disk, hashed while it was read;
// a stamp handed the checksum of an older version of the file reads it again.
TEST_F(SmartFiles, LoadRecordsTheFilesChecksumAndAChangedFileIsReadAgain) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    addContent(node, "part");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(node).unload());
    const std::string file = path("a.xpb").toStdString();
    const FileReferencePtr smart = coreOf(node)->getSmartFile();
    osg::beginEditCP(smart, FileReference::ChecksumFieldMask);
    // The save has already recorded the right checksum. Zeroing it makes sure that the value found
    // afterwards was put there by the load.
    smart->setChecksum(0);
    osg::endEditCP(smart, FileReference::ChecksumFieldMask);

    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(node)));
    // Computed anew from the file, independent of what the load recorded.
    const osg::UInt32 loaded = pxFile::getChecksum(file, 0);
    EXPECT_EQ(smart->getChecksum(), loaded);
    EXPECT_EQ(smart->getState(), pxReferenceTypes::UpToDate);
    // Time and owner come from the same look that proved the version.
    EXPECT_EQ(smart->getLastModified(),
              osg::UInt64(QFileInfo(path("a.xpb")).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(smart->getOwner(), pxFile::getOwner(file));
    EXPECT_FALSE(smart->getOwner().empty());

    // Taken before the file is rewritten, so it describes the version that the checksum in
    // "loaded" belongs to.
    const pxFileIdentity version = pxFileIdentity::ofPath(file);
    QByteArray bytes = readFile(path("a.xpb"));
    // Only one byte changes and the length stays, so the size alone cannot reveal the new version.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    ASSERT_TRUE(writeFile(path("a.xpb"), bytes));
    // Checksum and identity fit each other but no longer the file. The stamp has to notice that
    // and hash the file again, as the two checks below show.
    pxReferenceNode(node).stampSmartFile(loaded, version);
    EXPECT_EQ(smart->getChecksum(), pxFile::getChecksum(file, 0));
    EXPECT_NE(smart->getChecksum(), loaded);
}

// Within one pass over many references, a look at the file taken before it
// was replaced is not taken for the version the load read: the time recorded
// is the new file's.
TEST_F(SmartFiles, ALookOfThePassAtAnOlderVersionIsNotTakenForTheOneRead) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    addContent(node, "part");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(node).unload());
    const std::string file = path("a.xpb").toStdString();
    const QDateTime before = QFileInfo(path("a.xpb")).lastModified();

    pxFileLookCache looks;
    // Fills the cache with the old version's data; this entry is outdated as soon as the file is
    // replaced.
    ASSERT_TRUE(looks.look(file).exists);
    // The same content, written anew with a time ten seconds later.
    const QByteArray bytes = readFile(path("a.xpb"));
    ASSERT_TRUE(QFile::remove(path("a.xpb")));
    // Same bytes mean the same checksum, so the recorded time is what tells the two versions
    // apart.
    ASSERT_TRUE(writeFile(path("a.xpb"), bytes));
    QFile rewritten(path("a.xpb"));
    // setFileTime needs an open file, and ReadWrite keeps the content, where WriteOnly alone would
    // truncate it.
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    // Times are recorded in whole seconds; setting it ten seconds ahead gives a clear difference
    // without waiting.
    ASSERT_TRUE(rewritten.setFileTime(before.addSecs(10), QFileDevice::FileModificationTime));
    rewritten.close();

    // The load is handed the cache with the outdated look. Trusting it would record the old time,
    // ten seconds less than expected below.
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(node), &looks));
    const FileReferencePtr smart = coreOf(node)->getSmartFile();
    EXPECT_EQ(smart->getLastModified(), osg::UInt64(before.addSecs(10).toSecsSinceEpoch()));
    EXPECT_EQ(smart->getChecksum(), pxFile::getChecksum(file, 0));
    EXPECT_EQ(smart->getState(), unsigned(pxReferenceTypes::UpToDate));
}

// The twin search sees every path edit, file reference change, undo and
// removal at once, and keeps its order: the lowest core id wins.
TEST_F(SmartFiles, TwinSearchFollowsPathEditsUndoAndRemoval) {
    osg::NodePtr a = smartReference(path("x.xpb"));
    osg::NodePtr b = smartReference(path("y.xpb"));
    // Never saved or loaded, so it only asks and cannot be an answer itself.
    osg::NodePtr asker = smartReference(path("x.xpb"));
    for (const osg::NodePtr& node : {a, b}) {
        addContent(node, "part");
        ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    }
    // The rest of the test relies on this order: whenever a and b both match, a has to win.
    ASSERT_LT(coreOf(a)->getId(), coreOf(b)->getId());
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);

    // a leaves the file and b is still at y.xpb, so no loaded reference matches x.xpb any more.
    setSmartPath(a, path("z.xpb"));
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), osg::NodePtr());
    // b was saved under y.xpb, yet counts for x.xpb at once: the search goes by the present path,
    // and a path edit does not end the loaded state.
    setSmartPath(b, path("x.xpb"));
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    // Now both match and a wins again by its lower id, although b got this path first.
    setSmartPath(a, path("x.xpb"));
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);
    // A path that names the file only after cleaning still matches.
    setSmartPath(a, path("sub/../x.xpb"));
    // Moves b out of the way, so that finding a can only come from cleaning its path.
    setSmartPath(b, path("y.xpb"));
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);
    setSmartPath(b, path("x.xpb"));

    // A new file reference on the core, without its own path edit.
    FileReferencePtr other = FileReference::create();
    // No edit bracket is needed yet, as no core refers to this object so far.
    other->setPath(path("w.xpb").toStdString());
    const FileReferencePtr own = coreOf(a)->getSmartFile();
    osg::beginEditCP(coreOf(a), ExtReference::SmartFileFieldMask);
    coreOf(a)->setSmartFile(other);
    osg::endEditCP(coreOf(a), ExtReference::SmartFileFieldMask);
    // a now points to w.xpb through the new reference, which leaves b as the only match.
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    // The old file reference is no longer a's: its edits must not bring a back.
    osg::beginEditCP(own, FileReference::PathFieldMask);
    // If this edit were still credited to a, a would match x.xpb and win by its lower id; b as the
    // answer shows that the link is cut.
    own->setPath(path("x.xpb").toStdString());
    osg::endEditCP(own, FileReference::PathFieldMask);
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    osg::beginEditCP(coreOf(a), ExtReference::SmartFileFieldMask);
    coreOf(a)->setSmartFile(own);
    osg::endEditCP(coreOf(a), ExtReference::SmartFileFieldMask);
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);

    // Removing the smart reference takes a's object out; undo puts it back.
    ASSERT_TRUE(pxReferenceNode(a).removeSmartReference());
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    pxUndoStack::get(0).undo();
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);
    pxUndoStack::get(0).redo();
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    // Leaves a with its smart file again, which the unload below needs.
    pxUndoStack::get(0).undo();

    // An unloaded twin is no twin; a deleted one is gone.
    ASSERT_TRUE(pxReferenceNode(a).unload());
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(a)));
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), a);
    // Steps that involve a are dropped first, so that the undo stack does not refer to the node
    // about to be deleted.
    pxUndoStack::get(0).clear();
    ASSERT_TRUE(pxScenegraph::deleteNode(a, true));
    // The test's own handle goes too, so the search is asked while nothing here holds the deleted
    // node.
    a = osg::NodePtr();
    EXPECT_EQ(pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(coreOf(asker)), b);
}

TEST_F(SmartFiles, SaveAsWritesTheKindItsTargetNames) {
    osg::NodePtr node = smartReference(path("own.xpb"));
    addContent(node, "part");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    // Supplies a sample of the other kind, whose first bytes the copy is compared with.
    osg::NodePtr sceneKind = smartReference(path("kind.osb"));
    addContent(sceneKind, "part");
    ASSERT_TRUE(pxReferenceNode(sceneKind).saveSmartReference());
    ExtReferencePtr core = coreOf(node);
    const std::string checksum = std::to_string(core->getSmartFile()->getChecksum());

    // Leaves the reference changed, so that the check below can tell whether a save under another
    // name clears the mark.
    addContent(node, "edit");
    ASSERT_TRUE(pxSmartFileRegistry::instance().saveSmartFileAs(core, path("copy.osb")));
    ASSERT_TRUE(pxSmartFileRegistry::instance().saveSmartFileAs(core, path("copy.xpb")));
    // The suffix names neither kind; the copy then comes out like own.xpb, as its first bytes
    // show.
    ASSERT_TRUE(pxSmartFileRegistry::instance().saveSmartFileAs(core, path("copy.bin")));
    // The file's first bytes say its kind.
    EXPECT_EQ(readFile(path("copy.osb")).left(8), readFile(path("kind.osb")).left(8));
    EXPECT_EQ(readFile(path("copy.xpb")).left(8), readFile(path("own.xpb")).left(8));
    EXPECT_EQ(readFile(path("copy.bin")).left(8), readFile(path("own.xpb")).left(8));
    // Shows that the two kinds differ in these eight bytes; without that, the matches above would
    // say nothing about the kind.
    EXPECT_NE(readFile(path("copy.osb")).left(8), readFile(path("copy.xpb")).left(8));
    // Nothing recorded on the reference, and its change stays unsaved.
    EXPECT_EQ(core->getSmartFile()->getPath(), path("own.xpb").toStdString());
    EXPECT_EQ(std::to_string(core->getSmartFile()->getChecksum()), checksum);
    EXPECT_TRUE(pool.isChanged(core));

    // The reference's own folder exists; a missing other one fails at the writer.
    LogCapture log;
    // Unlike saveSmartReference, which creates a missing folder for the reference's own path, this
    // call leaves the folder missing and fails with one error.
    EXPECT_FALSE(pxSmartFileRegistry::instance().saveSmartFileAs(core, path("missing/copy.xpb")));
    EXPECT_EQ(log.texts(pxLog::Level::Error).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(path("missing")));

    // A core without smart file has no path to write.
    osg::NodePtr plain = addNode(pxScenegraph::getRoot(), ExtReference::create(), "plain");
    // Drops the error of the failed copy, so that the list compared next holds only the new
    // message.
    log.clear();
    EXPECT_FALSE(pxSmartFileRegistry::instance().saveSmartFileAs(coreOf(plain), path("plain.xpb")));
    EXPECT_EQ(log.texts(pxLog::Level::Error),
              std::vector<std::string>{"Save: Can't write file. Path is empty."});
    EXPECT_FALSE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(plain)));
    EXPECT_FALSE(QFileInfo::exists(path("plain.xpb")));
}

TEST_F(SmartFiles, SceneFileStoresMaterialsWithoutDefaultEnvironment) {
    osg::NodePtr node = smartReference(path("env.osb"));
    osg::NodePtr group = addContent(node, "part");
    // Child 0 of the group is the mesh made by addContent, whose core holds the material.
    osg::MaterialPtr material = osg::GeometryPtr::dcast(group->getChild(0)->getCore())->getMaterial();
    osg::UBRDFMaterialPtr brdf = osg::UBRDFMaterialPtr::dcast(material);
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    // The save must leave the material in the scene as it was, whatever it puts into the file.
    EXPECT_EQ(brdf->getEnvironment(), pxDefaultEnvironment::getDefault());

    // Same path as node, so with node still registered the load would copy from it and the stored
    // material would not be tested.
    osg::NodePtr other = smartReference(path("env.osb"));
    pxSmartFileRegistry::instance().removeSmartFile(coreOf(node)); // no twin: read the file
    ASSERT_TRUE(pxReferenceNode(other).loadSmartReference());
    osg::GeometryPtr loaded = osg::GeometryPtr::dcast(other->getChild(0)->getChild(0)->getCore());
    ASSERT_NE(loaded, osg::NullFC);
    osg::UBRDFMaterialPtr loadedMaterial = osg::UBRDFMaterialPtr::dcast(loaded->getMaterial());
    ASSERT_NE(loadedMaterial, osg::NullFC);
    EXPECT_EQ(loadedMaterial->getEnvironment(), pxDefaultEnvironment::getDefault());

    // Without the switch the host hands the default back; with it, none stays none.
    osg::beginEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
    // Sets no environment at all, yet the getter below returns the default: none and default read
    // the same here.
    brdf->setEnvironment(osg::UEnvironmentMaterialPtr());
    osg::endEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
    EXPECT_EQ(brdf->getEnvironment(), pxDefaultEnvironment::getDefault());
}

TEST_F(SmartFiles, OneMaterialUpdatePerSmartFileAndPass) {
    osg::NodePtr a = smartReference(path("a.xpb"));
    addContent(a, "a");
    osg::NodePtr b = smartReference(path("b.xpb"));
    addContent(b, "b");
    ASSERT_TRUE(pxReferenceNode(a).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(b).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(a).unload());
    ASSERT_TRUE(pxReferenceNode(b).unload());
    // Saving and unloading may have queued work of their own; it has to run before the counters
    // are read.
    runEventLoop();

    // The counters run on for the whole process, so the test compares differences, not absolute
    // values.
    const unsigned long updates = pxMaterials::getMaterialUpdateCount();
    const unsigned long validations = pxNodeUtils::getValidatePoolsCount();
    ASSERT_TRUE(pxReferenceNode(a).loadSmartReference());
    ASSERT_TRUE(pxReferenceNode(b).loadSmartReference());
    EXPECT_EQ(pxMaterials::getMaterialUpdateCount(), updates); // not before the event loop runs
    runEventLoop();
    // Two files loaded in one pass give two updates, one per file, and likewise two validations.
    EXPECT_EQ(pxMaterials::getMaterialUpdateCount(), updates + 2);
    EXPECT_EQ(pxNodeUtils::getValidatePoolsCount(), validations + 2);

    // A twin load reads nothing and brings no material; a plain group file brings none either.
    osg::NodePtr empty = smartReference(path("empty.xpb"));
    addNode(empty, osg::Group::create(), "nothing");
    ASSERT_TRUE(pxReferenceNode(empty).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(empty).unload());
    runEventLoop();
    // A new baseline, taken after the events of save and unload have run, so only the load of the
    // empty file can move the count.
    const unsigned long before = pxMaterials::getMaterialUpdateCount();
    ASSERT_TRUE(pxReferenceNode(empty).loadSmartReference());
    runEventLoop();
    EXPECT_EQ(pxMaterials::getMaterialUpdateCount(), before);
    // Still counted from the first baseline: two for a and b plus one for the empty file. A load
    // validates the pools even if it brings no material.
    EXPECT_EQ(pxNodeUtils::getValidatePoolsCount(), validations + 3);
}

// A smart file that goes away with its update still pending takes the update
// with it; the others loaded in the same pass keep theirs, in one pass.
TEST_F(SmartFiles, APendingMaterialUpdateGoesWithItsSmartFile) {
    std::vector<osg::NodePtr> nodes;
    for (const char* name : {"a", "b", "c"}) {
        nodes.push_back(smartReference(path(QString(name) + ".xpb")));
        addContent(nodes.back(), name);
        ASSERT_TRUE(pxReferenceNode(nodes.back()).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(nodes.back()).unload());
    }
    // Clears what save and unload queued, so that the count starts from a quiet state.
    runEventLoop();
    const unsigned long updates = pxMaterials::getMaterialUpdateCount();
    for (const osg::NodePtr& node : nodes)
        ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
    // Must happen before the event loop runs, while all three updates are still waiting.
    pxSmartFileRegistry::instance().removeSmartFile(coreOf(nodes[1]));
    runEventLoop();
    // Three loads less the one removed leave two updates.
    EXPECT_EQ(pxMaterials::getMaterialUpdateCount(), updates + 2);
}

TEST_F(SmartFiles, FileReferenceStepsUndoBackToTheSameSmartFileObject) {
    osg::NodePtr node = smartReference(path("a.xpb"));
    addContent(node, "part");
    pxReferenceNode reference(node);
    ASSERT_TRUE(reference.saveSmartReference());
    ExtReferencePtr core = reference.getCore();
    const FileReferencePtr smart = core->getSmartFile();
    // Kept only to compare addresses: undo must bring back this very object, not a new one with
    // equal values.
    pxSmartFile* object = pxSmartFileRegistry::instance().getSmartFile(core);
    pxUndoStack& undo = pxUndoStack::get(0);
    // Steps recorded so far; the checks below count from here.
    const int steps = undo.count();

    ASSERT_TRUE(reference.removeSmartReference());
    EXPECT_EQ(undo.count(), steps + 1);
    EXPECT_EQ(core->getSmartFile(), osg::NullFC);
    EXPECT_FALSE(pxSmartFileRegistry::instance().isSmartFileLoaded(core));
    // No smart file is left on the core, so there is nothing to remove.
    EXPECT_FALSE(reference.removeSmartReference());

    undo.undo();
    EXPECT_EQ(core->getSmartFile(), smart);
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);
    EXPECT_TRUE(pxSmartFileRegistry::instance().isSmartFileLoaded(core));
    // A second trip through redo and undo shows that the same object comes back each time, not
    // just once.
    undo.redo();
    undo.undo();
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);

    // Creating a missing file reference is one step too.
    EXPECT_EQ(reference.getSourceFileReference(false), osg::NullFC);
    FileReferencePtr source = reference.getSourceFileReference(true);
    ASSERT_NE(source, osg::NullFC);
    EXPECT_EQ(reference.getSourceFileReference(true), source);
    // The removal was undone before, so the creation brings the count to one above the start, not
    // two. The repeated call with true found the existing reference and added no step.
    EXPECT_EQ(undo.count(), steps + 1);
    undo.undo();
    EXPECT_EQ(core->getSourceFile(), osg::NullFC);
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);
}

// A scene with B inside A, saved, closed and opened again from disk.
TEST_F(SmartFiles, NestedReferencesSurviveProjectSaveAndReopen) {
    // The folder "refs" does not exist yet; saving creates it.
    osg::NodePtr a = smartReference(path("refs/a.xpb"));
    addContent(a, "a-part");
    osg::NodePtr b = smartReference(path("refs/b.xpb"), a);
    addContent(b, "b-part");
    ASSERT_TRUE(pxReferenceNode(b).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(a).saveSmartReference());
    addContent(b, "b-edit"); // changed after A was saved
    ASSERT_TRUE(pxReferenceNode(b).isChanged());

    // Holds plain copies of the values, because the nodes they come from are gone once the scene
    // is cleared.
    struct Fields {
        std::string name, path, relativePath, owner;
        unsigned state, fileState, checksum;
        unsigned long long lastModified;
        bool changed;
        std::string content;
    };
    auto fieldsOf = [](const osg::NodePtr& node) {
        pxReferenceNode r(node);
        FileReferencePtr f = r.getCore()->getSmartFile();
        return Fields{node->getName(), f->getPath(),     f->getRelativePath(), f->getOwner(), r.getState(),
                      f->getState(),   f->getChecksum(), f->getLastModified(), r.isChanged(), content(node)};
    };
    // Handles from before the reload are of no use, so nodes are looked up by name. The walk stops
    // at the first match, and NullFC is returned if there is none.
    auto find = [](const std::string& name) {
        osg::NodePtr found;
        osg::traverse(pxScenegraph::getRoot(), [&](osg::NodePtr& n) {
            if (n->getName() == name)
                found = n;
            return found != osg::NullFC ? osg::Action::Quit : osg::Action::Continue;
        });
        return found;
    };
    // B goes first, because A's save also stores B's reference; its checksum and time should be
    // final by then.
    ASSERT_TRUE(pxReferenceNode(b).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(a).saveSmartReference());
    // Taken before the project is saved, since that save rewrites A's relative path. This is why
    // the first entry gets its own expected value below.
    const std::vector<Fields> before = {fieldsOf(a), fieldsOf(b)};
    ASSERT_TRUE(pxFileIO::saveProject(path("scene.xpb")));
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();

    ASSERT_TRUE(pxFileIO::loadProject(path("scene.xpb")));
    osg::NodePtr a2 = find(before[0].name);
    osg::NodePtr b2 = find(before[1].name);
    ASSERT_NE(a2, osg::NullFC);
    ASSERT_NE(b2, osg::NullFC);
    EXPECT_EQ(b2->getParent(), a2);
    const std::vector<Fields> after = {fieldsOf(a2), fieldsOf(b2)};
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].name);
        EXPECT_EQ(after[i].path, before[i].path);
        // The project stores its own reference relative to itself; B's is
        // stored relative to A's file, by A's save.
        EXPECT_EQ(after[i].relativePath, i == 0 ? std::string("refs/a.xpb") : before[i].relativePath);
        EXPECT_EQ(after[i].owner, before[i].owner);
        EXPECT_EQ(after[i].state, before[i].state);
        EXPECT_EQ(after[i].fileState, before[i].fileState);
        EXPECT_EQ(after[i].checksum, before[i].checksum);
        EXPECT_EQ(after[i].lastModified, before[i].lastModified);
        EXPECT_EQ(after[i].changed, before[i].changed);
        EXPECT_EQ(after[i].content, before[i].content);
    }
    // What the reopened references hold is what their files hold.
    ASSERT_TRUE(pxReferenceNode(a2).unload());
    ASSERT_TRUE(pxReferenceNode(a2).loadSmartReference());
    EXPECT_EQ(content(a2), before[0].content);
    EXPECT_FALSE(pxReferenceNode(a2).isChanged());
}

// A reference put deep into saved content is found by the next save of the
// reference around it: its paths are stored relative to that file and an
// unchanged nested reference stays unchanged. Also when the nested core's
// first node lies outside, and when the scene holds many other references.
TEST_F(SmartFiles, SaveFindsReferencesPutDeepIntoItsContent) {
    // sharedWithOutside keeps the inner node at the root and puts a second node with the same core
    // deep inside; otherwise the inner node itself is moved there.
    struct Case {
        const char* name;
        bool sharedWithOutside;
        int otherReferences;
    };
    const Case cases[] = {
        {"alone", false, 0},
        {"first node outside", true, 0},
        {"many references elsewhere", false, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        osg::NodePtr outer = smartReference(path("outer.xpb"));
        osg::NodePtr deep = outer;
        for (int i = 0; i < 40; ++i)
            deep = addNode(deep, osg::Group::create(), "g" + std::to_string(i));
        addContent(deep, "part");
        for (int i = 0; i < c.otherReferences; ++i)
            addNode(pxScenegraph::getRoot(), ExtReference::create(), "other" + std::to_string(i));
        // Saved before anything is nested, so the references added next are unknown to this first
        // save.
        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());

        // A saved smart reference, and a source reference, both moved in after the save.
        osg::NodePtr inner = smartReference(path("parts/inner.xpb"));
        addContent(inner, "inner-part");
        ASSERT_TRUE(pxReferenceNode(inner).saveSmartReference());
        const ExtReferencePtr innerCore = coreOf(inner);
        if (c.sharedWithOutside) {
            addNode(deep, innerCore, "inner-twin");
        } else {
            osg::NodePtr root = pxScenegraph::getRoot();
            osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
            // A node has one parent, so it leaves the root before it is added below the group. The
            // local handle keeps hold of it in between, and each child list is edited in its own
            // bracket.
            root->subChild(inner);
            osg::endEditCP(root, osg::Node::ChildrenFieldMask);
            osg::beginEditCP(deep, osg::Node::ChildrenFieldMask);
            deep->addChild(inner);
            osg::endEditCP(deep, osg::Node::ChildrenFieldMask);
        }
        // With the twin alone below, only its node tells that a reference is there.
        const FileReferencePtr source = FileReference::create();
        source->setPath(path("sources/part.obj").toStdString());
        if (!c.sharedWithOutside) {
            const ExtReferencePtr sourceCore = ExtReference::create();
            osg::beginEditCP(sourceCore, ExtReference::SourceFileFieldMask);
            sourceCore->setSourceFile(source);
            osg::endEditCP(sourceCore, ExtReference::SourceFileFieldMask);
            addNode(deep, sourceCore, "source");
        }
        for (const FileReferencePtr& stored : {innerCore->getSmartFile(), source}) {
            osg::beginEditCP(stored, FileReference::RelativePathFieldMask);
            // A marker that no correct path equals, so that it shows whether the save wrote the
            // field.
            stored->setRelativePath("stale");
            osg::endEditCP(stored, FileReference::RelativePathFieldMask);
        }
        // Setting up may have marked the nested reference as changed. After the reset, a mark
        // found at the end can only come from outer's save.
        pxReferenceNode(inner).resetChanged();
        ASSERT_FALSE(pool.isChanged(innerCore));

        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
        // The path is relative to the folder of outer.xpb, which is the temporary directory
        // itself.
        EXPECT_EQ(innerCore->getSmartFile()->getRelativePath(), "parts/inner.xpb");
        // In the shared case the source was never attached to a core, so the save cannot reach it
        // and the marker stays.
        EXPECT_EQ(source->getRelativePath(), c.sharedWithOutside ? "stale" : "sources/part.obj");
        EXPECT_FALSE(pool.isChanged(innerCore));
        EXPECT_FALSE(pxReferenceNode(outer).isChanged());
        // The cases reuse the same file names, so references left over from one case would be
        // loaded twins in the next. gtest calls TearDown once more at the end, also when a fatal
        // check leaves the loop early.
        TearDown();
    }
}

} // namespace
