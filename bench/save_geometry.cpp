// Saving 10,000 geometry nodes with 256 MiB of arrays as a scene file, against
// a plain durable write of a file of the same size in the same folder.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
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
    // Every save replaces a file of its size that is already there, and
    // pays for dropping the old one's pages; so does every baseline turn,
    // also the first.
    if (bytes.empty() || !filebench::writePlain(folder + "/plain.bin", bytes.data(), bytes.size()))
        return 1;

    benchmain::Turns turns(argc, argv);
    // The first turn of each side writes a new file into cold memory: five turns
    // leave four that compare the steady state.
    turns.byTurns("plainWrite", "saveGeometry", 5);
    const double baseline = turns.time("plainWrite");
    benchmain::printRatio("save_geometry", turns.time("saveGeometry"), baseline);
    scene = nullptr;
    return 0;
}
