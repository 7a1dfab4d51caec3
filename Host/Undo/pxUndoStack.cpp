/*
 * Keeps numbered undo histories, each owning one QUndoStack and forwarding to it. get() creates a
 * history on first request, and the reference stays valid because clearAll() empties the histories
 * without removing them from the table.
 */
#include "Undo/pxUndoStack.h"

#include "Undo/pxUndoCommandBase.h"

#include <QUndoStack>

#include <map>
#include <memory>

namespace {

std::map<int, std::unique_ptr<pxUndoStack>>& stacks() {
    // Never destroyed: commands on a stack point into scene and module data
    // whose statics may be gone at process exit. The kernel clears the
    // stacks at shutdown instead.
    static auto* table = new std::map<int, std::unique_ptr<pxUndoStack>>;
    return *table;
}

} // namespace

pxUndoStack& pxUndoStack::get(int index) {
    auto& table = stacks();
    auto it = table.find(index);
    if (it == table.end())
        it = table.emplace(index, std::unique_ptr<pxUndoStack>(new pxUndoStack)).first;
    return *it->second;
}

void pxUndoStack::clearAll() {
    for (auto& entry : stacks())
        entry.second->clear();
}

pxUndoStack::pxUndoStack() : m_stack(new QUndoStack) {}

pxUndoStack::~pxUndoStack() {
    delete m_stack;
}

void pxUndoStack::addOrExecute(pxUndoCommandBase* command) {
    // push() deletes commands that were undone but not redone, then calls redo() on this one, so a
    // changed callback set beforehand already fires here. A null command is ignored.
    if (command)
        m_stack->push(command);
}

void pxUndoStack::undo() {
    m_stack->undo();
}

void pxUndoStack::redo() {
    m_stack->redo();
}

bool pxUndoStack::canUndo() const {
    return m_stack->canUndo();
}

bool pxUndoStack::canRedo() const {
    return m_stack->canRedo();
}

int pxUndoStack::count() const {
    return m_stack->count();
}

int pxUndoStack::index() const {
    // After three unmerged pushes and one undo this is 2, while count() is still 3.
    return m_stack->index();
}

QString pxUndoStack::text(int index) const {
    return m_stack->text(index);
}

QString pxUndoStack::undoText() const {
    return m_stack->undoText();
}

QString pxUndoStack::redoText() const {
    return m_stack->redoText();
}

void pxUndoStack::clear() {
    m_stack->clear();
}
