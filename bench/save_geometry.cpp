// Saving 10,000 geometry nodes with 256 MiB of arrays as a scene file, against
// a plain durable write of a file of the same size in the same folder.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "OpenSG/OSGSceneFileHandler.h"
#include "fileBenchScene.h"

namespace {
osg::NodePtr scene;
std::string folder;
std::string bytes;

void plainWrite(benchmark::State& state) {
    for (auto _ : state)
        if (!filebench::writePlain(folder + "/plain.bin", bytes.data(), bytes.size()))
            state.SkipWithError("write failed");
}

void saveGeometry(benchmark::State& state) {
    for (auto _ : state)
        if (!osg::SceneFileHandler::the()->write(scene, (folder + "/scene.osb").c_str()))
            state.SkipWithError("save failed");
}
} // namespace

BENCHMARK(plainWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(saveGeometry)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    scene = filebench::makeGeometryScene();
    if (!osg::SceneFileHandler::the()->write(scene, (folder + "/scene.osb").c_str()))
        return 1;
    bytes = filebench::readAll(folder + "/scene.osb");

    benchmark::Initialize(&argc, argv);
    referencebench::FastestTimeReporter reporter;
    referencebench::runByTurns(reporter, "plainWrite", "saveGeometry", 3);
    const double baseline = reporter.time("plainWrite");
    std::printf("ratio save_geometry %.3f\n", baseline > 0 ? reporter.time("saveGeometry") / baseline : 0.0);
    scene = nullptr;
    return 0;
}
