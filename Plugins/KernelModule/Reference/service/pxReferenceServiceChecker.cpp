// The update checker: a background thread that watches the referenced files,
// its pausing, the way its results reach the main thread and the decision on
// a notification.
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "Kernel/pxLog.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

// The checker wakes once a second; a stop request wakes it at once, so that
// a stop never waits for a whole second, and an idle checker costs one
// wake-up a second rather than one for every look at the request.
constexpr std::chrono::milliseconds tick{1000};

// Shown by debuggers and the system's thread lists.
constexpr const char* checkerThreadName = "pxRefChecker";

} // namespace

void pxReferenceServiceImpl::setUpdateMonitoringEnabled(bool enabled) {
    pxReferenceSettings::instance().setUpdateMonitoringEnabled(enabled);
    monitoringEnabled = enabled;
    if (hasReferences && enabled) {
        if (!checkerThread)
            startUpdateChecker();
    } else {
        if (checkerThread)
            stopUpdateChecker();
    }
    emit updateMonitoringChanged(enabled);
}

void pxReferenceServiceImpl::setUpdateCheckerPaused(bool pause) {
    if (pause) {
        if (pauseCount++ == 0)
            paused.store(true);
    } else {
        pauseCount = pauseCount > 0 ? pauseCount - 1 : 0;
        if (pauseCount == 0)
            paused.store(false);
    }
}

bool pxReferenceServiceImpl::isUpdateCheckerPaused() {
    return paused.load();
}

void pxReferenceServiceImpl::setUpdateInterval(int milliseconds) {
    updateInterval.store(milliseconds);
}

int pxReferenceServiceImpl::getUpdateInterval() {
    return updateInterval.load();
}

void pxReferenceServiceImpl::startUpdateChecker() {
    if (checkerThread)
        return;
    stopRequested.store(false);
    try {
        checkerThread = std::make_unique<std::thread>(&pxReferenceServiceImpl::runUpdateChecker, this);
    } catch (const std::system_error& error) {
        // Without a thread the files are not watched, but the host goes on;
        // the next start (monitoring switched on, a first reference) tries again.
        checkerThread.reset();
        pxLog::error("pxReferenceService: the update checker could not be started: %s", error.what());
    }
}

void pxReferenceServiceImpl::stopUpdateChecker() {
    if (stopRequested.load() || !checkerThread)
        return;
    {
        // Under the lock: the checker cannot miss the request between its
        // look at it and its wait.
        std::lock_guard<std::mutex> lock(stopMutex);
        stopRequested.store(true);
    }
    stopSignal.notify_all();
    // The check in progress ends at its next file or read.
    checkerThread->join();
    checkerThread.reset();
}

void pxReferenceServiceImpl::runUpdateChecker() {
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
            if (elapsed.count() >= updateInterval.load()) {
                QList<unsigned int> ids = pxReferencePool::instance().checkForChanges(&stopRequested);
                if (!ids.isEmpty())
                    emit resultsReady(ids);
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

void pxReferenceServiceImpl::updateCheckerHasResults(QList<unsigned int> nodeIds) {
    pxReferencePool::instance().applyFileStates(nodeIds);

    QList<pxdReferenceNode> nodes;
    for (unsigned int id : nodeIds) {
        osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(id);
        if (fc == osg::NullFC || !fc->getType().isDerivedFrom(ExtReference::getClassType()))
            continue;
        ExtReferencePtr core(static_cast<ExtReference*>(fc.get()));
        // Every clone of the reference shows the new state.
        for (const NodePtr& parent : core->getParents()) {
            pxdReferenceNode node(pxTypeConverter::convertNode(parent));
            if (!node.isNull())
                nodes.append(node);
        }
    }
    if (nodes.isEmpty())
        return;
    const bool told = reloadCleanReferences(nodes);
    emit referencesChanged(nodes);
    if (!told)
        checkForNotification(nodes);
}

void pxReferenceServiceImpl::checkForNotification(QList<pxdReferenceNode> nodes) {
    if (getNotificationMode() != pxReferenceTypes::ShowNotifications)
        return;
    if (nodes.isEmpty())
        return;
    pxReferenceInterface* ri = referenceInterface();
    if (!ri)
        return;
    bool updateAvailable = false;
    const NodePtr root = pxScenegraph::getRoot();
    for (const pxdReferenceNode& node : nodes) {
        // A node outside the scene (kept alive by an undo step or a monitor
        // after its scene closed) is nothing the user can see or act on.
        if (!pxNodeUtils::hasParent(pxTypeConverter::convertNode(node), root))
            continue;
        const pxReferenceTypes::FileState smart = node.getSmartFileState();
        const pxReferenceTypes::FileState source = node.getSourceFileState();
        // A missing file matters more than any update: it alone is told.
        if (smart == pxReferenceTypes::Missing || source == pxReferenceTypes::Missing) {
            ri->showMissingNotification();
            return;
        }
        if (smart == pxReferenceTypes::Outdated || source == pxReferenceTypes::Outdated)
            updateAvailable = true;
    }
    if (updateAvailable)
        ri->showUpdateNotification();
}
