// The user notifications of the update checker, and the changed-reference count.
#include <QCoreApplication>
#include <QTimer>

#include "UI/pxNotificationManager.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "pool/pxReferencePool.h"

namespace {

constexpr int notificationMilliseconds = 3000;

} // namespace

// Shows the text for a while; each call shows a notification of its own.
void pxReferenceInterfaceImpl::showTransientNotification(const char* sourceText) {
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

void pxReferenceInterfaceImpl::showMissingNotification() {
    showTransientNotification(
        QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference(s) missing, see Reference Editor."));
}

void pxReferenceInterfaceImpl::showUpdateNotification() {
    showTransientNotification(
        QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference update(s) available, see Reference Editor."));
}

unsigned int pxReferenceInterfaceImpl::countChangedSmartReferences() {
    return pxReferencePool::instance().countChangedSmartReferences();
}
