// What a person made stays in the scene or in a file: nested smart
// references' content in the files around them, content kept over a load,
// changed marks over a second load, and the first save of a new file. The
// kernel environment of this program is set up in smartfile_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"
#include "pxReferenceFileTestSupport.h"

namespace {

using filetest::addContent;
using filetest::coreOf;
using filetest::countNamed;
using filetest::findByName;
using filetest::objectOf;
using filetest::setPath;
using filetest::smartPathOf;

class NestedContent : public filetest::FileTest {
protected:
    NodePtr withPath(const std::string& name, const NodePtr& parent, const std::string& file) {
        NodePtr node = smartReference(name, parent);
        if (!file.empty())
            setPath(coreOf(node)->getSmartFile(), path(file));
        return node;
    }
    pxReferencePool& pool = pxReferencePool::instance();
};

// Body holds a dashboard saved to its own file, a panel with a path that was
// never written and a label with no path at all: each part's content comes
// back once after unload and load, after save as, from a copy of the outer
// file alone, and from a file that holds nested references without content.
TEST_F(NestedContent, SavedFilesHoldTheWholeSubTreeAndLoadShowsEachPartOnce) {
    for (const std::string suffix : {".xpb", ".osb"}) {
        SCOPED_TRACE(suffix);
        pxScenegraph::clear();
        NodePtr body = withPath("body", NodePtr(), "body" + suffix);
        NodePtr dashboard = withPath("dash", body, "dash" + suffix);
        withPath("panel", body, "never/panel" + suffix);
        withPath("label", dashboard, "");
        ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
        const std::vector<std::string> parts = {"body-content", "dash-content", "panel-content",
                                                "label-content"};
        auto expectEachOnce = [&](const NodePtr& top, const char* when) {
            SCOPED_TRACE(when);
            for (const std::string& part : parts)
                EXPECT_EQ(countNamed(top, part), 1) << part;
        };

        ASSERT_TRUE(pxReferenceNode(body).unload());
        objectOf(body).loadSmartReference();
        expectEachOnce(body, "unload and load");
        EXPECT_FALSE(objectOf(body).isSelfOrSubReferenceChanged());

        // A copy of the outer file alone, where the dashboard's file is not.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("copy"))));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(path("body" + suffix)),
                                QString::fromStdString(path("copy/body" + suffix))));
        NodePtr copy = withPath("copy", NodePtr(), "copy/body" + suffix);
        osg::beginEditCP(copy, osg::Node::ChildrenFieldMask);
        while (copy->getNChildren() > 0)
            copy->subChild(copy->getChild(0));
        osg::endEditCP(copy, osg::Node::ChildrenFieldMask);
        ASSERT_TRUE(QFile::remove(QString::fromStdString(path("dash" + suffix))));
        objectOf(copy).loadSmartReference();
        expectEachOnce(copy, "a copy of the outer file alone");

        // Save as reloads the node from the new file.
        objectOf(body).saveSmartReferenceAs(QString::fromStdString(path("renamed" + suffix)), false);
        NodePtr renamed = findByName(pxScenegraph::getRoot(), "renamed");
        ASSERT_NE(renamed, osg::NullFC);
        expectEachOnce(renamed, "save as");
    }
}

TEST_F(NestedContent, FilesWithoutNestedContentStillOpenEachPartOnce) {
    NodePtr body = withPath("body", NodePtr(), "body.xpb");
    NodePtr dashboard = withPath("dash", body, "dash.xpb");
    ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
    // The way files were written before: nested smart references without content.
    const auto nested = pxReferenceNode::detachSubReferences(body);
    ASSERT_TRUE(pxSmartFileRegistry::instance().saveSmartFileAs(coreOf(body),
                                                                QString::fromStdString(path("body.xpb"))));
    pxReferenceNode::reattachSubReferences(nested);

    NodePtr reader = withPath("reader", NodePtr(), "body.xpb");
    osg::beginEditCP(reader, osg::Node::ChildrenFieldMask);
    reader->subChild(reader->getChild(0));
    osg::endEditCP(reader, osg::Node::ChildrenFieldMask);
    objectOf(reader).loadSmartReference();
    EXPECT_EQ(countNamed(reader, "body-content"), 1);
    EXPECT_EQ(countNamed(reader, "dash-content"), 1);
}

