#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxMoveNodesCommand.h"
#include "Undo/pxNodeMovements.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceFileUndoCommand.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferencePool.h"
#include "pxTestSupport.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// The tree below node as text: name, core type and id of every node, so that
// a restored tree must have the very same nodes in the very same places.
std::string snapshot(const osg::NodePtr& node) {
    std::string text = node->getName() + ":" +
                       (node->coreRaw() ? node->getCore()->getType().getName() : "-") + "#" +
                       std::to_string(node->getId());
    if (node->getNChildren() == 0)
        return text;
    text += "(";
    for (const osg::NodePtr& child : node->children())
        text += snapshot(child) + " ";
    return text + ")";
}

class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
        root = pxScenegraph::getRoot();
    }
    void TearDown() override {
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    pxUndoStack& undo() { return pxUndoStack::get(0); }

    pxReferenceService* service = nullptr;
    osg::NodePtr root;
};

TEST_F(Creation, SmartReferenceGoesUnderRootWithUniqueNameAndOneUndoStep) {
    osg::NodePtr locked = addNode(root, osg::Group::create(), "Locked");
    pxNodeUtils::setUserLock(locked, true);
    QSignalSpy created(service, &pxReferenceService::referenceCreated);

    pxdReferenceNode first = service->createSmartReference(pxdNode());
    pxdReferenceNode second = service->createSmartReference(pxTypeConverter::convertNode(locked));

    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    osg::NodePtr a = pxTypeConverter::convertNode(first);
    osg::NodePtr b = pxTypeConverter::convertNode(second);
    EXPECT_EQ(a->getName(), "SmartReference");
    EXPECT_EQ(b->getName(), "SmartReference_1");
    // A parent that takes no children puts the new reference under the root.
    EXPECT_EQ(a->getParent(), root);
    EXPECT_EQ(b->getParent(), root);
    ASSERT_NE(coreOf(a), osg::NullFC);
    ASSERT_NE(coreOf(a)->getSmartFile(), osg::NullFC);
    EXPECT_EQ(coreOf(a)->getSmartFile()->getPath(), "");
    EXPECT_EQ(created.count(), 2);
    EXPECT_EQ(undo().count(), 2);
    EXPECT_EQ(undo().undoText(), "Create Smart Reference");
    auto* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>{b->getId()});

    undo().undo();
    EXPECT_EQ(b->getParent(), osg::NullFC);
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>{a->getId()});
    undo().redo();
    EXPECT_EQ(b->getParent(), root);
    // The smart file reference stays on the core through undo and redo.
    EXPECT_NE(coreOf(b)->getSmartFile(), osg::NullFC);
}

