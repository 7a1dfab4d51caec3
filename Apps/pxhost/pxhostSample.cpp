#include "pxhostSample.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

#include "ExtReference.h"
#include "OSGGeometry.h"
#include "OSGGroup.h"
#include "OSGTraverse.h"
#include "pxFileIOService.h"
#include "pxKernelServiceFactory.h"
#include "pxNodeUtils.h"
#include "pxReferenceService.h"
#include "pxSceneDataManager.h"
#include "pxScenegraph.h"
#include "pxTypeConverter.h"
#include "pxUndoStack.h"
#include "pxhostProject.h"
#include "pxhostSampleMeshes.h"

using osg::NodePtr;

namespace {

const char* const usage = "Usage: pxhost sample [--json] DIR\n"
                          "\n"
                          "Writes a small sample project into DIR (created when missing): car.xpb, a\n"
                          "car whose body and four wheels are smart references (the wheels share one\n"
                          "file, the body holds a nested smart reference to its dashboard) and whose\n"
                          "engine is a source reference to a geometry file. Existing sample files in\n"
                          "DIR are replaced.\n"
                          "\n"
                          "  --json   one JSON document on standard output: the project and its files\n"
                          "\n"
                          "Exit codes: 0 written, 3 DIR or a file in it cannot be written, 64 wrong\n"
                          "arguments.\n";

NodePtr addNode(const NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    NodePtr node = osg::Node::create();
    node->setCore(core);
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

pxdReferenceNode smartReference(pxReferenceService* service, const NodePtr& parent, const std::string& name,
                                const QString& file) {
    pxdReferenceNode reference = service->createSmartReference(pxTypeConverter::convertNode(parent));
    pxNodeUtils::setName(pxTypeConverter::convertNode(reference), name, false, osg::NullFC);
    reference.setSmartPath(file);
    return reference;
}

// Every file of the scene's references also remembers where it lies from
// the project's folder, so that the project can move as a whole.
void storeRelativePaths(const QString& projectFolder) {
    osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& node) {
        auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw());
        if (!core)
            return osg::Action::Continue;
        for (osg::FileReferencePtr file : {core->getSmartFile(), core->getSourceFile()}) {
            if (file == osg::NullFC || file->getPath().empty())
                continue;
            const QString relative =
                QDir(projectFolder).relativeFilePath(QString::fromStdString(file->getPath()));
            osg::beginEditCP(file, osg::FileReference::RelativePathFieldMask);
            file->setRelativePath(relative.toUtf8().toStdString());
            osg::endEditCP(file, osg::FileReference::RelativePathFieldMask);
        }
        return osg::Action::Continue;
    });
}

const char* const wheelNames[] = {"wheel front left", "wheel front right", "wheel rear left",
                                  "wheel rear right"};

} // namespace

QString pxhostWriteSample(const QString& folder, QString& reason) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (!service || !fileIO) {
        reason = "the reference module is not loaded (see --plugin-dir)";
        return QString();
    }
    const QDir dir(QFileInfo(folder).absoluteFilePath());
    if (!QDir().mkpath(dir.filePath("parts"))) {
        reason = QString("cannot create the folder %1").arg(dir.filePath("parts"));
        return QString();
    }
    const QString project = dir.filePath("car.xpb");
    const QString enginePath = dir.filePath("parts/engine.obj");
    const QByteArray engineGeometry = pxhostSampleEngineObj();
    QFile engineFile(enginePath);
    if (!engineFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        engineFile.write(engineGeometry) != engineGeometry.size()) {
        reason = QString("cannot write %1: %2").arg(enginePath, engineFile.errorString());
        return QString();
    }
    engineFile.close();

    pxScenegraph::clear();
    fileIO->announceNewScene();
    NodePtr car = addNode(pxScenegraph::getRoot(), osg::Group::create(), "car");

    pxdReferenceNode body = smartReference(service, car, "body", dir.filePath("parts/body.xpb"));
    NodePtr bodyNode = pxTypeConverter::convertNode(body);
    pxhostAddSampleMesh(bodyNode, "shell", pxhostSamplePart::Body);
    pxdReferenceNode dashboard =
        smartReference(service, bodyNode, "dashboard", dir.filePath("parts/dashboard.xpb"));
    pxhostAddSampleMesh(pxTypeConverter::convertNode(dashboard), "panel", pxhostSamplePart::Dashboard);

    QList<pxdReferenceNode> wheels;
    for (const char* name : wheelNames) {
        wheels << smartReference(service, car, name, dir.filePath("parts/wheel.xpb"));
        pxhostPlaceSampleWheel(pxTypeConverter::convertNode(wheels.last()), wheels.size() - 1);
    }
    pxhostAddSampleMesh(pxTypeConverter::convertNode(wheels.first()), "tyre", pxhostSamplePart::Wheel);

    pxdReferenceNode engine = service->createSourceReference(enginePath, pxTypeConverter::convertNode(car));
    if (!engine.isNull())
        pxNodeUtils::setName(pxTypeConverter::convertNode(engine), "engine", false, osg::NullFC);

    // Saves record each file's place relative to the project: the project
    // file must be known before them.
    if (pxSceneData* scene = pxSceneDataManager::getSceneData(0))
        scene->setCurrentFile(project.toUtf8().toStdString());
    storeRelativePaths(dir.path());
    body.saveSmartReference();
    wheels.first().saveSmartReference();
    // The other wheels show the saved wheel, as any reference to a loaded file does.
    for (int i = 1; i < wheels.size(); ++i)
        wheels[i].loadSmartReference();
    storeRelativePaths(dir.path());

    for (const QString& written : {dir.filePath("parts/body.xpb"), dir.filePath("parts/dashboard.xpb"),
                                   dir.filePath("parts/wheel.xpb")}) {
        if (!QFileInfo(written).isFile()) {
            reason = QString("cannot write %1").arg(written);
            return QString();
        }
    }
    pxhostProject saver;
    if (!saver.saveAs(project, reason))
        return QString();
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    fileIO->announceNewScene();
    return project;
}

int runSampleCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "JSON output.");
    parser.addOptions({jsonOption});
    parser.addPositionalArgument("dir", "The folder to write into.");
    int parseResult = 0;
    if (!pxhostParseCommand(parser, "sample", arguments, usage, "folder", parseResult))
        return parseResult;
    QString reason;
    const QString project = pxhostWriteSample(parser.positionalArguments().first(), reason);
    if (project.isEmpty()) {
        std::fprintf(stderr, "pxhost sample: %s\n", qPrintable(reason));
        if (parser.isSet(jsonOption))
            pxhostPrintJson(QJsonObject{{"error", reason}, {"exitCode", 3}});
        return 3;
    }
    const QDir dir = QFileInfo(project).dir();
    QJsonArray files;
    for (const char* name :
         {"car.xpb", "parts/body.xpb", "parts/dashboard.xpb", "parts/wheel.xpb", "parts/engine.obj"})
        files.append(dir.filePath(name));
    if (parser.isSet(jsonOption)) {
        pxhostPrintJson(QJsonObject{{"project", project}, {"files", files}, {"exitCode", 0}});
    } else {
        std::printf("wrote the sample project %s\n", qPrintable(project));
        for (const QJsonValue& file : files)
            std::printf("  %s\n", qPrintable(file.toString()));
    }
    return 0;
}
