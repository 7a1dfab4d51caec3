/*
 * Builds a small demo scene in the host's current scenegraph and writes it to disk as a project
 * together with the files its references point to. The helpers each attach one kind of node below
 * a given parent, and the entry point combines them. The order is fixed: the folder and the
 * geometry file come first, then the scene is cleared and rebuilt part by part, and the project is
 * saved last. Errors gathered during the build decide at the end whether the project path or an
 * empty string is returned.
 */
#include "pxEditorSample.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "OSGGeometry.h"
#include "OSGGroup.h"
#include "pxEditorErrorCollector.h"
#include "pxFileIO.h"
#include "pxKernelServiceFactory.h"
#include "pxNodeUtils.h"
#include "pxReferenceService.h"
#include "pxScenegraph.h"
#include "pxTypeConverter.h"
#include "pxUndoStack.h"

namespace {

// The node gets its core and name before it is attached. OpenSG wants the change to the parent's
// child list bracketed by beginEditCP and endEditCP with the mask of the changed field.
osg::NodePtr addGroup(const osg::NodePtr& parent, const std::string& name) {
    osg::NodePtr node = osg::Node::create();
    node->setCore(osg::Group::create());
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

// A group with a one-triangle mesh, so that every file holds some geometry.
void addPart(const osg::NodePtr& parent, const std::string& name) {
    osg::NodePtr group = addGroup(parent, name);
    osg::GeometryPtr mesh = osg::Geometry::create();
    // Nine numbers make three corners, (0,0,0), (1,0,0) and (0,1,0), which the indices below count
    // from 0.
    mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->setIndices({0, 1, 2});
    osg::NodePtr node = osg::Node::create();
    node->setCore(mesh);
    pxNodeUtils::setName(node, name + " mesh", false, osg::NullFC);
    osg::beginEditCP(group, osg::Node::ChildrenFieldMask);
    group->addChild(node);
    osg::endEditCP(group, osg::Node::ChildrenFieldMask);
}

// Sets up the name and the path but leaves the content to the caller, who either adds parts and
// saves them to the path or loads what the file already holds.
pxdReferenceNode addSmart(pxReferenceService* service, const osg::NodePtr& parent, const QString& name,
                          const QString& path) {
    pxdReferenceNode node = service->createSmartReference(pxTypeConverter::convertNode(parent));
    node.setName(name);
    node.setSmartPath(path);
    return node;
}

} // namespace

QString pxEditorSample::write(const QString& folder, QString* error) {
    // Lets each failing step end with one return statement: the text goes to error, which may be
    // null, and the caller gets the empty string that signals failure.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!service)
        return fail(QStringLiteral("the reference module is not loaded"));
    const QDir dir(folder);
    // mkpath also creates missing parent folders and succeeds when the folder already exists, so
    // the sample can be written to the same place again.
    if (!dir.mkpath(QStringLiteral("parts")))
        return fail(QStringLiteral("cannot create the folder %1").arg(dir.filePath(QStringLiteral("parts"))));
    const QString parts = dir.filePath(QStringLiteral("parts"));

    // A tiny geometry file for the source reference.
    const QString seatPath = parts + QStringLiteral("/seat.obj");
    QFile seat(seatPath);
    // Every failure up to here returns before the scene is cleared, so the open scene is still
    // intact. OBJ counts vertices from 1, so "f 1 2 3" is the same triangle that addPart builds
    // with the indices 0, 1, 2.
    if (!seat.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        seat.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n") < 0)
        return fail(QStringLiteral("cannot write %1").arg(seatPath));
    // Closing flushes the buffered text, so the file is complete on disk before the source
    // reference to it is created.
    seat.close();

    pxEditorErrorCollector errors;
    pxScenegraph::clear();
    const osg::NodePtr root = pxScenegraph::getRoot();

    pxdReferenceNode body =
        addSmart(service, root, QStringLiteral("Body"), parts + QStringLiteral("/body.xpb"));
    // The part has to be in place before the save, because the save writes what lies below the
    // reference at that moment.
    addPart(pxTypeConverter::convertNode(body), "Shell");
    body.saveSmartReference();

    const osg::NodePtr wheels = addGroup(root, "Wheels");
    const QString wheelPath = parts + QStringLiteral("/wheel.xpb");
    pxdReferenceNode first = addSmart(service, wheels, QStringLiteral("Wheel FL"), wheelPath);
    addPart(pxTypeConverter::convertNode(first), "Rim");
    // The shared file must exist before the loop, whose three wheels get no parts of their own and
    // load theirs from it.
    first.saveSmartReference();
    for (const char* name : {"Wheel FR", "Wheel RL", "Wheel RR"})
        addSmart(service, wheels, QString::fromLatin1(name), wheelPath).loadSmartReference();

    pxdReferenceNode engine =
        addSmart(service, root, QStringLiteral("Engine"), parts + QStringLiteral("/engine.xpb"));
    const osg::NodePtr engineNode = pxTypeConverter::convertNode(engine);
    addPart(engineNode, "Block");
    // Created below the engine's node and filled before the engine is saved, so the nested
    // reference is already part of the engine's content then.
    pxdReferenceNode piston =
        addSmart(service, engineNode, QStringLiteral("Piston"), parts + QStringLiteral("/piston.xpb"));
    addPart(pxTypeConverter::convertNode(piston), "Rod");
    engine.saveSmartReference();

    pxdReferenceNode seatReference =
        service->createSourceReference(seatPath, pxTypeConverter::convertNode(root));
    seatReference.setName(QStringLiteral("Seat"));

    addPart(addGroup(root, "Frame"), "Beam");

    const QString project = dir.filePath(QStringLiteral("car.xpb"));
    // A successful save is not enough: one collected error from any earlier step also makes the
    // result a failure. The collected texts are preferred as the message, and the general one is
    // used only when there are none.
    if (!pxFileIO::saveProject(project) || !errors.errors().isEmpty())
        return fail(errors.errors().isEmpty() ? QStringLiteral("cannot save %1").arg(project)
                                              : errors.errors().join('\n'));
    // Building the sample is not part of the person's history.
    pxUndoStack::get(0).clear();
    return project;
}
