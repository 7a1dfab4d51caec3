// getChildReferences on a scene with ten times the content below each
// reference, against the same call on the original scene: the walk must not
// enter references, so the extra content must not cost anything.
#include <QCoreApplication>
#include <cstdio>

#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "benchMain.h"
#include "model/pxReferenceInterface.h"
#include "referenceBenchScene.h"

namespace {

// Both scenes, built once before the benchmarks: the two run by turns, and a
// scene built anew for each turn would lie in whatever memory the other one
// left, so that a turn would not walk the same placement of nodes as the last.
osg::NodePtr& originalTop() {
    static osg::NodePtr top;
    return top;
}
osg::NodePtr& tenTimesTop() {
    static osg::NodePtr top;
    return top;
}
osg::NodePtr sceneWithContent(int contentPerReference) {
    return contentPerReference == 10 ? originalTop() : tenTimesTop();
}

void childReferences(benchmark::State& state, int contentPerReference) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    const pxdNode top = pxTypeConverter::convertNode(sceneWithContent(contentPerReference));
    int found = 0;
    for (auto _ : state) {
        QList<pxdReferenceNode> references = service->getChildReferences(top);
        found = references.size();
        benchmark::DoNotOptimize(references);
    }
    state.counters["references"] = found;
}

void originalScene(benchmark::State& state) {
    childReferences(state, 10);
}
void tenTimesTheContent(benchmark::State& state) {
    childReferences(state, 100);
}

} // namespace

BENCHMARK(originalScene)->Unit(benchmark::kMillisecond);
BENCHMARK(tenTimesTheContent)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    originalTop() = referencebench::buildScene(10);
    tenTimesTop() = referencebench::buildScene(100);

    benchmain::Turns turns(argc, argv);
    turns.byTurns("originalScene", "tenTimesTheContent", 5);
    const double baseline = turns.time("originalScene");
    const double measured = turns.time("tenTimesTheContent");

    originalTop() = tenTimesTop() = osg::NullFC;
    pxKernel::shutdown();
    benchmain::printRatio("child_references", measured, baseline);
    return 0;
}
