#pragma once

#include <QString>
#include <QUndoCommand>

#include <functional>

class pxUndoString;

// Base of the host's undo commands. Subclasses put their work into doRedo()
// and doUndo(); the changed callback runs after each of them, with true
// after an undo and false after a redo, so listeners refresh once per step.
class pxUndoCommandBase : public QUndoCommand {
public:
    explicit pxUndoCommandBase(QUndoCommand* parent = nullptr);
    explicit pxUndoCommandBase(const QString& text, QUndoCommand* parent = nullptr);
    explicit pxUndoCommandBase(const pxUndoString& text, QUndoCommand* parent = nullptr);
    ~pxUndoCommandBase() override;

    void undo() override;
    void redo() override;

    virtual const QUndoCommand* parent() const { return m_parent; }
    virtual void setDescription(const QString& description) { setText(description); }
    virtual QString getDescription() const { return text(); }

    void setChangedCB(std::function<void(bool)> callback);

protected:
    // Default: run the QUndoCommand children, as QUndoCommand does.
    virtual void doRedo();
    virtual void doUndo();

    void notifyChanged(bool undone);

private:
    const QUndoCommand* m_parent;
    std::function<void(bool)> m_changed;
};
