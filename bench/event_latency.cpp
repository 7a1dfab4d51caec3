// The time from a write of a watched file to the service's referencesChanged,
// with 1,000 referenced files: through file events, against the polling
// checker with a check interval of 1,000 ms.
#include <chrono>
#include <cstdio>

#include "benchMain.h"
#include "liveBenchScene.h"

namespace {

constexpr int fileCount = 1000;
std::vector<std::string> paths;
int writes = 0;

// Writes the next file (new content, new time) and waits for the announcement;
// the seconds it took, or a negative value after 10 s without one.
double writeAndWait(pxReferenceService* service) {
    const std::string& path = paths[std::size_t(writes % fileCount)];
    ++writes;
    bool announced = false;
    QObject context;
    QObject::connect(
        service, &pxReferenceService::referencesChanged, &context,
        [&announced](const QList<pxdReferenceNode>& nodes) { announced = announced || !nodes.isEmpty(); });
    const auto start = std::chrono::steady_clock::now();
    std::ofstream(path, std::ios::trunc) << "changed " << writes << '\n';
    livebench::setTime(path, livebench::baseTime + writes);
    while (!announced) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
            return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void latency(benchmark::State& state, bool events, int interval) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    service->setUpdateMonitoringEnabled(false);
    service->setUpdateInterval(interval);
    livebench::setFileEvents(events);
    service->setUpdateMonitoringEnabled(true);
    livebench::spin(200);
    for (auto _ : state) {
        const double seconds = writeAndWait(service);
        if (seconds < 0) {
            state.SkipWithError("no referencesChanged within 10 s");
            break;
        }
        state.SetIterationTime(seconds);
    }
    service->setUpdateMonitoringEnabled(false);
    livebench::setFileEvents(false);
}

void pollingEvery1000ms(benchmark::State& state) {
    latency(state, false, 1000);
}
void fileEvents(benchmark::State& state) {
    // The interval stays long: what is seen, the events saw.
    latency(state, true, 3600 * 1000);
}

} // namespace

BENCHMARK(pollingEvery1000ms)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(fileEvents)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    paths = livebench::addWatchedReferences(dir, fileCount);

    benchmain::Turns turns(argc, argv);
    turns.all();
    const double baseline = turns.time("pollingEvery1000ms");
    const double measured = turns.time("fileEvents");

    pxScenegraph::clear();
    pxKernel::shutdown();
    benchmain::printRatio("event_latency", measured, baseline);
    return 0;
}
