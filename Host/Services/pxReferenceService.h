#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "DataObjects/pxdNode.h"
#include "DataObjects/pxdReferenceNode.h"
#include "Kernel/pxBaseService.h"
#include "Services/pxReferenceTypes.h"

// The host's reference service: what the host's user interface and scripting
// call on references. A module implements it and registers the implementation.
class pxReferenceService : public pxBaseService {
    Q_OBJECT
public:
    ~pxReferenceService() override = default;

    virtual pxdReferenceNode createSmartReference(const pxdNode& parent) = 0;
    virtual pxdReferenceNode createSourceReference(const QString& sourcePath, const pxdNode& parent) = 0;
    virtual pxdNode convertToSmart(const pxdNode& node) = 0;
    virtual pxdNode convertToTransform(const pxdNode& node) = 0;
    virtual QList<pxdReferenceNode> getSceneReferences() = 0;
    virtual QList<pxdReferenceNode> getReferences(const pxdNode& root) const = 0;
    virtual QList<pxdReferenceNode> getChildReferences(const pxdNode& node) const = 0;
    virtual QList<pxdReferenceNode> reimportReferences(const QList<pxdReferenceNode>& nodes) = 0;
    virtual void reloadSmartReferences(const QList<pxdReferenceNode>& nodes) = 0;
    virtual void setUpdateMonitoringEnabled(bool enabled) = 0;
    virtual bool getUpdateMonitoringEnabled() = 0;
    virtual void setNotificationMode(pxReferenceTypes::NotificationMode mode) = 0;
    virtual pxReferenceTypes::NotificationMode getNotificationMode() = 0;
    virtual void setServiceFlag(bool flag) = 0;
    virtual bool getServiceFlag() = 0;
    virtual void setExportLocation(pxReferenceTypes::ExportLocation location) = 0;
    virtual pxReferenceTypes::ExportLocation getExportLocation() = 0;
    virtual void setCustomExportPath(const QString& path) = 0;
    virtual QString getCustomExportPath() = 0;
    virtual void setLoadMode(pxReferenceTypes::LoadMode mode) = 0;
    virtual pxReferenceTypes::LoadMode getLoadMode() = 0;
    virtual void setUpdateCheckerPaused(bool pause) = 0;
    virtual bool isUpdateCheckerPaused() = 0;
    virtual void setUpdateInterval(int milliseconds) = 0;
    virtual int getUpdateInterval() = 0;
    virtual QStringList getReferencedFileSuffixes() = 0;
    // Folders searched, in order, for a referenced file that is found neither
    // at its path nor through its relative path.
    virtual void setSearchPaths(const QStringList& folders) = 0;
    virtual QStringList getSearchPaths() = 0;

signals:
    // An empty list: any reference may have changed; listeners re-read all.
    void referencesChanged(const QList<pxdReferenceNode>& nodes);
    void referenceCreated(const pxdReferenceNode& node);
    void sceneHasReferences(bool has);
    void sceneSelectionChanged(const QList<pxdReferenceNode>& nodes);
    void updateMonitoringChanged(bool enabled);
};
