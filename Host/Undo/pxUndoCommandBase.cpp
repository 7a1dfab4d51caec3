/*
 * Wraps QUndoCommand so that undo() and redo() each run an overridable step first and then report
 * the direction to one optional callback.
 */
#include "Undo/pxUndoCommandBase.h"

#include "Undo/pxUndoString.h"

pxUndoCommandBase::pxUndoCommandBase(QUndoCommand* parent) : QUndoCommand(parent), m_parent(parent) {}

pxUndoCommandBase::pxUndoCommandBase(const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent), m_parent(parent) {}

pxUndoCommandBase::pxUndoCommandBase(const pxUndoString& text, QUndoCommand* parent)
    : QUndoCommand(text.text(), parent), m_parent(parent) {}

pxUndoCommandBase::~pxUndoCommandBase() = default;

void pxUndoCommandBase::redo() {
    doRedo();
    notifyChanged(false);
}

void pxUndoCommandBase::undo() {
    doUndo();
    notifyChanged(true);
}

void pxUndoCommandBase::doRedo() {
    QUndoCommand::redo();
}

void pxUndoCommandBase::doUndo() {
    // Children are undone last to first, the reverse of redo, so each meets the state it left
    // behind.
    QUndoCommand::undo();
}

void pxUndoCommandBase::setChangedCB(std::function<void(bool)> callback) {
    m_changed = std::move(callback);
}

void pxUndoCommandBase::notifyChanged(bool undone) {
    // Calling an empty std::function would throw.
    if (m_changed)
        m_changed(undone);
}
