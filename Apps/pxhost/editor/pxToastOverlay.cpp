#include "pxToastOverlay.h"

#include <QEvent>
#include <QLabel>

#include "UI/pxNotificationManager.h"

using pxec::notification::NotificationManager;

namespace {
constexpr int margin = 16;
constexpr int spacing = 8;
constexpr int toastWidth = 360;
// Room for the status bar below the toasts.
constexpr int bottomRoom = 24;
} // namespace

pxToastOverlay::pxToastOverlay(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
    for (const Toast& toast : m_toasts)
        result << toast.label->text();
    return result;
}

QList<QWidget*> pxToastOverlay::toastWidgets() const {
    QList<QWidget*> result;
    for (const Toast& toast : m_toasts)
        result << toast.label;
    return result;
}

void pxToastOverlay::addToast(quint64 id, const QString& kind, const QString& text) {
    for (const Toast& toast : m_toasts)
        if (toast.id == id)
            return;
    auto* label = new QLabel(this);
    // The text is the module's plain sentence, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("toast-") + kind);
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(40, 40, 40, 230); color: white;"
                                        " border-radius: 6px; padding: 10px 14px; }"));
    label->show();
    m_toasts.append({id, label});
    place();
}

void pxToastOverlay::removeToast(quint64 id) {
    for (int i = 0; i < m_toasts.size(); ++i)
        if (m_toasts[i].id == id) {
            delete m_toasts.takeAt(i).label;
            place();
            return;
        }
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
    // Placed by hand, not by a layout: a layout shares a short height among
    // word-wrapped labels and squeezes them; each toast here gets the height
    // its text needs at the toast width. The newest is on top.
    int y = 0;
    for (auto it = m_toasts.crbegin(); it != m_toasts.crend(); ++it) {
        QLabel* label = it->label;
        const int height = qMax(label->heightForWidth(toastWidth), label->minimumSizeHint().height());
        label->setGeometry(0, y, toastWidth, height);
        y += height + spacing;
    }
    const int height = qMax(0, y - spacing);
    setGeometry(window->width() - toastWidth - margin, window->height() - height - margin - bottomRoom,
                toastWidth, height);
    setVisible(!m_toasts.isEmpty());
    raise();
}
