// The CPU time of one idle minute with 10,000 unchanged referenced files:
// file events on and a check interval of 60 s, against the polling checker
// alone with its default interval of 5 s.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "benchMain.h"
#include "liveBenchScene.h"

namespace {

constexpr int fileCount = 10000;

// PX_IDLE_SECONDS shortens the minute for a quick look; the figure is for 60.
int idleSeconds() {
    const char* text = std::getenv("PX_IDLE_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

double processCpuSeconds() {
    struct timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void idle(benchmark::State& state, bool events, int interval) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    service->setUpdateMonitoringEnabled(false);
    service->setUpdateInterval(interval);
    livebench::setFileEvents(events);
    // The watches are set up before the minute starts.
    service->setUpdateMonitoringEnabled(true);
    livebench::spin(100);
    for (auto _ : state) {
        const double before = processCpuSeconds();
        livebench::spin(idleSeconds() * 1000);
        state.SetIterationTime(processCpuSeconds() - before);
    }
    service->setUpdateMonitoringEnabled(false);
    livebench::setFileEvents(false);
}

void pollingEvery5s(benchmark::State& state) {
    idle(state, false, 5000);
}
void eventsAndEvery60s(benchmark::State& state) {
    idle(state, true, 60000);
}

} // namespace

BENCHMARK(pollingEvery5s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(eventsAndEvery60s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    livebench::addWatchedReferences(dir, fileCount);

    benchmain::Turns turns(argc, argv);
    turns.all();
    const double baseline = turns.time("pollingEvery5s");
    const double measured = turns.time("eventsAndEvery60s");

    pxScenegraph::clear();
    pxKernel::shutdown();
    benchmain::printRatio("idle_cost", measured, baseline);
    return 0;
}
