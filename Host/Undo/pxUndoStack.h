#pragma once

#include <QString>

class QUndoStack;
class pxUndoCommandBase;

// A host undo stack. Stack 0 holds the scene's history.
class pxUndoStack {
public:
    // Created on first use.
    static pxUndoStack& get(int index);
    // Empties every stack (the kernel does so at shutdown).
    static void clearAll();

    ~pxUndoStack();

    // Takes ownership and runs the command's redo at once.
    void addOrExecute(pxUndoCommandBase* command);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    int count() const;
    int index() const;
    QString text(int index) const;
    QString undoText() const;
    QString redoText() const;
    void clear();

    QUndoStack* stack() const { return m_stack; }

private:
    pxUndoStack();
    pxUndoStack(const pxUndoStack&) = delete;
    pxUndoStack& operator=(const pxUndoStack&) = delete;

    QUndoStack* m_stack;
};
