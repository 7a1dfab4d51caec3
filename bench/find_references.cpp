// findExtReferences(root, AllReferences) on a scene of 1,000,000 nodes with 10,000
// reference nodes, against a walk of the same scene that only counts nodes.
#include <QCoreApplication>
#include <cstdio>

#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGTraverse.h"
#include "benchMain.h"
#include "model/pxReferenceInterface.h"
#include "referenceBenchScene.h"

namespace {

// Puts the search for reference nodes beside the plainest full walk, on one scene held by a static
// handle. main starts the host, fills the handle once and only then runs the benchmarks by turns,
// so both meet the same nodes at the same place in memory.
osg::NodePtr& scene() {
    static osg::NodePtr top;
    return top;
}

void countNodes(benchmark::State& state) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        nodes = 0;
        osg::traverse(scene(), [&nodes](osg::NodePtr&) {
            ++nodes;
            // Continue lets the walk go on into the children, so the baseline visits the content
            // below the references too.
            return osg::Action::Continue;
        });
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
}

void findReferences(benchmark::State& state) {
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    std::size_t found = 0;
    for (auto _ : state) {
        // The result vector is built and freed within each pass, so its allocations are part of
        // the measured time.
        std::vector<osg::NodePtr> nodes = references->findExtReferences(scene(), pxReferenceInterface::AllReferences);
        found = nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["references"] = double(found);
}

} // namespace

BENCHMARK(countNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(findReferences)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    scene() = referencebench::buildScene(10);

    benchmain::Turns turns(argc, argv);
    turns.byTurns("countNodes", "findReferences", 5);
    const double baseline = turns.time("countNodes");
    const double measured = turns.time("findReferences");

    // A function's static is destroyed only after main returns, so the scene is released by hand
    // while the kernel is still up.
    scene() = osg::NullFC;
    pxKernel::shutdown();
    benchmain::printRatio("find_references", measured, baseline);
    return 0;
}
