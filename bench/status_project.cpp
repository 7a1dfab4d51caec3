// pxhost status --json on a project of 10,000 references whose files are
// unchanged, against loading the same project with the host loader alone.
// Both run in this process on the same file: the status work is pxhost's own
// project code (open, the module's import, the rows and the JSON document
// that pxhost status --json prints).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "benchMain.h"
#include "files/pxReferenceNode.h"
#include "pxhostProject.h"
#include "referenceBenchScene.h"

namespace {

constexpr int referenceCount = 10000;
constexpr int geometryFiles = 100;

QString& projectPath() {
    static QString path;
    return path;
}

// 10,000 source references under 100 assemblies, each to one of 100 small
// geometry files, with relative paths and stamped records: a project whose
// files all are as they were.
bool writeProject(const QDir& dir) {
    QStringList files;
    for (int i = 0; i < geometryFiles; ++i) {
        const QString path = dir.filePath(QString("parts/part%1.obj").arg(i));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QString("v 0 0 0\nv %1 0 0\nv 0 1 0\nf 1 2 3\n").arg(i).toUtf8());
        files << path;
    }
    pxScenegraph::clear();
    const osg::NodePtr root = pxScenegraph::getRoot();
    osg::NodePtr assembly;
    for (int i = 0; i < referenceCount; ++i) {
        if (i % (referenceCount / 100) == 0) {
            assembly = referencebench::makeNode(root, osg::Group::create());
            assembly->setName(QString("assembly %1").arg(i).toStdString());
        }
        osg::FileReferencePtr source = osg::FileReference::create();
        const QString path = files[i % geometryFiles];
        source->setPath(path.toStdString());
        source->setRelativePath(dir.relativeFilePath(path).toStdString());
        pxReferenceNode::stampFileReference(source);
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core, osg::ExtReference::SourceFileFieldMask | osg::ExtReference::StateFieldMask);
        core->setSourceFile(source);
        core->setState(pxReferenceTypes::NotLoaded);
        osg::endEditCP(core, osg::ExtReference::SourceFileFieldMask | osg::ExtReference::StateFieldMask);
        osg::NodePtr node = referencebench::makeNode(assembly, core);
        node->setName(QString("part %1").arg(i).toStdString());
    }
    projectPath() = dir.filePath("big.xpb");
    const bool saved = pxFileIO::saveProject(projectPath());
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    return saved;
}

void loadProject(benchmark::State& state) {
    for (auto _ : state) {
        if (!pxFileIO::loadProject(projectPath()))
            state.SkipWithError("the project did not load");
        pxScenegraph::clear();
    }
}

void statusProject(benchmark::State& state) {
    int references = 0;
    for (auto _ : state) {
        pxhostProject project;
        QString reason;
        if (!project.open(projectPath(), {}, reason, true)) {
            state.SkipWithError("the project did not open");
            break;
        }
        // The pieces pxhost status --json writes out one after the other.
        const QByteArrayList json = project.statusDocument();
        benchmark::DoNotOptimize(json.constFirst().data());
        references = project.references().size();
        pxScenegraph::clear();
    }
    state.counters["references"] = references;
}

} // namespace

BENCHMARK(loadProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(statusProject)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    QTemporaryDir dir;
    if (!dir.isValid() || !writeProject(QDir(dir.path()))) {
        std::fprintf(stderr, "status_project: cannot write the project\n");
        return 1;
    }
    benchmain::Turns turns(argc, argv);
    turns.byTurns("loadProject", "statusProject", 5);
    const double baseline = turns.time("loadProject");
    const double measured = turns.time("statusProject");
    pxKernel::shutdown();
    benchmain::printRatio("status_project", measured, baseline);
    return 0;
}
