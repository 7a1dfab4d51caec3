#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

#include "DataObjects/pxdNode.h"
#include "Services/pxReferenceTypes.h"

// Handle on a reference node. The host declares the operations; a module
// registers the implementation with pxdObjectManager, and every call on a
// handle is forwarded to it, bound to the handle's id. Without a registered
// implementation the operations return neutral values.
class pxdReferenceNode : public pxdNode {
    Q_OBJECT
public:
    pxdReferenceNode() : pxdNode(0, &staticMetaObject) {}
    explicit pxdReferenceNode(quint32 id) : pxdNode(id, &staticMetaObject) {}
    // A null handle unless the object is a reference node.
    explicit pxdReferenceNode(const pxdObject& object);

    virtual bool hasSourceReference() const;
    virtual bool hasSmartReference() const;
    virtual bool isLoaded() const;
    virtual bool isChanged() const;
    virtual bool isSubReferenceChanged() const;
    virtual bool isSelfOrSubReferenceChanged() const;
    virtual bool isRootNode() const;
    virtual void createSmartReference();
    virtual void createSourceReference();
    virtual void removeSmartReference();
    virtual void removeSourceReference();
    virtual void unload();
    virtual void load();
    virtual void loadSourceReference();
    virtual void loadSmartReference();
    virtual pxReferenceTypes::State getState() const;
    virtual void saveSmartReference();
    virtual void saveSmartReferenceAs(const QString& path, bool unshare);
    virtual void setSourcePath(const QString& path);
    virtual QString getSourcePath() const;
    virtual pxReferenceTypes::FileState getSourceFileState() const;
    virtual QString getSourceOwner() const;
    virtual QDateTime getSourceLastModified() const;
    virtual QDateTime getSourceImportDate() const;
    virtual void setSmartPath(const QString& path);
    virtual QString getSmartPath() const;
    virtual QString createSmartPath(pxReferenceTypes::ExportLocation location, QString customPath);
    virtual pxReferenceTypes::FileState getSmartFileState() const;
    virtual QString getSmartOwner() const;
    virtual QDateTime getSmartLastModified() const;
    virtual QDateTime getSmartCreationDate() const;

private:
    pxdReferenceNode* implementation() const;
};

Q_DECLARE_METATYPE(pxdReferenceNode)
Q_DECLARE_METATYPE(QList<pxdReferenceNode>)
