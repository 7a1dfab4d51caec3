/*
 * Builds the sample car as a live scene and saves it as a project with its parts. runSampleCommand
 * checks the arguments and the target folder, then pxhostWriteSample does the work: the engine
 * geometry goes to disk first, the scene is assembled from references, the smart files are saved
 * and checked, and the project is written last. The scene, the undo stack and the current file are
 * shared with the rest of the program, so whatever scene was open is dropped. pxhostWriteSample
 * returns the project path, or an empty string with a reason.
 */
#include "pxhostSample.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "IO/pxFileIdentity.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostErrorCollector.h"
#include "pxhostJsonWriter.h"
#include "pxhostProject.h"
#include "pxhostSampleMeshes.h"

using osg::NodePtr;

namespace {

const char* const usage = "Usage: pxhost sample [--json] DIR\n"
                          "\n"
                          "Writes a small sample project into DIR (created when missing): car.xpb, a\n"
                          "car whose body and four wheels are smart references (the wheels share one\n"
                          "file, the body holds a nested smart reference to its dashboard) and whose\n"
                          "engine is a source reference to a geometry file. A DIR that already holds\n"
                          "sample files is left alone unless --force is given.\n"
                          "\n"
                          "  --json    one JSON document on standard output: the project and its files\n"
                          "  --force   replace the sample files that are already in DIR\n"
                          "\n"
                          "Exit codes: 0 written, 3 DIR or a file in it cannot be written, 64 wrong\n"
                          "arguments or sample files in DIR without --force.\n";

// The core and name are set before the node is attached. The beginEditCP/endEditCP pair tells
// OpenSG that the parent's children field changed; both calls must carry the same mask.
NodePtr addNode(const NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    NodePtr node = osg::Node::create();
    node->setCore(core);
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

// Creates the reference under parent and names it. The path may belong to a file that does not
// exist yet, since pxhostWriteSample saves the content later, and several references may share one
// path, as the wheels do.
pxdReferenceNode smartReference(pxReferenceService* service, const NodePtr& parent, const std::string& name,
                                const QString& file) {
    pxdReferenceNode reference = service->createSmartReference(pxTypeConverter::convertNode(parent));
    pxNodeUtils::setName(pxTypeConverter::convertNode(reference), name, false, osg::NullFC);
    reference.setSmartPath(file);
    return reference;
}

// Every file of the scene's references also remembers where it lies from
// the project's folder, so that the project can move as a whole.
void storeRelativePaths(const QString& project) {
    pxReferenceInterface* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    if (!references)
        return;
    const std::string master = project.toUtf8().toStdString();
    osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& node) {
        auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw());
        if (!core)
            return osg::Action::Continue;
        // A reference may fill either slot, so both are visited; a null or pathless one has
        // nothing to make relative.
        for (osg::FileReferencePtr file : {core->getSmartFile(), core->getSourceFile()}) {
            if (file == osg::NullFC || file->getPath().empty())
                continue;
            const std::string relative = references->makeRelativePath(file->getPath(), master);
            osg::beginEditCP(file, osg::FileReference::RelativePathFieldMask);
            file->setRelativePath(relative);
            osg::endEditCP(file, osg::FileReference::RelativePathFieldMask);
        }
        // Goes on below a reference too, which is how the dashboard nested in the body is reached.
        return osg::Action::Continue;
    });
}

// Relative to the sample folder, and used for both the check for existing files and the final
// listing. Must name the same files that pxhostWriteSample writes.
const char* const sampleFiles[] = {"car.xpb", "parts/body.xpb", "parts/dashboard.xpb", "parts/wheel.xpb",
                                   "parts/engine.obj"};

// The index matters: it is passed to pxhostPlaceSampleWheel as 0 to 3, so a new order would put
// the names on other positions.
const char* const wheelNames[] = {"wheel front left", "wheel front right", "wheel rear left",
                                  "wheel rear right"};

} // namespace

