/*
 * Holds a scene object by id and can be asked whether it still exists; a handle built without a
 * type carries this class's own meta-object.
 */
#pragma once
#include "DataObjects/pxdObject.h"

class pxdSceneObject : public pxdObject {
    Q_OBJECT
public:
    pxdSceneObject() : pxdObject(0, &staticMetaObject) {}
    explicit pxdSceneObject(quint32 id, const QMetaObject* type = nullptr)
        : pxdObject(id, type ? type : &staticMetaObject) {}
    // Whether the scene object still exists.
    virtual bool isValid() const;
};
