// The reload of outdated smart references that have no local changes, and
// the one notification that tells what became of an outdated reference.
#include <set>

#include "Scene/pxTypeConverter.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceReloadCommand.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

const char* const reloadedText =
    QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference(s) reloaded from disk, see Reference Editor.");
const char* const conflictText =
    QT_TRANSLATE_NOOP("pxForegroundTextContext",
                      "Reference(s) with local changes have an update on disk, see Reference Editor.");

unsigned int stateOf(const FileReferencePtr& file) {
    return file == osg::NullFC ? unsigned(pxReferenceTypes::NoFileReference) : file->getState();
}

} // namespace

bool pxReferenceServiceImpl::reloadCleanReferences(const QList<pxdReferenceNode>& nodes) {
    if (!pxReferenceSettings::instance().getReloadCleanReferences())
        return false;
    pxReferencePool& pool = pxReferencePool::instance();
    bool missing = false;
    bool conflict = false;
    bool outdatedLeft = false;
    bool reloaded = false;
    // Clones share one core: it is reloaded once.
    std::set<osg::UInt32> seenCores;
    for (const pxdReferenceNode& object : nodes) {
        const NodePtr node = pxTypeConverter::convertNode(object);
        pxReferenceNode reference(node);
        const ExtReferencePtr core = reference.getCore();
        if (core == osg::NullFC || !seenCores.insert(core->getId()).second)
            continue;
        const unsigned int smart = stateOf(core->getSmartFile());
        const unsigned int source = stateOf(core->getSourceFile());
        if (smart == pxReferenceTypes::Missing || source == pxReferenceTypes::Missing)
            missing = true;
        if (smart != pxReferenceTypes::Outdated) {
            outdatedLeft = outdatedLeft || source == pxReferenceTypes::Outdated;
            continue;
        }
        if (core->getState() != pxReferenceTypes::Loaded || object.isLocked()) {
            outdatedLeft = true;
            continue;
        }
        // A change below counts as well: the reload would drop it.
        if (pool.isSelfOrSubReferenceChanged(core)) {
            conflict = true;
            continue;
        }
        auto* command = new pxReferenceReloadCommand(node);
        if (command->reloadNow()) {
            pxUndoStack::get(0).addOrExecute(command);
            reloaded = true;
        } else {
            delete command;
            outdatedLeft = true;
        }
    }
    if (getNotificationMode() != pxReferenceTypes::ShowNotifications)
        return true;
    pxReferenceInterface* ri = referenceInterface();
    if (missing && ri)
        ri->showMissingNotification();
    else if (conflict)
        pxReferenceInterfaceImpl::showTransientNotification(conflictText);
    else if (outdatedLeft && ri)
        ri->showUpdateNotification();
    else if (reloaded)
        pxReferenceInterfaceImpl::showTransientNotification(reloadedText);
    return true;
}
