#pragma once
#include <QString>

#include "Undo/pxMultiCommand.h"

// One undo step of the reference service whose parts (nodes moved or added,
// the selection) apply together or not at all. An unload, a load or a reload
// is no undo step: the content a step acted on may be gone or replaced when
// it is undone or redone. Such an apply does nothing, in none of its parts,
// and says why in the log; the undo stack moves on as always.
class pxReferenceStepCommand : public pxMultiCommand {
public:
    explicit pxReferenceStepCommand(const pxUndoString& text);

    // A refused apply runs no part and no changed callback: nothing changed.
    void redo() override;
    void undo() override;

protected:
    // Whether the step can be redone (redo true) or undone now. When not, why
    // says what is not done and why, for the log line.
    virtual bool canApply(bool redo, QString& why) const = 0;
    // After each redo or undo that ran.
    virtual void applied(bool redo);

private:
    // Whether the step's change is in the scene: a refused undo leaves it
    // there, so the redo that follows has nothing to do; a refused redo
    // leaves it out, and so does the undo after it.
    bool inScene = false;
    bool executed = false;
};
