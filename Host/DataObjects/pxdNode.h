/*
 * Declares a copyable handle through which callers read and change a scene node: its name, place
 * in the tree, visibility, transform and locks. The class adds no data of its own to the base's id
 * and type, and its operations are virtual so that a derived handle can replace them.
 */
#pragma once
#include <QList>
#include <QMatrix4x4>
#include <QString>

#include "DataObjects/pxdSceneObject.h"

// Handle on a scene node.
class pxdNode : public pxdSceneObject {
    Q_OBJECT
public:
    pxdNode() : pxdSceneObject(0, &staticMetaObject) {}
    // A derived class passes its own meta object here, so that isA() knows the handle as the
    // derived type.
    explicit pxdNode(quint32 id, const QMetaObject* type = nullptr)
        : pxdSceneObject(id, type ? type : &staticMetaObject) {}

    virtual QString getName() const;
    virtual void setName(const QString& name);
    virtual pxdNode getParent() const;
    virtual int getChildCount() const;
    virtual int getChildIndex(const pxdNode& child) const;
    virtual pxdNode getChild(int index) const;
    virtual QList<pxdNode> getChildren() const;
    virtual bool isVisible() const;
    virtual bool getVisibilityFlag() const;
    virtual void setVisibilityFlag(bool visible);
    virtual QMatrix4x4 getWorldTransform() const;
    virtual bool isShared() const;
    virtual QList<pxdNode> getSharedNodes() const;
    virtual int getIndex() const;
    virtual void addChild(const pxdNode& child);
    virtual void clearChildren();
    virtual int getRefCount() const;
    virtual bool getUserLocked() const;
    virtual void setUserLocked(bool locked);
    virtual bool hasLockedParent() const;
    virtual bool isLocked() const;
    virtual bool isSelectable() const;
    virtual bool isUneditedAsset() const;
    virtual bool isAsset() const;
};

// Lets a QVariant carry the handle.
Q_DECLARE_METATYPE(pxdNode)
