// Saving 1,000,000 nodes without geometry as a scene file, against a bare
// traversal of the tree plus a plain durable write of the file's bytes.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "OpenSG/OSGSceneFileHandler.h"
#include "OpenSG/OSGTraverse.h"
#include "fileBenchScene.h"

namespace {
osg::NodePtr scene;
std::string folder;
std::string bytes;

void traverseAndWrite(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t visited = 0;
        osg::traverse(scene, [&visited](osg::NodePtr&) {
            ++visited;
            return osg::Action::Continue;
        });
        benchmark::DoNotOptimize(visited);
        if (!filebench::writePlain(folder + "/plain.bin", bytes.data(), bytes.size()))
            state.SkipWithError("write failed");
    }
}

void saveNodes(benchmark::State& state) {
    for (auto _ : state)
        if (!osg::SceneFileHandler::the()->write(scene, (folder + "/nodes.osb").c_str()))
            state.SkipWithError("save failed");
}
} // namespace

BENCHMARK(traverseAndWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(saveNodes)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    scene = filebench::makeNodeScene();
    if (!osg::SceneFileHandler::the()->write(scene, (folder + "/nodes.osb").c_str()))
        return 1;
    bytes = filebench::readAll(folder + "/nodes.osb");

    benchmark::Initialize(&argc, argv);
    referencebench::FastestTimeReporter reporter;
    // Eleven turns each: the fastest of a 67 MB durable write varies with
    // what else the disk does, and more turns find the quiet ones on both sides.
    referencebench::runByTurns(reporter, "traverseAndWrite", "saveNodes", 11);
    const double baseline = reporter.time("traverseAndWrite");
    std::printf("ratio save_nodes %.3f\n", baseline > 0 ? reporter.time("saveNodes") / baseline : 0.0);
    scene = nullptr;
    return 0;
}