// Replaces existing sample files without asking; the check for --force lies in runSampleCommand.
// Both services must be there before the disk or the scene is touched.
QString pxhostWriteSample(const QString& folder, QString& reason) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (!service || !fileIO) {
        reason = "the reference module is not loaded (see --plugin-dir)";
        return QString();
    }
    const QDir dir(QFileInfo(folder).absoluteFilePath());
    // mkpath also creates the missing parents, so this one call makes the sample folder itself.
    if (!QDir().mkpath(dir.filePath("parts"))) {
        reason = QString("cannot create the folder %1").arg(dir.filePath("parts"));
        return QString();
    }
    const QString project = dir.filePath("car.xpb");
    const QString enginePath = dir.filePath("parts/engine.obj");
    // Through a new file renamed over the old one: a kill in the middle
    // leaves the old file or the new one, never an empty one.
    const QByteArray engineGeometry = pxhostSampleEngineObj();
    QSaveFile engineFile(enginePath);
    if (!engineFile.open(QIODevice::WriteOnly) || engineFile.write(engineGeometry) != engineGeometry.size() ||
        !engineFile.commit()) {
        const QString problem = pxhostWriteProblem(enginePath);
        reason = QString("cannot write %1: %2")
                     .arg(enginePath, problem.isEmpty() ? engineFile.errorString() : problem);
        return QString();
    }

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
        // The list grows before the placing, so size() - 1 is the index of the wheel just added: 0
        // for the first, 3 for the last.
        wheels << smartReference(service, car, name, dir.filePath("parts/wheel.xpb"));
        pxhostPlaceSampleWheel(pxTypeConverter::convertNode(wheels.last()), wheels.size() - 1);
    }
    // The mesh goes under the first wheel alone; its save writes wheel.xpb, which the other three
    // then load.
    pxhostAddSampleMesh(pxTypeConverter::convertNode(wheels.first()), "tyre", pxhostSamplePart::Wheel);

    // Needs engine.obj on disk, which is why the geometry was written before the scene was built.
    pxdReferenceNode engine = service->createSourceReference(enginePath, pxTypeConverter::convertNode(car));
    if (!engine.isNull())
        pxNodeUtils::setName(pxTypeConverter::convertNode(engine), "engine", false, osg::NullFC);

    // Saves record each file's place relative to the project: the project
    // file must be known before them.
    if (pxSceneData* scene = pxSceneDataManager::getSceneData(0))
        scene->setCurrentFile(project.toUtf8().toStdString());
    storeRelativePaths(project);
    // A save that fails keeps the old file: what counts is whether each file
    // is a new one afterwards.
    const QStringList smartFiles{dir.filePath("parts/body.xpb"), dir.filePath("parts/dashboard.xpb"),
                                 dir.filePath("parts/wheel.xpb")};
    // Same order as smartFiles; the check after the saves compares entry by entry.
    std::vector<pxFileIdentity> before;
    for (const QString& file : smartFiles)
        before.push_back(pxFileIdentity::ofPath(file.toUtf8().toStdString()));
    pxhostErrorCollector collector(false);
    // The dashboard has no save call of its own: the check below counts on the body's save to
    // write the nested file as well.
    body.saveSmartReference();
    wheels.first().saveSmartReference();
    // The other wheels show the saved wheel, as any reference to a loaded file does.
    for (int i = 1; i < wheels.size(); ++i)
        wheels[i].loadSmartReference();
    // Repeated after the saves and loads, so that car.xpb is written from references that carry
    // their relative paths whatever those steps changed.
    storeRelativePaths(project);

    for (int i = 0; i < smartFiles.size(); ++i) {
        const pxFileIdentity after = pxFileIdentity::ofPath(smartFiles[i].toUtf8().toStdString());
        // Two ways to fail: no file is there, or an older one is still there unchanged. With
        // --force over an existing sample, a refused save leaves a valid body.xpb whose identity
        // equals the one in before.
        if (!after.isValid() || after.isSameFileAndContent(before[std::size_t(i)])) {
            const QString problem = pxhostWriteProblem(smartFiles[i]);
            reason = QString("cannot write %1: %2")
                         .arg(smartFiles[i], !problem.isEmpty()              ? problem
                                             : !collector.errors().isEmpty() ? collector.errors().last()
                                                                             : QString("it was not written"));
            // Leaves no half-built sample behind in the scene or the undo stack.
            pxUndoStack::get(0).clear();
            pxScenegraph::clear();
            fileIO->announceNewScene();
            return QString();
        }
    }
    pxhostProject saver;
    if (!saver.saveAs(project, reason))
        return QString();
    // On success the scene is emptied again too: the sample exists on disk and the caller gets
    // just its path.
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    fileIO->announceNewScene();
    return project;
}

int runSampleCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "JSON output.");
    QCommandLineOption forceOption("force", "Replace the sample files in the folder.");
    parser.addOptions({jsonOption, forceOption});
    parser.addPositionalArgument("dir", "The folder to write into.");
    int parseResult = 0;
    if (!pxhostParseCommand(parser, "sample", arguments, usage, "folder", parseResult))
        return parseResult;
    const bool json = parser.isSet(jsonOption);
    const QDir target(QFileInfo(parser.positionalArguments().first()).absoluteFilePath());
    if (!parser.isSet(forceOption)) {
        for (const char* name : sampleFiles) {
            // exists() follows links and is false for one whose target is gone, so isSymLink()
            // catches a dangling link as well.
            if (QFileInfo::exists(target.filePath(name)) || QFileInfo(target.filePath(name)).isSymLink())
                return pxhostFail(json, pxhostConsole::Usage,
                                  QString("%1 already holds a sample (%2); give --force to replace it")
                                      .arg(target.path(), name));
        }
    }
    QString reason;
    const QString project = pxhostWriteSample(target.path(), reason);
    if (project.isEmpty())
        return pxhostFail(json, pxhostConsole::Unreadable, reason);
    const QDir dir = QFileInfo(project).dir();
    QJsonArray files;
    for (const char* name : sampleFiles)
        files.append(dir.filePath(name));
    if (parser.isSet(jsonOption)) {
        pxhostPrintJson(QJsonObject{{"project", project}, {"files", files}, {"exitCode", 0}});
    } else {
        std::printf("wrote the sample project %s\n", qPrintable(pxhostConsole::printable(project)));
        for (const QJsonValue& file : files)
            std::printf("  %s\n", qPrintable(pxhostConsole::printable(file.toString())));
    }
    // Matches the exitCode 0 written in the JSON; failures have left through pxhostFail above.
    return 0;
}
