#pragma once

#include "Kernel/pxMessage.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

class QPixmap;
class QWidget;

// A kernel module: receives the host messages whose id shares a bit with
// its message mask. Modules register with the kernel on construction; the
// kernel deletes those still alive at shutdown.
class pxModuleBase : public QObject {
    Q_OBJECT

public:
    // The icon is for the host's UI; a headless host keeps nothing of it.
    pxModuleBase(const QString& name, const QString& group, quint64 messageMask,
                 const QPixmap* icon = nullptr);
    ~pxModuleBase() override;

    QString getName() const { return m_name; }
    QString getGroup() const { return m_group; }
    quint64 getMessageMask() const { return m_messageMask; }

    virtual QWidget* getWidget() { return nullptr; }
    virtual void init() {}
    virtual void update() {}
    virtual void loop() {}
    virtual int receivedMessage(const pxMessage&) { return 0; }

private:
    QString m_name;
    QString m_group;
    quint64 m_messageMask;
};
