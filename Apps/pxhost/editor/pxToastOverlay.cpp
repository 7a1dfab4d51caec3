#include "pxToastOverlay.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "pxNotificationManager.h"

using pxec::notification::NotificationManager;

namespace {
constexpr int margin = 16;
constexpr int toastWidth = 360;
} // namespace

pxToastOverlay::pxToastOverlay(QWidget* window) : QWidget(window), m_layout(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addStretch();
    window->installEventFilter(this);

    NotificationManager* manager = NotificationManager::getInstance();
    connect(manager, &NotificationManager::notificationCreated, this, &pxToastOverlay::addToast);
    connect(manager, &NotificationManager::notificationRemoved, this,
            [this](quint64 id, const QString&, const QString&) { removeToast(id); });
    // Notifications that were shown before the window opened are shown too.
    for (const auto& shown : manager->getActiveNotifications())
        addToast(shown->getId(), QString::fromStdString(shown->getKind()),
                 QString::fromStdString(shown->getText()));
    place();
}

pxToastOverlay::~pxToastOverlay() = default;

QStringList pxToastOverlay::texts() const {
    QStringList result;
    for (const QLabel* toast : m_toasts)
        result << toast->text();
    return result;
}

void pxToastOverlay::addToast(quint64 id, const QString& kind, const QString& text) {
    if (m_toasts.contains(id))
        return;
    auto* toast = new QLabel(this);
    // The text is the module's plain sentence, never markup.
    toast->setTextFormat(Qt::PlainText);
    toast->setText(text);
    toast->setWordWrap(true);
    toast->setObjectName(QStringLiteral("toast-") + kind);
    toast->setStyleSheet(QStringLiteral("QLabel { background: rgba(40, 40, 40, 230); color: white;"
                                        " border-radius: 6px; padding: 10px 14px; }"));
    m_layout->addWidget(toast);
    m_toasts.insert(id, toast);
    place();
    show();
    raise();
}

void pxToastOverlay::removeToast(quint64 id) {
    QLabel* toast = m_toasts.take(id);
    if (!toast)
        return;
    m_layout->removeWidget(toast);
    delete toast;
    place();
}

bool pxToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

void pxToastOverlay::place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int height = m_layout->sizeHint().height();
    setGeometry(window->width() - toastWidth - margin, window->height() - height - margin - 24, toastWidth,
                height);
    setVisible(!m_toasts.isEmpty());
    raise();
}
