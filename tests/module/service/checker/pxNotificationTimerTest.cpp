// The timer that takes a notification away again.
#include <QSet>
#include <QTimer>

#include "model/pxReferenceInterface.h"
#include "pxCheckerTestSupport.h"

namespace reftest {
namespace {

using NotificationTimerTest = CheckerTest;

TEST_F(NotificationTimerTest, ANotificationIsRemovedByAPreciseTimerAfterItsTime) {
    auto* manager = pxec::notification::NotificationManager::getInstance();
    const auto timers = [manager] {
        const QList<QTimer*> found =
            manager->findChildren<QTimer*>("pxReferenceNotificationTimer", Qt::FindDirectChildrenOnly);
        return QSet<QTimer*>(found.begin(), found.end());
    };
    // Notifications of earlier tests may still be on their way out.
    const QSet<QTimer*> before = timers();
    pxReferenceInterface* ri = referenceInterface();
    ASSERT_NE(ri, nullptr);
    ri->showUpdateNotification();
    ri->showMissingNotification();
    ASSERT_EQ(shown.size(), 2u);

    // A coarse timer may end the notification 5% early or late.
    const QSet<QTimer*> running = timers() - before;
    ASSERT_EQ(running.size(), 2);
    for (QTimer* timer : running) {
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
        EXPECT_TRUE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), 3000);
        EXPECT_TRUE(timer->isActive());
    }
    ASSERT_TRUE(waitFor([&] { return wasRemoved(shown[0].id) && wasRemoved(shown[1].id); }, 10000));
    // Each timer goes with its notification.
    EXPECT_TRUE(waitFor([&] { return !timers().intersects(running); }, 2000));
}

} // namespace
} // namespace reftest
