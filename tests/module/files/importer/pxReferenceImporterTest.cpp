/*
 * Checks what an import makes of the references in a scenegraph: which get content, which stay
 * unloaded, and what their file records say afterwards. The fixture writes small reference files
 * to disk and empties the scene, so that a test starts from files alone. Tests then hang
 * references without content under a group, run the importer on that group and compare load
 * states, content and the recorded time, checksum and path. The two tests on moved projects
 * instead save and load a whole project around importReferences. Scene, undo stack and import
 * settings outlive a single step, so they are cleared between cases and tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>
#include <vector>

#include "Ext/FileInfo.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxFileIOHelper.h"
#include "files/pxReferenceImporter.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "pxReferenceFileTestSupport.h"

using namespace filetest;

namespace {

// The variable exists only so that its initializer registers the environment before main runs,
// since GoogleTest must know of it before the tests start. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// What became of a reference: "name:state", "+" with its own content, "-"
// without, "!" when it lost its smart file; "name:absent" when not there.
std::string describe(const NodePtr& start, const std::string& name) {
    NodePtr node = findByName(start, name);
    if (node == osg::NullFC)
        return name + ":absent";
    // The number is the load state of the core: 0 is Unclassified, 1 NotLoaded and 2 Loaded. A
    // loaded O with its content and its smart file therefore reads "O:2+", and an unloaded one
    // "O:1-".
    std::string text = name + ":" + std::to_string(coreOf(node)->getState());
    text += findByName(node, name + "-content") != osg::NullFC ? "+" : "-";
    if (coreOf(node)->getSmartFile() == osg::NullFC)
        text += "!";
    return text;
}

// Files on disk: outer.xpb holds O's content and the unloaded nested
// reference I (inner.xpb); parts.xpb holds imported parts; scene.osb is a
// scene file without metadata.
class Importer : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        NodePtr outer = smartReference("O");
        setPath(coreOf(outer)->getSmartFile(), path("outer.xpb"));
        NodePtr inner = smartReference("I", outer);
        setPath(coreOf(inner)->getSmartFile(), path("inner.xpb"));
        ASSERT_TRUE(pxReferenceNode(inner).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(inner).unload());
        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());

        NodePtr parts = smartReference("P");
        setPath(coreOf(parts)->getSmartFile(), path("parts.xpb"));
        // The part has a source file but no smart file. This makes parts.xpb the file with an
        // imported part inside, in contrast to outer.xpb, whose nested reference is a smart one.
        NodePtr part = addNode(parts, osg::ExtReference::create(), "part");
        FileReferencePtr source = osg::FileReference::create();
        source->setPath("/cad/part.jt");
        osg::beginEditCP(coreOf(part), osg::ExtReference::SourceFileFieldMask);
        coreOf(part)->setSourceFile(source);
        osg::endEditCP(coreOf(part), osg::ExtReference::SourceFileFieldMask);
        ASSERT_TRUE(pxReferenceNode(parts).saveSmartReference());

        NodePtr scene = smartReference("S");
        setPath(coreOf(scene)->getSmartFile(), path("scene.osb"));
        ASSERT_TRUE(pxReferenceNode(scene).saveSmartReference());

        // Nothing of the scene that wrote the files may lend its content to a load.
        outer = inner = parts = part = scene = NodePtr();
        // An already loaded reference to the same file can supply its content to another one, as
        // the twin in the last test shows. With pointers, undo steps and scene all emptied,
        // content seen in a test must have been read from disk.
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    void TearDown() override {
        // Import settings are held outside the fixture object, so those set by the embedding test
        // would otherwise still be there for the next test.
        pxFileIOHelper::clearImportSettings();
        FileTest::TearDown();
    }

    // A reference to file as a loaded project would bring it: no content, the given state.
    NodePtr reference(const NodePtr& parent, const std::string& name, const std::string& file,
                      unsigned state) {
        ExtReferencePtr core = osg::ExtReference::create();
        FileReferencePtr smart = osg::FileReference::create();
        smart->setPath(path(file));
        osg::beginEditCP(core);
        core->setSmartFile(smart);
        // The state is written as given, with no load behind it. A test can thus claim Loaded for
        // a reference that has no content, which is how the import of a project with unfilled
        // references is played through.
        core->setState(state);
        osg::endEditCP(core);
        return addNode(parent, core, name);
    }
};

// Each row builds one reference with a given state, runs the importer with one set of options and
// compares the text from describe. Rows that differ in a single option or start state show what
// that one decides.
TEST_F(Importer, OptionsDecideWhatIsLoaded) {
    struct Case {
        const char* title;
        const char* name;
        const char* file;
        unsigned state;
        // When true, the importer starts at the reference itself instead of the group above it.
        // Only then does skipRoot concern the reference.
        bool startAtReference;
        ImportOptions options;
        std::string expected;
    };
    auto opts = [](bool load, bool keepUnloaded, bool skipRoot, bool skipChildren, bool checkAssembly) {
        ImportOptions o;
        o.loadSmartReferences = load;
        o.keepUnloaded = keepUnloaded;
        o.skipRoot = skipRoot;
        o.skipReferenceChildren = skipChildren;
        o.checkAssemblyReferences = checkAssembly;
        return o;
    };
    const Case cases[] = {
        {"no loading marks empty references unloaded", "O", "outer.xpb", pxReferenceTypes::Unclassified,
         false, opts(0, 0, 0, 0, 0), "O:1- I:absent"},
        {"loading reaches nested references", "O", "outer.xpb", pxReferenceTypes::NotLoaded, false,
         opts(1, 0, 0, 0, 0), "O:2+ I:2+"},
        {"unloaded ones stay unloaded", "O", "outer.xpb", pxReferenceTypes::NotLoaded, false,
         opts(1, 1, 0, 0, 0), "O:1- I:absent"},
        {"nested ones stored unloaded stay so", "O", "outer.xpb", pxReferenceTypes::Loaded, false,
         opts(1, 1, 0, 0, 0), "O:2+ I:1-"},
        {"children of a handled reference are skipped", "O", "outer.xpb", pxReferenceTypes::NotLoaded, false,
         opts(1, 0, 0, 1, 0), "O:2+ I:1-"},
        {"the start is not loaded", "O", "outer.xpb", pxReferenceTypes::NotLoaded, true, opts(1, 0, 1, 0, 0),
         "O:1- I:absent"},
        {"no assembly references: not loaded", "O", "outer.xpb", pxReferenceTypes::NotLoaded, false,
         opts(1, 0, 0, 0, 1), "O:1- I:absent"},
        {"assembly references: loaded", "P", "parts.xpb", pxReferenceTypes::NotLoaded, false,
         opts(1, 0, 0, 0, 1), "P:2+"},
        {"unreadable metadata: loaded", "S", "scene.osb", pxReferenceTypes::NotLoaded, false,
         opts(1, 0, 0, 0, 1), "S:2+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Without this, the O loaded by an earlier row would still be in the scene and could
        // provide content where the row expects none.
        pxScenegraph::clear();
        NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
        NodePtr node = reference(group, c.name, c.file, c.state);
        pxReferenceImporter(c.startAtReference ? node : group, c.options).run();
        std::string text = describe(group, c.name);
        // Only outer.xpb contains I, so the rows for P and S expect a text with a single entry.
        if (std::string(c.name) == "O")
            text += " " + describe(group, "I");
        EXPECT_EQ(text, c.expected);
        // Importing must not look like editing: whatever the options did, a reference found
        // afterwards must not be reported as changed.
        for (const NodePtr& found : referenceInterface()->findExtReferences(group, 0))
            EXPECT_FALSE(referenceInterface()->isChanged(found)) << found->getName();
    }
}

// Loaded content is visited unless it holds no reference at all: a nested
// reference with a source file, and a file-information record that becomes
// a source reference on loading, both get their file states.
TEST_F(Importer, LoadedContentWithReferencesIsVisited) {
    NodePtr holder = smartReference("H");
    setPath(coreOf(holder)->getSmartFile(), path("records.xpb"));
    NodePtr imported = addNode(holder, osg::Group::create(), "imported");
    osg::FileInfoPtr info = osg::FileInfo::create();
    // No such file is created, which is why the reference made from this record must end as
    // Missing. The reference is later looked up as "missing", the file name without folder and
    // ending.
    info->setFileName(path("cad/missing.stp"));
    osg::beginEditCP(imported, osg::AttachmentContainer::AttachmentsFieldMask);
    imported->addAttachment(info, 0);
    osg::endEditCP(imported, osg::AttachmentContainer::AttachmentsFieldMask);
    ASSERT_TRUE(pxReferenceNode(holder).saveSmartReference());
    // As in SetUp, the written scene has to go completely before the import, so that the record is
    // converted while records.xpb is being loaded.
    holder = imported = NodePtr();
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();

    struct Case {
        const char* name;
        const char* file;
        const char* content;
    } cases[] = {{"P", "parts.xpb", "part"}, {"H", "records.xpb", "missing"}};
    ImportOptions load;
    load.loadSmartReferences = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pxScenegraph::clear();
        NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
        reference(group, c.name, c.file, 1);
        pxReferenceImporter(group, load).run();
        ASSERT_EQ(coreOf(findByName(group, c.name))->getState(), pxReferenceTypes::Loaded);
        // For H this node did not exist as a reference when the file was written; finding it with
        // a core and a source file proves the conversion. The state checked below then proves that
        // the importer went on into the loaded content.
        NodePtr inside = findByName(group, c.content);
        ASSERT_NE(inside, osg::NullFC);
        ASSERT_NE(coreOf(inside), osg::NullFC);
        ASSERT_NE(coreOf(inside)->getSourceFile(), osg::NullFC);
        EXPECT_EQ(coreOf(inside)->getSourceFile()->getState(), unsigned(pxReferenceTypes::Missing));
    }
}

TEST_F(Importer, WithoutLoadingAReferenceWithContentKeepsItsState) {
    NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
    NodePtr node = reference(group, "O", "outer.xpb", 0);
    // The child is what makes the difference to the first row of the options test. There an empty
    // Unclassified reference becomes NotLoaded; here one with content stays at 0 and keeps its
    // child.
    addNode(node, osg::Group::create(), "kept");
    pxReferenceImporter(group, ImportOptions()).run();
    EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Unclassified);
    EXPECT_EQ(node->getNChildren(), 1u);
    pxReferenceImporter(NodePtr(), ImportOptions()).run(); // nothing to do, and no crash
}

TEST_F(Importer, EmbeddingKeepsTheContentAndDropsTheLinks) {
    const std::string project = path("project.xpb");
    // The settings are stored under the project's file name and found again through
    // options.fileName, so both must name the same file. The project itself need not exist on
    // disk.
    pxFileIOHelper::setImportSettings(QString::fromStdString(project),
                                      pxdXltSettings(pxdXltSettings::EmbedSmartReferences));
    NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
    reference(group, "O", "outer.xpb", 1);
    ImportOptions options;
    options.loadSmartReferences = true;
    options.fileName = project;
    pxReferenceImporter(group, options).run();
    EXPECT_EQ(describe(group, "O") + " " + describe(group, "I"), "O:2+! I:2+!");
    EXPECT_EQ(referenceInterface()->findExtReferences(group, pxReferenceInterface::SmartOnly).size(), 0u);

    // Another file's settings are not this one's.
    pxScenegraph::clear();
    group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
    reference(group, "O", "outer.xpb", 1);
    options.fileName = path("other.xpb");
    pxReferenceImporter(group, options).run();
    EXPECT_EQ(describe(group, "O") + " " + describe(group, "I"), "O:2+ I:2+");
}

TEST_F(Importer, AMovedProjectFindsEveryReferenceThroughItsRelativePath) {
    // The project and its references live in one folder, nested references included.
    QTemporaryDir first;
    ASSERT_TRUE(first.isValid());
    const QString oldFolder = first.path() + "/old";
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    const QString oldProject = oldFolder + "/car.xpb";
    // The project must be current before the references are created and exported, since their
    // files are placed in its folder.
    ASSERT_TRUE(pxFileIO::saveProject(oldProject)); // makes it the current project file
    NodePtr outer = smartReference("O");
    smartReference("I", outer);
    referenceInterface()->exportSmartReferences(pxScenegraph::getRoot(), oldProject.toUtf8().constData());
    ASSERT_EQ(QDir(oldFolder).entryList(QDir::Files, QDir::Name), (QStringList{"I.xpb", "O.xpb", "car.xpb"}));
    ASSERT_TRUE(pxFileIO::saveProject(oldProject));
    ImportOptions load;
    load.loadSmartReferences = true;

    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    const QString newFolder = second.path() + "/moved";
    ASSERT_TRUE(QDir().mkpath(newFolder));
    for (const char* name : {"car.xpb", "O.xpb", "I.xpb"})
        ASSERT_TRUE(QFile::copy(oldFolder + "/" + name, newFolder + "/" + name));
    // With the old folder gone, the old absolute paths lead nowhere. A reference that is found
    // afterwards can only have been found through its place relative to the project.
    ASSERT_TRUE(QDir(oldFolder).removeRecursively());
    outer = NodePtr();
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();

    const QString newProject = newFolder + "/car.xpb";
    ASSERT_TRUE(pxFileIO::loadProject(newProject));
    NodePtr root = pxScenegraph::getRoot();
    // Saved loaded, the references come back with their content; unload them
    // so that the import must read the files at their new place.
    ASSERT_TRUE(pxReferenceNode(findByName(root, "O")).unload());
    load.fileName = newProject.toStdString();
    referenceInterface()->importReferences(root, load);

    EXPECT_EQ(describe(root, "O") + " " + describe(root, "I"), "O:2+ I:2+");
    for (const char* name : {"O", "I"}) {
        NodePtr node = findByName(root, name);
        ASSERT_NE(node, osg::NullFC) << name;
        const QString smartPath = QString::fromStdString(smartPathOf(node));
        // Loading the content is not enough: the stored path must now point into the new folder as
        // well, or a later save would go to the old one.
        EXPECT_TRUE(smartPath.startsWith(newFolder)) << name << " " << smartPath.toStdString();
        EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate)) << name;
    }
}

// A smart reference whose file was never written goes with its project:
// the project's save stores where the file is to be, relative to the
// project, and after the folder moved the path follows, so that the first
// save writes into the moved folder instead of making the old one again. A
// file that was written once and is gone, and one meant for a folder outside
// the project that is still there, keep their paths.
TEST_F(Importer, AFileNeverWrittenFollowsItsMovedProject) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString oldFolder = base.path() + "/old", library = base.path() + "/library";
    // The new folder lies one level deeper than the old one on purpose. From old, the library is
    // at ../library; the same relative path from deep/moved would lead to deep/library, so L keeps
    // its path only if it is not blindly resolved against the new project folder.
    const QString newFolder = base.path() + "/deep/moved";
    // Only the parent "deep" is made here; the rename further down creates "moved" itself and
    // needs that parent to exist.
    ASSERT_TRUE(QDir().mkpath(oldFolder) && QDir().mkpath(library) && QDir().mkpath(base.path() + "/deep"));
    const QString oldProject = oldFolder + "/car.xpb";
    ASSERT_TRUE(pxFileIO::saveProject(oldProject)); // makes it the current project file
    struct Case {
        const char* name;
        QString file;
        bool written;
        QString after;
    };
    const Case cases[] = {{"N", oldFolder + "/sub/n.xpb", false, newFolder + "/sub/n.xpb"},
                          {"L", library + "/l.xpb", false, library + "/l.xpb"},
                          {"G", oldFolder + "/sub/g.xpb", true, oldFolder + "/sub/g.xpb"}};
    for (const Case& c : cases) {
        const FileReferencePtr smart = coreOf(smartReference(c.name))->getSmartFile();
        setPath(smart, c.file.toStdString());
        if (c.written) {
            osg::beginEditCP(smart, osg::FileReference::ChecksumFieldMask);
            // A recorded checksum stands for a file that was written once. No g.xpb is put on
            // disk, so G is the file that was written and is gone, while N and L have no checksum
            // and count as never written.
            smart->setChecksum(1234);
            osg::endEditCP(smart, osg::FileReference::ChecksumFieldMask);
        }
    }
    ASSERT_TRUE(pxFileIO::saveProject(oldProject));
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    ASSERT_TRUE(QDir().rename(oldFolder, newFolder));

    const QString newProject = newFolder + "/car.xpb";
    ASSERT_TRUE(pxFileIO::loadProject(newProject));
    NodePtr root = pxScenegraph::getRoot();
    ImportOptions load;
    load.loadSmartReferences = true;
    load.keepUnloaded = true;
    load.fileName = newProject.toStdString();
    referenceInterface()->importReferences(root, load);
    for (const Case& c : cases) {
        const NodePtr node = findByName(root, c.name);
        ASSERT_NE(node, osg::NullFC) << c.name;
        EXPECT_EQ(QString::fromStdString(smartPathOf(node)).toStdString(), c.after.toStdString()) << c.name;
    }
    // Neither the test nor the move creates the folder "sub", so this save has to make it, and the
    // path it follows decides whether that happens under the new project folder or the old one.
    ASSERT_TRUE(pxReferenceNode(findByName(root, "N")).saveSmartReference());
    EXPECT_TRUE(QFileInfo::exists(newFolder + "/sub/n.xpb"));
    EXPECT_FALSE(QFileInfo::exists(oldFolder)) << "the save made the old project folder again";
}

TEST_F(Importer, ReferencesToOneFileKeepTheirOwnRecords) {
    // The file is looked at once for all of them; what each concludes
    // depends on what each recorded.
    const std::string shared = path("shared.obj");
    QFile file(QString::fromStdString(shared));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("v 0 0 0\n"), 8);
    file.close();
    FileReferencePtr stamped = osg::FileReference::create();
    stamped->setPath(shared);
    pxReferenceNode::stampFileReference(stamped);
    const osg::UInt64 time = stamped->getLastModified();
    const osg::UInt32 sum = stamped->getChecksum();
    // Zero means "no checksum recorded" in the table below, so a real sum of zero would make those
    // cases indistinguishable.
    ASSERT_NE(sum, 0u);

    // The time is compared first: if it matches, the file is UpToDate even with sum + 1 recorded.
    // If it differs, the checksum decides: sum gives UpToDate, sum + 1 gives Outdated, and the
    // recorded time - 5 stays in both cases. A checksum of 0 cannot be compared, so it is filled
    // in with sum and the file passes as UpToDate. For a missing file the time becomes 0 and the
    // checksum stays.
    struct Case {
        const char* name;
        std::string path;
        osg::UInt64 lastModified;
        osg::UInt32 checksum;
        unsigned state;
        osg::UInt64 lastModifiedAfter;
        osg::UInt32 checksumAfter;
    } cases[] = {
        {"same time", shared, time, sum, pxReferenceTypes::UpToDate, time, sum},
        {"touched", shared, time - 5, sum, pxReferenceTypes::UpToDate, time - 5, sum},
        {"changed", shared, time - 5, sum + 1, pxReferenceTypes::Outdated, time - 5, sum + 1},
        {"no checksum", shared, time - 5, 0, pxReferenceTypes::UpToDate, time - 5, sum},
        {"same time again", shared, time, sum + 1, pxReferenceTypes::UpToDate, time, sum + 1},
        {"missing", path("gone.obj"), time, sum, pxReferenceTypes::Missing, 0, sum},
    };
    // All references go under one group and through one run, because the point is that a shared
    // look at the file does not mix up their records.
    NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
    for (const Case& c : cases) {
        FileReferencePtr source = osg::FileReference::create();
        source->setPath(c.path);
        source->setLastModified(c.lastModified);
        source->setChecksum(c.checksum);
        ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core, osg::ExtReference::SourceFileFieldMask);
        core->setSourceFile(source);
        osg::endEditCP(core, osg::ExtReference::SourceFileFieldMask);
        addNode(group, core, c.name);
    }
    pxReferenceImporter(group, ImportOptions()).run();
    for (const Case& c : cases) {
        const FileReferencePtr source = coreOf(findByName(group, c.name))->getSourceFile();
        EXPECT_EQ(source->getState(), c.state) << c.name;
        EXPECT_EQ(source->getLastModified(), c.lastModifiedAfter) << c.name;
        EXPECT_EQ(source->getChecksum(), c.checksumAfter) << c.name;
    }
}

// Whatever the load of a smart file comes to, its record ends as the file on
// disk gives it: read and stamped, missing, present but unreadable, or taken
// from an already loaded reference to the same file.
TEST_F(Importer, SmartFileRecordsFollowTheFileWhateverTheLoadGives) {
    const std::string outer = path("outer.xpb");
    const std::string broken = path("broken.xpb");
    QFile file(QString::fromStdString(broken));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("not a project"), 13);
    file.close();
    FileReferencePtr probe = osg::FileReference::create();
    probe->setPath(outer);
    pxReferenceNode::stampFileReference(probe);
    const osg::UInt64 outerTime = probe->getLastModified();
    const osg::UInt32 outerSum = probe->getChecksum();
    ASSERT_NE(outerSum, 0u);
    // The probe is reused: stamping after the path change replaces time and checksum with those of
    // the broken file, which is why the values for outer.xpb were copied out first.
    probe->setPath(broken);
    pxReferenceNode::stampFileReference(probe);
    const osg::UInt64 brokenTime = probe->getLastModified();
    const osg::UInt32 brokenSum = probe->getChecksum();
    ASSERT_NE(brokenSum, 0u);

    // A successful read replaces the whole record: outerTime - 7 and outerSum + 1 become outerTime
    // and outerSum, and the owner is taken from the file. A failed load leaves the core NotLoaded
    // and the owner "kept". If the file is missing, time 99 becomes 0 and checksum 5 stays. If it
    // is unreadable, the checksum decides even when the time matches: brokenSum + 1 gives
    // Outdated, while 0 is filled in with brokenSum and gives UpToDate.
    struct Case {
        const char* name;
        std::string path;
        osg::UInt64 lastModified; // as the project recorded it
        osg::UInt32 checksum;
        unsigned fileState;
        unsigned state; // the core's, after the import
        unsigned fileStateAfter;
        osg::UInt64 lastModifiedAfter;
        osg::UInt32 checksumAfter;
        std::string ownerAfter;
    } cases[] = {
        {"read over an outdated record", outer, outerTime - 7, outerSum + 1, pxReferenceTypes::Outdated,
         pxReferenceTypes::Loaded, pxReferenceTypes::UpToDate, outerTime, outerSum, pxFile::getOwner(outer)},
        {"read over a missing record", outer, 0, 0, pxReferenceTypes::Missing, pxReferenceTypes::Loaded,
         pxReferenceTypes::UpToDate, outerTime, outerSum, pxFile::getOwner(outer)},
        {"missing", path("gone.xpb"), 99, 5, pxReferenceTypes::UpToDate, pxReferenceTypes::NotLoaded,
         pxReferenceTypes::Missing, 0, 5, "kept"},
        {"unreadable, changed", broken, brokenTime - 3, brokenSum + 1, pxReferenceTypes::UpToDate,
         pxReferenceTypes::NotLoaded, pxReferenceTypes::Outdated, brokenTime - 3, brokenSum + 1, "kept"},
        {"unreadable, same time", broken, brokenTime, brokenSum + 1, pxReferenceTypes::Missing,
         pxReferenceTypes::NotLoaded, pxReferenceTypes::Outdated, brokenTime, brokenSum + 1, "kept"},
        {"unreadable, no checksum", broken, brokenTime - 3, 0, pxReferenceTypes::Outdated,
         pxReferenceTypes::NotLoaded, pxReferenceTypes::UpToDate, brokenTime - 3, brokenSum, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pxScenegraph::clear();
        NodePtr group = addNode(pxScenegraph::getRoot(), osg::Group::create(), "group");
        // The empty file name is only a placeholder; the real path is set below together with the
        // rest of the record.
        NodePtr node = reference(group, "R", "", pxReferenceTypes::NotLoaded);
        FileReferencePtr smart = coreOf(node)->getSmartFile();
        osg::beginEditCP(smart);
        smart->setPath(c.path);
        smart->setLastModified(c.lastModified);
        smart->setChecksum(c.checksum);
        smart->setState(c.fileState);
        // A marker that no file supplies: if it is still there after the import, the record was
        // not overwritten by a read.
        smart->setOwner("kept");
        osg::endEditCP(smart);
        // A second reference to the same file comes after the first and shows its content.
        NodePtr twin = reference(group, "T", "", pxReferenceTypes::NotLoaded);
        // Only the path is set, so the twin has no time, checksum or owner of its own. Values that
        // match the first reference's after a load must therefore come from the load.
        osg::beginEditCP(coreOf(twin)->getSmartFile());
        coreOf(twin)->getSmartFile()->setPath(c.path);
        osg::endEditCP(coreOf(twin)->getSmartFile());
        ImportOptions load;
        load.loadSmartReferences = true;
        pxReferenceImporter(group, load).run();
        for (const NodePtr& n : {node, twin}) {
            const FileReferencePtr after = coreOf(n)->getSmartFile();
            EXPECT_EQ(coreOf(n)->getState(), c.state) << n->getName();
            if (n == twin && c.state != pxReferenceTypes::Loaded)
                continue; // not loaded: its own empty record decides
            EXPECT_EQ(after->getState(), c.fileStateAfter) << n->getName();
            EXPECT_EQ(after->getLastModified(), c.lastModifiedAfter) << n->getName();
            EXPECT_EQ(after->getChecksum(), c.checksumAfter) << n->getName();
            EXPECT_EQ(after->getOwner(), c.ownerAfter) << n->getName();
        }
        // Equal child counts show that the twin received the content too, and not just the Loaded
        // state and the file record.
        if (c.state == pxReferenceTypes::Loaded) {
            EXPECT_EQ(twin->getNChildren(), node->getNChildren());
        }
    }
}

} // namespace
