#pragma once
#include <QList>

#include "OpenSG/OSGNode.h"
#include "Undo/pxUndoCommand.h"

// Changes the host's selection (the tree service's) as one undo step; undo
// brings back the selection as it was before the redo.
class pxSelectionUndoCommand : public pxUndoCommand {
public:
    enum Action : unsigned int {
        Replace = 0, // the node alone is selected
        Add = 1,     // the node joins the selection
        Remove = 2,  // the node leaves the selection
    };
    // With applyOnRedo false the first redo keeps the selection as it is (the
    // caller has already selected); later redos apply the action.
    pxSelectionUndoCommand(const osg::NodePtr& node, unsigned int action, bool applyOnRedo,
                           QUndoCommand* parent = nullptr);

protected:
    void doRedo() override;
    void doUndo() override;

private:
    osg::UInt32 m_nodeId;
    unsigned int m_action;
    bool m_applyOnRedo;
    QList<unsigned int> m_before;
};
