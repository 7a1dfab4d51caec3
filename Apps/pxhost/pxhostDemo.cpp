#include "pxhostDemo.h"

#include <QStringList>
#include <cstdio>

#include "ExtReference.h"
#include "OSGGroup.h"
#include "OSGTransform3D.h"
#include "pxFileIOService.h"
#include "pxKernelServiceFactory.h"
#include "pxNodeUtils.h"
#include "pxReferenceService.h"
#include "pxScenegraph.h"
#include "pxTreeService.h"
#include "pxTypeConverter.h"

using osg::NodePtr;

namespace {

QString namesOf(const QList<pxdReferenceNode>& nodes) {
    QStringList names;
    for (const pxdReferenceNode& n : nodes)
        names << n.getName();
    return names.isEmpty() ? QString("(empty: re-read everything)") : names.join(", ");
}

void say(const char* text) {
    std::printf("\n%s\n", text);
}

NodePtr addNode(const NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    NodePtr node = osg::Node::create();
    node->setCore(core);
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

} // namespace

int runDemoCommand() {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    auto* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    if (!service || !fileIO || !tree) {
        std::fprintf(stderr, "pxhost: the reference module is not loaded (see --plugin-dir)\n");
        return 1;
    }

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

    say("1. The host starts a new, empty scene.");
    fileIO->announceNewScene();

    say("2. A small scene is built: Car > Body, Chassis > Wheel (a reference node), Axle.");
    NodePtr root = pxScenegraph::getRoot();
    NodePtr car = addNode(root, osg::Group::create(), "Car");
    NodePtr body = addNode(car, osg::Transform3D::create(), "Body");
    NodePtr chassis = addNode(car, osg::Group::create(), "Chassis");
    NodePtr wheel = addNode(chassis, osg::ExtReference::create(), "Wheel");
    NodePtr axle = addNode(chassis, osg::Transform3D::create(), "Axle");
    std::printf("  %u nodes below the root\n", unsigned(car->getNChildren() + chassis->getNChildren() + 1));

    say("3. The host imports a file (begin, then end).");
    fileIO->beginImport(1, 1);
    addNode(car, osg::Transform3D::create(), "Imported");
    fileIO->endImport(1, 0.25);

    say("4. The user selects Body, Wheel and Axle.");
    tree->select({body->getId(), wheel->getId(), axle->getId()});

    say("5. The user clears the selection.");
    tree->select({});

    say("6. The scene graph changes.");
    tree->announceScenegraphChanged();

    say("7. The service lists the references of the scene.");
    std::printf("  getSceneReferences: %s\n", qPrintable(namesOf(service->getSceneReferences())));

    say("8. The scene is closed.");
    car = body = chassis = wheel = axle = osg::NullFC; // the scene is the last owner now
    pxScenegraph::clear();

    std::printf("\nDone.\n");
    return 0;
}
