/*
 * The group has two sets of children: those built with it as QUndoCommand parent, which Qt owns
 * and runs, and those in m_commands, which it owns and runs itself.
 */
#include "Undo/pxMultiCommand.h"

#include "Undo/pxUndoString.h"

pxMultiCommand::pxMultiCommand(const pxUndoString& text, QUndoCommand* parent)
    : pxUndoCommandBase(text, parent) {}

pxMultiCommand::~pxMultiCommand() = default;

void pxMultiCommand::addCommand(pxUndoCommandBase* child) {
    if (!child || child == this)
        return;
    // A child in either list already has an owner; taking it again would run it twice and delete
    // it twice.
    for (int i = 0; i < childCount(); ++i) {
        if (QUndoCommand::child(i) == child)
            return;
    }
    for (const auto& command : m_commands) {
        if (command.get() == child)
            return;
    }
    m_commands.emplace_back(child);
}

int pxMultiCommand::commandCount() const {
    return childCount() + static_cast<int>(m_commands.size());
}

void pxMultiCommand::doRedo() {
    // Children built with this group as parent come first: they existed
    // before anything could be added.
    QUndoCommand::redo();
    for (const auto& command : m_commands)
        command->redo();
}

void pxMultiCommand::doUndo() {
    // The added commands ran last in doRedo, so they are undone first.
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it)
        (*it)->undo();
    QUndoCommand::undo();
}
