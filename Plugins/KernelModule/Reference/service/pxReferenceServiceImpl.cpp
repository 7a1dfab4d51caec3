/*
 * Connects the reference service with the host, the settings and the update checker. The
 * constructor only prepares and waits for the host's init signal, which creates the kernel module
 * and makes the connections. From then on, file and scene events of the host go out as
 * referencesChanged with an empty list, and selections as lists of references. Results with new
 * file states end in updateCheckerHasResults, which applies them, may reload references, announces
 * the nodes and leaves at most one notification to the notifier.
 */
#include "service/pxReferenceServiceImpl.h"

#include <QPointer>

#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferenceFileWatcher.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceServiceMB.h"

// The callback runs on the checker's thread, so it must do no more than emit the signal.
pxReferenceServiceImpl::pxReferenceServiceImpl()
    : checker([this](const QList<unsigned int>& ids) { emit resultsReady(ids); }) {
    // Queued delivery stores the arguments by their registered type, so the list types must be
    // known before the first such signal.
    qRegisterMetaType<QList<unsigned int>>("QList<unsigned int>");
    qRegisterMetaType<QList<pxdReferenceNode>>("QList<pxdReferenceNode>");
    // Nothing else starts until the host says that services may start.
    pxBaseService* base = pxKernelServiceFactory::the().get<pxBaseService>();
    connect(base, &pxBaseService::init, this, &pxReferenceServiceImpl::onKernelInit);
}

pxReferenceServiceImpl::~pxReferenceServiceImpl() {
    // The checker thread uses this object: it must end before anything else goes.
    checker.stop();
}