// A transform with children of its own, turned into a smart reference and
// given an existing file: the load adds the file's content to what it held.
TEST_F(NestedContent, LoadKeepsContentThatIsNoCopyOfTheFile) {
    NodePtr writer = withPath("writer", NodePtr(), "shared.xpb");
    ASSERT_TRUE(pxReferenceNode(writer).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(writer).unload());

    NodePtr group = addNode(pxScenegraph::getRoot(), osg::Transform::create(), "group");
    addContent(group, "mine");
    service->convertToSmart(pxTypeConverter::convertNode(group));
    ASSERT_NE(coreOf(group), osg::NullFC);
    ASSERT_NE(coreOf(group)->getSmartFile(), osg::NullFC);
    setPath(coreOf(group)->getSmartFile(), path("shared.xpb"));
    objectOf(group).loadSmartReference();
    EXPECT_EQ(countNamed(group, "mine"), 1);
    EXPECT_EQ(countNamed(group, "writer-content"), 1);
    EXPECT_EQ(coreOf(group)->getState(), unsigned(pxReferenceTypes::Loaded));
    // The file does not hold what the node kept yet: the next save writes it.
    EXPECT_TRUE(objectOf(group).isChanged());
    ASSERT_TRUE(pxReferenceNode(group).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(group).unload());
    objectOf(group).loadSmartReference();
    EXPECT_EQ(countNamed(group, "mine"), 1);
    EXPECT_EQ(countNamed(group, "writer-content"), 1);
}

TEST_F(NestedContent, ReloadingSmartReferencesLeavesASourceOnlyReferenceAlone) {
    NodePtr node = smartReference("engine", NodePtr(), path("engine.obj"));
    osg::beginEditCP(coreOf(node), osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask);
    coreOf(node)->setSmartFile(FileReferencePtr());
    coreOf(node)->setState(pxReferenceTypes::Loaded);
    osg::endEditCP(coreOf(node), osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask);
    // Nor one whose file was never written: there is nothing to reload from.
    NodePtr unwritten = withPath("draft", NodePtr(), "draft.xpb");
    service->reloadSmartReferences({objectOf(node), objectOf(unwritten)});
    EXPECT_EQ(countNamed(node, "engine-content"), 1);
    EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_EQ(countNamed(unwritten, "draft-content"), 1);
}

// A reference made here and never saved shows content of its own: an unload
// removes it, as the person asked.
TEST_F(NestedContent, ANewReferenceUnloads) {
    NodePtr node = withPath("draft", NodePtr(), "draft.xpb");
    ASSERT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::Unclassified));
    objectOf(node).unload();
    EXPECT_EQ(node->getNChildren(), 0u);
    EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::NotLoaded));
}

TEST_F(NestedContent, LoadingALoadedReferenceKeepsItsChangedMark) {
    NodePtr node = withPath("a", NodePtr(), "a.xpb");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    const QByteArray saved = readFile(path("a.xpb"));
    addContent(node, "edit");
    ASSERT_TRUE(objectOf(node).isChanged());
    objectOf(node).loadSmartReference();
    EXPECT_EQ(countNamed(node, "edit"), 1);
    EXPECT_TRUE(objectOf(node).isChanged());
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    EXPECT_NE(readFile(path("a.xpb")), saved);
    EXPECT_FALSE(objectOf(node).isChanged());
}

// The checker finds no file behind a path that was only just given; that
// must not keep the reference from writing it.
TEST_F(NestedContent, AMissingFileNeverBlocksItsOwnFirstSave) {
    NodePtr node = withPath("a", NodePtr(), "new/a.xpb");
    FileReferencePtr smart = coreOf(node)->getSmartFile();
    pxReferenceNode::updateFileState(smart);
    ASSERT_EQ(smart->getState(), unsigned(pxReferenceTypes::Missing));
    EXPECT_TRUE(pxReferenceNode(node).saveSmartReference());
    EXPECT_TRUE(exists(path("new/a.xpb")));
    EXPECT_EQ(smart->getState(), unsigned(pxReferenceTypes::UpToDate));

    // A file that was written once and then went away is a lost file, not a
    // new one: that save stays refused, and says so, naming the file.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("new/a.xpb"))));
    pxReferenceNode::updateFileState(smart);
    ASSERT_EQ(smart->getState(), unsigned(pxReferenceTypes::Missing));
    LogCapture log;
    EXPECT_FALSE(pxReferenceNode(node).saveSmartReference());
    EXPECT_FALSE(exists(path("new/a.xpb")));
    const std::vector<std::string> errors = log.texts(pxLog::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path("new/a.xpb")), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("deleted"), std::string::npos) << errors[0];
}

} // namespace

