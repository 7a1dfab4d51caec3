// The reference node data object as the host's user interface and scripting
// see it: every operation on every kind of node, and the flows that move a
// reference between files or give it the content of a loaded twin.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferencePool.h"
#include "pxTestSupport.h"

using osg::ExtReferencePtr;
using osg::FileReference;
using osg::FileReferencePtr;
using osg::NodePtr;

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Names of the sub-tree below node (node itself excluded), nesting in brackets.
std::string content(const NodePtr& node) {
    std::string text;
    for (const NodePtr& child : node->children()) {
        text += child->getName();
        if (child->getNChildren() > 0)
            text += "(" + content(child) + ")";
        text += " ";
    }
    return text;
}

FileReferencePtr fileReference(const std::string& path, osg::UInt32 state, const std::string& owner,
                               osg::UInt64 lastModified, osg::UInt64 importDate) {
    FileReferencePtr file = FileReference::create();
    file->setPath(path);
    file->setState(state);
    file->setOwner(owner);
    file->setLastModified(lastModified);
    file->setImportDate(importDate);
    return file;
}

class DataObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A node under the root: a plain group (neither file), or a reference
    // core with a source file, a smart file or both, loaded with one part.
    NodePtr makeNode(bool source, bool smart, const std::string& name = "node") {
        if (!source && !smart) {
            NodePtr plain = addNode(pxScenegraph::getRoot(), osg::Group::create(), name);
            addContent(plain, "part");
            return plain;
        }
        ExtReferencePtr core = osg::ExtReference::create();
        const osg::BitVector mask = osg::ExtReference::SourceFileFieldMask |
                                    osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask;
        osg::beginEditCP(core, mask);
        if (source)
            core->setSourceFile(fileReference(utf8(path("engine.obj")), 1, "ann", 0, 1700000000));
        if (smart)
            core->setSmartFile(fileReference(utf8(path("body.xpb")), 0, "bob", 1700000100, 0));
        core->setState(pxReferenceTypes::Loaded);
        osg::endEditCP(core, mask);
        NodePtr node = addNode(pxScenegraph::getRoot(), core, name);
        addContent(node, "part");
        return node;
    }
    static std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

    // A saved smart reference with the given parts, loaded through its file.
    NodePtr savedSmart(const QString& file, const std::vector<std::string>& parts, const std::string& name) {
        NodePtr node = referenceTo(file);
        pxNodeUtils::setName(node, name, false, osg::NullFC);
        for (const std::string& part : parts)
            addContent(node, part);
        EXPECT_TRUE(pxReferenceNode(node).saveSmartReference());
        return node;
    }

    // A new smart reference to file, with no content yet.
    NodePtr referenceTo(const QString& file) {
        NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        objectOf(node).setSmartPath(file);
        return node;
    }

    QTemporaryDir dir;
    pxReferenceService* service = nullptr;
    pxReferencePool& pool = pxReferencePool::instance();
};

// Every query on the four kinds of node: what each answers, and that a lock
// changes no answer.
TEST_F(DataObject, QueriesOnEveryKindOfNode) {
    ASSERT_TRUE(QFile(path("body.xpb")).open(QIODevice::WriteOnly));
    struct Kind {
        const char* name;
        bool source, smart;
    };
    const Kind kinds[] = {{"plain", false, false},
                          {"source only", true, false},
                          {"smart only", false, true},
                          {"both", true, true}};
    for (const Kind& kind : kinds) {
        for (bool locked : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (locked ? ", locked" : ""));
            NodePtr node = makeNode(kind.source, kind.smart);
            pxNodeUtils::setUserLock(node, locked);
            const pxdReferenceNode object = objectOf(node);
            const bool reference = kind.source || kind.smart;

            EXPECT_EQ(object.hasSourceReference(), kind.source);
            EXPECT_EQ(object.hasSmartReference(), kind.smart);
            EXPECT_EQ(object.isLoaded(), reference);
            EXPECT_EQ(object.getState(),
                      reference ? pxReferenceTypes::Loaded : pxReferenceTypes::Unclassified);
            EXPECT_FALSE(object.isChanged());
            EXPECT_FALSE(object.isSubReferenceChanged());
            EXPECT_FALSE(object.isSelfOrSubReferenceChanged());
            EXPECT_FALSE(object.isRootNode());

            EXPECT_EQ(object.getSourcePath(),
                      kind.source ? QDir::toNativeSeparators(path("engine.obj")) : QString());
            EXPECT_EQ(object.getSourceFileState(),
                      kind.source ? pxReferenceTypes::Outdated : pxReferenceTypes::NoFileReference);
            EXPECT_EQ(object.getSourceOwner(), kind.source ? QString("ann") : QString());
            // A stored 0 is "never recorded", not 1970.
            EXPECT_FALSE(object.getSourceLastModified().isValid());
            EXPECT_EQ(object.getSourceImportDate(),
                      kind.source ? QDateTime::fromSecsSinceEpoch(1700000000) : QDateTime());

            EXPECT_EQ(object.getSmartPath(),
                      kind.smart ? QDir::toNativeSeparators(path("body.xpb")) : QString());
            EXPECT_EQ(object.getSmartFileState(),
                      kind.smart ? pxReferenceTypes::UpToDate : pxReferenceTypes::NoFileReference);
            EXPECT_EQ(object.getSmartOwner(), kind.smart ? QString("bob") : QString());
            EXPECT_EQ(object.getSmartLastModified(),
                      kind.smart ? QDateTime::fromSecsSinceEpoch(1700000100) : QDateTime());
            EXPECT_EQ(object.getSmartCreationDate().isValid(), kind.smart);
            pxScenegraph::clear();
        }
    }
}

