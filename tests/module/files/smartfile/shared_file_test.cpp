// References that share one smart file: copies taken from a loaded twin,
// synchronised groups, and a save as onto a file another reference shows.
// The kernel environment of this program is set up in smartfile_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"
#include "Scene/pxNodeUtils.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"
#include "pxReferenceFileTestSupport.h"

namespace {

using filetest::addContent;
using filetest::coreOf;
using filetest::countNamed;
using filetest::objectOf;
using filetest::setPath;

class SharedFiles : public filetest::FileTest {
protected:
    // A smart reference on file (no content of its own).
    NodePtr onFile(const std::string& name, const std::string& file) {
        NodePtr node = smartReference(name, NodePtr(), std::string(), false);
        setPath(coreOf(node)->getSmartFile(), path(file));
        return node;
    }
    // The twin: content saved to shared.xpb and loaded.
    NodePtr savedTwin() {
        NodePtr twin = onFile("twin", "shared.xpb");
        addContent(twin, "part");
        EXPECT_TRUE(pxReferenceNode(twin).saveSmartReference());
        return twin;
    }
    // What shared.xpb holds, read by a reference of its own.
    int partsInFile(const std::string& part) {
        NodePtr reader = onFile("reader", "shared.xpb");
        EXPECT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(reader)));
        const int count = countNamed(reader, part);
        pxScenegraph::deleteNode(reader, true);
        return count;
    }
    pxReferencePool& pool = pxReferencePool::instance();
};

// A copy the user unloaded stays empty and unloaded when its twin reloads or
// its group is synchronised; a copy that is filled is loaded and unloads.
TEST_F(SharedFiles, AnUnloadedCopyStaysEmptyAndAFilledOneIsLoaded) {
    NodePtr twin = savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    objectOf(copy).loadSmartReference();
    ASSERT_EQ(countNamed(copy, "part"), 1);
    objectOf(copy).unload();
    ASSERT_EQ(copy->getNChildren(), 0u);

    service->reloadSmartReferences({objectOf(twin)});
    EXPECT_EQ(countNamed(twin, "part"), 1);
    EXPECT_EQ(copy->getNChildren(), 0u);
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::NotLoaded));

    referenceInterface()->synchronizeSmartReferences({twin, copy});
    EXPECT_EQ(countNamed(copy, "part"), 1);
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::Loaded));
    objectOf(copy).unload();
    EXPECT_EQ(copy->getNChildren(), 0u);
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::NotLoaded));
    EXPECT_EQ(countNamed(twin, "part"), 1);
}

// Members of a group synchronised while every one of them was unloaded are
// filled by the first one's load: each of them then shows the file, so it is
// loaded, unchanged, and unloads like one that read the file itself.
TEST_F(SharedFiles, CopiesRefilledByTheirTwinsLoadAreLoaded) {
    NodePtr twin = savedTwin();
    ASSERT_TRUE(pxReferenceNode(twin).unload());
    NodePtr copy = onFile("copy", "shared.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    referenceInterface()->synchronizeSmartReferences({twin, copy});
    ASSERT_EQ(twin->getNChildren() + copy->getNChildren(), 0u);

    // Whichever leads the group, loading it refills the other one.
    const std::vector<NodePtr> followers = pxNodeUtils::synchronizedTrees(twin);
    const bool twinLeads = std::find(followers.begin(), followers.end(), copy) != followers.end();
    const NodePtr first = twinLeads ? twin : copy;
    const NodePtr other = twinLeads ? copy : twin;
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(first)));
    ASSERT_EQ(countNamed(other, "part"), 1) << "the load refilled no copy";
    EXPECT_EQ(coreOf(other)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_FALSE(objectOf(other).isChanged());
    EXPECT_TRUE(pxReferenceNode(other).unload());
    EXPECT_EQ(other->getNChildren(), 0u);
    EXPECT_EQ(coreOf(other)->getState(), unsigned(pxReferenceTypes::NotLoaded));
    EXPECT_EQ(countNamed(first, "part"), 1);
}

