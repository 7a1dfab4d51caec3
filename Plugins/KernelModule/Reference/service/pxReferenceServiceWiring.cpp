// The start-up wiring that ties the service to the pool, to its own update
// checker, to the host's file events and to the kernel module's messages.
#include <QPointer>

#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceServiceImpl.h"
#include "service/pxReferenceServiceMB.h"

namespace {

constexpr quint64 stopMonitoringMessage = 0x4000ULL;
constexpr quint64 resetAllChangedMessage = 0x1000000000ULL;

} // namespace

void pxReferenceServiceImpl::connectPoolAndChecker() {
    pxReferencePool& pool = pxReferencePool::instance();
    pool.registerPoolCallbacks();
    pxReferenceSettings::instance().setLogLevel(pxReferenceSettings::VerboseLog);

    // The pool and the file service may outlive this service; their direct
    // connections must not reach it once it is gone.
    QPointer<pxReferenceServiceImpl> self(this);

    // Direct: runs while the pool is between two edits and holds no lock, so
    // stopping (and joining) the checker here cannot wait for the checker.
    // The service is the context, so the connection ends with it: the pool
    // lives for the process and would otherwise gather one per service.
    connect(
        &pool, &pxReferencePool::poolHasContent, this,
        [this](bool has) {
            hasReferences = has;
            if (!monitoringEnabled)
                return;
            if (!has)
                checker.stop();
            else
                checker.start();
        },
        Qt::DirectConnection);
    connect(&pool, &pxReferencePool::poolHasContent, this, &pxReferenceService::sceneHasReferences);
    connect(&pool, &pxReferencePool::modifiedStateChanged, this,
            &pxReferenceServiceImpl::updateModifiedState);

    auto pause = [self]() {
        if (self)
            self->setUpdateCheckerPaused(true);
    };
    auto resume = [self]() {
        if (self)
            self->setUpdateCheckerPaused(false);
    };
    // The checker keeps away from files the host is reading or writing.
    pxFileIOService* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::startingImport, fileIO, pause, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::importFinished, fileIO, resume, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::projectSave, fileIO, pause, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::projectSaved, fileIO, resume, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::projectLoad, fileIO, pause, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    if (fileIO)
        connect(fileIO, &pxFileIOService::projectLoadFinished, fileIO, resume, Qt::DirectConnection);

    // Emitted by the checker thread: delivered queued to this (main) thread.
    connect(this, &pxReferenceServiceImpl::resultsReady, this,
            &pxReferenceServiceImpl::updateCheckerHasResults);

    // The pool may have references already (from the scene of a service that
    // ran before this one): the signal above only tells of later changes.
    hasReferences = !pool.isEmpty();
    if (hasReferences && monitoringEnabled)
        checker.start();

    connectFileEvents();

    if (pxReferenceServiceMB* module = pxReferenceServiceMB::instance()) {
        module->setHandler(resetAllChangedMessage,
                           [](const pxMessage&) { pxReferencePool::instance().resetAllChanged(); });
        module->setHandler(stopMonitoringMessage, [self](const pxMessage&) {
            if (self)
                self->setUpdateMonitoringEnabled(false);
        });
    }
}
