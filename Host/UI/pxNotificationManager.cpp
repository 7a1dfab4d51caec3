/*
 * Keeps the shown notifications in one list and signals each change only after the list has it, so
 * a slot that asks for the active ones sees the new state. Ids count up from 1, so they tell apart
 * notifications with equal kind and text.
 */
#include "UI/pxNotificationManager.h"

#include <algorithm>

namespace pxec {
namespace notification {

Notification::Notification(quint64 id, std::string kind, std::string text)
    : id(id), kind(std::move(kind)), text(std::move(text)) {}

NotificationManager* NotificationManager::getInstance() {
    static auto* manager = new NotificationManager; // timers may still remove notifications at exit
    return manager;
}

NotificationPtr NotificationManager::createTextNotification(const std::string& kind,
                                                            const std::string& text) {
    auto notification = std::make_shared<Notification>(nextId++, kind, text);
    active.push_back(notification);
    emit notificationCreated(notification->getId(), QString::fromStdString(kind),
                             QString::fromStdString(text));
    return notification;
}

void NotificationManager::removeNotification(const NotificationPtr& notification) {
    auto it = std::find(active.begin(), active.end(), notification);
    if (!notification || it == active.end())
        return;
    // erase drops the list's share of the notification; this copy keeps it alive while its values
    // are read for the signal.
    NotificationPtr keep = *it;
    active.erase(it);
    emit notificationRemoved(keep->getId(), QString::fromStdString(keep->getKind()),
                             QString::fromStdString(keep->getText()));
}

} // namespace notification
} // namespace pxec
