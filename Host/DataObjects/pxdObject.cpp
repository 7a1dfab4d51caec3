/*
 * Implements the handle's identity: copying, type tests and storing the id as JSON or in a stream.
 * The data type is not stored, so a handle read back keeps the type it had before.
 */
#include "DataObjects/pxdObject.h"

pxdObject::pxdObject() : QObject(), m_type(&staticMetaObject) {}

pxdObject::pxdObject(quint32 id, const QMetaObject* type)
    : QObject(), m_id(id), m_type(type ? type : &staticMetaObject) {}

// QObject cannot be copied, so the copy gets a fresh base without parent or connections.
pxdObject::pxdObject(const pxdObject& other) : QObject(), m_id(other.m_id), m_type(other.m_type) {}

pxdObject& pxdObject::operator=(const pxdObject& other) {
    m_id = other.m_id;
    m_type = other.m_type;
    return *this;
}

pxdObject::~pxdObject() = default;

// Tests the recorded data type, not the C++ class of the object.
bool pxdObject::isA(const QMetaObject& type) const {
    for (const QMetaObject* t = m_type; t; t = t->superClass())
        if (t == &type)
            return true;
    return false;
}

bool pxdObject::read(const QJsonObject& json) {
    // Without an id the handle stays unchanged.
    if (!json.contains("id"))
        return false;
    m_id = quint32(json.value("id").toDouble());
    return true;
}

void pxdObject::write(QJsonObject& json) const {
    json.insert("id", double(m_id));
}

QVariant pxdObject::invokeMethod(const QString&, const QVariantList&) {
    return QVariant();
}

QDataStream& operator<<(QDataStream& out, const pxdObject& object) {
    return out << object.getId();
}

QDataStream& operator>>(QDataStream& in, pxdObject& object) {
    quint32 id = 0;
    in >> id;
    object = pxdObject(id, object.getDataType());
    return in;
}
