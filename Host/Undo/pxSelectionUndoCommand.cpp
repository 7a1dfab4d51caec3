/*
 * The node is kept as an id, with 0 for a null node, and the selection is a list of such ids read
 * from and written to the tree service. The service is looked up on each redo and undo; without it
 * both do nothing.
 */
#include "Undo/pxSelectionUndoCommand.h"

#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"

namespace {
pxTreeService* treeService() {
    return dynamic_cast<pxTreeService*>(pxKernelServiceFactory::the().find(typeid(pxTreeService).hash_code()));
}
} // namespace

pxSelectionUndoCommand::pxSelectionUndoCommand(const osg::NodePtr& node, unsigned int action, bool applyOnRedo,
                                               QUndoCommand* parent)
    : pxUndoCommand(QStringLiteral("Select"), parent), m_nodeId(node != osg::NullFC ? node->getId() : 0),
      m_action(action), m_applyOnRedo(applyOnRedo) {}

void pxSelectionUndoCommand::doRedo() {
    pxTreeService* tree = treeService();
    if (!tree)
        return;
    m_before = tree->getSelection();
    if (!m_applyOnRedo) {
        m_applyOnRedo = true;
        return;
    }
    QList<unsigned int> selection = m_before;
    switch (m_action) {
    case Replace:
        selection = {m_nodeId};
        break;
    case Add:
        if (!selection.contains(m_nodeId))
            selection.append(m_nodeId);
        break;
    case Remove:
        selection.removeAll(m_nodeId);
        break;
    default:
        return;
    }
    // Id 0 stands for no node and must not reach the tree: Replace with a null node makes {0},
    // which becomes an empty list here and so clears the selection.
    if (m_nodeId == 0)
        selection.removeAll(0u);
    tree->select(selection);
}

void pxSelectionUndoCommand::doUndo() {
    if (pxTreeService* tree = treeService())
        tree->select(m_before);
}
