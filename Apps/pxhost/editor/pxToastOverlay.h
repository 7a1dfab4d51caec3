#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// The host's notifications as toasts over the lower right corner of a
// window: one per notification, in the order they came, each removed when
// the notification manager removes its notification.
class pxToastOverlay : public QWidget {
    Q_OBJECT
public:
    explicit pxToastOverlay(QWidget* window);
    ~pxToastOverlay() override;

    // The texts of the toasts shown now, oldest first.
    QStringList texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void addToast(quint64 id, const QString& kind, const QString& text);
    void removeToast(quint64 id);

private:
    void place();

    QVBoxLayout* m_layout;
    QMap<quint64, QLabel*> m_toasts;
};
