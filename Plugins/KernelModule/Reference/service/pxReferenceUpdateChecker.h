#pragma once
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The background thread that watches the referenced files: it wakes once a
// second and, once per interval, asks the pool which files changed state.
// Owned by the service, which starts and stops it on the main thread; the
// thread shares only the atomics below and the pool's own lock.
class pxReferenceUpdateChecker {
public:
    // Called on the checker thread with the cores whose file state moved;
    // the handler hands them on to the main thread.
    using ResultHandler = std::function<void(const QList<unsigned int>& coreIds)>;

    explicit pxReferenceUpdateChecker(ResultHandler onResults);
    // Stops and joins the thread.
    ~pxReferenceUpdateChecker();
    pxReferenceUpdateChecker(const pxReferenceUpdateChecker&) = delete;
    pxReferenceUpdateChecker& operator=(const pxReferenceUpdateChecker&) = delete;

    // Starts the thread unless it runs; a thread that cannot be created is
    // logged, and the next start tries again.
    void start();
    // Asks the thread to end, wakes it and joins it; the check in progress
    // ends at its next file or read.
    void stop();
    bool isRunning() const { return thread != nullptr; }

    // Pauses nest: each pause needs its own resume, and a resume without a
    // pause is ignored.
    void setPaused(bool pause);
    bool isPaused() const { return paused.load(); }

    void setInterval(int milliseconds) { interval.store(milliseconds); }
    int getInterval() const { return interval.load(); }

private:
    void run();

    ResultHandler onResults;
    int pauseCount = 0;
    std::atomic<int> interval{5000};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    // Wakes the sleeping checker for a stop request.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    std::unique_ptr<std::thread> thread;
};