// Every change on the four kinds of node, unlocked and locked: what it does
// to the scene. A locked node and a node without reference core stay as they were.
TEST_F(DataObject, ChangesOnEveryKindOfNode) {
    struct Change {
        const char* name;
        std::function<void(pxdReferenceNode&)> run;
        // What the scene shows afterwards on an unlocked reference of the kind.
        std::function<void(const NodePtr&, bool source, bool smart)> check;
    };
    const Change changes[] = {
        {"createSmartReference", [](pxdReferenceNode& o) { o.createSmartReference(); },
         [](const NodePtr& n, bool, bool) { EXPECT_NE(coreOf(n)->getSmartFile(), osg::NullFC); }},
        {"createSourceReference", [](pxdReferenceNode& o) { o.createSourceReference(); },
         [](const NodePtr& n, bool, bool) { EXPECT_NE(coreOf(n)->getSourceFile(), osg::NullFC); }},
        {"removeSmartReference", [](pxdReferenceNode& o) { o.removeSmartReference(); },
         [](const NodePtr& n, bool, bool) { EXPECT_EQ(coreOf(n)->getSmartFile(), osg::NullFC); }},
        {"removeSourceReference", [](pxdReferenceNode& o) { o.removeSourceReference(); },
         [](const NodePtr& n, bool, bool) { EXPECT_EQ(coreOf(n)->getSourceFile(), osg::NullFC); }},
        {"setSourcePath", [](pxdReferenceNode& o) { o.setSourcePath("/elsewhere/new.obj"); },
         [](const NodePtr& n, bool source, bool) {
             // Only an existing source file gets the path; none is created.
             if (source) {
                 EXPECT_EQ(coreOf(n)->getSourceFile()->getPath(), "/elsewhere/new.obj");
             } else {
                 EXPECT_EQ(coreOf(n)->getSourceFile(), osg::NullFC);
             }
         }},
        {"setSmartPath", [](pxdReferenceNode& o) { o.setSmartPath("/elsewhere/new.osb"); },
         [](const NodePtr& n, bool, bool smart) {
             if (smart) {
                 EXPECT_EQ(coreOf(n)->getSmartFile()->getPath(), "/elsewhere/new.osb");
             } else {
                 EXPECT_EQ(coreOf(n)->getSmartFile(), osg::NullFC);
             }
         }},
        {"unload", [](pxdReferenceNode& o) { o.unload(); },
         [](const NodePtr& n, bool, bool) {
             EXPECT_EQ(n->getNChildren(), 0u);
             EXPECT_EQ(coreOf(n)->getState(), unsigned(pxReferenceTypes::NotLoaded));
         }},
    };
    for (const Change& change : changes) {
        for (int kind = 0; kind < 4; ++kind) {
            const bool source = kind & 1, smart = kind & 2;
            for (bool locked : {false, true}) {
                SCOPED_TRACE(std::string(change.name) + " source " + std::to_string(source) + " smart " +
                             std::to_string(smart) + (locked ? " locked" : ""));
                NodePtr node = makeNode(source, smart);
                pxNodeUtils::setUserLock(node, locked);
                const std::string before = content(node);
                const bool reference = source || smart;
                const FileReferencePtr sourceBefore =
                    reference ? coreOf(node)->getSourceFile() : FileReferencePtr();
                const FileReferencePtr smartBefore =
                    reference ? coreOf(node)->getSmartFile() : FileReferencePtr();
                const std::string sourcePath = sourceBefore != osg::NullFC ? sourceBefore->getPath() : "";
                const std::string smartPath = smartBefore != osg::NullFC ? smartBefore->getPath() : "";

                pxdReferenceNode object = objectOf(node);
                change.run(object);

                if (reference && !locked) {
                    change.check(node, source, smart);
                    continue;
                }
                EXPECT_EQ(content(node), before);
                if (reference) {
                    EXPECT_EQ(coreOf(node)->getSourceFile(), sourceBefore);
                    EXPECT_EQ(coreOf(node)->getSmartFile(), smartBefore);
                    EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::Loaded));
                    if (sourceBefore != osg::NullFC) {
                        EXPECT_EQ(sourceBefore->getPath(), sourcePath);
                    }
                    if (smartBefore != osg::NullFC) {
                        EXPECT_EQ(smartBefore->getPath(), smartPath);
                    }
                } else {
                    EXPECT_EQ(node->getCore()->getType().getName(), "Group");
                }
            }
        }
    }
    pxUndoStack::get(0).clear();
}

