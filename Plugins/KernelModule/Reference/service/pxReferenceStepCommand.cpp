/*
 * Guards a multi-part undo step: redo and undo each ask the subclass first, then run the base
 * command, flip the flag and call the hook.
 */
#include "service/pxReferenceStepCommand.h"

#include "model/pxReferenceLog.h"

pxReferenceStepCommand::pxReferenceStepCommand(const pxUndoString& text) : pxMultiCommand(text) {}

void pxReferenceStepCommand::applied(bool) {}

void pxReferenceStepCommand::redo() {
    if (inScene)
        return;
    // The first run is the action itself, which does what it was asked.
    QString why;
    // On the first run executed is still false, so canApply is not asked; each later redo must
    // pass it.
    if (executed && !canApply(true, why)) {
        referenceLog(QStringLiteral("Redo: %1.").arg(why), LogKind::Warning);
        return;
    }
    executed = true;
    pxMultiCommand::redo();
    inScene = true;
    applied(true);
}

void pxReferenceStepCommand::undo() {
    if (!inScene)
        return;
    QString why;
    if (!canApply(false, why)) {
        referenceLog(QStringLiteral("Undo: %1.").arg(why), LogKind::Warning);
        return;
    }
    pxMultiCommand::undo();
    inScene = false;
    applied(false);
}
