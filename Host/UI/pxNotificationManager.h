#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace pxec {
namespace notification {

// One notification as the user sees it: a kind (how it is shown, for example
// "tool") and a text.
class Notification {
public:
    Notification(quint64 id, std::string kind, std::string text);

    quint64 getId() const { return id; }
    const std::string& getKind() const { return kind; }
    const std::string& getText() const { return text; }

private:
    quint64 id;
    std::string kind;
    std::string text;
};

using NotificationPtr = std::shared_ptr<Notification>;

// The host's notifications. Headless: it keeps the notifications that are
// shown and announces each one that comes and goes. Main thread only.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    static NotificationManager* getInstance();

    // Shows a new notification, also when an equal one is shown already.
    NotificationPtr createTextNotification(const std::string& kind, const std::string& text);
    // Takes the notification away; one that is not shown (any more) is ignored.
    void removeNotification(const NotificationPtr& notification);

    // The notifications shown now, oldest first.
    std::vector<NotificationPtr> getActiveNotifications() const { return active; }

signals:
    void notificationCreated(quint64 id, QString kind, QString text);
    void notificationRemoved(quint64 id, QString kind, QString text);

private:
    NotificationManager() = default;

    std::vector<NotificationPtr> active;
    quint64 nextId = 1;
};

} // namespace notification
} // namespace pxec