// File references made and removed through the data object are undo steps.
TEST_F(DataObject, FileReferenceChangesUndo) {
    NodePtr node = makeNode(true, false);
    pxdReferenceNode object = objectOf(node);
    pxUndoStack& undo = pxUndoStack::get(0);
    object.createSmartReference();
    ASSERT_TRUE(object.hasSmartReference());
    object.removeSourceReference();
    ASSERT_FALSE(object.hasSourceReference());
    undo.undo();
    EXPECT_TRUE(object.hasSourceReference());
    undo.undo();
    EXPECT_FALSE(object.hasSmartReference());
}

TEST_F(DataObject, SourcePathRefusesProjectAndSceneFiles) {
    NodePtr node = makeNode(true, false);
    pxdReferenceNode object = objectOf(node);
    const std::string error = "Pallox project or OSB files are not allowed as a source reference.";
    struct Case {
        const char* path;
        bool accepted;
    };
    // The scene-file suffix is refused as written in lower case only.
    const Case cases[] = {{"/p/car.xpb", false},
                          {"/p/car.XPB", false},
                          {"/p/car.osb", false},
                          {"/p/car.OSB", true},
                          {"/p/car.stl", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        object.setSourcePath("/p/before.obj");
        LogCapture log;
        object.setSourcePath(c.path);
        EXPECT_EQ(coreOf(node)->getSourceFile()->getPath(), c.accepted ? c.path : "/p/before.obj");
        const std::vector<std::string> errors = log.texts(pxLog::Level::Error);
        EXPECT_EQ(errors.size(), c.accepted ? 0u : 1u);
        if (!c.accepted && !errors.empty()) {
            EXPECT_EQ(errors.front(), error);
        }
    }
}

TEST_F(DataObject, CreateSmartPathProposals) {
    NodePtr named = makeNode(false, true, "wheel");
    NodePtr withSource = makeNode(true, false, "engine node");
    NodePtr unnamed = makeNode(false, true, "");
    struct Case {
        const char* name;
        NodePtr node;
        pxReferenceTypes::ExportLocation location;
        QString expected;
    };
    const Case cases[] = {
        {"source next to it", withSource, pxReferenceTypes::NextToSource, path("engine.xpb")},
        {"source in custom folder", withSource, pxReferenceTypes::CustomExportFolder, "/custom/engine.xpb"},
        {"name in custom folder", named, pxReferenceTypes::CustomExportFolder, "/custom/wheel.xpb"},
        {"unnamed in custom folder", unnamed, pxReferenceTypes::CustomExportFolder,
         "/custom/SmartReference.xpb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(objectOf(c.node).createSmartPath(c.location, "\\custom"), c.expected);
    }
    // Nothing is written, and a plain node proposes nothing.
    EXPECT_FALSE(QFileInfo::exists("/custom"));
    EXPECT_EQ(objectOf(makeNode(false, false)).createSmartPath(pxReferenceTypes::CustomExportFolder, "/c"),
              QString());
}

// The host reloads source references on request; the ones it reloaded are loaded.
TEST_F(DataObject, LoadTakesTheSmartWayWhenThereIsASmartPath) {
    NodePtr both = savedSmart(path("both.xpb"), {"saved"}, "both");
    pxdReferenceNode object = objectOf(both);
    object.createSourceReference();
    object.setSourcePath(path("both.obj"));
    object.unload();
    ASSERT_EQ(both->getNChildren(), 0u);

    std::vector<NodePtr> asked;
    pxController::registerHandler("reloadNodesFromFile", [&](pxMessage& message) {
        message.get("nodes", asked);
        message.set("reloadedNodes", boost::any(asked), true);
        return true;
    });
    object.load();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(content(both), "saved(saved-mesh ) ");
    EXPECT_TRUE(object.isLoaded());

    NodePtr source = makeNode(true, false, "source");
    pxReferenceNode(source).setState(pxReferenceTypes::NotLoaded);
    objectOf(source).load();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), source);
    EXPECT_TRUE(objectOf(source).isLoaded());
    pxController::unregisterHandler("reloadNodesFromFile");
}

