#include "service/pxReferenceUpdateChecker.h"

#include <chrono>
#include <pthread.h>
#include <system_error>

#include "Kernel/pxLog.h"
#include "pool/pxReferencePool.h"

namespace {

// The checker wakes once a second; a stop request wakes it at once, so that
// a stop never waits for a whole second, and an idle checker costs one
// wake-up a second rather than one for every look at the request.
constexpr std::chrono::milliseconds tick{1000};

// Shown by debuggers and the system's thread lists.
constexpr const char* checkerThreadName = "pxRefChecker";

} // namespace

pxReferenceUpdateChecker::pxReferenceUpdateChecker(ResultHandler onResults)
    : onResults(std::move(onResults)) {}

pxReferenceUpdateChecker::~pxReferenceUpdateChecker() {
    stop();
}

void pxReferenceUpdateChecker::setPaused(bool pause) {
    if (pause) {
        if (pauseCount++ == 0)
            paused.store(true);
    } else {
        pauseCount = pauseCount > 0 ? pauseCount - 1 : 0;
        if (pauseCount == 0)
            paused.store(false);
    }
}

void pxReferenceUpdateChecker::start() {
    if (thread)
        return;
    stopRequested.store(false);
    try {
        thread = std::make_unique<std::thread>(&pxReferenceUpdateChecker::run, this);
    } catch (const std::system_error& error) {
        // Without a thread the files are not watched, but the host goes on;
        // the next start (monitoring switched on, a first reference) tries again.
        thread.reset();
        pxLog::error("pxReferenceService: the update checker could not be started: %s", error.what());
    }
}

void pxReferenceUpdateChecker::stop() {
    if (stopRequested.load() || !thread)
        return;
    {
        // Under the lock: the checker cannot miss the request between its
        // look at it and its wait.
        std::lock_guard<std::mutex> lock(stopMutex);
        stopRequested.store(true);
    }
    stopSignal.notify_all();
    // The check in progress ends at its next file or read.
    thread->join();
    thread.reset();
}

void pxReferenceUpdateChecker::run() {
    ::pthread_setname_np(::pthread_self(), checkerThreadName);
    using clock = std::chrono::steady_clock;
    clock::time_point lastCheck = clock::now();
    if (stopRequested.load())
        return;
    for (;;) {
        if (!paused.load()) {
            const clock::time_point t = clock::now();
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - lastCheck);
            if (elapsed.count() >= interval.load()) {
                QList<unsigned int> ids = pxReferencePool::instance().checkForChanges(&stopRequested);
                if (!ids.isEmpty() && onResults)
                    onResults(ids);
                lastCheck = t;
            }
        }
        {
            std::unique_lock<std::mutex> lock(stopMutex);
            stopSignal.wait_for(lock, tick, [this] { return stopRequested.load(); });
        }
        if (stopRequested.load())
            return;
    }
}