TEST_F(Creation, SourceReferenceRefusesProjectAndSceneFiles) {
    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {{"/x/a.osb", true},
                          {"/x/a.xpb", true},
                          {"/x/a.XPB", true},
                          {"/x/a.OSB", false},
                          {"/x/missing.step", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        const int before = undo().count();
        pxdReferenceNode result = service->createSourceReference(c.path, pxdNode());
        if (c.refused) {
            EXPECT_TRUE(result.isNull());
            EXPECT_EQ(
                log.texts(pxLog::Level::Error),
                std::vector<std::string>{"Creating source reference failed. Pallox project or OSB files are "
                                         "not allowed as a source reference."});
            EXPECT_EQ(undo().count(), before);
            continue;
        }
        ASSERT_FALSE(result.isNull());
        osg::NodePtr node = pxTypeConverter::convertNode(result);
        ExtReferencePtr core = coreOf(node);
        ASSERT_NE(core->getSourceFile(), osg::NullFC);
        EXPECT_EQ(core->getSourceFile()->getPath(), c.path);
        EXPECT_EQ(core->getSourceFile()->getChecksum(), 0u);
        EXPECT_EQ(core->getSourceFile()->getLastModified(), 0u);
        EXPECT_EQ(core->getState(), pxReferenceTypes::NotLoaded);
        EXPECT_EQ(core->getSmartFile(), osg::NullFC);
        // Creating the node and attaching its source file are two steps.
        EXPECT_EQ(undo().count(), before + 2);
        EXPECT_EQ(undo().text(before + 1), "Set File Reference");
    }
}

// Converting a group inserts a new smart reference at the group's index, for
// the first, a middle and the last child; two undo steps give back the tree.
TEST_F(Creation, ConvertGroupInsertsReferenceAtItsPlace) {
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        osg::NodePtr parent = addNode(root, osg::Group::create(), "P");
        std::vector<osg::NodePtr> children;
        for (int i = 0; i < 3; ++i)
            children.push_back(addNode(parent, osg::Group::create(), "c" + std::to_string(i)));
        addNode(children[size_t(at)], osg::Group::create(), "inner");
        const std::string before = snapshot(root);
        const int steps = undo().count();

        pxdNode result = service->convertToSmart(pxTypeConverter::convertNode(children[size_t(at)]));

        osg::NodePtr inserted = pxTypeConverter::convertNode(result);
        ASSERT_NE(inserted, osg::NullFC);
        ASSERT_NE(coreOf(inserted), osg::NullFC);
        EXPECT_EQ(parent->findChild(inserted), at);
        EXPECT_EQ(parent->getNChildren(), 3u);
        EXPECT_EQ(children[size_t(at)]->getParent(), inserted);
        EXPECT_EQ(undo().count(), steps + 2);
        EXPECT_EQ(undo().undoText(), "Insert Smart Reference");
        const std::string after = snapshot(root);

        undo().undo();
        undo().undo();
        EXPECT_EQ(snapshot(root), before);
        undo().redo();
        undo().redo();
        EXPECT_EQ(snapshot(root), after);
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
}

TEST_F(Creation, ConvertTransformKeepsNodeAndUndoTakesSmartFileAway) {
    osg::NodePtr node = addNode(root, osg::Transform3D::create(), "T");
    osg::NodePtr child = addNode(node, osg::Group::create(), "child");
    QSignalSpy changed(service, &pxReferenceService::referencesChanged);

    pxdNode result = service->convertToSmart(pxTypeConverter::convertNode(node));

    EXPECT_EQ(result.getId(), node->getId());
    EXPECT_EQ(child->getParent(), node);
    ExtReferencePtr core = coreOf(node);
    ASSERT_NE(core, osg::NullFC);
    EXPECT_NE(core->getSmartFile(), osg::NullFC);
    EXPECT_EQ(undo().undoText(), "Set File Reference");
    // One for the core's conversion (a scene edit), one for the new smart file.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).value<QList<pxdReferenceNode>>().isEmpty());
    EXPECT_TRUE(changed.at(1).at(0).value<QList<pxdReferenceNode>>().isEmpty());

    undo().undo();
    EXPECT_EQ(core->getSmartFile(), osg::NullFC);
    EXPECT_EQ(coreOf(node), core);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(Creation, ConversionsThatChangeNothing) {
    osg::NodePtr locked = addNode(root, osg::Group::create(), "Locked");
    pxNodeUtils::setUserLock(locked, true);
    osg::NodePtr plain = addNode(root, osg::Group::create(), "Plain");
    osg::NodePtr detached = osg::Node::create();
    detached->setCore(osg::Group::create());
    const std::string before = snapshot(root);

    const osg::NodePtr unchanged[] = {root, detached, locked};
    for (const osg::NodePtr& node : unchanged) {
        SCOPED_TRACE(node->getName());
        pxdNode result = service->convertToSmart(pxTypeConverter::convertNode(node));
        EXPECT_EQ(result.getId(), node->getId());
    }
    EXPECT_EQ(service->convertToTransform(pxTypeConverter::convertNode(plain)).getId(), plain->getId());
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(detached->getNChildren(), 0u);
    EXPECT_EQ(undo().count(), 0);
}

TEST_F(Creation, SourceReferenceUndoesInTwoSteps) {
    const std::string before = snapshot(root);
    pxdReferenceNode created = service->createSourceReference("/x/part.step", pxdNode());
    osg::NodePtr node = pxTypeConverter::convertNode(created);
    ASSERT_NE(node, osg::NullFC);
    EXPECT_EQ(node->getName(), "part");
    undo().undo();
    EXPECT_EQ(coreOf(node)->getSourceFile(), osg::NullFC);
    EXPECT_EQ(node->getParent(), root);
    undo().undo();
    EXPECT_EQ(snapshot(root), before);
    undo().redo();
    undo().redo();
    EXPECT_EQ(node->getParent(), root);
    ASSERT_NE(coreOf(node)->getSourceFile(), osg::NullFC);
}

// An existing reference gets a smart file unless its content is not loaded.
TEST_F(Creation, ConvertReferenceGivesItASmartFileUnlessUnloaded) {
    struct Case {
        unsigned state;
        bool getsSmartFile;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.state);
        osg::NodePtr node = addNode(root, ExtReference::create(), "R");
        ExtReferencePtr core = coreOf(node);
        core->setState(c.state);
        const int steps = undo().count();
        pxdNode result = service->convertToSmart(pxTypeConverter::convertNode(node));
        EXPECT_EQ(result.getId(), node->getId());
        EXPECT_EQ(core->getSmartFile() != osg::NullFC, c.getsSmartFile);
        EXPECT_EQ(undo().count(), steps + (c.getsSmartFile ? 1 : 0));
    }
}

TEST_F(Creation, ConvertToTransformGivesReferenceATransformCore) {
    osg::NodePtr node = addNode(root, ExtReference::create(), "R");
    pxdNode result = service->convertToTransform(pxTypeConverter::convertNode(node));
    EXPECT_EQ(result.getId(), node->getId());
    EXPECT_EQ(node->getCore()->getType().getName(), "Transform3D");
    EXPECT_TRUE(pxdReferenceNode(result).isNull());
}

// The undo step of a conversion outlives the service object that made it
// (a second service, as a restarted module makes one): its apply reaches
// the service that is registered then.
TEST_F(Creation, ConvertToSmartUndoOutlivesTheServiceThatMadeIt) {
    osg::NodePtr node = addNode(root, osg::Transform3D::create(), "T");
    auto* second = new pxReferenceServiceImpl;
    second->convertToSmart(pxTypeConverter::convertNode(node));
    ASSERT_NE(coreOf(node), osg::NullFC);
    ASSERT_NE(coreOf(node)->getSmartFile(), osg::NullFC);
    delete second;
    QSignalSpy announced(service, &pxReferenceService::referencesChanged);
    undo().undo();
    EXPECT_EQ(coreOf(node)->getSmartFile(), osg::NullFC);
    undo().redo();
    EXPECT_NE(coreOf(node)->getSmartFile(), osg::NullFC);
    EXPECT_EQ(announced.count(), 2);
}

// A smart file object taken out by an undo step goes back only to the core
// it belongs to: after the node became a transform and a reference again,
// its new core gets an object of its own, which finds the path and saves.
TEST_F(Creation, SmartFileObjectStaysWithItsCoreOverConvertToTransformAndUndo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    osg::NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
    FileReferencePtr smart = coreOf(node)->getSmartFile();
    smart->setPath(dir.filePath("a.xpb").toStdString());
    addNode(node, osg::Group::create(), "part");
    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
    ASSERT_TRUE(pxReferenceNode(node).removeSmartReference());
    service->convertToTransform(pxTypeConverter::convertNode(node));
    service->convertToSmart(pxTypeConverter::convertNode(node));
    ASSERT_NE(coreOf(node), osg::NullFC);
    undo().undo(); // the new core's smart file
    undo().undo(); // the old smart file comes back, on the new core
    ASSERT_EQ(coreOf(node)->getSmartFile(), smart);
    addNode(node, osg::Group::create(), "edit");
    LogCapture log;
    EXPECT_TRUE(pxReferenceNode(node).saveSmartReference());
    EXPECT_TRUE(log.texts(pxLog::Level::Error).empty());
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(coreOf(node))->getPath(),
              QString::fromStdString(smart->getPath()));
}

