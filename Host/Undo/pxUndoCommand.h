#pragma once

#include "Undo/pxUndoCommandBase.h"

#include <typeindex>

class pxMessage;

// Base of concrete host commands.
class pxUndoCommand : public pxUndoCommandBase {
public:
    explicit pxUndoCommand(QUndoCommand* parent = nullptr);
    explicit pxUndoCommand(const QString& text, QUndoCommand* parent = nullptr);
    explicit pxUndoCommand(const pxUndoString& text, QUndoCommand* parent = nullptr);
    ~pxUndoCommand() override;

    // One id per command class for QUndoCommand::id(): stable for the
    // process, distinct between classes, starting at 1000 so that it never
    // meets the small ids of hand-written commands.
    static int makeId(std::type_index type);

    // A message describing the command (attributes "id" and "text"), for
    // listeners of the host's undo activity.
    virtual pxMessage makeMessage() const;
    // Whether the host should refresh the scene after this command; commands
    // that refresh in their own changed callback answer false.
    virtual bool requiresSceneUpdate() const { return true; }
};
