// getReferences on a scene of 1,000,000 nodes with 10,000 reference nodes,
// against a walk of the same scene that only counts nodes.
#include <QCoreApplication>
#include <cstdio>

#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "benchMain.h"
#include "model/pxReferenceInterface.h"
#include "referenceBenchScene.h"

namespace {

// Measures the service call for the references below a given node, with a bare node count over the
// same scene as the yardstick. The scene is built once after the host starts and shared through a
// static handle, which main empties before the shutdown because it would otherwise outlive the
// kernel.
osg::NodePtr& scene() {
    static osg::NodePtr top;
    return top;
}

void countNodes(benchmark::State& state) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        // Starts from zero on each pass, so the counter gives the size of the scene however many
        // iterations ran.
        nodes = 0;
        osg::traverse(scene(), [&nodes](osg::NodePtr&) {
            ++nodes;
            return osg::Action::Continue;
        });
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
}

void getReferences(benchmark::State& state) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    // Converted once before the loop, so the time covers getReferences alone. The converted node
    // is local and is gone again when the benchmark returns.
    const pxdNode top = pxTypeConverter::convertNode(scene());
    int found = 0;
    for (auto _ : state) {
        QList<pxdReferenceNode> references = service->getReferences(top);
        found = references.size();
        benchmark::DoNotOptimize(references);
    }
    state.counters["references"] = found;
}

} // namespace

BENCHMARK(countNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(getReferences)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    scene() = referencebench::buildScene(10);

    benchmain::Turns turns(argc, argv);
    // These strings must match the function names registered above, as must those passed to
    // time().
    turns.byTurns("countNodes", "getReferences", 5);
    const double baseline = turns.time("countNodes");
    const double measured = turns.time("getReferences");

    scene() = osg::NullFC;
    pxKernel::shutdown();
    benchmain::printRatio("get_references", measured, baseline);
    return 0;
}
