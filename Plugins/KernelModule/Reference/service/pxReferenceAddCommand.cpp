#include "service/pxReferenceAddCommand.h"

#include "Undo/pxAddChildrenCommand.h"
#include "Undo/pxSelectionUndoCommand.h"

namespace {
// The selection action that makes the node the whole selection.
constexpr unsigned int ReplaceSelectionAction = 0;

QString nameOf(const NodePtr& node) {
    return node != osg::NullFC ? QString::fromStdString(node->getName()) : QString();
}
} // namespace

pxReferenceAddCommand::pxReferenceAddCommand(const pxUndoString& text, const NodePtr& parent,
                                             const NodePtr& node)
    : pxReferenceStepCommand(text), parentNode(parent), childNode(node),
      place(pxReferenceContentRecord::around(parent)) {
    addCommand(new pxAddChildrenCommand(parent, {node}));
    addCommand(new pxSelectionUndoCommand(node, ReplaceSelectionAction, true));
}

bool pxReferenceAddCommand::canApply(bool redo, QString& why) const {
    QString reason;
    if (redo) {
        if (place.holds(reason))
            return true;
        why = QStringLiteral("%1 is not added to %2 again: %3")
                  .arg(nameOf(childNode), nameOf(parentNode), reason);
        return false;
    }
    if (!place.holds(reason))
        why = QStringLiteral("%1 is not taken out of %2: %3")
                  .arg(nameOf(childNode), nameOf(parentNode), reason);
    else if (childNode->getParent() != parentNode)
        why = QStringLiteral("%1 is not taken out of %2: it is no longer there")
                  .arg(nameOf(childNode), nameOf(parentNode));
    else
        return true;
    return false;
}
