// Importing a project of 1,000 smart references of 100 nodes each, nested two
// deep (100 references in the project, 9 more in each of their files), against
// loading the same files with the host's loader alone.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "pxFastGeometryLoader.h"
#include "pxFileIO.h"
#include "pxInterfaceFactory.h"
#include "pxKernel.h"
#include "pxReferenceInterface.h"
#include "pxReferenceNode.h"
#include "pxScenegraph.h"
#include "pxUndoStack.h"
#include "referenceBenchScene.h"

namespace {

constexpr int outerReferences = 100;
constexpr int innerPerOuter = 9;
constexpr int nodesPerReference = 100;

struct Files {
    QString project;
    std::vector<std::string> all;
};

Files& files() {
    static Files f;
    return f;
}

// A smart reference to path with nodesPerReference nodes of content.
osg::NodePtr referenceWithContent(const osg::NodePtr& parent, const std::string& path) {
    osg::ExtReferencePtr core = osg::ExtReference::create();
    osg::FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(path);
    core->setSmartFile(smart);
    osg::NodePtr node = referencebench::makeNode(osg::NullFC, core);
    osg::NodePtr content = referencebench::makeNode(node, osg::Group::create());
    for (int i = 1; i < nodesPerReference; ++i)
        referencebench::makeNode(content, osg::Group::create());
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

// Writes every file through the module, each reference unloaded in the file that holds it.
bool writeFiles(const QString& folder) {
    const osg::NodePtr root = pxScenegraph::getRoot();
    for (int o = 0; o < outerReferences; ++o) {
        const std::string outerPath = QDir(folder).filePath(QString("outer%1.xpb").arg(o)).toStdString();
        osg::NodePtr outer = referenceWithContent(root, outerPath);
        for (int i = 0; i < innerPerOuter; ++i) {
            const std::string innerPath =
                QDir(folder).filePath(QString("inner%1_%2.xpb").arg(o).arg(i)).toStdString();
            osg::NodePtr inner = referenceWithContent(outer, innerPath);
            if (!pxReferenceNode(inner).saveSmartReference() || !pxReferenceNode(inner).unload())
                return false;
            files().all.push_back(innerPath);
        }
        if (!pxReferenceNode(outer).saveSmartReference() || !pxReferenceNode(outer).unload())
            return false;
        files().all.push_back(outerPath);
    }
    files().project = QDir(folder).filePath("project.xpb");
    files().all.push_back(files().project.toStdString());
    const bool saved = pxFileIO::saveProject(files().project);
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    return saved;
}

void loadFilesWithTheLoader(benchmark::State& state) {
    std::size_t loaded = 0;
    for (auto _ : state) {
        loaded = 0;
        for (const std::string& path : files().all) {
            pxFastGeometryLoader loader;
            loader.setShowProgress(false);
            loader.setShowImportOptions(false);
            loader.setAddFileInfo(false);
            loader.setMergeMaterials(true);
            loader.setStashLoadedData(true);
            osg::NodePtr top = loader.load(path);
            loaded += top != osg::NullFC;
            benchmark::DoNotOptimize(top);
        }
    }
    state.counters["files"] = double(loaded);
}

void importProject(benchmark::State& state) {
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        state.ResumeTiming();
        pxFileIO::loadProject(files().project);
        ImportOptions options;
        options.loadSmartReferences = true;
        options.fileName = files().project.toStdString();
        references->importReferences(pxScenegraph::getRoot(), options);
        state.PauseTiming();
        found = references->findExtReferences(pxScenegraph::getRoot(), 0).size();
        state.ResumeTiming();
    }
    // The loader alone takes its turn next and reads with an empty scene, as
    // it did before any import: the imported references would else be in the
    // pool while it loads the same files.
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    state.counters["references"] = double(found);
}

} // namespace

BENCHMARK(loadFilesWithTheLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(importProject)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    QTemporaryDir folder;
    if (!folder.isValid() || !writeFiles(folder.path())) {
        std::fprintf(stderr, "import_project: could not write the files\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    referencebench::FastestTimeReporter reporter;
    referencebench::runByTurns(reporter, "loadFilesWithTheLoader", "importProject", 3);
    const double baseline = reporter.time("loadFilesWithTheLoader");
    const double measured = reporter.time("importProject");

    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    pxKernel::shutdown();
    std::printf("ratio import_project %.3f\n", baseline > 0 ? measured / baseline : 0.0);
    return 0;
}
