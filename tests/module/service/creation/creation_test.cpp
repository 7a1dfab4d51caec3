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
        // The step that says why it does nothing: the undo, when the node
        // went before it (the redo then has nothing to redo), else the redo.
        const char* saysWhy;
    };
    const std::vector<Case> cases = {
        {"unload, undo, redo", false, {"unload", "undo", "redo"}, 0, "Undo: "},
        {"undo, unload, redo", false, {"undo", "unload", "redo"}, 0, "Redo: "},
        {"saved, unload, load, undo, redo", true, {"unload", "load", "undo", "redo"}, 1, "Undo: "},
        {"saved, undo, unload, load, redo", true, {"undo", "unload", "load", "redo"}, 1, "Redo: "},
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
            said = said || line.find(c.saysWhy) != std::string::npos;
        EXPECT_TRUE(said);
    }
}

// The nodes of that name in the scene.
std::vector<osg::NodePtr> allNamed(const std::string& name) {
    std::vector<osg::NodePtr> found;
    std::vector<osg::NodePtr> open{pxScenegraph::getRoot()};
    while (!open.empty()) {
        const osg::NodePtr node = open.back();
        open.pop_back();
        if (node->getName() == name)
            found.push_back(node);
        for (const osg::NodePtr& child : node->children())
            open.push_back(child);
    }
    return found;
}

// "Insert Smart Reference" puts a new reference R around a group G inside a
// smart reference S. An unload or a load of S or of R is no undo step: an
// undo or a redo of the insertion afterwards must neither put G into an
// unloaded reference nor next to the copy of it that a load read from a
// file; it then does nothing and says why. Where R alone was emptied, the
// undo puts G back, which keeps what the unload let go of.
TEST_F(Creation, UndoOfAnInsertionAfterAnUnloadOrLoadShowsEachNodeOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* groupIn;    // "S", "R" or "" (not in the scene)
        const char* insertedIn; // "S", "root" or ""
        const char* saysWhy;    // a log line that starts so, or "" for none
        bool asBefore;          // the scene is as before the conversion
    };
    const std::vector<Case> cases = {
        {"S unloaded, undo twice, redo twice",
         {"unload S", "undo", "undo", "redo", "redo"},
         "",
         "",
         "Undo: ",
         false},
        {"S saved, unloaded, loaded, undo twice",
         {"save S", "unload S", "load S", "undo", "undo"},
         "R",
         "S",
         "Undo: ",
         false},
        {"R saved and unloaded, undo twice", {"save R", "unload R", "undo", "undo"}, "S", "", "", true},
        {"R saved and unloaded, undo twice, redo twice",
         {"save R", "unload R", "undo", "undo", "redo", "redo"},
         "S",
         "root",
         "Redo: ",
         false},
        {"R saved, unloaded, loaded, undo twice",
         {"save R", "unload R", "load R", "undo", "undo"},
         "R",
         "S",
         "Undo: ",
         false},
        {"R never saved, unloaded, undo twice", {"unload R", "undo", "undo"}, "S", "", "", true},
        {"undo, S saved, unloaded, loaded, redo",
         {"undo", "save S", "unload S", "load S", "redo"},
         "S",
         "root",
         "Redo: ",
         false},
        {"undo, R unloaded, redo", {"undo", "unload R", "redo"}, "S", "root", "Redo: ", false},
        {"R saved, undo, redo", {"save R", "undo", "redo"}, "R", "S", "", false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo().clear();
        pxScenegraph::clear();
        ++fileNumber;
        osg::NodePtr outer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        outer->setName("S");
        coreOf(outer)->getSmartFile()->setPath(
            dir.filePath(QString("s%1.xpb").arg(fileNumber)).toStdString());
        addNode(outer, osg::Group::create(), "before");
        osg::NodePtr group = addNode(outer, osg::Group::create(), "G");
        addContent(group, "leaf");
        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
        const std::string before = snapshot(root);
        osg::NodePtr inserted =
            pxTypeConverter::convertNode(service->convertToSmart(pxTypeConverter::convertNode(group)));
        ASSERT_NE(coreOf(inserted), osg::NullFC);
        ASSERT_EQ(group->getParent(), inserted);
        inserted->setName("R");
        coreOf(inserted)->getSmartFile()->setPath(
            dir.filePath(QString("r%1.xpb").arg(fileNumber)).toStdString());

        LogCapture log;
        for (const std::string& step : c.steps) {
            SCOPED_TRACE(step);
            if (step == "undo") {
                undo().undo();
            } else if (step == "redo") {
                undo().redo();
            } else {
                const osg::NodePtr node = step.back() == 'S' ? outer : inserted;
                if (step.rfind("save", 0) == 0)
                    ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
                else if (step.rfind("unload", 0) == 0)
                    ASSERT_TRUE(pxReferenceNode(node).unload());
                else
                    ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
            }
            // After every step: each part at most once, and an unloaded
            // reference shows nothing.
            for (const char* name : {"G", "R", "leaf", "before"})
                EXPECT_LE(allNamed(name).size(), 1u) << name;
            for (const char* name : {"S", "R"}) {
                for (const osg::NodePtr& node : allNamed(name)) {
                    if (coreOf(node)->getState() == pxReferenceTypes::NotLoaded) {
                        EXPECT_EQ(node->getNChildren(), 0u) << name << " is unloaded but shows content";
                    }
                }
            }
        }

        const std::vector<osg::NodePtr> groups = allNamed("G");
        const std::string groupIn = groups.empty() ? "" : groups.front()->getParent()->getName();
        EXPECT_EQ(groupIn, c.groupIn);
        const std::vector<osg::NodePtr> references = allNamed("R");
        std::string insertedIn;
        if (!references.empty())
            insertedIn =
                references.front()->getParent() == root ? "root" : references.front()->getParent()->getName();
        EXPECT_EQ(insertedIn, c.insertedIn);
        if (c.asBefore) {
            EXPECT_EQ(snapshot(root), before);
        }
        // G is shown, or lies in the file of the unloaded S.
        if (groups.empty()) {
            EXPECT_EQ(coreOf(outer)->getState(), pxReferenceTypes::NotLoaded);
        }
        bool said = false;
        for (const std::string& line : log.texts())
            said = said || (*c.saysWhy && line.find(c.saysWhy) != std::string::npos);
        EXPECT_EQ(said, *c.saysWhy != 0) << (log.texts().empty() ? std::string() : log.texts().back());
    }
}

