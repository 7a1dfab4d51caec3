#pragma once
// The module's process-wide settings (its log level among them) as they stand
// before each test, put back when the test ends, passed or failed, so that a
// test cannot leave the next one a changed setting. Update monitoring is left
// out: the service keeps its own state of it beside the setting, so a test
// switches it through the service and back.
#include <QString>
#include <QStringList>

#include "Services/pxReferenceTypes.h"
#include "model/pxReferenceSettings.h"

struct pxSettingsSnapshot {
    static pxSettingsSnapshot take();
    // Sets back only what differs, so that a test that changed nothing sees no
    // settings signal at its end.
    void restore() const;
    bool operator==(const pxSettingsSnapshot& other) const;
    bool operator!=(const pxSettingsSnapshot& other) const { return !(*this == other); }

    bool serviceFlag = false;
    pxReferenceSettings::LogLevel logLevel = pxReferenceSettings::NoLog;
    QString customExportPath;
    QStringList searchPaths;
    pxReferenceTypes::LoadMode loadMode = pxReferenceTypes::LoadMode(0);
    pxReferenceTypes::ExportLocation exportLocation = pxReferenceTypes::ExportLocation(0);
    pxReferenceTypes::NotificationMode notificationMode = pxReferenceTypes::NotificationMode(0);
    bool fileEventsEnabled = false;
    unsigned int fileWatchLimit = 0;
    bool reloadCleanReferences = false;
    bool overwriteChangedFiles = false;
};
