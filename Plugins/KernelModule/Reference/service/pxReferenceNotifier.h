#pragma once
#include <QList>

#include "DataObjects/pxdReferenceNode.h"

// Decides which notification the user sees after the checker or the file
// events found new file states, and after a reload of clean references: at
// most one each time, a missing file before anything else. Shows nothing
// unless the settings ask for notifications.
class pxReferenceNotifier {
public:
    // What became of the outdated references that a reload looked at.
    struct ReloadOutcome {
        bool missing = false;      // a file of one of them is missing
        bool conflict = false;     // one has local changes and an update on disk
        bool outdatedLeft = false; // one stays outdated (not loaded, locked, failed)
        bool reloaded = false;     // one was reloaded from disk
    };

    // Nodes with new file states: a missing file in the scene is told alone,
    // otherwise an outdated one as an available update.
    void tellFileStates(const QList<pxdReferenceNode>& nodes) const;
    // Missing before a conflict, before an update left, before a reload.
    void tellReloadOutcome(const ReloadOutcome& outcome) const;

private:
    static bool notificationsShown();
};