// A save as to the same file (however it is written) does not unshare: both
// nodes keep the one core, the file reference is new, the node is renamed
// after the file and shows the file's content once.
TEST_F(DataObject, SaveAsToTheSameFileKeepsTheCoreShared) {
    NodePtr node = savedSmart(path("wheel.xpb"), {"rim"}, "front");
    NodePtr clone = addNode(pxScenegraph::getRoot(), node->getCore(), "rear");
    pxNodeUtils::syncAllCloneTrees(node, false);
    const FileReferencePtr before = coreOf(node)->getSmartFile();

    objectOf(node).saveSmartReferenceAs(dir.path() + "/./wheel.xpb", true);

    EXPECT_EQ(clone->getCore(), node->getCore());
    EXPECT_NE(coreOf(node)->getSmartFile(), before);
    EXPECT_EQ(node->getName(), "wheel");
    EXPECT_EQ(content(node), "rim(rim-mesh ) ");
    EXPECT_EQ(content(clone), "rim(rim-mesh ) ");
    EXPECT_TRUE(objectOf(node).isLoaded());
}

// Without a smart file there is no sub-scene to write: nothing reaches the disk.
TEST_F(DataObject, SaveAsWithoutSmartFileWritesNothing) {
    NodePtr node = makeNode(true, false);
    LogCapture log;
    objectOf(node).saveSmartReferenceAs(path("new.xpb"), true);
    EXPECT_FALSE(QFileInfo::exists(path("new.xpb")));
    EXPECT_FALSE(objectOf(node).hasSmartReference());
    EXPECT_EQ(content(node), "part(part-mesh ) ");
}

// A save as with unsharing moves only this node to the new file: it holds the
// written content once, loaded and unchanged; the node that shared its core
// keeps the old file and content.
TEST_F(DataObject, SaveAsWithUnsharingHoldsTheContentOnce) {
    NodePtr node = savedSmart(path("wheel.xpb"), {"rim"}, "front");
    NodePtr clone = addNode(pxScenegraph::getRoot(), node->getCore(), "rear");
    pxNodeUtils::syncAllCloneTrees(node, false);
    addContent(node, "tyre"); // an unsaved edit, shown by both clones
    pxNodeUtils::syncAllCloneTrees(node, false);
    ASSERT_EQ(content(clone), "rim(rim-mesh ) tyre(tyre-mesh ) ");

    objectOf(node).saveSmartReferenceAs(path("winter.xpb"), true);

    pxdReferenceNode moved = objectOf(node);
    EXPECT_NE(node->getCore(), clone->getCore());
    EXPECT_EQ(content(node), "rim(rim-mesh ) tyre(tyre-mesh ) ");
    EXPECT_EQ(moved.getSmartPath(), QDir::toNativeSeparators(path("winter.xpb")));
    EXPECT_EQ(node->getName(), "winter");
    EXPECT_TRUE(moved.isLoaded());
    EXPECT_FALSE(moved.isChanged());

    pxdReferenceNode kept = objectOf(clone);
    EXPECT_EQ(kept.getSmartPath(), QDir::toNativeSeparators(path("wheel.xpb")));
    EXPECT_EQ(content(clone), "rim(rim-mesh ) tyre(tyre-mesh ) ");
    EXPECT_TRUE(kept.isLoaded());

    // The new file holds what the node shows: unload and load bring it back once.
    moved.unload();
    EXPECT_EQ(node->getNChildren(), 0u);
    moved.loadSmartReference();
    EXPECT_EQ(content(node), "rim(rim-mesh ) tyre(tyre-mesh ) ");
}

