// File events beside the polling checker: the watcher follows the pool and
// hands the cores whose file state moved to the same result handling as the
// checker's.
#include "Kernel/pxController.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferenceFileWatcher.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceServiceImpl.h"

void pxReferenceServiceImpl::connectFileEvents() {
    if (fileWatcher)
        return;
    fileWatcher = std::make_unique<pxReferenceFileWatcher>();
    pxReferenceFileWatcher* watcher = fileWatcher.get();
    // The watcher lives and dies with this service.
    watcher->setResultHandler([this](const QList<unsigned int>& ids) { updateCheckerHasResults(ids); });
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    connect(&settings, &pxReferenceSettings::fileEventsEnabledChanged, this,
            [this](bool) { updateFileEvents(); });
    connect(&settings, &pxReferenceSettings::updateMonitoringEnabledChanged, this,
            [this](bool) { updateFileEvents(); });
    updateFileEvents();

    // For hosts that reach the module only through messages (pxhost): each
    // boolean attribute that is present sets its setting; the message
    // returns all three as they are then.
    pxController::registerHandler("referenceLiveSettings", [](pxMessage& message) {
        pxReferenceSettings& s = pxReferenceSettings::instance();
        bool value = false;
        if (message.get("fileEvents", value))
            s.setFileEventsEnabled(value);
        if (message.get("reloadCleanReferences", value))
            s.setReloadCleanReferences(value);
        if (message.get("overwriteChangedFiles", value))
            s.setOverwriteChangedFiles(value);
        message.set("fileEvents", boost::any(s.getFileEventsEnabled()));
        message.set("reloadCleanReferences", boost::any(s.getReloadCleanReferences()));
        message.set("overwriteChangedFiles", boost::any(s.getOverwriteChangedFiles()));
        return true;
    });
}

void pxReferenceServiceImpl::updateFileEvents() {
    if (!fileWatcher)
        return;
    // Switching update monitoring off silences the events too.
    const pxReferenceSettings& settings = pxReferenceSettings::instance();
    fileWatcher->setActive(settings.getFileEventsEnabled() && settings.getUpdateMonitoringEnabled());
}
