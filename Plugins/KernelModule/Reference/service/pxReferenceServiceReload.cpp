// The reload of outdated smart references that have no local changes.
#include <set>

#include "Scene/pxTypeConverter.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceReloadCommand.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

// A core without one of its files yields NoFileReference, so the checks below need no null test of
// their own.
pxReferenceTypes::FileState stateOf(const FileReferencePtr& file) {
    return file == osg::NullFC ? pxReferenceTypes::NoFileReference
                               : pxReferenceTypes::FileState(file->getState());
}

} // namespace

// False means only that the setting is off: nothing was looked at and no outcome was told. True
// says the nodes were handled, even if none of them was reloaded.
bool pxReferenceServiceImpl::reloadCleanReferences(const QList<pxdReferenceNode>& nodes) {
    if (!pxReferenceSettings::instance().getReloadCleanReferences())
        return false;
    pxReferencePool& pool = pxReferencePool::instance();
    pxReferenceNotifier::ReloadOutcome outcome;
    // Clones share one core: it is reloaded once.
    std::set<osg::UInt32> seenCores;
    for (const pxdReferenceNode& object : nodes) {
        const NodePtr node = pxTypeConverter::convertNode(object);
        pxReferenceNode reference(node);
        const ExtReferencePtr core = reference.getCore();
        // The insert fails for a core id met before, so with two clones in the list the second is
        // passed over.
        if (core == osg::NullFC || !seenCores.insert(core->getId()).second)
            continue;
        const pxReferenceTypes::FileState smart = stateOf(core->getSmartFile());
        const pxReferenceTypes::FileState source = stateOf(core->getSourceFile());
        if (smart == pxReferenceTypes::Missing || source == pxReferenceTypes::Missing)
            outcome.missing = true;
        // Only an outdated smart file leads to a reload here. With an outdated source file beside
        // a smart file in another state, the core stays as it is and outdatedLeft records that.
        if (smart != pxReferenceTypes::Outdated) {
            outcome.outdatedLeft = outcome.outdatedLeft || source == pxReferenceTypes::Outdated;
            continue;
        }
        // Content that is not loaded, or a locked node, is left alone but still counts as
        // outdated.
        if (core->getState() != pxReferenceTypes::Loaded || object.isLocked()) {
            outcome.outdatedLeft = true;
            continue;
        }
        // A change below counts as well: the reload would drop it.
        if (pool.isSelfOrSubReferenceChanged(core)) {
            outcome.conflict = true;
            continue;
        }
        // The reload runs first, and the command reaches the undo stack only if it succeeded. A
        // failed one was never handed over, so it is deleted here.
        auto* command = new pxReferenceReloadCommand(node);
        if (command->reloadNow()) {
            pxUndoStack::get(0).addOrExecute(command);
            outcome.reloaded = true;
        } else {
            delete command;
            outcome.outdatedLeft = true;
        }
    }
    // Told once for the whole list, after the loop, so the flags of several cores arrive together.
    notifier.tellReloadOutcome(outcome);
    return true;
}
