// Loading the 1,000,000-node scene file written with compression on (its
// scene packed in frames), against loading the same scene written without.
// Also prints the two files' sizes, for a comparison with another library's
// compressed file of the same scene.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
std::string folder;

void load(benchmark::State& state, const std::string& file) {
    for (auto _ : state) {
        pxFastGeometryLoader loader;
        osg::NodePtr top = loader.load(folder + file);
        if (top == osg::NullFC)
            state.SkipWithError("load failed");
        state.PauseTiming(); // releasing the scene is not part of the load
        top = nullptr;
        filebench::returnFreedMemory();
        state.ResumeTiming();
    }
}

void loadPlain(benchmark::State& state) {
    load(state, "/plain.osb");
}

void loadCompressed(benchmark::State& state) {
    load(state, "/packed.osb");
}
} // namespace

BENCHMARK(loadPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(loadCompressed)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    {
        osg::NodePtr scene = filebench::makeNodeScene();
        if (!osg::SceneFileHandler::the()->write(scene, (folder + "/plain.osb").c_str(), false) ||
            !osg::SceneFileHandler::the()->write(scene, (folder + "/packed.osb").c_str(), true))
            return 1;
    }
    std::printf("compressed_size: the %d-node scene file is %lld bytes compressed, %lld bytes plain\n",
                filebench::plainNodes, QFileInfo(QString::fromStdString(folder + "/packed.osb")).size(),
                QFileInfo(QString::fromStdString(folder + "/plain.osb")).size());

    filebench::returnFreedMemory();
    benchmain::Turns turns(argc, argv);
    turns.byTurns("loadPlain", "loadCompressed", 5);
    const double baseline = turns.time("loadPlain");
    benchmain::printRatio("load_compressed", turns.time("loadCompressed"), baseline);
    return 0;
}
