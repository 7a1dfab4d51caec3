/*
 * Plays a fixed story with smart references on a real scene and prints each step with the signals
 * it causes. runDemoCommand fetches the services, connects printing handlers to the reference
 * service and then creates, saves, edits, unloads, loads, converts, undoes and redoes, listing all
 * references after nearly every step. The steps build on each other: each uses the nodes, files
 * and undo entries that earlier ones left, so moving one changes what the later ones show. The
 * files lie in a temporary folder that lives until the function returns, and runProjectStory
 * continues in the same folder after the scene is cleared.
 */
#include "pxhostDemo.h"
#include "pxhostDemoProject.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>

#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "pxhostLabels.h"

using osg::NodePtr;

namespace {

QString namesOf(const QList<pxdReferenceNode>& nodes) {
    QStringList names;
    for (const pxdReferenceNode& n : nodes)
        names << n.getName();
    // A signal with an empty list names no single node, and the text shown tells the receiver to
    // read everything again.
    return names.isEmpty() ? QString("(empty: re-read everything)") : names.join(", ");
}

void say(const char* text) {
    // Error output is flushed before the heading and standard output after it, so that both
    // streams keep their order when they go to the same place.
    std::fflush(stderr);
    std::printf("\n%s\n", text);
    std::fflush(stdout);
}

NodePtr addNode(const NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    // The node gets its core and name before it is attached, so anything that reacts to the
    // parent's change finds it complete. The change of the child list has to stand between
    // beginEditCP and endEditCP with the same field mask, which is how OpenSG learns of it.
    NodePtr node = osg::Node::create();
    node->setCore(core);
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

const char* stateText(pxReferenceTypes::State state) {
    switch (state) {
    case pxReferenceTypes::Loaded:
        return "loaded";
    case pxReferenceTypes::NotLoaded:
        return "not loaded";
    // Covers every state other than the two above.
    default:
        return "new";
    }
}

// Every reference of the scene with its file, state, changed mark and content size.
void printReferences(pxReferenceService* service, const QString& base) {
    const QList<pxdReferenceNode> references = service->getSceneReferences();
    std::printf("  references (%d):\n", int(references.size()));
    for (const pxdReferenceNode& reference : references) {
        // Brought to forward slashes first, because base has them and the comparison below is by
        // plain text.
        QString path = QDir::fromNativeSeparators(reference.getSmartPath());
        // The temporary folder has a different name in each run; with "<tmp>" in its place the
        // output of two runs can be compared. /tmp/ab/parts/engine.xpb with the base /tmp/ab
        // becomes <tmp>/parts/engine.xpb.
        if (path.startsWith(base))
            path = "<tmp>" + path.mid(base.size());
        const QString label = referenceLabel(pxTypeConverter::convertNode(reference));
        std::printf("    %-18s %s %-28s %-10s %-9s %d children\n",
                    qPrintable(reference.getName() + (reference.isChanged() ? " *" : "")),
                    qPrintable(paddedLabel(label, 14)),
                    qPrintable(path.isEmpty() ? QString("(no path)") : path), stateText(reference.getState()),
                    reference.hasSmartReference() ? "smart" : "source", reference.getChildCount());
    }
}

// A group with a one-triangle mesh below parent.
void addPart(const NodePtr& parent, const std::string& name) {
    NodePtr group = addNode(parent, osg::Group::create(), name);
    osg::GeometryPtr mesh = osg::Geometry::create();
    // Three corners of x, y and z each: (0,0,0), (1,0,0) and (0,1,0). The indices join them to one
    // triangle.
    mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->setIndices({0, 1, 2});
    addNode(group, mesh, name + " mesh");
}

} // namespace

int runDemoCommand() {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    auto* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    // Tested before the first connect, which needs a valid service.
    if (!service || !fileIO || !tree) {
        std::fprintf(stderr, "pxhost demo: the reference module is not loaded (see --plugin-dir)\n");
        return 3;
    }

    // Connected before the first step, so that the signals of announceNewScene are printed too.
    // The handlers have no receiver object and stay connected for as long as the service exists,
    // even after this function has returned; they must therefore not capture local variables.
    QObject::connect(service, &pxReferenceService::referencesChanged,
                     [](const QList<pxdReferenceNode>& nodes) {
                         std::printf("  signal referencesChanged: %s\n", qPrintable(namesOf(nodes)));
                     });
    QObject::connect(service, &pxReferenceService::referenceCreated, [](const pxdReferenceNode& node) {
        std::printf("  signal referenceCreated: %s\n", qPrintable(node.getName()));
    });
    QObject::connect(service, &pxReferenceService::sceneHasReferences, [](bool has) {
        std::printf("  signal sceneHasReferences: %s\n", has ? "true" : "false");
    });
    QObject::connect(
        service, &pxReferenceService::sceneSelectionChanged, [](const QList<pxdReferenceNode>& nodes) {
            std::printf("  signal sceneSelectionChanged: %s\n",
                        nodes.isEmpty() ? "(no reference node selected)" : qPrintable(namesOf(nodes)));
        });
    QObject::connect(service, &pxReferenceService::updateMonitoringChanged, [](bool on) {
        std::printf("  signal updateMonitoringChanged: %s\n", on ? "on" : "off");
    });

    say("1. The host starts a new, empty scene; a temporary folder holds the files.");
    // The destructor deletes the folder with its content on every way out, so all files of the
    // story must stay below base.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "pxhost demo: cannot create a temporary folder\n");
        return 3;
    }
    const QString base = folder.path();
    fileIO->announceNewScene();
    pxUndoStack& undo = pxUndoStack::get(0);
    // Captures by reference and so always lists the present state of the scene.
    auto show = [&] { printReferences(service, base); };