void pxReferenceServiceImpl::onKernelInit() {
    // The host may emit init more than once; the service starts once.
    if (started)
        return;
    // Set before the work below, so that an init arriving in the middle of it is ignored too.
    started = true;
    auto* module = new pxReferenceServiceMB(this); // kept for the process; the host ends it
    (void)module;

    connectPoolAndChecker();

    // The host's services are the context of these connections and may outlive
    // this service: the reactions check that it still exists.
    QPointer<pxReferenceServiceImpl> self(this);
    // The list is empty because these events concern the scene as a whole; receivers must not read
    // it as "nothing changed".
    auto announceAll = [self]() {
        if (self)
            emit self->referencesChanged(QList<pxdReferenceNode>());
    };
    // Each look-up right before its connection, as the host may replace services.
    pxFileIOService* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    // A direct connection runs the handler inside the host's emit, so listeners have been called
    // before the host's code goes on.
    connect(fileIO, &pxFileIOService::newScene, fileIO, announceAll, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    connect(fileIO, &pxFileIOService::projectLoaded, fileIO, announceAll, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    connect(fileIO, &pxFileIOService::importFinished, fileIO, announceAll, Qt::DirectConnection);
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    connect(fileIO, &pxFileIOService::savedGeometry, fileIO, announceAll, Qt::DirectConnection);
    pxTreeService* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    connect(tree, &pxTreeService::scenegraphChanged, tree, announceAll, Qt::DirectConnection);
    tree = pxKernelServiceFactory::the().get<pxTreeService>();
    auto forward = [self](const QList<unsigned int>& ids) {
        if (self)
            self->forwardSelection(ids);
    };
    connect(tree, &pxTreeService::selectionChanged, tree, forward, Qt::DirectConnection);
}

// Keeps the order of the ids and drops nodes that are no references: of 4, 7 and 9 with only 7 a
// reference, one entry remains. The signal is sent for an empty result as well, which tells
// listeners that no reference is selected.
void pxReferenceServiceImpl::forwardSelection(const QList<unsigned int>& ids) {
    QList<pxdReferenceNode> selected;
    for (unsigned int id : ids) {
        pxdNode node = pxTypeConverter::convertNode(quint32(id));
        if (!node.isNull() && node.is<pxdReferenceNode>())
            selected.append(pxdReferenceNode(node));
    }
    emit sceneSelectionChanged(selected);
}

// The checker runs only while monitoring is on and references exist. With enabled true and
// hasReferences false, the choice is stored and announced, but the checker is stopped.
void pxReferenceServiceImpl::setUpdateMonitoringEnabled(bool enabled) {
    pxReferenceSettings::instance().setUpdateMonitoringEnabled(enabled);
    monitoringEnabled = enabled;
    if (hasReferences && enabled)
        checker.start();
    else
        checker.stop();
    emit updateMonitoringChanged(enabled);
}

void pxReferenceServiceImpl::setUpdateCheckerPaused(bool pause) {
    checker.setPaused(pause);
}

bool pxReferenceServiceImpl::isUpdateCheckerPaused() {
    return checker.isPaused();
}

// The interval goes to the checker alone and, unlike the monitoring switch, not to the settings.
void pxReferenceServiceImpl::setUpdateInterval(int milliseconds) {
    checker.setInterval(milliseconds);
}

int pxReferenceServiceImpl::getUpdateInterval() {
    return checker.getInterval();
}

void pxReferenceServiceImpl::updateCheckerHasResults(QList<unsigned int> nodeIds) {
    // Must come first, since the reload and the notification below depend on the new states.
    pxReferencePool::instance().applyFileStates(nodeIds);

    // One core can give several entries: two cores with one and three parents make four nodes.
    QList<pxdReferenceNode> nodes;
    for (unsigned int id : nodeIds) {
        osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(id);
        // A core may be gone by the time its result arrives, and the type test makes the cast
        // below valid.
        if (fc == osg::NullFC || !fc->getType().isDerivedFrom(ExtReference::getClassType()))
            continue;
        ExtReferencePtr core(static_cast<ExtReference*>(fc.get()));
        // Every clone of the reference shows the new state.
        for (const NodePtr& parent : core->getParents()) {
            pxdReferenceNode node(pxTypeConverter::convertNode(parent));
            if (!node.isNull())
                nodes.append(node);
        }
    }
    // Returning here also avoids an empty referencesChanged, which would stand for a change of the
    // whole scene.
    if (nodes.isEmpty())
        return;
    // The reload precedes the signal, so that listeners see the states it leaves. Its result tells
    // whether the notification was already decided, so one result is not told twice.
    const bool told = reloadCleanReferences(nodes);
    emit referencesChanged(nodes);
    if (!told)
        notifier.tellFileStates(nodes);
}

// Reads the stored setting, not whether the checker runs: it can be true while the checker is
// stopped for lack of references.
bool pxReferenceServiceImpl::getUpdateMonitoringEnabled() {
    return pxReferenceSettings::instance().getUpdateMonitoringEnabled();
}

// Goes straight to the shared settings object and, unlike setUpdateMonitoringEnabled, emits no
// signal of this service.
void pxReferenceServiceImpl::setNotificationMode(pxReferenceTypes::NotificationMode mode) {
    pxReferenceSettings::instance().setNotificationMode(mode);
}

pxReferenceTypes::NotificationMode pxReferenceServiceImpl::getNotificationMode() {
    return pxReferenceSettings::instance().getNotificationMode();
}

void pxReferenceServiceImpl::setServiceFlag(bool flag) {
    pxReferenceSettings::instance().setServiceFlag(flag);
}

bool pxReferenceServiceImpl::getServiceFlag() {
    return pxReferenceSettings::instance().getServiceFlag();
}

void pxReferenceServiceImpl::setExportLocation(pxReferenceTypes::ExportLocation location) {
    pxReferenceSettings::instance().setExportLocation(location);
}

pxReferenceTypes::ExportLocation pxReferenceServiceImpl::getExportLocation() {
    return pxReferenceSettings::instance().getExportLocation();
}

void pxReferenceServiceImpl::setCustomExportPath(const QString& path) {
    pxReferenceSettings::instance().setCustomExportPath(path);
}

QString pxReferenceServiceImpl::getCustomExportPath() {
    return pxReferenceSettings::instance().getCustomExportPath();
}

// Only hands the mode on; this method itself loads or unloads no reference.
void pxReferenceServiceImpl::setLoadMode(pxReferenceTypes::LoadMode mode) {
    pxReferenceSettings::instance().setLoadMode(mode);
}

pxReferenceTypes::LoadMode pxReferenceServiceImpl::getLoadMode() {
    return pxReferenceSettings::instance().getLoadMode();
}