// A synchronised copy follows its leader only while both refer to one file.
// Here the two were synchronised while both were unloaded, the leader then
// took its content from a twin loaded since (which refills no copy) and was saved
// under another name: its load of the new file must not fill the copy, which
// stays unloaded and empty, nor may its later unload empty the copy once
// that shows its own file.
TEST_F(SharedFiles, ACopyDoesNotFollowItsLeaderToAnotherFile) {
    pxScenegraph::deleteNode(savedTwin(), true);
    NodePtr pair[2] = {onFile("first", "shared.xpb"), onFile("second", "shared.xpb")};
    for (const NodePtr& node : pair)
        pxReferenceNode(node).setState(pxReferenceTypes::NotLoaded);
    referenceInterface()->synchronizeSmartReferences({pair[0], pair[1]});
    // Whichever leads the pair is the one that moves.
    const std::vector<NodePtr> followers = pxNodeUtils::synchronizedTrees(pair[0]);
    const bool firstLeads = std::find(followers.begin(), followers.end(), pair[1]) != followers.end();
    const NodePtr leader = pair[firstLeads ? 0 : 1], copy = pair[firstLeads ? 1 : 0];
    ASSERT_EQ(pxNodeUtils::synchronizedTrees(leader), std::vector<NodePtr>{copy});

    NodePtr twin = onFile("twin", "shared.xpb");
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(twin)));
    objectOf(leader).loadSmartReference();
    ASSERT_EQ(countNamed(leader, "part"), 1);
    ASSERT_EQ(copy->getNChildren(), 0u);
    objectOf(leader).saveSmartReferenceAs(QString::fromStdString(path("moved.xpb")), false);
    ASSERT_EQ(filetest::smartPathOf(leader), path("moved.xpb"));
    EXPECT_EQ(countNamed(leader, "part"), 1);
    EXPECT_EQ(copy->getNChildren(), 0u) << "the copy shows the content of its leader's new file";
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::NotLoaded));

    objectOf(copy).loadSmartReference();
    ASSERT_EQ(countNamed(copy, "part"), 1);
    objectOf(leader).unload();
    EXPECT_EQ(leader->getNChildren(), 0u);
    EXPECT_EQ(countNamed(copy, "part"), 1) << "the leader's unload emptied a copy of another file";
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::Loaded));
}

// A node taken out of the scene (kept alive by an undo step, say) is no twin
// to load from: it shows what it showed then, and the copy reads the file.
TEST_F(SharedFiles, ANodeOutsideTheSceneIsNoTwin) {
    NodePtr twin = savedTwin();
    ASSERT_TRUE(pxScenegraph::deleteNode(twin, true));
    addContent(twin, "unsaved");
    NodePtr copy = onFile("copy", "shared.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    objectOf(copy).loadSmartReference();
    EXPECT_EQ(countNamed(copy, "part"), 1);
    EXPECT_EQ(countNamed(copy, "unsaved"), 0);
}

// A reference that could not read its file keeps the copy it showed and the
// reason; synchronising its group reads no file, so the reason stays.
TEST_F(SharedFiles, ASynchronisationKeepsTheReasonAFileCouldNotBeRead) {
    NodePtr twin = savedTwin();
    pxReferenceNode(twin).setState(pxReferenceTypes::NotLoaded);
    pxReferenceLoadProblems::setUnreadable(coreOf(twin), "truncated");
    NodePtr copy = onFile("copy", "shared.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    referenceInterface()->synchronizeSmartReferences({twin, copy});
    std::string reason;
    EXPECT_EQ(pxReferenceLoadProblems::get(coreOf(twin), reason), pxReferenceTypes::UnreadableFile);
    EXPECT_EQ(reason, "truncated");
}

// A loaded copy whose shared file was deleted has nothing to load: a load
// leaves it as it is and does not copy the twin's unsaved edits into it.
TEST_F(SharedFiles, LoadingALoadedCopyWhoseFileIsGoneChangesNothing) {
    NodePtr twin = savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    objectOf(copy).loadSmartReference();
    ASSERT_EQ(countNamed(copy, "part"), 1);
    addContent(twin, "unsaved");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("shared.xpb"))));
    pxReferenceNode::updateFileState(coreOf(twin)->getSmartFile());
    pxReferenceNode::updateFileState(coreOf(copy)->getSmartFile());
    const bool marked = objectOf(copy).isChanged();

    objectOf(copy).loadSmartReference();
    EXPECT_EQ(countNamed(copy, "part"), 1);
    EXPECT_EQ(countNamed(copy, "unsaved"), 0);
    EXPECT_EQ(coreOf(copy)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_EQ(objectOf(copy).isChanged(), marked);
}

