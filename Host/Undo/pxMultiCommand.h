#pragma once

#include "Undo/pxUndoCommandBase.h"

#include <memory>
#include <vector>

class pxUndoString;

// One undo step made of several commands: redo runs the children in the
// order they were added, undo in reverse; the group's changed callback runs
// once after the whole group.
class pxMultiCommand : public pxUndoCommandBase {
public:
    explicit pxMultiCommand(const pxUndoString& text, QUndoCommand* parent = nullptr);
    ~pxMultiCommand() override;

    // Takes ownership. A command built with this group as its QUndoCommand
    // parent belongs to the group already; adding it again is ignored.
    void addCommand(pxUndoCommandBase* child);
    int commandCount() const;

protected:
    void doRedo() override;
    void doUndo() override;

private:
    std::vector<std::unique_ptr<pxUndoCommandBase>> m_commands;
};
