/*
 * Checks an export run on small scenes: references are built under a start node, given export
 * settings and run through pxReferenceExporter, and the result is read back from the nodes, the
 * disk and the log. The tests cover how new file names are chosen, which references are skipped,
 * the order in which nested files are written, and what is left behind when a file can't be
 * written. Scene, undo history, current project and module settings outlive a single run, so tests
 * that loop over cases or change the settings reset what could affect a later result. File names
 * depend on that too, because a name already in use gets a number.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Scene/pxSceneDataManager.h"
#include "files/pxReferenceExporter.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferencePath.h"
#include "model/pxReferenceSettings.h"
#include "pxReferenceFileTestSupport.h"

using namespace filetest;

namespace {

// The pointer is not used again; initialising it registers the environment during static
// initialisation, before the tests run. GoogleTest owns the object and deletes it.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

using Exporter = FileTest;

// A smart reference to add: its name, source file (relative to the test
// folder; empty: none) and whether it is nested in the one before.
struct Ref {
    const char* name;
    const char* source;
    // The parent is the entry directly before, so the first entry of a case must not be nested:
    // there would be no node to hang it on.
    bool nested;
};

TEST_F(Exporter, NewPathsFollowLocationSourceAndNameAndAreUniqueInTheRun) {
    const std::string master = path("proj/car.xpb");
    // Written with backslashes while the expected paths use forward slashes, so the custom folder
    // case passes only if the exporter converts the separators.
    const std::string customWithBackslashes =
        QDir(QString::fromStdString(path("export"))).path().replace('/', '\\').toStdString();
    struct Case {
        const char* title;
        pxReferenceTypes::ExportLocation location;
        std::string masterFile;
        std::vector<Ref> refs;
        std::vector<std::string> expected; // relative to the test folder
    } cases[] = {
        {"same names",
         pxReferenceTypes::NextToSource,
         master,
         {{"Wheel", "", false}, {"Wheel", "", false}, {"Wheel", "", false}},
         {"proj/Wheel.xpb", "proj/Wheel_2.xpb", "proj/Wheel_3.xpb"}},
        {"no name", pxReferenceTypes::NextToSource, master, {{"", "", false}}, {"proj/SmartReference.xpb"}},
        {"named like the project",
         pxReferenceTypes::NextToSource,
         master,
         {{"car", "", false}},
         {"proj/car_2.xpb"}},
        {"next to the source",
         pxReferenceTypes::NextToSource,
         master,
         {{"engine", "cad/engine.stp", false}, {"other", "cad/engine.v2.stp", true}},
         {"cad/engine.xpb", "cad/engine.v2.xpb"}},
        {"custom folder",
         pxReferenceTypes::CustomExportFolder,
         master,
         {{"e", "cad/engine.stp", false}, {"Wheel", "", false}},
         {"export/engine.xpb", "export/Wheel.xpb"}},
    };
    // The scene is cleared for each case but the test folder is not. A new case must therefore
    // expect file names that no earlier case wrote, or it would get a numbered name instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        pxScenegraph::clear();
        NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
        std::vector<NodePtr> nodes;
        for (const Ref& r : c.refs) {
            const NodePtr parent = r.nested ? nodes.back() : start;
            nodes.push_back(smartReference(r.name, parent, *r.source ? path(r.source) : std::string()));
        }
        ExportSettings settings;
        settings.location = c.location;
        settings.customExportPath = customWithBackslashes;
        // The master file is never written in this test. The name car.xpb is refused because of
        // this setting alone, which is why the reference named car ends up as car_2.xpb.
        settings.masterFile = c.masterFile;
        pxReferenceExporter(start, settings).run();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(smartPathOf(nodes[i]), path(c.expected[i])) << i;
            EXPECT_TRUE(exists(path(c.expected[i]))) << c.expected[i];
            // A nested reference is stored from the file that holds it.
            const QString holder =
                c.refs[i].nested ? QString::fromStdString(path(c.expected[i - 1])) : QString();
            // The holder is the expected path one entry earlier, matching how nested entries were
            // attached above. For engine.v2.xpb that is cad/engine.xpb; a reference directly under
            // the plain start group has an empty holder.
            EXPECT_EQ(QString::fromStdString(coreOf(nodes[i])->getSmartFile()->getRelativePath()),
                      pxReferencePath(QString::fromStdString(path(c.expected[i])), holder).makeRelative());
        }
    }
}

// Three rules in one run: an existing path is kept, a reference that is not loaded gets no path,
// and a shared core is exported through its first node only.
TEST_F(Exporter, KeptPathsUnloadedReferencesAndSharedCores) {
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr kept = smartReference("kept", start);
    setPath(coreOf(kept)->getSmartFile(), path("keep/mine.xpb"));
    // A deliberately wrong value: the run must work out the relative path again even though the
    // path itself stays.
    coreOf(kept)->getSmartFile()->setRelativePath("stale/mine.xpb");

    NodePtr unloaded = smartReference("unloaded", start);
    pxReferenceNode(unloaded).setState(pxReferenceTypes::NotLoaded);

    NodePtr first = smartReference("shared", start);
    // Shares the core, and with it the file reference, but has children of its own. That makes
    // belowSecond a separate reference, reachable only through the second node.
    NodePtr second = addNode(start, first->getCore(), "shared");
    NodePtr belowFirst = smartReference("belowFirst", first);
    NodePtr belowSecond = smartReference("belowSecond", second);

    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    pxReferenceExporter(start, settings).run();

    EXPECT_EQ(smartPathOf(kept), path("keep/mine.xpb"));
    EXPECT_NE(coreOf(kept)->getSmartFile()->getRelativePath(), "stale/mine.xpb");
    EXPECT_TRUE(exists(path("keep/mine.xpb")));
    EXPECT_EQ(smartPathOf(unloaded), "");
    EXPECT_EQ(coreOf(unloaded)->getSmartFile()->getRelativePath(), "");
    EXPECT_EQ(smartPathOf(first), path("proj/shared.xpb"));
    EXPECT_EQ(smartPathOf(belowFirst), path("proj/belowFirst.xpb"));
    EXPECT_EQ(smartPathOf(belowSecond), "") << "nothing below a further node of a shared core is visited";
    // Lists the whole folder, so a second file for the shared core, such as shared_2.xpb, would
    // show up. Sorting by name makes the comparison independent of the file system's order.
    const QStringList written = QDir(QString::fromStdString(path("proj"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, (QStringList{"belowFirst.xpb", "shared.xpb"}));
}

TEST_F(Exporter, NestedFilesAreWrittenBeforeTheFilesThatHoldThem) {
    NodePtr s = smartReference("S");
    NodePtr a = smartReference("A", s);
    NodePtr b = smartReference("B", a);
    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    // The run starts at a reference instead of a group, so the start node itself is exported as
    // well. The files have to be written in the order B, A, S.
    pxReferenceExporter(s, settings).run();
    for (const char* name : {"S", "A", "B"})
        ASSERT_TRUE(exists(path(std::string("proj/") + name + ".xpb"))) << name;

    // Each file records the files nested in it as they were written: had a
    // holder been written first, it would hold its parts unstamped.
    const std::string sPath = smartPathOf(s);
    // Nothing of the exported scene may stay alive to lend its content to the reopened file.
    s = a = b = NodePtr();
    // Undo steps can hold nodes too, so clearing the scene alone would not let go of the exported
    // references.
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    NodePtr reopened = smartReference("S2", NodePtr(), std::string(), false);
    setPath(coreOf(reopened)->getSmartFile(), sPath);
    pxReferenceNode(reopened).setState(pxReferenceTypes::NotLoaded);
    ASSERT_TRUE(pxReferenceNode(reopened).loadSmartReference());
    for (const char* name : {"A", "B"}) {
        NodePtr node = findByName(reopened, name);
        ASSERT_NE(node, osg::NullFC) << name;
        FileReferencePtr smart = coreOf(node)->getSmartFile();
        // Compared in whole seconds since 1970, the unit in which the file reference stores the
        // time.
        EXPECT_EQ(smart->getLastModified(),
                  osg::UInt64(
                      QFileInfo(QString::fromStdString(smart->getPath())).lastModified().toSecsSinceEpoch()))
            << name;
        EXPECT_EQ(smart->getChecksum(), pxFile::getChecksum(smart->getPath(), 0)) << name;
        // A file holds its whole sub-tree: A comes with its content, B in it.
        if (std::string(name) == "A") {
            EXPECT_NE(node->getNChildren(), 0u);
        }
    }
}

TEST_F(Exporter, WithoutAnyMasterFileNewPathsStayEmptyAndNothingIsWritten) {
    // A precondition: with an empty master file the exporter falls back on the current project,
    // and an open project would give both references a path.
    ASSERT_TRUE(pxFileIO::getFilename().isEmpty());
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr one = smartReference("one", start);
    NodePtr two = smartReference("two", start);
    LogCapture log;
    ExportSettings settings;
    pxReferenceExporter(start, settings).run();
    EXPECT_EQ(smartPathOf(one), "");
    EXPECT_EQ(smartPathOf(two), "");
    const std::vector<std::string> errors = log.texts(pxLog::Level::Error);
    // One message for each reference: the first failure does not end the run.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "[REFERENCE] Save: Can't write file. Path is empty."),
              2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Exporter, TheInterfaceExportsWithTheModuleSettings) {
    // A null start node is answered with false, even though a master file is given.
    EXPECT_FALSE(referenceInterface()->exportSmartReferences(NodePtr(), path("proj/car.xpb").c_str()));
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    // The settings are one instance shared by the whole process, so the old values are put back at
    // the end. The checks in between are EXPECT on purpose of that: a failing ASSERT would return
    // early and leave the changed values to later tests.
    const auto location = settings.getExportLocation();
    const QString custom = settings.getCustomExportPath();
    settings.setExportLocation(pxReferenceTypes::CustomExportFolder);
    settings.setCustomExportPath(QString::fromStdString(path("custom")));
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr wheel = smartReference("Wheel", start);
    // The master file lies in proj, yet the file is expected in custom: location and folder come
    // from the module settings, not from the path passed here.
    EXPECT_TRUE(referenceInterface()->exportSmartReferences(start, path("proj/car.xpb").c_str()));
    EXPECT_EQ(smartPathOf(wheel), path("custom/Wheel.xpb"));
    EXPECT_TRUE(exists(path("custom/Wheel.xpb")));
    settings.setExportLocation(location);
    settings.setCustomExportPath(custom);
}

TEST_F(Exporter, AReferenceCheckedBeforeItHadAPathIsWrittenAllTheSame) {
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr wheel = smartReference("Wheel", start);
    // Content that came into the scene is checked before it is exported: a
    // reference without a path has no file to find yet.
    referenceInterface()->updateReferences(start, pxReferenceInterface::UpdateFileStates);
    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    pxReferenceExporter(start, settings).run();
    EXPECT_EQ(smartPathOf(wheel), path("proj/Wheel.xpb"));
    EXPECT_TRUE(exists(path("proj/Wheel.xpb")));
    // The check before the export marked the file as missing; a successful write has to replace
    // that state.
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
}

// A new path never names a file that already holds something: another
// reference's (in the run or elsewhere in the scene), the project, or a file
// on disk that no reference names.
TEST_F(Exporter, NewPathsNeverNameAFileThatBelongsToSomeoneElse) {
    struct Case {
        const char* title;
        // Runs after the start node exists and before the new reference does. An ASSERT inside it
        // leaves only the lambda, so the rest of the case still runs and reports its own failures.
        std::function<void(const NodePtr& start)> arrange; // what holds proj/Wheel.xpb already
        std::string masterFile;
        const char* expected; // the new reference's path, relative to the test folder
        const char* taken;    // the file that must keep its content
    } cases[] = {
        {"a kept path in the run",
         [&](const NodePtr& start) {
             // Only the path is taken here, with no file on disk yet, so the name must be refused
             // on the strength of the other reference. The content check further down is skipped
             // for this case.
             NodePtr kept = smartReference("kept", start);
             setPath(coreOf(kept)->getSmartFile(), path("proj/Wheel.xpb"));
         },
         path("proj/car.xpb"), "proj/Wheel_2.xpb", "proj/Wheel.xpb"},
        {"a reference outside the run",
         [&](const NodePtr&) {
             // Not placed under start, so the run does not visit it. It is saved at once, which
             // gives the file content that must survive.
             NodePtr other = smartReference("other");
             setPath(coreOf(other)->getSmartFile(), path("proj/Wheel.xpb"));
             ASSERT_TRUE(pxReferenceNode(other).saveSmartReference());
         },
         path("proj/car.xpb"), "proj/Wheel_2.xpb", "proj/Wheel.xpb"},
        {"a file on disk",
         [&](const NodePtr&) {
             QDir().mkpath(QString::fromStdString(path("proj")));
             // The QFile closes when the lambda ends, so the text is on disk before the content is
             // read for the later comparison.
             QFile file(QString::fromStdString(path("proj/Wheel.xpb")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("someone's file");
         },
         path("proj/car.xpb"), "proj/Wheel_2.xpb", "proj/Wheel.xpb"},
        {"the current project without a master file",
         [&](const NodePtr&) {
             QDir().mkpath(QString::fromStdString(path("proj")));
             // Saving makes this file the current project. With the empty master file of this
             // case, the exporter has to take the folder and the forbidden name from there.
             ASSERT_TRUE(pxFileIO::saveProject(QString::fromStdString(path("proj/Wheel.xpb"))));
         },
         std::string(), "proj/Wheel_2.xpb", "proj/Wheel.xpb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The references of the case before, also those the undo history holds, are gone.
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        pxSceneDataManager::getSceneData(0)->setCurrentFile(std::string());
        // Files left by the case before would count as taken: with Wheel.xpb and Wheel_2.xpb still
        // there, the new reference would become Wheel_3.xpb.
        QDir(QString::fromStdString(path("proj"))).removeRecursively();
        NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
        c.arrange(start);
        const QByteArray taken = readFile(path(c.taken));
        NodePtr wheel = smartReference("Wheel", start);
        ExportSettings settings;
        settings.masterFile = c.masterFile;
        pxReferenceExporter(start, settings).run();
        EXPECT_EQ(smartPathOf(wheel), path(c.expected));
        EXPECT_TRUE(exists(path(c.expected)));
        if (!taken.isEmpty()) {
            EXPECT_EQ(readFile(path(c.taken)), taken);
        }
    }
    // The last case leaves its project as the current one, and a later export without a master
    // file would pick it up.
    pxSceneDataManager::getSceneData(0)->setCurrentFile(std::string());
}

// Nested first means before every file that holds it: a nested core shared
// by two outer references is written before both, so that each records it
// as written.
TEST_F(Exporter, ASharedNestedFileIsWrittenBeforeEveryFileThatHoldsIt) {
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr left = smartReference("left", start);
    NodePtr right = smartReference("right", start);
    NodePtr shared = smartReference("bolt", left);
    // A second node on the same core, so left and right each hold bolt while there is only one
    // bolt.xpb to write.
    addNode(right, shared->getCore(), "bolt");
    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    pxReferenceExporter(start, settings).run();
    const std::string bolt = path("proj/bolt.xpb");
    ASSERT_TRUE(exists(bolt));
    for (const char* holder : {"proj/left.xpb", "proj/right.xpb"}) {
        SCOPED_TRACE(holder);
        // Reads the holder's file directly. The exported scene is still alive, and its file
        // references would show the current values instead of those stored when left or right was
        // written.
        pxFastGeometryLoader loader;
        NodePtr top = loader.load(path(holder));
        ASSERT_NE(top, osg::NullFC);
        NodePtr nested = findByName(top, "bolt");
        ASSERT_NE(nested, osg::NullFC);
        FileReferencePtr smart = coreOf(nested)->getSmartFile();
        ASSERT_NE(smart, osg::NullFC);
        EXPECT_EQ(smart->getChecksum(), pxFile::getChecksum(bolt, 0));
    }
}

// The export folder is the only place for new files of the custom location:
// without one they are refused with a clear error instead of landing at the
// file system's root, and nothing else is written.
TEST_F(Exporter, TheCustomLocationWithoutAFolderIsRefused) {
    // The file name comes from the node in the first round and from the source file in the second;
    // both ways must be refused.
    for (const char* source : {"", "cad/px-export-probe-engine.stp"}) {
        SCOPED_TRACE(*source ? "with a source file" : "without a source file");
        pxScenegraph::clear();
        NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
        NodePtr node = smartReference("px-export-probe", start, *source ? path(source) : std::string());
        LogCapture log;
        ExportSettings settings;
        settings.location = pxReferenceTypes::CustomExportFolder;
        settings.masterFile = path("proj/car.xpb");
        pxReferenceExporter(start, settings).run();
        // An empty folder joined with "/" and the name would give a path at the root, for example
        // "/px-export-probe.xpb". The unusual names keep the clean-up below from hitting an
        // unrelated file.
        const std::string atRoot = *source ? "/px-export-probe-engine.xpb" : "/px-export-probe.xpb";
        // Remembered before the file is removed, so the test can clean up first and still fail
        // afterwards.
        const bool wroteAtRoot = exists(atRoot);
        if (wroteAtRoot)
            QFile::remove(QString::fromStdString(atRoot));
        EXPECT_FALSE(wroteAtRoot);
        EXPECT_EQ(smartPathOf(node), "");
        // Exactly one error in each round, and it names the node even when the file name would
        // have come from the source.
        EXPECT_EQ(log.texts(pxLog::Level::Error),
                  std::vector<std::string>{"[REFERENCE] Export: Can't write px-export-probe. The export "
                                           "location is the export folder, and no export folder is set."});
        // Folders are listed too, so even an empty proj or cad folder created on the way would
        // fail the test.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A first save that fails leaves the reference's file missing, as it is.
TEST_F(Exporter, AFailedFirstSaveKeepsTheFileMissing) {
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr wheel = smartReference("Wheel", start);
    referenceInterface()->updateReferences(start, pxReferenceInterface::UpdateFileStates);
    ASSERT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
    // A file where the folder of the new path would have to be.
    QFile blocker(QString::fromStdString(path("proj")));
    // Opening for writing creates an empty file called proj, so no folder of that name can be made
    // and the save has to fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    pxReferenceExporter(start, settings).run();
    // The path is assigned before the write and stays after the failure; only the state tells that
    // there is no file behind it.
    EXPECT_EQ(smartPathOf(wheel), path("proj/Wheel.xpb"));
    EXPECT_FALSE(exists(path("proj/Wheel.xpb")));
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
}

} // namespace
