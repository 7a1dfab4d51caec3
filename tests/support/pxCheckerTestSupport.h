/*
 * Gives tests a known starting state of the process-wide reference service and turns its signals
 * into plain lists they can check. SetUp quiets the service, sets it for frequent checks and
 * connects the recorders last; a test then switches monitoring on and waits for the lists or the
 * thread count to change. TearDown stops monitoring before it clears the scene. Whether the
 * checker thread runs is read from the operating system, not asked of the service.
 */
#pragma once
// A fixture around the module's reference service with its real checker
// thread: records what the service and the notification manager announce.
#include <QDir>
#include <random>
#include <vector>

#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxNotificationManager.h"
#include "pxReferenceTestSupport.h"

namespace reftest {

// The update checker threads of this process, found by the name the checker
// gives its thread.
inline int checkerThreadCount() {
    int count = 0;
    const QDir tasks("/proc/self/task");
    // Linux lists each thread of the process as a directory here, with the thread's name in its
    // comm file.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        // A thread can end between the listing and this open, which then fails and leaves it
        // uncounted. The name in comm ends with a newline, hence the trim; its 12 characters are
        // within the 15 that Linux keeps.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pxRefChecker")
            ++count;
    }
    return count;
}

// Constants at namespace scope have internal linkage, so several test sources can include this
// header without clashing definitions.
const std::string missingText = "Reference(s) missing, see Reference Editor.";
const std::string updateText = "Reference update(s) available, see Reference Editor.";

class CheckerTest : public testing::Test {
protected:
    struct Shown {
        quint64 id;
        std::string kind;
        std::string text;
    };

    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
        // A failure here skips the test body but still runs TearDown, which is why that checks
        // service for null.
        ASSERT_TRUE(service && fileIO);
        service->setUpdateMonitoringEnabled(false);
        service->setUpdateInterval(0); // a check at every one-second tick
        service->setNotificationMode(pxReferenceTypes::ShowNotifications);
        for (int i = 0; i < 8; ++i)
            service->setUpdateCheckerPaused(false);
        // Connected last, so that signals sent directly by the setters above do not end up in a
        // test's lists.
        connectRecorders();
    }

    void TearDown() override {
        if (service) {
            service->setUpdateMonitoringEnabled(false);
            service->setNotificationMode(pxReferenceTypes::NoNotifications);
        }
        pxScenegraph::clear();
    }

    void connectRecorders() {
        QObject::connect(service, &pxReferenceService::referencesChanged, &context,
                         [this](const QList<pxdReferenceNode>& nodes) {
                             // Announcements without nodes are dropped, so the size of announced
                             // counts only those that name at least one reference.
                             if (!nodes.isEmpty())
                                 announced.push_back(nodes);
                         });
        QObject::connect(service, &pxReferenceService::updateMonitoringChanged, &context,
                         [this](bool on) { monitoringEvents.push_back(on); });
        QObject::connect(service, &pxReferenceService::sceneHasReferences, &context,
                         [this](bool has) { sceneEvents.push_back(has); });
        auto* manager = pxec::notification::NotificationManager::getInstance();
        QObject::connect(manager, &pxec::notification::NotificationManager::notificationCreated, &context,
                         [this](quint64 id, const QString& kind, const QString& text) {
                             shown.push_back({id, kind.toStdString(), text.toStdString()});
                         });
        QObject::connect(manager, &pxec::notification::NotificationManager::notificationRemoved, &context,
                         [this](quint64 id, const QString&, const QString&) { removed.push_back(id); });
    }

    // Looks in the recorded history, which starts at SetUp, whereas isActive asks the manager for
    // its present list.
    bool wasRemoved(quint64 id) const {
        return std::find(removed.begin(), removed.end(), id) != removed.end();
    }

    bool isActive(quint64 id) const {
        for (const auto& n : pxec::notification::NotificationManager::getInstance()->getActiveNotifications())
            if (n->getId() == id)
                return true;
        return false;
    }

    // The scene nodes of the last announcement.
    std::vector<NodePtr> lastAnnouncedNodes() const {
        // Keeps the order of the announcement and is empty when none was recorded. The nodes are
        // converted at the time of this call, not when the signal came.
        std::vector<NodePtr> nodes;
        if (!announced.empty())
            for (const pxdReferenceNode& n : announced.back())
                nodes.push_back(pxTypeConverter::convertNode(n));
        return nodes;
    }

    // The thread names itself as its first step, so a test waits for that.
    bool checkerRuns() const {
        // Exactly one thread is required, so a second checker running beside the first makes this
        // fail after five seconds.
        return waitFor([] { return checkerThreadCount() == 1; }, 5000);
    }
    // Takes a single look without waiting; a test that has just stopped monitoring has to poll it,
    // for instance through waitFor.
    static bool checkerStopped() { return checkerThreadCount() == 0; }

    pxReferenceService* service = nullptr;
    pxFileIOService* fileIO = nullptr;
    NodePtr root = pxScenegraph::getRoot();
    TempFiles files;
    // Receiver of all recorder connections, which end when it is destroyed with the fixture. It
    // also makes the recorders run in the thread that built the fixture: a signal sent from
    // another thread is queued and reaches the lists only once this thread processes events.
    QObject context;
    std::vector<QList<pxdReferenceNode>> announced;
    std::vector<bool> monitoringEvents;
    std::vector<bool> sceneEvents;
    std::vector<Shown> shown;
    std::vector<quint64> removed;
};

} // namespace reftest
