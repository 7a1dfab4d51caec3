/*
 * Rewrites model files on disk, reloads the references to them and checks what the scene, the file
 * states and the undo stack hold afterwards. The reload is entered through the service, the data
 * object, pxGeometryReloader, the host message and, for smart references, the reload command
 * itself. Source files are written with known triangle counts, so the count tells which version a
 * node shows; smart files are told apart by the names of their children. Most checks follow one
 * pattern: note the undo count, reload, expect one more step, then undo and perhaps redo.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>
#include <string>
#include <vector>

#include "IO/pxFileIO.h"
#include "IO/pxGeometryReloader.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Services/pxReferenceTypes.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "pxModelFiles.h"
#include "pxReferenceTestSupport.h"
#include "service/pxReferenceReloadCommand.h"

using osg::NodePtr;
using reftest::coreOf;
using reftest::TempFiles;

namespace {

// The pointer itself is not used; its initializer registers the kernel environment before any test
// runs.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

class Reload : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
        root = pxScenegraph::getRoot();
    }
    void TearDown() override {
        // Undo steps can hold content that was taken out of the scene, so they are dropped before
        // the scene is cleared.
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    // A source reference to the file, under the root, as the service makes it.
    NodePtr sourceReference(const std::string& path) {
        pxdReferenceNode created = service->createSourceReference(QString::fromStdString(path), pxdNode());
        return pxTypeConverter::convertNode(created);
    }

    // Converts to data objects and back, keeping the order of the service's result, so that tests
    // can compare plain nodes.
    std::vector<NodePtr> reimport(const std::vector<NodePtr>& nodes) {
        QList<pxdReferenceNode> list;
        for (const NodePtr& node : nodes)
            list.append(pxdReferenceNode(pxTypeConverter::convertNode(node)));
        std::vector<NodePtr> result;
        for (const pxdReferenceNode& node : service->reimportReferences(list))
            result.push_back(pxTypeConverter::convertNode(node));
        return result;
    }

    // Refreshes the states from the files first, since the stored state alone would not show that
    // a file was just rewritten. The node must have a source file.
    static osg::UInt32 sourceState(const NodePtr& node) {
        pxReferenceNode(node).updateFileStates();
        return coreOf(node)->getSourceFile()->getState();
    }

    pxUndoStack& undo() { return pxUndoStack::get(0); }

    pxReferenceService* service = nullptr;
    NodePtr root;
    TempFiles files;
    // Lies 1000 seconds in the past. Rewritten files get t0 + 10, so they are clearly newer than
    // the first version without waiting, and still not in the future.
    const osg::UInt64 t0 = osg::UInt64(QDateTime::currentSecsSinceEpoch()) - 1000;
};

TEST_F(Reload, ChangedFileTurnsOutdatedAndReloadBringsNewGeometryInPlaceAsOneUndoStep) {
    const std::string path = files.write("part.obj", modelfiles::obj({2}), t0);
    NodePtr node = sourceReference(path);
    ASSERT_NE(node, osg::NullFC);
    // Kept only to compare identity: the reload has to fill the existing core, not put a new one
    // in its place.
    osg::NodeCore* core = node->coreRaw();

    EXPECT_EQ(reimport({node}), std::vector<NodePtr>{node});
    EXPECT_EQ(modelfiles::triangleCount(node), 2u);
    EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Loaded);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::UpToDate);
    // Counted after the first load, so that only the step of the second reload is measured.
    const int steps = undo().count();

    // Two groups of 5 and 1 triangles, so the new content counts 6 where the old one had 2.
    files.write("part.obj", modelfiles::obj({5, 1}), t0 + 10);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::Outdated);
    // Holds the old child nodes themselves; after the undo they are compared by identity, so an
    // equal copy would not pass.
    const std::vector<NodePtr> oldChildren = node->children();

    EXPECT_EQ(reimport({node}), std::vector<NodePtr>{node});
    EXPECT_EQ(node->coreRaw(), core) << "same node, same core";
    EXPECT_EQ(node->getParent(), root);
    EXPECT_EQ(modelfiles::triangleCount(node), 6u);
    EXPECT_EQ(coreOf(node)->getSourceFile()->getChecksum(), pxFile::getChecksum(path, 0));
    EXPECT_EQ(sourceState(node), pxReferenceTypes::UpToDate);
    ASSERT_EQ(undo().count(), steps + 1);
    EXPECT_EQ(undo().undoText(), "Reload From File");

    // The file on disk stays the newer one. The reference must take back what it knew of the old
    // file along with the old content, or 2 triangles would pass as up to date.
    undo().undo();
    EXPECT_EQ(node->children(), oldChildren) << "the very same old content comes back";
    EXPECT_EQ(modelfiles::triangleCount(node), 2u);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::Outdated) << "the old content is of the old file";

    undo().redo();
    EXPECT_EQ(modelfiles::triangleCount(node), 6u);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::UpToDate);
}

TEST_F(Reload, ImportedContentBecomesTheReferenceAndTheDataObjectReloadsIt) {
    const std::string path = files.write("bracket.stl", modelfiles::asciiStl(2), t0);
    NodePtr top = pxFileIO::importFile(QString::fromStdString(path), root);
    ASSERT_NE(top, osg::NullFC);
    // Remembered to show that turning the import into a reference keeps its nodes instead of
    // reading the file a second time.
    const std::vector<NodePtr> imported = top->children();

    NodePtr node = referenceInterface()->createSourceReferenceNode(path, top);
    ASSERT_EQ(node, top) << "the imported transform itself becomes the reference";
    EXPECT_EQ(node->getName(), "bracket");
    EXPECT_EQ(node->children(), imported);
    EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Loaded);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::UpToDate);

    files.write("bracket.stl", modelfiles::asciiStl(9), t0 + 10);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::Outdated);
    pxdReferenceNode object(pxTypeConverter::convertNode(node));
    object.load(); // no smart file: the content comes from the source file
    EXPECT_EQ(modelfiles::triangleCount(node), 9u);
    EXPECT_EQ(sourceState(node), pxReferenceTypes::UpToDate);
    EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Loaded);

    // Takes back only the load above: the reference stays and gets the very nodes of the import
    // again.
    undo().undo();
    EXPECT_EQ(node->children(), imported);
}

// Loading a source reference without content from its file, by either way in:
// the load state is part of the undo step, as the content is.
TEST_F(Reload, UndoAndRedoTakeTheLoadStateWithTheContent) {
    struct Case {
        const char* name;
        std::function<void(const NodePtr&)> load;
    };
    // Both ways in have to give the same single undo step and the same states, so they run through
    // the same checks.
    const Case cases[] = {
        {"service reimport", [this](const NodePtr& node) { reimport({node}); }},
        {"data object load",
         [](const NodePtr& node) {
             pxdReferenceNode(pxTypeConverter::convertNode(node)).loadSourceReference();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name makes the file name, so each round has its own file and reference; the
        // scene is not cleared in between.
        const std::string path = files.write(std::string(c.name) + ".obj", modelfiles::obj({3}), t0);
        NodePtr node = sourceReference(path);
        ASSERT_NE(node, osg::NullFC);
        // Brings the reference to a known start, with no children and NotLoaded, which the undo
        // must later restore.
        pxdReferenceNode(pxTypeConverter::convertNode(node)).unload();
        ASSERT_EQ(node->getNChildren(), 0u);
        ASSERT_EQ(coreOf(node)->getState(), pxReferenceTypes::NotLoaded);
        // Taken after the unload, so the count below covers the load alone.
        const int steps = undo().count();

        c.load(node);
        ASSERT_EQ(undo().count(), steps + 1);
        EXPECT_EQ(modelfiles::triangleCount(node), 3u);
        EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Loaded);

        undo().undo();
        EXPECT_EQ(node->getNChildren(), 0u);
        // If the step held only the children, the core would still say Loaded here with nothing
        // under it.
        EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::NotLoaded) << "no content, not loaded";

        undo().redo();
        EXPECT_EQ(modelfiles::triangleCount(node), 3u);
        EXPECT_EQ(coreOf(node)->getState(), pxReferenceTypes::Loaded);
    }
}

TEST_F(Reload, ClonesOfTheReloadedReferenceShowTheNewContentToo) {
    const std::string path = files.write("bolt.obj", modelfiles::obj({1}), t0);
    NodePtr node = sourceReference(path);
    // Loaded before it is cloned, so that the original has its one triangle when the copy is made.
    ASSERT_EQ(reimport({node}).size(), 1u);
    NodePtr clone = reftest::addClone(root, node, "BoltCopy");
    files.write("bolt.obj", modelfiles::obj({3, 2}), t0 + 10);
    const std::vector<NodePtr> cloneBefore = clone->children();

    // The clone, listed after its original, is reloaded with it, once.
    EXPECT_EQ(reimport({node, clone}), (std::vector<NodePtr>{node, clone}));
    EXPECT_EQ(modelfiles::triangleCount(node), 5u);
    EXPECT_EQ(modelfiles::triangleCount(clone), 5u);
    ASSERT_EQ(clone->getNChildren(), node->getNChildren());
    // A node cannot hang under two parents, so the clone gets child nodes of its own, which point
    // to the same cores as the original's children.
    for (osg::UInt32 i = 0; i < node->getNChildren(); ++i) {
        EXPECT_NE(clone->getChild(i), node->getChild(i)) << "a node has one parent";
        EXPECT_EQ(clone->getChild(i)->coreRaw(), node->getChild(i)->coreRaw()) << "the content is shared";
    }

    // One undo takes back both: the clone has its former children again, and the original its
    // single triangle.
    undo().undo();
    EXPECT_EQ(clone->children(), cloneBefore);
    EXPECT_EQ(modelfiles::triangleCount(node), 1u);
}

TEST_F(Reload, NodesThatCannotBeReloadedStayAsTheyWere) {
    const std::string good = files.write("good.stl", modelfiles::binaryStl(3));
    const std::string bad = files.write("bad.stl", modelfiles::binaryStl(3));
    const std::string gone = files.write("gone.stl", modelfiles::binaryStl(3));
    NodePtr goodNode = sourceReference(good);
    NodePtr badNode = sourceReference(bad);
    NodePtr goneNode = sourceReference(gone);
    NodePtr plain = addNode(root, osg::Group::create(), "Plain");
    ASSERT_EQ(reimport({goodNode, badNode, goneNode}).size(), 3u);
    const int steps = undo().count();

    std::string truncated = modelfiles::binaryStl(9);
    // Binary STL takes 84 bytes before the triangles and 50 for each, so nine triangles make 534
    // bytes. Cut to 504, the file announces nine but ends inside the last one.
    truncated.resize(truncated.size() - 30);
    files.write("bad.stl", truncated);
    TempFiles::remove(gone);
    const std::vector<NodePtr> badChildren = badNode->children();
    const std::vector<NodePtr> goneChildren = goneNode->children();
    LogCapture log;

    // Straight to the host's handler: the service leaves out locked nodes itself.
    std::vector<NodePtr> reloaded =
        pxGeometryReloader::reloadNodes({badNode, goodNode, goneNode, plain, goodNode});

    // Five entries name four nodes, and one of them succeeds. The good file was not rewritten, so
    // an unchanged file is reloaded too when it is asked for.
    EXPECT_EQ(reloaded, std::vector<NodePtr>{goodNode}) << "each node once";
    EXPECT_EQ(badNode->children(), badChildren);
    EXPECT_EQ(goneNode->children(), goneChildren);
    EXPECT_EQ(plain->getNChildren(), 0u);
    // The nodes that failed add nothing to the undo stack; the one success makes the one step.
    EXPECT_EQ(undo().count(), steps + 1);
    const auto errors = log.texts(pxLog::Level::Error);
    ASSERT_EQ(errors.size(), 2u);
    // The errors come in the order of the list, the damaged file before the deleted one, and each
    // names its path.
    EXPECT_NE(errors[0].find(bad), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find(gone), std::string::npos) << errors[1];
    const auto warnings = log.texts(pxLog::Level::Warning);
    // A node without source file is only a warning, and it is named by node as there is no path to
    // give.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Can't reload 'Plain': it has no source file");

    // Nothing reloadable: no undo step at all.
    pxNodeUtils::setUserLock(goodNode, true);
    // The good node is now locked and the other file is still cut short, so nothing is left to
    // reload.
    EXPECT_TRUE(pxGeometryReloader::reloadNodes({goodNode, badNode}).empty());
    EXPECT_EQ(undo().count(), steps + 1);
}

TEST_F(Reload, MessageAnswersReloadedNodes) {
    const std::string path = files.write("cube.stl", modelfiles::asciiStl(4));
    NodePtr node = sourceReference(path);
    pxMessage message;
    message.set("nodes", std::vector<NodePtr>{node}, true);
    EXPECT_TRUE(pxController::call("reloadNodesFromFile", message, 0));
    std::vector<NodePtr> reloaded;
    // The answer travels back in the same message, under a second key beside the nodes that were
    // asked for.
    ASSERT_TRUE(message.get("reloadedNodes", reloaded));
    EXPECT_EQ(reloaded, std::vector<NodePtr>{node});
    EXPECT_EQ(modelfiles::triangleCount(node), 4u);

    // A message without nodes is answered with none.
    pxMessage empty;
    EXPECT_TRUE(pxController::call("reloadNodesFromFile", empty, 0));
    // The vector still holds the node of the first answer, so finding it empty proves that get
    // replaced its content.
    ASSERT_TRUE(empty.get("reloadedNodes", reloaded));
    EXPECT_TRUE(reloaded.empty());
}

// A smart reference reloaded from a newer version of its file, then
// unloaded or loaded again (no undo steps): the undo of the reload puts back
// the content it took, as loaded content that the next load replaces, never
// beside what a load brought; the old version lies in no file any more.
TEST_F(Reload, UndoOfAReloadAfterAnUnloadOrLoadShowsOneVersion) {
    struct Case {
        const char* name;
        std::vector<std::string> steps; // after the reload
    };
    // In "unload, undo, load" the reference goes from rim and tyre to nothing, then back to rim,
    // and the load must replace that with rim and tyre. Adding to it would show rim, rim, tyre.
    const std::vector<Case> cases = {
        {"undo", {"undo", "load"}},
        {"unload, undo, load", {"unload", "undo", "load"}},
        {"unload, load, undo, load", {"unload", "load", "undo", "load"}},
        {"unload, undo, unload, load", {"unload", "undo", "unload", "load"}},
        {"undo, redo", {"undo", "redo"}},
    };
    // Gives every case its own file, w1.xpb, w2.xpb and so on, so that no case meets a file of the
    // one before.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Same order as in TearDown: first the steps that hold old content, then the scene.
        undo().clear();
        pxScenegraph::clear();
        const std::string path = files.path("w" + std::to_string(++number) + ".xpb");
        NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        coreOf(node)->getSmartFile()->setPath(path);
        addContent(node, "rim");
        ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
        // A newer version of the file, written through another reference.
        NodePtr writer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        coreOf(writer)->getSmartFile()->setPath(path + ".new.xpb");
        addContent(writer, "rim");
        addContent(writer, "tyre");
        ASSERT_TRUE(pxReferenceNode(writer).saveSmartReference());
        // Leaves the node under test as the only reference in the scene before the file changes
        // under it.
        pxScenegraph::deleteNode(writer, true);
        // Puts the new version in place of the old file without going through the node, which
        // still shows rim alone until the reload.
        ASSERT_EQ(std::rename((path + ".new.xpb").c_str(), path.c_str()), 0);

        auto* command = new pxReferenceReloadCommand(node);
        ASSERT_TRUE(command->reloadNow());
        // The reload has already run by now. The next check shows that handing the command to the
        // stack did not bring the content in a second time.
        undo().addOrExecute(command);
        ASSERT_EQ(childNames(node), (std::vector<std::string>{"rim", "tyre"}));
        // Any word other than undo, redo and unload is taken as a load, so a misspelt step would
        // load.
        for (const std::string& step : c.steps) {
            SCOPED_TRACE(step);
            if (step == "undo")
                undo().undo();
            else if (step == "redo")
                undo().redo();
            else if (step == "unload")
                ASSERT_TRUE(pxReferenceNode(node).unload());
            else
                ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
            const bool loaded = coreOf(node)->getState() == pxReferenceTypes::Loaded;
            // One version at a time: the old one, the new one or nothing.
            const std::vector<std::string> shown = childNames(node);
            // The exact lists also catch mixtures of two versions. Showing nothing is accepted
            // only while the state is not Loaded.
            EXPECT_TRUE(shown == std::vector<std::string>{"rim"} ||
                        shown == (std::vector<std::string>{"rim", "tyre"}) || (shown.empty() && !loaded))
                << ::testing::PrintToString(shown);
            // The other direction of the same rule: together the two checks tie the Loaded state
            // to having content after each step.
            if (!loaded) {
                EXPECT_TRUE(shown.empty()) << "unloaded, and shows content";
            }
        }
    }
}

} // namespace
