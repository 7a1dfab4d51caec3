/*
 * Puts a smart reference node in the place of an existing node and moves that node beneath it, as
 * one undoable step. The constructor records the content around the parent and that of the
 * reference itself; canApply compares both with the scene before an undo or redo, and applied
 * renews the second one afterwards.
 */
#include "service/pxReferenceInsertCommand.h"

#include "Undo/pxMoveNodesCommand.h"
#include "Undo/pxNodeMovements.h"
#include "Undo/pxUndoString.h"

namespace {
QString nameOf(const NodePtr& node) {
    return node != osg::NullFC ? QString::fromStdString(node->getName()) : QString();
}
} // namespace

pxReferenceInsertCommand::pxReferenceInsertCommand(const NodePtr& parent, const NodePtr& node,
                                                   const NodePtr& reference)
    : pxReferenceStepCommand(pxUndoString("Insert Smart Reference", QStringLiteral("Reference Service"))),
      parentNode(parent), movedNode(node), referenceNode(reference),
      place(pxReferenceContentRecord::around(parent)), inserted(pxReferenceContentRecord::of(reference)) {
    // With children A, B, C and B converted, index is 1 and 2 < 3, so the reference goes after A
    // and the parent ends as A, reference, C. For A the anchor is null; for C, 3 < 3 fails and the
    // form without an anchor is used.
    const osg::Int32 index = parent->findChild(node);
    pxNodeMovements movements;
    // The three-argument form puts the node right after its anchor, and a
    // null anchor puts it first: either way the new node takes the converted
    // node's index.
    if (osg::UInt32(index) + 1 < parent->getNChildren())
        movements.add(reference, parent, index > 0 ? parent->getChild(osg::UInt32(index - 1)) : NodePtr());
    else
        movements.add(reference, parent);
    movements.add(node, reference);
    addCommand(new pxMoveNodesCommand(movements));
}

bool pxReferenceInsertCommand::canApply(bool redo, QString& why) const {
    const QString node = nameOf(movedNode), parent = nameOf(parentNode), reference = nameOf(referenceNode);
    QString reason;
    if (redo) {
        // The test stops at the first record that fails, so reason belongs to that one.
        if (!place.holds(reason) || !inserted.holds(reason))
            why = QStringLiteral("%1 is not inserted into %2 again: %3").arg(reference, parent, reason);
        else if (movedNode->getParent() != parentNode)
            why = QStringLiteral("%1 is not inserted into %2 again: %3 is no longer there")
                      .arg(reference, parent, node);
        else
            return true;
        return false;
    }
    // Undo is more lenient towards the reference than redo: it need not be loaded. If its content
    // count moved but it has no children, the node can still go back; with children it is refused,
    // since the node would then appear both in the parent and in the reloaded content.
    if (!place.holds(reason))
        why = QStringLiteral("%1 is not put back into %2: %3").arg(node, parent, reason);
    else if (referenceNode->getParent() != parentNode)
        why = QStringLiteral("%1 is not taken out of %2: it is no longer there").arg(reference, parent);
    else if (!inserted.sameContent() && referenceNode->getNChildren() > 0)
        why = QStringLiteral(
                  "%1 is not taken out of %2: it was loaded again since, and %3 would be shown twice")
                  .arg(reference, parent, node);
    else
        return true;
    return false;
}

void pxReferenceInsertCommand::applied(bool) {
    // Renewed after undo and redo alike, so the next check compares with the content as this step
    // left it. Otherwise a count that moved before an accepted undo would make every later redo
    // fail. The record around the parent stays as it was at construction.
    inserted = pxReferenceContentRecord::of(referenceNode);
}
