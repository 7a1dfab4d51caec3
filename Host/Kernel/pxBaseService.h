#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// Base of every host service. The host emits init() once all services of
// the start-up exist, so that services may look each other up and connect.
class pxBaseService : public QObject {
    Q_OBJECT

public:
    explicit pxBaseService(QObject* parent = nullptr);
    ~pxBaseService() override;

    virtual void initialized() {}
    virtual void setClient(QObject*) {}
    virtual bool invokeMethod(const QString&, const QVariantList&) { return false; }

signals:
    void init();
};