// The content a creation step added to goes with an unload, which is no undo
// step: a later redo must not put the new reference back into an unloaded
// reference, nor next to the copy of it that a load read from the file.
TEST_F(Creation, RedoOfACreationInsideAReferenceWhoseContentWentAddsNothing) {
    struct Case {
        const char* name;
        bool saveFirst;
        std::vector<std::string> steps; // "unload", "load", "undo", "redo"
        unsigned children;              // of the outer reference at the end
    };
    const std::vector<Case> cases = {
        {"unload, undo, redo", false, {"unload", "undo", "redo"}, 0},
        {"undo, unload, redo", false, {"undo", "unload", "redo"}, 0},
        {"saved, unload, load, undo, redo", true, {"unload", "load", "undo", "redo"}, 1},
        {"saved, undo, unload, load, redo", true, {"undo", "unload", "load", "redo"}, 1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo().clear();
        pxScenegraph::clear();
        osg::NodePtr outer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        const QString file = dir.filePath(QString("outer%1.xpb").arg(++fileNumber));
        coreOf(outer)->getSmartFile()->setPath(file.toStdString());
        addNode(outer, osg::Group::create(), "outer-part");
        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
        osg::NodePtr inner =
            pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(outer)));
        ASSERT_EQ(inner->getParent(), outer);
        if (c.saveFirst) {
            ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
        }
        LogCapture log;
        for (const std::string& step : c.steps) {
            if (step == "unload")
                ASSERT_TRUE(pxReferenceNode(outer).unload());
            else if (step == "load")
                ASSERT_TRUE(pxReferenceNode(outer).loadSmartReference());
            else if (step == "undo")
                undo().undo();
            else
                undo().redo();
        }
        const bool loaded = coreOf(outer)->getState() == pxReferenceTypes::Loaded;
        EXPECT_EQ(loaded, c.saveFirst);
        // Unloaded shows nothing; loaded shows the file's content, each node once.
        unsigned references = 0;
        for (const osg::NodePtr& child : outer->children())
            references += coreOf(child) != osg::NullFC ? 1 : 0;
        EXPECT_EQ(references, c.children);
        EXPECT_EQ(outer->getNChildren(), c.saveFirst ? 2u : 0u);
        EXPECT_EQ(inner->getParent(), osg::NullFC);
        bool said = false;
        for (const std::string& line : log.texts())
            said = said || line.find("Redo: ") != std::string::npos;
        EXPECT_TRUE(said);
    }
}

