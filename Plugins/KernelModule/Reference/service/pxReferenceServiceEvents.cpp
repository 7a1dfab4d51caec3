// File events beside the polling checker: the watcher follows the pool and
// hands the cores whose file state moved to the same result handling as the
// checker's.
#include "pxReferenceFileWatcher.h"
#include "pxReferencePool.h"
#include "pxReferenceServiceImpl.h"
#include "pxReferenceSettings.h"

void pxReferenceServiceImpl::connectFileEvents() {
    if (fileWatcher)
        return;
    fileWatcher = std::make_unique<pxReferenceFileWatcher>();
    pxReferenceFileWatcher* watcher = fileWatcher.get();
    connect(&pxReferencePool::instance(), &pxReferencePool::entryChanged, watcher,
            &pxReferenceFileWatcher::refresh);
    // The watcher lives and dies with this service.
    watcher->setResultHandler([this](const QList<unsigned int>& ids) { updateCheckerHasResults(ids); });
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    connect(&settings, &pxReferenceSettings::fileEventsEnabledChanged, this,
            [this](bool) { updateFileEvents(); });
    connect(&settings, &pxReferenceSettings::updateMonitoringEnabledChanged, this,
            [this](bool) { updateFileEvents(); });
    updateFileEvents();
}

void pxReferenceServiceImpl::updateFileEvents() {
    if (!fileWatcher)
        return;
    // Switching update monitoring off silences the events too.
    const pxReferenceSettings& settings = pxReferenceSettings::instance();
    fileWatcher->setActive(settings.getFileEventsEnabled() && settings.getUpdateMonitoringEnabled());
}
