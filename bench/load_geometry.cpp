// Loading a scene file of 10,000 geometry nodes with 256 MiB of arrays,
// against reading a file of the same size from the same folder.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
std::string folder;

// The file's bytes read into memory of their own, fresh for each read as a
// load's memory is: both sides pay for the pages they fill.
void plainRead(benchmark::State& state) {
    const std::string path = folder + "/plain.bin";
    for (auto _ : state) {
        std::size_t size = 0;
        std::unique_ptr<char[]> bytes = filebench::readPlain(path, size);
        benchmark::DoNotOptimize(bytes.get());
        if (!bytes)
            state.SkipWithError("read failed");
        state.PauseTiming(); // releasing the memory is not part of either
        bytes.reset();
        filebench::returnFreedMemory();
        state.ResumeTiming();
    }
}

void loadGeometry(benchmark::State& state) {
    for (auto _ : state) {
        pxFastGeometryLoader loader;
        osg::NodePtr top = loader.load(folder + "/scene.osb");
        if (top == osg::NullFC)
            state.SkipWithError("load failed");
        state.PauseTiming(); // releasing the scene is not part of the load
        top = nullptr;
        filebench::returnFreedMemory();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(plainRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(loadGeometry)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    {
        osg::NodePtr scene = filebench::makeGeometryScene();
        if (!osg::SceneFileHandler::the()->write(scene, (folder + "/scene.osb").c_str()))
            return 1;
    }
    const std::string bytes = filebench::readAll(folder + "/scene.osb");
    if (!filebench::writePlain(folder + "/plain.bin", bytes.data(), bytes.size()))
        return 1;

    filebench::returnFreedMemory(); // what writing the file left, too
    benchmain::Turns turns(argc, argv);
    turns.byTurns("plainRead", "loadGeometry", 5);
    const double baseline = turns.time("plainRead");
    benchmain::printRatio("load_geometry", turns.time("loadGeometry"), baseline);
    return 0;
}