TEST(MoveNodes, AnchorPlacesRightAfterItAndNullAnchorFirst) {
    osg::NodePtr parent = addNode(osg::NodePtr(), osg::Group::create(), "P");
    osg::NodePtr a = addNode(parent, osg::Group::create(), "a");
    osg::NodePtr b = addNode(parent, osg::Group::create(), "b");
    osg::NodePtr x = addNode(osg::NodePtr(), osg::Group::create(), "x");
    osg::NodePtr y = addNode(osg::NodePtr(), osg::Group::create(), "y");
    osg::NodePtr other = addNode(osg::NodePtr(), osg::Group::create(), "other");
    const std::string before = snapshot(parent);
    pxNodeMovements moves;
    moves.add(x, parent, a);
    moves.add(y, parent, osg::NodePtr());
    moves.add(b, other);
    pxMoveNodesCommand command(moves);
    command.redo();
    EXPECT_EQ(parent->findChild(y), 0);
    EXPECT_EQ(parent->findChild(a), 1);
    EXPECT_EQ(parent->findChild(x), 2);
    EXPECT_EQ(b->getParent(), other);
    command.undo();
    EXPECT_EQ(snapshot(parent), before);
    EXPECT_EQ(x->getParent(), osg::NullFC);
    EXPECT_EQ(other->getNChildren(), 0u);
}

class FileUndoCommand : public Creation {};

