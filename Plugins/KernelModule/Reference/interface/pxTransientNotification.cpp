#include "interface/pxTransientNotification.h"

#include <QCoreApplication>
#include <QTimer>

#include "UI/pxNotificationManager.h"

namespace {

constexpr int notificationMilliseconds = 3000;

} // namespace

void pxTransientNotification::show(const char* sourceText) {
    const QString text = QCoreApplication::translate("pxForegroundTextContext", sourceText);
    auto* manager = pxec::notification::NotificationManager::getInstance();
    pxec::notification::NotificationPtr notification =
        manager->createTextNotification("tool", text.toStdString());
    // A precise timer: a coarse one may fire 5% early or late, and the
    // notification is meant to stay for its full time, no longer. Owned by
    // the manager, so that it ends with it.
    auto* timer = new QTimer(manager);
    timer->setObjectName(QStringLiteral("pxReferenceNotificationTimer"));
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(notificationMilliseconds);
    QObject::connect(timer, &QTimer::timeout, manager, [manager, notification, timer]() {
        manager->removeNotification(notification);
        timer->deleteLater();
    });
    timer->start();
}
