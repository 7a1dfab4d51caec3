// Saving 1,000,000 nodes without geometry as a scene file, against a bare
// traversal of the tree plus a plain durable write of the file's bytes.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "OpenSG/OSGSceneFileHandler.h"
#include "OpenSG/OSGTraverse.h"
#include "benchMain.h"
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
    // Every save replaces a file of its size that is already there, and
    // pays for dropping the old one's pages; so does every baseline turn,
    // also the first.
    if (bytes.empty() || !filebench::writePlain(folder + "/plain.bin", bytes.data(), bytes.size()))
        return 1;

    benchmain::Turns turns(argc, argv);
    // Eleven turns each: the fastest of a 67 MB durable write varies with
    // what else the disk does, and more turns find the quiet ones on both sides.
    turns.byTurns("traverseAndWrite", "saveNodes", 11);
    const double baseline = turns.time("traverseAndWrite");
    benchmain::printRatio("save_nodes", turns.time("saveNodes"), baseline);
    scene = nullptr;
    return 0;
}
