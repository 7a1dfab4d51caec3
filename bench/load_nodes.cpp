// Loading a scene file of 1,000,000 nodes without geometry, against building
// the same tree in code. Each turn starts on memory given back to the system,
// so that both sides fill fresh pages as a load does.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
std::string folder;

template <class Make> void timed(benchmark::State& state, Make make) {
    for (auto _ : state) {
        osg::NodePtr top = make();
        if (top == osg::NullFC)
            state.SkipWithError("no scene");
        state.PauseTiming(); // releasing the scene is not part of either
        top = nullptr;
        filebench::returnFreedMemory();
        state.ResumeTiming();
    }
}

void buildInCode(benchmark::State& state) {
    timed(state, [] { return filebench::makeNodeScene(); });
}

void loadNodes(benchmark::State& state) {
    timed(state, [] {
        pxFastGeometryLoader loader;
        return loader.load(folder + "/nodes.osb");
    });
}
} // namespace

BENCHMARK(buildInCode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(loadNodes)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    {
        osg::NodePtr scene = filebench::makeNodeScene();
        if (!osg::SceneFileHandler::the()->write(scene, (folder + "/nodes.osb").c_str()))
            return 1;
    }

    filebench::returnFreedMemory(); // what writing the file left, too
    benchmain::Turns turns(argc, argv);
    turns.byTurns("buildInCode", "loadNodes", 5);
    const double baseline = turns.time("buildInCode");
    benchmain::printRatio("load_nodes", turns.time("loadNodes"), baseline);
    return 0;
}
