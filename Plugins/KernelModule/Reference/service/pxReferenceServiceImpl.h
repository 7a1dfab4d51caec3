#pragma once
#include <QList>
#include <memory>

#include "Services/pxReferenceService.h"
#include "model/pxReferenceModel.h"
#include "service/pxReferenceNotifier.h"
#include "service/pxReferenceUpdateChecker.h"

class pxReferenceFileWatcher;
class pxReferenceServiceMB;

// The module's reference service. Created once by the registrar; the host's
// base service's init signal starts it (kernel module, connections).
class pxReferenceServiceImpl : public pxReferenceService {
    Q_OBJECT
public:
    pxReferenceServiceImpl();
    ~pxReferenceServiceImpl() override;

    pxdReferenceNode createSmartReference(const pxdNode& parent) override;
    pxdReferenceNode createSourceReference(const QString& sourcePath, const pxdNode& parent) override;
    pxdNode convertToSmart(const pxdNode& node) override;
    pxdNode convertToTransform(const pxdNode& node) override;
    QList<pxdReferenceNode> getSceneReferences() override;
    QList<pxdReferenceNode> getReferences(const pxdNode& root) const override;
    QList<pxdReferenceNode> getChildReferences(const pxdNode& node) const override;
    QList<pxdReferenceNode> reimportReferences(const QList<pxdReferenceNode>& nodes) override;
    void reloadSmartReferences(const QList<pxdReferenceNode>& nodes) override;
    void setUpdateMonitoringEnabled(bool enabled) override;
    bool getUpdateMonitoringEnabled() override;
    void setNotificationMode(pxReferenceTypes::NotificationMode mode) override;
    pxReferenceTypes::NotificationMode getNotificationMode() override;
    void setServiceFlag(bool flag) override;
    bool getServiceFlag() override;
    void setExportLocation(pxReferenceTypes::ExportLocation location) override;
    pxReferenceTypes::ExportLocation getExportLocation() override;
    void setCustomExportPath(const QString& path) override;
    QString getCustomExportPath() override;
    void setLoadMode(pxReferenceTypes::LoadMode mode) override;
    pxReferenceTypes::LoadMode getLoadMode() override;
    void setUpdateCheckerPaused(bool pause) override;
    bool isUpdateCheckerPaused() override;
    void setUpdateInterval(int milliseconds) override;
    int getUpdateInterval() override;
    QStringList getReferencedFileSuffixes() override;
    void setSearchPaths(const QStringList& folders) override;
    QStringList getSearchPaths() override;

    // Host start: creates the kernel module and connects to the host services.
    void onKernelInit();

signals:
    // Emitted by the checker thread; delivered queued to the main thread.
    void resultsReady(QList<unsigned int> nodeIds);

private slots:
    void updateCheckerHasResults(QList<unsigned int> nodeIds);
    void updateModifiedState();

private:
    // Ties the service to the pool, the settings and the update checker.
    void connectPoolAndChecker();
    void forwardSelection(const QList<unsigned int>& ids);
    // File events beside the checker: a watcher that follows the pool, on
    // while both file events and update monitoring are on.
    void connectFileEvents();
    void updateFileEvents();
    // After new file states: reloads the outdated smart references that have
    // no local changes when the settings ask for it, and shows the one
    // notification of the result. False when it decided nothing, so that the
    // usual notification is shown.
    bool reloadCleanReferences(const QList<pxdReferenceNode>& nodes);

    bool started = false;
    bool monitoringEnabled = false;
    bool hasReferences = false;
    bool modifiedStatePending = false;
    // Its results are emitted as resultsReady from its own thread.
    pxReferenceUpdateChecker checker;
    pxReferenceNotifier notifier;
    std::unique_ptr<pxReferenceFileWatcher> fileWatcher;
};

Q_DECLARE_METATYPE(QList<unsigned int>)
