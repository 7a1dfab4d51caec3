// Importing a project of 1,000 smart references of 100 nodes each, nested two
// deep (100 references in the project, 9 more in each of their files), against
// loading the same files with the host's loader alone.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernel.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "benchMain.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "projectBenchScene.h"

namespace {

using projectbench::files;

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
        found = references->findExtReferences(pxScenegraph::getRoot(), pxReferenceInterface::AllReferences).size();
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
    if (!folder.isValid() || !projectbench::writeFiles(folder.path())) {
        std::fprintf(stderr, "import_project: could not write the files\n");
        return 1;
    }
    benchmain::Turns turns(argc, argv);
    turns.byTurns("loadFilesWithTheLoader", "importProject", 3);
    const double baseline = turns.time("loadFilesWithTheLoader");
    const double measured = turns.time("importProject");

    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    pxKernel::shutdown();
    benchmain::printRatio("import_project", measured, baseline);
    return 0;
}
