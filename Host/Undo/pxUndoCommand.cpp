/*
 * Gives command classes their ids and describes commands as messages; makeId hands out numbers in
 * the order in which classes first ask, so they may differ from one run to the next.
 */
#include "Undo/pxUndoCommand.h"

#include "Kernel/pxMessage.h"

#include <map>
#include <mutex>

pxUndoCommand::pxUndoCommand(QUndoCommand* parent) : pxUndoCommandBase(parent) {}

pxUndoCommand::pxUndoCommand(const QString& text, QUndoCommand* parent) : pxUndoCommandBase(text, parent) {}

pxUndoCommand::pxUndoCommand(const pxUndoString& text, QUndoCommand* parent)
    : pxUndoCommandBase(text, parent) {}

pxUndoCommand::~pxUndoCommand() = default;

int pxUndoCommand::makeId(std::type_index type) {
    static std::mutex mutex;
    // Never deleted, so that ids can still be asked for while statics are destroyed at exit.
    static std::map<std::type_index, int>* ids = new std::map<std::type_index, int>;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = ids->find(type);
    if (it != ids->end())
        return it->second;
    // The size is taken before the insertion: the first class gets 1000, the second 1001.
    const int id = 1000 + static_cast<int>(ids->size());
    ids->emplace(type, id);
    return id;
}

pxMessage pxUndoCommand::makeMessage() const {
    pxMessage message;
    message.set("id", id());
    message.set("text", text());
    return message;
}
