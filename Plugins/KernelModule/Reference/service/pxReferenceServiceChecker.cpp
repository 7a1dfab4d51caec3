// The update checker: a background thread that watches the referenced files.
// Not built yet beyond the settings switch: the thread, pausing and the result
// path are declared placeholders.
#include "pxReferenceServiceImpl.h"
#include "pxReferenceSettings.h"

void pxReferenceServiceImpl::connectPoolAndChecker() {}

void pxReferenceServiceImpl::setUpdateMonitoringEnabled(bool enabled) {
    pxReferenceSettings::instance().setUpdateMonitoringEnabled(enabled);
    monitoringEnabled = enabled;
    emit updateMonitoringChanged(enabled);
}

void pxReferenceServiceImpl::setUpdateCheckerPaused(bool) {}
bool pxReferenceServiceImpl::isUpdateCheckerPaused() { return paused.load(); }
void pxReferenceServiceImpl::setUpdateInterval(int milliseconds) { updateInterval.store(milliseconds); }
int pxReferenceServiceImpl::getUpdateInterval() { return updateInterval.load(); }
void pxReferenceServiceImpl::startUpdateChecker() {}
void pxReferenceServiceImpl::stopUpdateChecker() {}
void pxReferenceServiceImpl::runUpdateChecker() {}
void pxReferenceServiceImpl::updateCheckerHasResults(QList<unsigned int>) {}
void pxReferenceServiceImpl::checkForNotification(QList<pxdReferenceNode>) {}
