#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

// The host's notifications as toasts over the lower right corner of a
// window: one per notification, stacked with the newest on top, each at the
// full height of its text and each removed when the notification manager
// removes its notification, whatever happens to the others.
class pxToastOverlay : public QWidget {
    Q_OBJECT
public:
    explicit pxToastOverlay(QWidget* window);
    ~pxToastOverlay() override;

    // The texts of the toasts shown now, oldest first.
    QStringList texts() const;
    // The toasts shown now, oldest first.
    QList<QWidget*> toastWidgets() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void addToast(quint64 id, const QString& kind, const QString& text);
    void removeToast(quint64 id);

private:
    void place();

    struct Toast {
        quint64 id;
        QLabel* label;
    };
    QList<Toast> m_toasts; // oldest first
};
