/*
 * Holds the settings object and the setters that announce a change. Each setter stores before it
 * emits, so a directly connected slot that calls the getter already sees the new value.
 */
#include "model/pxReferenceSettings.h"

// The function-local static makes the object once, even when first calls coincide; the setters
// themselves take no lock.
pxReferenceSettings& pxReferenceSettings::instance() {
    // Never destroyed: late callers during library unload still find it.
    static pxReferenceSettings* settings = new pxReferenceSettings;
    return *settings;
}

// Every setter announces the stored value, also when it did not change.
void pxReferenceSettings::setUpdateMonitoringEnabled(bool enabled) {
    updateMonitoringEnabled = enabled;
    emit updateMonitoringEnabledChanged(updateMonitoringEnabled);
}

// The signal carries the member, not the argument, so slots receive what the getter returns; an
// empty path is stored and announced like any other.
void pxReferenceSettings::setCustomExportPath(const QString& path) {
    customExportPath = path;
    emit customExportPathChanged(customExportPath);
}

void pxReferenceSettings::setLoadMode(pxReferenceTypes::LoadMode mode) {
    loadMode = mode;
    emit loadModeChanged(loadMode);
}

void pxReferenceSettings::setExportLocation(pxReferenceTypes::ExportLocation location) {
    exportLocation = location;
    emit exportLocationChanged(exportLocation);
}

void pxReferenceSettings::setNotificationMode(pxReferenceTypes::NotificationMode mode) {
    notificationMode = mode;
    emit notificationModeChanged(notificationMode);
}

void pxReferenceSettings::setFileEventsEnabled(bool enabled) {
    fileEventsEnabled = enabled;
    emit fileEventsEnabledChanged(fileEventsEnabled);
}
