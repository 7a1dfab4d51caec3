// A second node loading a shared smart reference of 100,000 nodes from its
// loaded twin, against the host's loader reading the file.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "files/pxReferenceNode.h"
#include "pool/pxReferencePool.h"
#include "smartBenchScene.h"

namespace {
// Has to keep its content through the whole run, as it is the twin from which second is filled on
// each pass of loadFromTwin.
osg::NodePtr loaded;
osg::NodePtr second;
QString target;

void hostLoader(benchmark::State& state) {
    for (auto _ : state) {
        osg::NodePtr top = smartbench::loadLikeSmartFile(target);
        if (top == osg::NullFC)
            state.SkipWithError("host loader failed");
        state.PauseTiming();
        // Lets go of the scene while the clock is stopped, so that only the load is timed.
        top = osg::NullFC;
        state.ResumeTiming();
    }
}

void loadFromTwin(benchmark::State& state) {
    for (auto _ : state) {
        if (!pxReferenceNode(second).loadFromLoadedTwin())
            state.SkipWithError("no loaded twin");
        state.PauseTiming();
        // Empties second again so that the next pass has something to load; for the first pass,
        // the check in main has already left it unloaded.
        pxReferenceNode(second).unload();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(hostLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFromTwin)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    target = dir.filePath("big.xpb");
    loaded = smartbench::addSmartReference(target);
    smartbench::fillContent(loaded);
    // Has to come before the benchmarks run: the content so far was filled in on the node, and
    // hostLoader reads it from target.
    if (!pxReferenceNode(loaded).saveSmartReference())
        return 1;
    // Naming the same target as loaded is what makes the two nodes twins.
    second = smartbench::addSmartReference(target);
    // The copy must be whole for the time to mean anything.
    if (!pxReferenceNode(second).loadFromLoadedTwin() || second->getNChildren() != loaded->getNChildren() ||
        second->getChild(7)->getNChildren() != loaded->getChild(7)->getNChildren() ||
        !pxReferenceNode(second).unload())
        return 1;

    smartbench::runAndReport(argc, argv, "hostLoader", "loadFromTwin", "load_from_twin", 5);
    // Both are globals that outlive main, so they are emptied before the scene they point into is
    // cleared.
    loaded = second = osg::NullFC;
    pxScenegraph::clear();
    return 0;
}
