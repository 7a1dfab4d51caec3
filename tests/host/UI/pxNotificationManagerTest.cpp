// The host's headless notification manager.
#include "UI/pxNotificationManager.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

using pxec::notification::NotificationManager;
using pxec::notification::NotificationPtr;

TEST(NotificationManagerTest, KeepsTheShownNotificationsAndAnnouncesThem) {
    NotificationManager* manager = NotificationManager::getInstance();
    ASSERT_EQ(manager, NotificationManager::getInstance());
    // The manager is shared by the whole process and may already hold notifications, so sizes and
    // positions below are counted from this number.
    const std::size_t before = manager->getActiveNotifications().size();
    std::vector<std::string> events;
    // Ties both connections to this test. It is declared after events and so destroyed before it,
    // which means no lambda can run on a dead vector. It lives in this thread, so signals emitted
    // here arrive directly, without an event loop.
    QObject context;
    QObject::connect(manager, &NotificationManager::notificationCreated, &context,
                     [&](quint64, const QString& kind, const QString& text) {
                         events.push_back("+" + kind.toStdString() + ":" + text.toStdString());
                     });
    QObject::connect(manager, &NotificationManager::notificationRemoved, &context,
                     [&](quint64, const QString& kind, const QString& text) {
                         events.push_back("-" + kind.toStdString() + ":" + text.toStdString());
                     });

    NotificationPtr first = manager->createTextNotification("tool", "First");
    NotificationPtr twin = manager->createTextNotification("tool", "First");
    ASSERT_TRUE(first && twin);
    EXPECT_NE(first, twin) << "an equal text is a notification of its own";
    EXPECT_NE(first->getId(), twin->getId());
    EXPECT_EQ(first->getKind(), "tool");
    EXPECT_EQ(first->getText(), "First");
    std::vector<NotificationPtr> active = manager->getActiveNotifications();
    ASSERT_EQ(active.size(), before + 2);
    // New notifications go to the end of the list in the order of their creation.
    EXPECT_EQ(active[before], first);
    EXPECT_EQ(active[before + 1], twin);

    manager->removeNotification(first);
    // Removing one that is already gone, or a null pointer, changes nothing and emits nothing. The
    // twin with the same text stays, so removal goes by identity.
    manager->removeNotification(first); // no longer shown
    manager->removeNotification(NotificationPtr());
    active = manager->getActiveNotifications();
    ASSERT_EQ(active.size(), before + 1);
    EXPECT_EQ(active[before], twin);
    manager->removeNotification(twin);
    EXPECT_EQ(manager->getActiveNotifications().size(), before);
    // Two creations and two real removals make four events; a signal from either of the idle calls
    // would add a fifth.
    EXPECT_EQ(events, std::vector<std::string>({"+tool:First", "+tool:First", "-tool:First", "-tool:First"}));
}

} // namespace
} // namespace reftest
