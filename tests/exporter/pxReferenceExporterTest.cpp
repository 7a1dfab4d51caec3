/*
 * Builds small scenes of smart references, runs the reference exporter over them and compares the
 * paths stored in their cores with the files found on disk. A typical test hangs references below
 * a start node, fills the export settings, runs the exporter from that node and then reads back
 * path, relative path and file. Later tests reopen a written file, leave out the master file, go
 * through the module interface, or check the references before exporting. The scenegraph, the undo
 * stack and the module settings are shared by the whole process, so tests clear or restore them
 * where leftovers would matter.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <string>
#include <vector>

#include "pxFile.h"
#include "pxFileIO.h"
#include "pxReferenceExporter.h"
#include "pxReferenceFileTestSupport.h"
#include "pxReferenceInterface.h"
#include "pxReferenceNode.h"
#include "pxReferencePath.h"
#include "pxReferenceSettings.h"

using namespace filetest;

namespace {

// The variable exists only so that its initialiser runs before main and registers the environment
// in time for the test run. GoogleTest takes ownership of the object, so it must not be deleted
// here.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

using Exporter = FileTest;

// A smart reference to add: its name, source file (relative to the test
// folder; empty: none) and whether it is nested in the one before.
struct Ref {
    const char* name;
    const char* source;
    bool nested;
};

TEST_F(Exporter, NewPathsFollowLocationSourceAndNameAndAreUniqueInTheRun) {
    const std::string master = path("proj/car.xpb");
    // Backslashes are put in on purpose: the expected paths use forward slashes, so the exporter
    // has to accept either separator in the custom folder.
    const std::string customWithBackslashes =
        QDir(QString::fromStdString(path("export"))).path().replace('/', '\\').toStdString();
    // A source file's base name wins over the node's name, and only its last suffix is replaced:
    // "other" with cad/engine.v2.stp becomes cad/engine.v2.xpb. Without a source the node's name
    // is used, beside the master file or in the custom folder. The master file's own name counts
    // as taken although no such file is on disk, so "car" becomes car_2.xpb.
    struct Case {
        const char* title;
        pxReferenceTypes::ExportLocation location;
        std::string masterFile;
        std::vector<Ref> refs;
        // Runs parallel to refs: entry i is the path for reference i, so both lists need the same
        // length.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        pxScenegraph::clear();
        NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
        std::vector<NodePtr> nodes;
        for (const Ref& r : c.refs) {
            // The first reference of a case must not be nested, because back() on an empty vector
            // is undefined.
            const NodePtr parent = r.nested ? nodes.back() : start;
            // An empty source has to stay an empty string; passing it through path() would turn it
            // into a path in the test folder.
            nodes.push_back(smartReference(r.name, parent, *r.source ? path(r.source) : std::string()));
        }
        ExportSettings settings;
        settings.location = c.location;
        settings.customExportPath = customWithBackslashes;
        settings.masterFile = c.masterFile;
        pxReferenceExporter(start, settings).run();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(smartPathOf(nodes[i]), path(c.expected[i])) << i;
            EXPECT_TRUE(exists(path(c.expected[i]))) << c.expected[i];
            // A nested reference is stored from the file that holds it.
            const QString holder =
                c.refs[i].nested ? QString::fromStdString(path(c.expected[i - 1])) : QString();
            // For the nested engine.v2 reference (i = 1) the holder is cad/engine.xpb, the entry
            // just before it, matching the parent chosen when the nodes were built.
            EXPECT_EQ(QString::fromStdString(coreOf(nodes[i])->getSmartFile()->getRelativePath()),
                      pxReferencePath(QString::fromStdString(path(c.expected[i])), holder).makeRelative());
        }
    }
}

TEST_F(Exporter, KeptPathsUnloadedReferencesAndSharedCores) {
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr kept = smartReference("kept", start);
    setPath(coreOf(kept)->getSmartFile(), path("keep/mine.xpb"));
    // A deliberately wrong value: the export must keep the absolute path set above but work out
    // the relative one anew.
    coreOf(kept)->getSmartFile()->setRelativePath("stale/mine.xpb");

    NodePtr unloaded = smartReference("unloaded", start);
    pxReferenceNode(unloaded).setState(pxReferenceTypes::NotLoaded);

    NodePtr first = smartReference("shared", start);
    // Both nodes point to one core and so to one smart file, which is why a single shared.xpb is
    // expected and no shared_2.xpb.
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
    // The full listing also shows what was not written: nothing for the unloaded reference, and no
    // car.xpb, since the master file only supplies folder and name. Sorting by name makes the
    // comparison independent of the file system's order.
    const QStringList written = QDir(QString::fromStdString(path("proj"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, (QStringList{"belowFirst.xpb", "shared.xpb"}));
}

TEST_F(Exporter, NestedFilesAreWrittenBeforeTheFilesThatHoldThem) {
    NodePtr s = smartReference("S");
    NodePtr a = smartReference("A", s);
    NodePtr b = smartReference("B", a);
    ExportSettings settings;
    settings.masterFile = path("proj/car.xpb");
    // The start node is itself a smart reference here, and it is exported along with those below
    // it.
    pxReferenceExporter(s, settings).run();
    for (const char* name : {"S", "A", "B"})
        ASSERT_TRUE(exists(path(std::string("proj/") + name + ".xpb"))) << name;

    // Each file records the files nested in it as they were written: had a
    // holder been written first, it would hold its parts unstamped.
    const std::string sPath = smartPathOf(s);
    // Nothing of the exported scene may stay alive to lend its content to the reopened file.
    s = a = b = NodePtr();
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    NodePtr reopened = smartReference("S2", NodePtr(), std::string(), false);
    setPath(coreOf(reopened)->getSmartFile(), sPath);
    // The new reference has just a path and the NotLoaded state, so whatever is found below it
    // after loading came from the file.
    pxReferenceNode(reopened).setState(pxReferenceTypes::NotLoaded);
    ASSERT_TRUE(pxReferenceNode(reopened).loadSmartReference());
    // The order matters: B can be found only after the pass for A has loaded A's file.
    for (const char* name : {"A", "B"}) {
        NodePtr node = findByName(reopened, name);
        ASSERT_NE(node, osg::NullFC) << name;
        FileReferencePtr smart = coreOf(node)->getSmartFile();
        EXPECT_EQ(smart->getLastModified(),
                  osg::UInt64(
                      QFileInfo(QString::fromStdString(smart->getPath())).lastModified().toSecsSinceEpoch()))
            << name;
        // The time stamp counts whole seconds and cannot tell apart two writes within the same
        // second; the checksum can.
        EXPECT_EQ(smart->getChecksum(), pxFile::getChecksum(smart->getPath(), 0)) << name;
        // A file holds its nested references without their content: B comes
        // with A's own file.
        if (std::string(name) == "A") {
            EXPECT_EQ(node->getNChildren(), 0u);
            ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
        }
    }
}

TEST_F(Exporter, WithoutAnyMasterFileNewPathsStayEmptyAndNothingIsWritten) {
    // The settings below name no master file either, so nothing offers a folder for the new paths.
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
    // One message for each of the two references: the first failure does not end the run.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "[REFERENCE] Save: Can't write file. Path is empty."),
              2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Exporter, TheInterfaceExportsWithTheModuleSettings) {
    EXPECT_FALSE(referenceInterface()->exportSmartReferences(NodePtr(), path("proj/car.xpb").c_str()));
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    // The settings object is a singleton that outlives this test, so the old values are kept to be
    // put back at the end.
    const auto location = settings.getExportLocation();
    const QString custom = settings.getCustomExportPath();
    settings.setExportLocation(pxReferenceTypes::CustomExportFolder);
    settings.setCustomExportPath(QString::fromStdString(path("custom")));
    NodePtr start = addNode(pxScenegraph::getRoot(), osg::Group::create(), "start");
    NodePtr wheel = smartReference("Wheel", start);
    EXPECT_TRUE(referenceInterface()->exportSmartReferences(start, path("proj/car.xpb").c_str()));
    // The custom folder decides, even though the master file passed in lies in proj.
    EXPECT_EQ(smartPathOf(wheel), path("custom/Wheel.xpb"));
    EXPECT_TRUE(exists(path("custom/Wheel.xpb")));
    // The checks above are EXPECTs, which do not leave the test when they fail, so the settings
    // are restored even then.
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
    // Whatever state the earlier check gave the reference while its path was empty must neither
    // keep it from being written nor remain afterwards.
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
}

} // namespace