namespace {

// Taking the smart file away from a nested reference changes what the file
// around it holds: the outer reference is marked changed, so that its next
// save writes the change, and the change lasts over reopening.
TEST_F(NestedContent, RemovingANestedSmartFileChangesTheFileAroundIt) {
    NodePtr body = withPath("body", NodePtr(), "body.xpb");
    NodePtr dashboard = withPath("dash", body, "dash.xpb");
    ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
    ASSERT_FALSE(objectOf(body).isChanged());

    ASSERT_TRUE(pxReferenceNode(dashboard).removeSmartReference());
    EXPECT_TRUE(objectOf(body).isChanged()) << "the outer file still names the nested one's file";
    ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
    EXPECT_FALSE(objectOf(body).isChanged());

    ASSERT_TRUE(pxReferenceNode(body).unload());
    objectOf(body).loadSmartReference();
    const NodePtr reloaded = findByName(body, "dash");
    ASSERT_NE(reloaded, NodePtr());
    EXPECT_EQ(coreOf(reloaded)->getSmartFile(), FileReferencePtr()) << "the removal was saved";
}

} // namespace

namespace {

// Save as onto the file of a reference inside the saved one (loaded or not)
// or around it is refused with the reason: the file would hold a reference
// to itself, and what that reference keeps there would be gone. The nested
// reference still loads its own content afterwards.
TEST_F(NestedContent, SaveAsOntoTheFileOfAReferenceAroundOrInsideIsRefused) {
    struct Case {
        const char* name;
        const char* saved; // the reference that is saved as
        const char* onto;  // whose file it is saved onto
        bool unloadDashFirst;
    };
    const std::vector<Case> cases = {
        {"outer onto an unloaded nested one", "body", "dash", true},
        {"outer onto a loaded nested one", "body", "dash", false},
        {"outer onto one nested two levels down", "body", "knob", false},
        {"nested onto the one around it", "knob", "body", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        NodePtr body = withPath("body", NodePtr(), "body.xpb");
        NodePtr dashboard = withPath("dash", body, "dash.xpb");
        NodePtr knob = withPath("knob", dashboard, "knob.xpb");
        ASSERT_TRUE(pxReferenceNode(knob).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
        if (c.unloadDashFirst) {
            ASSERT_TRUE(pxReferenceNode(dashboard).unload());
        }
        const NodePtr saved = findByName(body, c.saved);
        const std::string target = smartPathOf(findByName(body, c.onto));
        const QByteArray before = readFile(target);
        const std::string ownPath = smartPathOf(saved);

        LogCapture log;
        objectOf(saved).saveSmartReferenceAs(QString::fromStdString(target), false);

        EXPECT_EQ(readFile(target), before);
        EXPECT_EQ(smartPathOf(saved), ownPath);
        bool said = false;
        for (const std::string& line : log.texts(pxLog::Level::Error))
            said = said || (line.find(target) != std::string::npos &&
                            line.find("uses that file") != std::string::npos);
        EXPECT_TRUE(said);
        objectOf(dashboard).loadSmartReference();
        EXPECT_EQ(countNamed(dashboard, "dash-content"), 1);
        EXPECT_EQ(countNamed(dashboard, "knob-content"), 1);
    }
}

} // namespace

namespace {

// A nested reference whose file cannot be read keeps the copy that came with
// the file around it. Written into another file with that copy (save as) and
// read back, it is tried again: it says why it shows no file of its own, and
// once its file is good again it shows that file.
TEST_F(NestedContent, AKeptCopyOfAnUnreadableFileSaysWhyAfterSaveAs) {
    NodePtr body = withPath("body", NodePtr(), "body.xpb");
    NodePtr dashboard = withPath("dash", body, "dash.xpb");
    ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
    const QByteArray good = readFile(path("dash.xpb"));
    QFile damaged(QString::fromStdString(path("dash.xpb")));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() / 2);
    damaged.write("damaged", 7);
    damaged.resize(damaged.size() / 2 + 7);
    damaged.close();
    // As a read of the damaged file leaves it: unloaded, the copy kept, the reason recorded.
    pxReferenceNode(dashboard).setState(pxReferenceTypes::NotLoaded);
    pxReferenceLoadProblems::setUnreadable(coreOf(dashboard), "damaged");

    objectOf(body).saveSmartReferenceAs(QString::fromStdString(path("renamed.xpb")), false);
    ASSERT_EQ(smartPathOf(body), path("renamed.xpb"));
    NodePtr nested = findByName(body, "dash");
    ASSERT_NE(nested, NodePtr());
    EXPECT_NE(nested, dashboard) << "the node shows what the new file holds";
    EXPECT_EQ(countNamed(nested, "dash-content"), 1);
    std::string reason;
    EXPECT_EQ(pxReferenceLoadProblems::get(coreOf(nested), reason), pxReferenceTypes::UnreadableFile);
    EXPECT_NE(reason, "damaged") << "the file was read again";
    EXPECT_FALSE(reason.empty());

    // Once its file is good again, the next load of the file around it shows it.
    QFile repaired(QString::fromStdString(path("dash.xpb")));
    ASSERT_TRUE(repaired.open(QIODevice::WriteOnly | QIODevice::Truncate));
    repaired.write(good);
    repaired.close();
    ASSERT_TRUE(pxReferenceNode(body).unload());
    objectOf(body).loadSmartReference();
    nested = findByName(body, "dash");
    ASSERT_NE(nested, NodePtr());
    EXPECT_EQ(coreOf(nested)->getState(), unsigned(pxReferenceTypes::Loaded));
    EXPECT_EQ(countNamed(nested, "dash-content"), 1);
}

// The same kept copy, written into the file around it, when its own file is
// then deleted: read back, the copy is all there is of it, shown as any
// reference whose file is gone shows the copy that came with the file around
// it (loaded), not as an unloaded reference that shows content anyway. It
// can be unloaded, and a save as keeps the content.
TEST_F(NestedContent, AKeptCopyWhoseFileIsThenDeletedIsShownLoaded) {
    NodePtr body = withPath("body", NodePtr(), "body.xpb");
    NodePtr dashboard = withPath("dash", body, "dash.xpb");
    ASSERT_TRUE(pxReferenceNode(dashboard).saveSmartReference());
    // As a read of a damaged file leaves it: unloaded, the copy kept, the reason recorded.
    pxReferenceNode(dashboard).setState(pxReferenceTypes::NotLoaded);
    pxReferenceLoadProblems::setUnreadable(coreOf(dashboard), "damaged");
    ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("dash.xpb"))));

    ASSERT_TRUE(pxReferenceNode(body).unload());
    objectOf(body).loadSmartReference();
    NodePtr nested = findByName(body, "dash");
    ASSERT_NE(nested, NodePtr());
    EXPECT_EQ(countNamed(nested, "dash-content"), 1);
    EXPECT_EQ(coreOf(nested)->getState(), unsigned(pxReferenceTypes::Loaded))
        << "an unloaded reference shows content";
    objectOf(nested).saveSmartReferenceAs(QString::fromStdString(path("kept.xpb")), false);
    NodePtr reader = withPath("reader", NodePtr(), "kept.xpb");
    ASSERT_TRUE(pxSmartFileRegistry::instance().loadSmartFile(coreOf(reader)));
    EXPECT_EQ(countNamed(reader, "dash-content"), 1);
    nested = findByName(body, "kept");
    ASSERT_NE(nested, NodePtr());
    ASSERT_TRUE(pxReferenceNode(nested).unload());
    EXPECT_EQ(nested->getNChildren(), 0u);
    EXPECT_EQ(coreOf(nested)->getState(), unsigned(pxReferenceTypes::NotLoaded));
}

} // namespace
