#pragma once
#include <QDataStream>
#include <QJsonObject>
#include <QObject>
#include <QVariant>

// A data object is a small copyable handle on a host object, identified by the
// object's container id. Copies share nothing but the id and the data type the
// handle was made as.
class pxdObject : public QObject {
    Q_OBJECT
public:
    pxdObject();
    explicit pxdObject(quint32 id, const QMetaObject* type = nullptr);
    pxdObject(const pxdObject& other);
    pxdObject& operator=(const pxdObject& other);
    ~pxdObject() override;

    bool operator==(const pxdObject& other) const { return m_id == other.m_id; }
    bool operator!=(const pxdObject& other) const { return m_id != other.m_id; }

    quint32 getId() const { return m_id; }
    bool isNull() const { return m_id == 0; }
    // The most derived data-object class this handle stands for.
    const QMetaObject* getDataType() const { return m_type; }
    bool isA(const QMetaObject& type) const;
    template <class T> bool is() const { return isA(T::staticMetaObject); }

    virtual bool read(const QJsonObject& json);
    virtual void write(QJsonObject& json) const;
    virtual QVariant invokeMethod(const QString& name, const QVariantList& arguments);

private:
    friend class pxdObjectManager;
    quint32 m_id = 0;
    const QMetaObject* m_type = nullptr;
};

QDataStream& operator<<(QDataStream& out, const pxdObject& object);
QDataStream& operator>>(QDataStream& in, pxdObject& object);

Q_DECLARE_METATYPE(pxdObject)
