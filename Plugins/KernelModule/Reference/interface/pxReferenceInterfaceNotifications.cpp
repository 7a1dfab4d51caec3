// The user notifications of the update checker, and the changed-reference count.
#include <QCoreApplication>
#include <QTimer>

#include "pxNotificationManager.h"
#include "pxReferenceInterfaceImpl.h"
#include "pxReferencePool.h"

namespace {

constexpr int notificationMilliseconds = 3000;

// Shows the text for a while; each call shows a notification of its own.
void showTransientNotification(const char* sourceText) {
    const QString text = QCoreApplication::translate("pxForegroundTextContext", sourceText);
    auto* manager = pxec::notification::NotificationManager::getInstance();
    pxec::notification::NotificationPtr notification =
        manager->createTextNotification("tool", text.toStdString());
    QTimer::singleShot(notificationMilliseconds,
                       [manager, notification]() { manager->removeNotification(notification); });
}

} // namespace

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
