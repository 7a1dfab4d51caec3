// getChildReferences on a scene with ten times the content below each
// reference, against the same call on the original scene: the walk must not
// enter references, so the extra content must not cost anything.
#include <QCoreApplication>
#include <cstdio>

#include "pxKernel.h"
#include "pxKernelServiceFactory.h"
#include "pxReferenceInterface.h"
#include "pxReferenceService.h"
#include "pxTypeConverter.h"
#include "referenceBenchScene.h"

namespace {

// One scene at a time: the one the running benchmark asks for.
osg::NodePtr& scene() {
    static osg::NodePtr top;
    return top;
}
osg::NodePtr sceneWithContent(int contentPerReference) {
    static int built = 0;
    if (built != contentPerReference) {
        scene() = osg::NullFC;
        scene() = referencebench::buildScene(contentPerReference);
        built = contentPerReference;
    }
    return scene();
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

BENCHMARK(originalScene)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(tenTimesTheContent)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;

    benchmark::Initialize(&argc, argv);
    referencebench::FastestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double baseline = reporter.time("originalScene");
    const double measured = reporter.time("tenTimesTheContent");

    scene() = osg::NullFC;
    pxKernel::shutdown();
    std::printf("ratio child_references %.3f\n", baseline > 0 ? measured / baseline : 0.0);
    return 0;
}