TEST_F(FileUndoCommand, ClearingSmartFileKeepsTheSameSmartFileObjectForUndo) {
    osg::NodePtr node = addNode(root, ExtReference::create(), "R");
    ExtReferencePtr core = coreOf(node);
    FileReferencePtr smart = FileReference::create();
    osg::beginEditCP(core, ExtReference::SmartFileFieldMask);
    core->setSmartFile(smart);
    osg::endEditCP(core, ExtReference::SmartFileFieldMask);
    pxSmartFile* object = pxSmartFileRegistry::instance().getSmartFile(core);
    int callbacks = 0;

    auto* command =
        new pxReferenceFileUndoCommand(node, pxReferenceTypes::SmartFileType, FileReferencePtr(), nullptr);
    command->changedCallback = [&] { ++callbacks; };
    EXPECT_EQ(command->text(), "Set File Reference");
    const int commandId = command->id();
    undo().addOrExecute(command);
    EXPECT_EQ(core->getSmartFile(), osg::NullFC);
    EXPECT_FALSE(pxSmartFileRegistry::instance().takeSmartFile(core)); // taken out by the command

    undo().undo();
    EXPECT_EQ(core->getSmartFile(), smart);
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);
    undo().redo();
    EXPECT_EQ(core->getSmartFile(), osg::NullFC);
    undo().undo();
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);
    EXPECT_EQ(callbacks, 4);

    // Setting the source file leaves the smart file objects alone; commands
    // of the class share one id and are never merged.
    undo().clear();
    auto* firstSource = new pxReferenceFileUndoCommand(node, pxReferenceTypes::SourceFileType,
                                                       FileReference::create(), nullptr);
    auto* source = new pxReferenceFileUndoCommand(node, pxReferenceTypes::SourceFileType,
                                                  FileReference::create(), nullptr);
    EXPECT_EQ(firstSource->id(), commandId);
    EXPECT_EQ(source->id(), commandId);
    undo().addOrExecute(firstSource);
    undo().addOrExecute(source);
    EXPECT_EQ(undo().count(), 2);
    EXPECT_NE(core->getSourceFile(), osg::NullFC);
    EXPECT_EQ(pxSmartFileRegistry::instance().getSmartFile(core), object);

    // A node that is gone turns undo and redo into nothing.
    const int before = callbacks;
    pxScenegraph::deleteNode(node, true);
    node = osg::NodePtr();
    source->changedCallback = [&] { ++callbacks; };
    undo().undo();
    undo().undo();
    undo().redo();
    EXPECT_EQ(callbacks, before);
}

} // namespace

namespace {

// The names of node's children, in order.
std::vector<std::string> childNames(const osg::NodePtr& node) {
    std::vector<std::string> names;
    for (const osg::NodePtr& child : node->children())
        names.push_back(child->getName());
    return names;
}

// A reference was created inside a nested one, whose core a synchronisation
// then shared with a second node (the copy of the reference around it): the
// host keeps the nodes of one core alike, so the creation's undo and redo
// take the new reference out of, and put it back into, both of them.
TEST_F(Creation, UndoAndRedoOfACreationKeepTheNodesOfItsParentsCoreAlike) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const osg::NodePtr outer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
    coreOf(outer)->getSmartFile()->setPath(dir.filePath("outer.xpb").toStdString());
    const osg::NodePtr nested =
        pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(outer)));
    ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
    const osg::NodePtr copy = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
    coreOf(copy)->getSmartFile()->setPath(dir.filePath("outer.xpb").toStdString());
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    const osg::NodePtr added =
        pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(nested)));
    pxNodeUtils::setName(added, "added", true, osg::NodePtr());
    referenceInterface()->synchronizeSmartReferences({outer, copy});
    ASSERT_EQ(coreOf(nested)->getNParents(), 2u);
    osg::NodePtr twin = coreOf(nested)->getParents()[0] == nested ? coreOf(nested)->getParents()[1]
                                                                  : coreOf(nested)->getParents()[0];
    ASSERT_EQ(childNames(twin), childNames(nested));

    undo().undo();
    EXPECT_EQ(nested->getNChildren(), 0u);
    EXPECT_EQ(childNames(twin), childNames(nested)) << "the undo left the new reference in the other node";
    undo().redo();
    EXPECT_EQ(childNames(nested), std::vector<std::string>{"added"});
    EXPECT_EQ(childNames(twin), childNames(nested)) << "the redo put the new reference back into one node";
}

} // namespace