// A copy that saved itself owns what it shows: its twin's unload leaves it
// alone, and its next save does not write an empty file.
TEST_F(SharedFiles, ACopyThatSavedItselfKeepsItsContentWhenItsTwinUnloads) {
    NodePtr twin = savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    objectOf(copy).loadSmartReference();
    addContent(copy, "edit");
    ASSERT_TRUE(objectOf(copy).isChanged());
    ASSERT_TRUE(pxReferenceNode(copy).saveSmartReference());

    objectOf(twin).unload();
    EXPECT_EQ(twin->getNChildren(), 0u);
    EXPECT_EQ(countNamed(copy, "part"), 1);
    EXPECT_EQ(countNamed(copy, "edit"), 1);
    EXPECT_FALSE(objectOf(copy).isChanged());
    EXPECT_TRUE(pxReferenceNode(copy).saveSmartReference());
    EXPECT_EQ(partsInFile("part"), 1);
    EXPECT_EQ(partsInFile("edit"), 1);
}

// An edited copy is the person's work: the twin's unload leaves it, while
// an unedited copy follows the twin and unloads with it.
TEST_F(SharedFiles, AnEditedCopyKeepsItsContentWhenItsTwinUnloads) {
    NodePtr twin = savedTwin();
    NodePtr edited = onFile("edited", "shared.xpb");
    NodePtr plain = onFile("plain", "shared.xpb");
    objectOf(edited).loadSmartReference();
    objectOf(plain).loadSmartReference();
    addContent(edited, "edit");
    objectOf(twin).unload();
    EXPECT_EQ(countNamed(edited, "part"), 1);
    EXPECT_EQ(countNamed(edited, "edit"), 1);
    EXPECT_EQ(coreOf(edited)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_EQ(plain->getNChildren(), 0u);
    EXPECT_EQ(coreOf(plain)->getState(), unsigned(pxReferenceTypes::NotLoaded));
    // The twin's next load fills neither of them.
    objectOf(twin).loadSmartReference();
    EXPECT_EQ(countNamed(edited, "edit"), 1);
    EXPECT_EQ(plain->getNChildren(), 0u);
}

// A loaded twin's content would take the place of all a node shows: a node
// with content of its own reads the file instead, which keeps it.
TEST_F(SharedFiles, ALoadFromATwinNeverReplacesContentOfTheNodesOwn) {
    savedTwin();
    NodePtr node = onFile("node", "shared.xpb");
    addContent(node, "mine");
    ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
    EXPECT_EQ(countNamed(node, "mine"), 1);
    EXPECT_EQ(countNamed(node, "part"), 1);
}

// A second node loads an outer file from its loaded twin, whose nested
// reference was edited since its save: the copy brings that nested reference
// along, and its edit stays marked, so that the next save writes it and a
// later read does not take the edited content for a copy of its file.
TEST_F(SharedFiles, ALoadFromATwinKeepsTheChangedMarkOfAnEditedNestedReference) {
    NodePtr outer = onFile("outer", "outer.xpb");
    NodePtr inner = smartReference("inner", outer);
    setPath(coreOf(inner)->getSmartFile(), path("inner.xpb"));
    ASSERT_TRUE(pxReferenceNode(inner).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
    addContent(inner, "late");
    ASSERT_TRUE(pxReferenceNode(inner).isChanged());

    NodePtr copy = onFile("copy", "outer.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    objectOf(copy).loadSmartReference();
    ASSERT_EQ(countNamed(copy, "late"), 1);
    EXPECT_TRUE(pxReferenceNode(inner).isChanged()) << "the copy's load took the edit for the file's content";
    ASSERT_TRUE(pxReferenceNode(inner).saveSmartReference());
    NodePtr reader = onFile("reader", "inner.xpb");
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(reader)));
    EXPECT_EQ(countNamed(reader, "late"), 1) << "the nested reference's save left out its edit";
}

// The shared file is deleted while a copy taken from its twin holds an edit:
// the change test is blind for a missing file, and loading the copy again
// from its twin must not take the edit for a copy of the file.
TEST_F(SharedFiles, AnEditOfACopyWhoseFileWasDeletedSurvivesItsLoad) {
    savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    objectOf(copy).loadSmartReference();
    addContent(copy, "mine");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("shared.xpb"))));
    pxReferenceNode::updateFileState(coreOf(copy)->getSmartFile());
    ASSERT_EQ(coreOf(copy)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
    objectOf(copy).loadSmartReference();
    EXPECT_EQ(countNamed(copy, "mine"), 1) << "loading the copy again dropped its edit";
}

