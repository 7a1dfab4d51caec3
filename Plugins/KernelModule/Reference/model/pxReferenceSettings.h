#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include "Services/pxReferenceTypes.h"

// The module's settings, in memory only: nothing is read from or written to disk.
class pxReferenceSettings : public QObject {
    Q_OBJECT
public:
    // The one settings object; made on first use (on the main thread, at
    // module start) and kept while the library is loaded.
    static pxReferenceSettings& instance();

    void setUpdateMonitoringEnabled(bool enabled);
    bool getUpdateMonitoringEnabled() const { return updateMonitoringEnabled; }
    void setServiceFlag(bool flag) { serviceFlag = flag; }
    bool getServiceFlag() const { return serviceFlag; }
    // Which module messages are written: each level adds a kind to the one below it.
    enum LogLevel : unsigned int { NoLog = 0, ErrorLog = 1, WarningLog = 2, InfoLog = 3, VerboseLog = 4 };
    void setLogLevel(LogLevel level) { logLevel = level; }
    LogLevel getLogLevel() const { return logLevel; }
    void setCustomExportPath(const QString& path);
    QString getCustomExportPath() const { return customExportPath; }
    QStringList getSearchPaths() const { return searchPaths; }
    // Extra folders in which a referenced file is looked for by its name
    // when it is not found through its relative path; searched in order.
    void setSearchPaths(const QStringList& paths) { searchPaths = paths; }
    void setLoadMode(pxReferenceTypes::LoadMode mode);
    pxReferenceTypes::LoadMode getLoadMode() const { return loadMode; }
    void setExportLocation(pxReferenceTypes::ExportLocation location);
    pxReferenceTypes::ExportLocation getExportLocation() const { return exportLocation; }
    void setNotificationMode(pxReferenceTypes::NotificationMode mode);
    pxReferenceTypes::NotificationMode getNotificationMode() const { return notificationMode; }

    // File events: the folders of the referenced files are watched, and a
    // change is checked at once instead of at the next interval. Off by
    // default; the polling checker runs either way.
    void setFileEventsEnabled(bool enabled);
    bool getFileEventsEnabled() const { return fileEventsEnabled; }
    // At most this many files and folders are watched; the rest is left to
    // the polling checker.
    void setFileWatchLimit(unsigned int limit) { fileWatchLimit = limit; }
    unsigned int getFileWatchLimit() const { return fileWatchLimit; }
    // Reload outdated references that have no local changes.
    void setReloadCleanReferences(bool reload) { reloadCleanReferences = reload; }
    bool getReloadCleanReferences() const { return reloadCleanReferences; }
    // Save a smart reference over its own file also when that file changed
    // on disk since the reference was loaded or last saved.
    void setOverwriteChangedFiles(bool overwrite) { overwriteChangedFiles = overwrite; }
    bool getOverwriteChangedFiles() const { return overwriteChangedFiles; }

signals:
    void updateMonitoringEnabledChanged(bool enabled);
    void exportLocationChanged(pxReferenceTypes::ExportLocation location);
    void notificationModeChanged(pxReferenceTypes::NotificationMode mode);
    void customExportPathChanged(QString path);
    void loadModeChanged(pxReferenceTypes::LoadMode mode);
    void fileEventsEnabledChanged(bool enabled);

private:
    pxReferenceSettings() = default;

    bool updateMonitoringEnabled = true;
    bool serviceFlag = false;
    LogLevel logLevel = NoLog;
    QString customExportPath;
    QStringList searchPaths;
    pxReferenceTypes::LoadMode loadMode = pxReferenceTypes::LoadMode(0);
    pxReferenceTypes::ExportLocation exportLocation = pxReferenceTypes::ExportLocation(0);
    pxReferenceTypes::NotificationMode notificationMode = pxReferenceTypes::NotificationMode(0);
    bool fileEventsEnabled = false;
    unsigned int fileWatchLimit = 65536;
    bool reloadCleanReferences = false;
    bool overwriteChangedFiles = false;
};