// A reference given its content by a loaded twin: it is loaded, can be
// unloaded and saved, follows the twin's unload, and takes part in undo.
TEST_F(DataObject, ContentFromALoadedTwin) {
    NodePtr twin = savedSmart(path("wheel.xpb"), {"rim"}, "front");
    NodePtr copy = referenceTo(path("wheel.xpb"));
    pxdReferenceNode object = objectOf(copy);
    pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
    // What the copy last knew of the file is stale: it was outdated then.
    coreOf(copy)->getSmartFile()->setState(pxReferenceTypes::Outdated);
    const std::string twinLabel = referenceInterface()->getReferenceLabel(twin);

    ASSERT_TRUE(pxReferenceNode(copy).loadFromLoadedTwin());
    EXPECT_EQ(content(copy), "rim(rim-mesh ) ");
    EXPECT_FALSE(pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(copy))); // the file was not read
    EXPECT_TRUE(object.isLoaded());
    EXPECT_EQ(object.getState(), pxReferenceTypes::Loaded);
    // It shows the file as the twin has it, and says so in its state and label.
    EXPECT_EQ(object.getSmartFileState(), pxReferenceTypes::UpToDate);
    EXPECT_EQ(object.getSmartLastModified(), objectOf(twin).getSmartLastModified());
    EXPECT_EQ(referenceInterface()->getReferenceLabel(copy), twinLabel);

    // Its own unload removes the copied content.
    object.unload();
    EXPECT_EQ(copy->getNChildren(), 0u);
    EXPECT_FALSE(object.isLoaded());
    EXPECT_EQ(content(twin), "rim(rim-mesh ) ");

    // Loaded through the data object it comes from the twin again, once.
    object.loadSmartReference();
    EXPECT_EQ(content(copy), "rim(rim-mesh ) ");
    EXPECT_TRUE(object.isLoaded());

    // The twin's unload empties the copy, and the copy's state follows.
    objectOf(twin).unload();
    EXPECT_EQ(twin->getNChildren(), 0u);
    EXPECT_EQ(copy->getNChildren(), 0u);
    EXPECT_FALSE(object.isLoaded());

    // With the twin gone the copy reads the file itself; an edit and a save
    // write the file, which the twin then loads.
    object.loadSmartReference();
    EXPECT_EQ(content(copy), "rim(rim-mesh ) ");
    EXPECT_TRUE(pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(copy)));
    addContent(copy, "tyre");
    object.saveSmartReference();
    EXPECT_FALSE(object.isChanged());
    objectOf(twin).loadSmartReference();
    EXPECT_EQ(content(twin), "rim(rim-mesh ) tyre(tyre-mesh ) ");
}

// A twin copy saved while unchanged writes nothing and keeps the file as it is;
// removing its smart file is undone with the content still in place.
TEST_F(DataObject, TwinCopySaveAndUndo) {
    NodePtr twin = savedSmart(path("wheel.xpb"), {"rim"}, "front");
    NodePtr copy = referenceTo(path("wheel.xpb"));
    pxdReferenceNode object = objectOf(copy);
    ASSERT_TRUE(pxReferenceNode(copy).loadFromLoadedTwin());
    ASSERT_TRUE(QFile::remove(path("wheel.xpb")));
    object.saveSmartReference();
    EXPECT_FALSE(QFileInfo::exists(path("wheel.xpb"))); // nothing to write: as the file was

    pxUndoStack& undo = pxUndoStack::get(0);
    object.removeSmartReference();
    EXPECT_FALSE(object.hasSmartReference());
    undo.undo();
    EXPECT_TRUE(object.hasSmartReference());
    EXPECT_EQ(content(copy), "rim(rim-mesh ) ");
    EXPECT_EQ(content(twin), "rim(rim-mesh ) ");
}

