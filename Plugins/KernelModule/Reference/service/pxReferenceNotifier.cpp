/*
 * Turns new file states and reload results into one message for the user. Both entry points ask
 * the settings first and then pick the most important finding. Missing files and available updates
 * go through the reference interface, conflicts and finished reloads are shown as transient texts.
 * Nothing is remembered between calls, so a state that is passed in again is told again.
 */
#include "service/pxReferenceNotifier.h"

#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "interface/pxTransientNotification.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferenceSettings.h"

namespace {

// QT_TRANSLATE_NOOP only marks the text for extraction; what is passed to show() is still the
// untranslated literal.
const char* const reloadedText =
    QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference(s) reloaded from disk, see Reference Editor.");
const char* const conflictText =
    QT_TRANSLATE_NOOP("pxForegroundTextContext",
                      "Reference(s) with local changes have an update on disk, see Reference Editor.");

} // namespace

bool pxReferenceNotifier::notificationsShown() {
    return pxReferenceSettings::instance().getNotificationMode() == pxReferenceTypes::ShowNotifications;
}

void pxReferenceNotifier::tellFileStates(const QList<pxdReferenceNode>& nodes) const {
    if (!notificationsShown())
        return;
    if (nodes.isEmpty())
        return;
    pxReferenceInterface* ri = referenceInterface();
    if (!ri)
        return;
    bool updateAvailable = false;
    const NodePtr root = pxScenegraph::getRoot();
    for (const pxdReferenceNode& node : nodes) {
        // A node outside the scene (kept alive by an undo step or a monitor
        // after its scene closed) is nothing the user can see or act on.
        if (!pxNodeUtils::hasParent(pxTypeConverter::convertNode(node), root))
            continue;
        const pxReferenceTypes::FileState smart = node.getSmartFileState();
        const pxReferenceTypes::FileState source = node.getSourceFileState();
        // A missing file matters more than any update: it alone is told.
        if (smart == pxReferenceTypes::Missing || source == pxReferenceTypes::Missing) {
            ri->showMissingNotification();
            return;
        }
        // Only noted, as a later node may still have a missing file: with Outdated followed by
        // Missing, the loop returns at the second node and the update is not told.
        if (smart == pxReferenceTypes::Outdated || source == pxReferenceTypes::Outdated)
            updateAvailable = true;
    }
    if (updateAvailable)
        ri->showUpdateNotification();
}

void pxReferenceNotifier::tellReloadOutcome(const ReloadOutcome& outcome) const {
    if (!notificationsShown())
        return;
    // A null interface does not end the call here, because the conflict and reload texts can be
    // shown without it.
    pxReferenceInterface* ri = referenceInterface();
    if (outcome.missing && ri)
        ri->showMissingNotification();
    else if (outcome.conflict)
        pxTransientNotification::show(conflictText);
    else if (outcome.outdatedLeft && ri)
        ri->showUpdateNotification();
    else if (outcome.reloaded)
        pxTransientNotification::show(reloadedText);
}
