#pragma once
#include "DataObjects/pxdReferenceNode.h"

// The module's implementation of the host's reference node data object. The
// host binds it to one handle's id for each call; every operation works on
// the scene node of that id and refuses silently (false, 0, 4, "" or an
// invalid date) on a node without reference core.
class pxdReferenceNodeImpl : public pxdReferenceNode {
    Q_OBJECT
public:
    pxdReferenceNodeImpl() = default;

    bool hasSourceReference() const override;
    bool hasSmartReference() const override;
    bool isLoaded() const override;
    bool isChanged() const override;
    bool isSubReferenceChanged() const override;
    bool isSelfOrSubReferenceChanged() const override;
    bool isRootNode() const override;
    void createSmartReference() override;
    void createSourceReference() override;
    void removeSmartReference() override;
    void removeSourceReference() override;
    void unload() override;
    void load() override;
    void loadSourceReference() override;
    void loadSmartReference() override;
    pxReferenceTypes::State getState() const override;
    // Exports every smart reference of the sub-tree, this one included:
    // each gets a path when it has none and is saved, nested ones first.
    void saveSmartReference() override;
    void saveSmartReferenceAs(const QString& path, bool unshare) override;
    void setSourcePath(const QString& path) override;
    QString getSourcePath() const override;
    pxReferenceTypes::FileState getSourceFileState() const override;
    QString getSourceOwner() const override;
    QDateTime getSourceLastModified() const override;
    QDateTime getSourceImportDate() const override;
    void setSmartPath(const QString& path) override;
    QString getSmartPath() const override;
    QString createSmartPath(pxReferenceTypes::ExportLocation location, QString customPath) override;
    pxReferenceTypes::FileState getSmartFileState() const override;
    QString getSmartOwner() const override;
    QDateTime getSmartLastModified() const override;
    QDateTime getSmartCreationDate() const override;
};