// A step that is not applied is not applied in any part: a refused redo of a
// creation leaves the selection as the person made it, and so does a
// refused undo.
TEST_F(Creation, ARefusedStepLeavesTheSelectionAsItIs) {
    auto* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    ASSERT_NE(tree, nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> steps; // the last one is refused
    };
    const std::vector<Case> cases = {
        {"undo, unload, redo", {"undo", "unload", "redo"}},
        {"unload, undo", {"unload", "undo"}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo().clear();
        pxScenegraph::clear();
        osg::NodePtr outer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        coreOf(outer)->getSmartFile()->setPath(
            dir.filePath(QString("o%1.xpb").arg(++fileNumber)).toStdString());
        addNode(outer, osg::Group::create(), "outer-part");
        ASSERT_TRUE(pxReferenceNode(outer).saveSmartReference());
        osg::NodePtr other = addNode(root, osg::Group::create(), "other");
        osg::NodePtr inner =
            pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(outer)));
        ASSERT_EQ(tree->getSelection(), QList<unsigned int>{inner->getId()});
        LogCapture log;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& step = c.steps[i];
            if (i + 1 == c.steps.size())
                tree->select({other->getId()});
            if (step == "unload")
                ASSERT_TRUE(pxReferenceNode(outer).unload());
            else if (step == "undo")
                undo().undo();
            else
                undo().redo();
        }
        EXPECT_EQ(tree->getSelection(), QList<unsigned int>{other->getId()});
        EXPECT_EQ(inner->getParent(), osg::NullFC);
        EXPECT_EQ(outer->getNChildren(), 0u);
        bool said = false;
        for (const std::string& line : log.texts())
            said = said || line.find(c.steps.back() == "redo" ? "Redo: " : "Undo: ") != std::string::npos;
        EXPECT_TRUE(said);
    }
}

// Converting a node to a smart reference, then saving and unloading it,
// leaves its content in the reference's file alone. An undo of the
// conversion that took the file away then would leave that content in a file
// that nothing refers to: it keeps the file and says why, and the reference
// can be loaded again. Loaded, the content stays when the file goes.
TEST_F(Creation, UndoOfAConversionKeepsTheOnlyFileOfAnUnloadedReference) {
    struct Case {
        const char* name;
        bool transform;                 // a transform, or a loaded reference without smart file
        std::vector<std::string> steps; // after the conversion
        bool keepsFile;
    };
    const std::vector<Case> cases = {
        {"transform: saved, unloaded, undo", true, {"save", "unload", "undo"}, true},
        {"transform: saved, unloaded, undo, redo", true, {"save", "unload", "undo", "redo"}, true},
        {"transform: saved, unloaded, loaded, undo", true, {"save", "unload", "load", "undo"}, false},
        {"transform: saved, undo", true, {"save", "undo"}, false},
        {"reference: saved, unloaded, undo", false, {"save", "unload", "undo"}, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo().clear();
        pxScenegraph::clear();
        osg::NodePtr node = addNode(root,
                                    c.transform ? osg::NodeCorePtr(osg::Transform3D::create())
                                                : osg::NodeCorePtr(ExtReference::create()),
                                    "T");
        if (!c.transform)
            coreOf(node)->setState(pxReferenceTypes::Loaded);
        addContent(node, "part");
        service->convertToSmart(pxTypeConverter::convertNode(node));
        ASSERT_NE(coreOf(node), osg::NullFC);
        const FileReferencePtr smart = coreOf(node)->getSmartFile();
        ASSERT_NE(smart, osg::NullFC);
        const QString file = dir.filePath(QString("t%1.xpb").arg(++fileNumber));
        smart->setPath(file.toStdString());
        LogCapture log;
        for (const std::string& step : c.steps) {
            SCOPED_TRACE(step);
            if (step == "save")
                ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
            else if (step == "unload")
                ASSERT_TRUE(pxReferenceNode(node).unload());
            else if (step == "load")
                ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
            else if (step == "undo")
                undo().undo();
            else
                undo().redo();
        }
        const bool unloaded = coreOf(node)->getState() == pxReferenceTypes::NotLoaded;
        EXPECT_EQ(coreOf(node)->getSmartFile() == smart, c.keepsFile);
        if (c.keepsFile) {
            // Unloaded, and loadable from the file it kept.
            EXPECT_TRUE(unloaded);
            EXPECT_EQ(node->getNChildren(), 0u);
            ASSERT_TRUE(pxReferenceNode(node).loadSmartReference());
        }
        EXPECT_EQ(childNames(node), std::vector<std::string>{"part"});
        bool said = false;
        for (const std::string& line : log.texts())
            said = said || line.find("Undo: ") != std::string::npos;
        EXPECT_EQ(said, c.keepsFile);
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