    say("2. The user creates two smart references.");
    pxdReferenceNode engine = service->createSmartReference(pxdNode());
    pxdReferenceNode spare = service->createSmartReference(pxdNode());
    show();

    say("3. The first one gets a path and content: Block with a mesh.");
    engine.setSmartPath(base + "/parts/engine.xpb");
    // Steps 3 and 5 add their parts through this pointer. It also keeps the node alive, which is
    // why step 11 has to reset it.
    NodePtr engineNode = pxTypeConverter::convertNode(engine);
    addPart(engineNode, "Block");
    show();

    say("4. It is saved (the folder parts/ is created).");
    engine.saveSmartReference();
    show();

    say("5. The user edits inside it: a Bolt is added. The changed mark (*) appears.");
    // Nothing here sets the mark: addPart only edits the scene, and show() reads the result from
    // isChanged().
    addPart(engineNode, "Bolt");
    show();

    say("6. It is saved again: the mark goes.");
    engine.saveSmartReference();
    show();

    say("7. It is unloaded, then loaded from its file.");
    // The listing between the two calls shows the state while the content is out of the scene.
    engine.unload();
    show();
    engine.loadSmartReference();
    show();

    say("8. The second reference shares the file and loads from its loaded twin.");
    // The path is the same as the first reference's. Step 7 must have left that one loaded, or
    // there would be no loaded twin to take the content from.
    spare.setSmartPath(base + "/parts/engine.xpb");
    spare.loadSmartReference();
    show();

    say("9. A group Wheels is converted to a smart reference.");
    // Wheels is an ordinary group below the scene root and has its content before the conversion,
    // unlike the two references that were created empty.
    NodePtr wheels = addNode(pxScenegraph::getRoot(), osg::Group::create(), "Wheels");
    addPart(wheels, "Wheel");
    service->convertToSmart(pxTypeConverter::convertNode(wheels));
    show();

    say("10. Undo twice (\"Insert Smart Reference\", then \"Create Smart Reference\"), then redo twice.");
    for (int i = 0; i < 2; ++i) {
        // The text is read before the call, because afterwards it would name the next entry. The
        // redo loop does the same.
        std::printf("  undo: %s\n", qPrintable(undo.undoText()));
        undo.undo();
        show();
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("  redo: %s\n", qPrintable(undo.redoText()));
        undo.redo();
        show();
    }

    say("11. The scene is closed.");
    engineNode = wheels = osg::NullFC; // the scene and the undo history are the last owners now
    // The history is emptied before the scene, so that no entry still refers to nodes of a scene
    // that is gone.
    undo.clear();
    pxScenegraph::clear();

    // Any result other than 0 ends the demo with that code and without "Done."; the temporary
    // folder still exists during this call.
    if (const int failed = runProjectStory(base))
        return failed;
    std::printf("\nDone.\n");
    return 0;
}