// Two references of a file that is not there any more are synchronised;
// unloading either of them leaves the other as it was: loaded, with content
// that lies in no file.
TEST_F(SharedFiles, UnloadingOneOfASynchronisedPairWhoseFileIsGoneLeavesTheOther) {
    for (const bool unloadFirst : {true, false}) {
        SCOPED_TRACE(unloadFirst ? "unload the first" : "unload the second");
        TearDown();
        SetUp();
        savedTwin();
        NodePtr pair[2];
        for (NodePtr& node : pair) {
            node = onFile("copy", "shared.xpb");
            pxReferenceNode(node).setState(pxReferenceTypes::NotLoaded);
            objectOf(node).loadSmartReference();
        }
        pxScenegraph::deleteNode(filetest::findByName(pxScenegraph::getRoot(), "twin"), true);
        ASSERT_TRUE(QFile::remove(QString::fromStdString(path("shared.xpb"))));
        for (const NodePtr& node : pair)
            pxReferenceNode::updateFileState(coreOf(node)->getSmartFile());
        referenceInterface()->synchronizeSmartReferences({pair[0], pair[1]});
        const NodePtr gone = pair[unloadFirst ? 0 : 1], kept = pair[unloadFirst ? 1 : 0];
        ASSERT_EQ(countNamed(kept, "part"), 1);
        objectOf(gone).unload();
        EXPECT_EQ(gone->getNChildren(), 0u);
        EXPECT_EQ(countNamed(kept, "part"), 1) << "unloading one of the pair emptied the other";
        EXPECT_EQ(coreOf(kept)->getState(), unsigned(pxReferenceTypes::Loaded));
    }
}

// A synchronised member shows the master's version of the file, and records
// it: when that is older than the file on disk, the member is outdated and
// its save is refused like the master's, instead of writing the old version
// over what another reference saved since.
TEST_F(SharedFiles, ASynchronisedMemberRecordsTheVersionItShows) {
    NodePtr twin = savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    ASSERT_TRUE(pxReferenceNode(copy).loadSmartReference());
    addContent(twin, "newer");
    ASSERT_TRUE(pxReferenceNode(twin).saveSmartReference());
    addContent(copy, "mine");
    ASSERT_TRUE(pxReferenceNode(twin).unload());
    ASSERT_EQ(countNamed(copy, "mine"), 1);
    ASSERT_EQ(countNamed(copy, "newer"), 0);

    referenceInterface()->synchronizeSmartReferences({twin, copy});
    ASSERT_EQ(countNamed(twin, "mine"), 1) << "the loaded copy did not lead";
    for (const NodePtr& node : {twin, copy})
        pxReferenceNode::updateFileState(coreOf(node)->getSmartFile());
    EXPECT_EQ(coreOf(twin)->getSmartFile()->getChecksum(), coreOf(copy)->getSmartFile()->getChecksum());
    EXPECT_EQ(coreOf(twin)->getSmartFile()->getState(), coreOf(copy)->getSmartFile()->getState());

    addContent(twin, "later");
    EXPECT_FALSE(pxReferenceNode(twin).saveSmartReference());
    EXPECT_EQ(partsInFile("newer"), 1) << "the older version was written over the newer file";
}

// Loaded through the node handle alone, an edited copy is changed and saves.
TEST_F(SharedFiles, AnEditedCopyLoadedThroughTheHandleIsChangedAndSaves) {
    savedTwin();
    NodePtr copy = onFile("copy", "shared.xpb");
    ASSERT_TRUE(pxReferenceNode(copy).loadSmartReference());
    EXPECT_FALSE(pxReferenceNode(copy).isChanged());
    addContent(copy, "edit");
    EXPECT_TRUE(pxReferenceNode(copy).isChanged());
    ASSERT_TRUE(pxReferenceNode(copy).saveSmartReference());
    EXPECT_EQ(partsInFile("edit"), 1);
}