// The service's paths through the data object: reloading a smart reference
// brings back its file's content, and converting a reference makes it smart.
TEST_F(DataObject, ServiceReloadAndConvertReachTheDataObject) {
    NodePtr node = savedSmart(path("wheel.xpb"), {"rim"}, "front");
    addContent(node, "unsaved");
    service->reloadSmartReferences({objectOf(node)});
    EXPECT_EQ(content(node), "rim(rim-mesh ) ");
    EXPECT_TRUE(objectOf(node).isLoaded());
    EXPECT_FALSE(objectOf(node).isChanged());

    NodePtr source = makeNode(true, false, "engine");
    service->convertToSmart(pxTypeConverter::convertNode(source));
    EXPECT_TRUE(objectOf(source).hasSmartReference());
    EXPECT_TRUE(objectOf(source).hasSourceReference());
}

} // namespace

namespace {
// A save exports the sub-tree: a smart reference without a file gets one in
// the export folder, a nested one is written too, and both are loaded and
// unchanged afterwards.
TEST_F(DataObject, SaveExportsTheSubTree) {
    service->setExportLocation(pxReferenceTypes::CustomExportFolder);
    service->setCustomExportPath(path("export"));
    NodePtr outer = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
    pxNodeUtils::setName(outer, "door", false, osg::NullFC);
    NodePtr inner =
        pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(outer)));
    pxNodeUtils::setName(inner, "handle", false, osg::NullFC);
    addContent(inner, "grip");

    objectOf(outer).saveSmartReference();

    EXPECT_TRUE(QFileInfo::exists(path("export/door.xpb")));
    EXPECT_TRUE(QFileInfo::exists(path("export/handle.xpb")));
    EXPECT_EQ(objectOf(outer).getSmartPath(), QDir::toNativeSeparators(path("export/door.xpb")));
    objectOf(inner).unload();
    objectOf(inner).loadSmartReference();
    EXPECT_EQ(content(outer), "handle(grip(grip-mesh ) ) ");
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
}
} // namespace

namespace {
// A plain node holding references is no reference: saving it or reading its
// source again writes no file, changes no node and says nothing.
TEST_F(DataObject, SaveAndReloadFromSourceOfAPlainNodeDoNothing) {
    service->setExportLocation(pxReferenceTypes::CustomExportFolder);
    service->setCustomExportPath(path("export"));
    NodePtr group = makeNode(false, false, "assembly");
    NodePtr inner =
        pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(group)));
    pxNodeUtils::setName(inner, "handle", false, osg::NullFC);
    addContent(inner, "grip");
    NodePtr engine = makeNode(true, false, "engine");
    pxNodeUtils::subFromParent(engine);
    group->addChild(engine);
    const std::string before = content(group);
    const int steps = pxUndoStack::get(0).count();

    const struct {
        const char* name;
        std::function<void(pxdReferenceNode&)> run;
    } operations[] = {
        {"saveSmartReference", [](pxdReferenceNode& o) { o.saveSmartReference(); }},
        {"loadSourceReference", [](pxdReferenceNode& o) { o.loadSourceReference(); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        LogCapture log;
        pxdReferenceNode object = objectOf(group);
        operation.run(object);
        EXPECT_TRUE(log.texts().empty()) << log.texts().front();
        EXPECT_EQ(content(group), before);
        EXPECT_EQ(pxUndoStack::get(0).count(), steps);
        EXPECT_FALSE(QFileInfo::exists(path("export")));
        EXPECT_EQ(coreOf(inner)->getSmartFile()->getPath(), "");
    }
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
}
} // namespace

namespace {
// The editor's Save of a reference named like the project: the project is
// the whole scene and is never written over; the reference gets a file of
// its own beside it.
TEST_F(DataObject, SaveNeverWritesOverTheProject) {
    NodePtr car = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
    pxNodeUtils::setName(car, "car", false, osg::NullFC);
    addContent(car, "door");
    ASSERT_TRUE(pxFileIO::saveProject(path("car.xpb")));
    QFile project(path("car.xpb"));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const QByteArray before = project.readAll();
    project.close();

    objectOf(car).saveSmartReference();
    EXPECT_EQ(objectOf(car).getSmartPath(), QDir::toNativeSeparators(path("car_2.xpb")));
    EXPECT_TRUE(QFileInfo::exists(path("car_2.xpb")));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    EXPECT_EQ(project.readAll(), before);
    pxSceneDataManager::getSceneData(0)->setCurrentFile(std::string());
}
} // namespace