// Save as onto the file of another loaded reference: the node shows what it
// wrote, and the other reference is told its file changed.
TEST_F(SharedFiles, SaveAsOntoAFileInUseShowsWhatWasWritten) {
    NodePtr twin = savedTwin();
    NodePtr mine = onFile("mine", "mine.xpb");
    addContent(mine, "own");
    ASSERT_TRUE(pxReferenceNode(mine).saveSmartReference());
    objectOf(mine).saveSmartReferenceAs(QString::fromStdString(path("shared.xpb")), false);
    NodePtr shown = filetest::findByName(pxScenegraph::getRoot(), "shared");
    ASSERT_NE(shown, osg::NullFC);
    EXPECT_EQ(countNamed(shown, "own"), 1);
    EXPECT_EQ(countNamed(shown, "part"), 0);
    EXPECT_EQ(partsInFile("own"), 1);
    EXPECT_EQ(coreOf(twin)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(countNamed(twin, "part"), 1);
    EXPECT_FALSE(objectOf(twin).isChanged());
}

// A save as is one undo step: one undo takes the node back to its old file,
// as a smart reference that still loads and saves it; a redo to the new one.
// Two steps left a node with content and no smart file after one undo.
TEST_F(SharedFiles, OneUndoTakesASaveAsBackToTheOldFile) {
    for (const std::string target : {"shared.xpb", "new.xpb"}) {
        SCOPED_TRACE(target);
        savedTwin();
        NodePtr mine = onFile("mine", "mine.xpb");
        addContent(mine, "own");
        ASSERT_TRUE(pxReferenceNode(mine).saveSmartReference());
        objectOf(mine).saveSmartReferenceAs(QString::fromStdString(path(target)), false);
        ASSERT_EQ(filetest::smartPathOf(mine), path(target));

        pxUndoStack::get(0).undo();
        ASSERT_NE(coreOf(mine), osg::NullFC);
        ASSERT_NE(coreOf(mine)->getSmartFile(), osg::NullFC) << "the node lost its smart file";
        EXPECT_EQ(filetest::smartPathOf(mine), path("mine.xpb"));
        pxUndoStack::get(0).redo();
        EXPECT_EQ(filetest::smartPathOf(mine), path(target));
        pxUndoStack::get(0).undo();
        ASSERT_EQ(filetest::smartPathOf(mine), path("mine.xpb"));
        objectOf(mine).unload();
        EXPECT_EQ(mine->getNChildren(), 0u);
        ASSERT_TRUE(pxReferenceNode(mine).loadSmartReference());
        EXPECT_EQ(countNamed(mine, "own"), 1);
        addContent(mine, "more");
        ASSERT_TRUE(pxReferenceNode(mine).saveSmartReference());
        NodePtr reader = onFile("reader", "mine.xpb");
        ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(reader)));
        EXPECT_EQ(countNamed(reader, "more"), 1) << "the save after the undo missed the old file";
        pxScenegraph::deleteNode(reader, true);
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
}

} // namespace

namespace {

// Unloaded after a save as, then the save as undone: the reference is back on
// its old file, unloaded, and loads that file again (the old file's object,
// set aside while it was loaded, does not still claim to be).
TEST_F(SharedFiles, UndoingASaveAsOfAnUnloadedReferenceLeavesItUnloadedAndLoadable) {
    NodePtr node = savedTwin();
    objectOf(node).saveSmartReferenceAs(QString::fromStdString(path("other.xpb")), false);
    // Back and forth once: the old file's object is set aside while loaded.
    pxUndoStack::get(0).undo();
    addContent(node, "edit");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    ASSERT_TRUE(pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(node)));
    pxUndoStack::get(0).redo();
    ASSERT_EQ(filetest::smartPathOf(node), path("other.xpb"));
    objectOf(node).loadSmartReference();
    ASSERT_TRUE(pxReferenceNode(node).unload());
    pxUndoStack::get(0).undo();
    ASSERT_EQ(filetest::smartPathOf(node), path("shared.xpb"));
    EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::NotLoaded));
    EXPECT_FALSE(pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(node)));
    EXPECT_EQ(node->getNChildren(), 0u);

    objectOf(node).loadSmartReference();
    EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_EQ(countNamed(node, "part"), 1);
}

} // namespace
