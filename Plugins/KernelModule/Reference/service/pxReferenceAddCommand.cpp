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

void pxReferenceAddCommand::applied(bool redo) {
    if (redo) {
        // The copies the undo took from the parent's other nodes come back.
        for (const auto& taken : takenCopies) {
            if (taken.second->getParent() != osg::NullFC)
                continue;
            osg::beginEditCP(taken.first, osg::Node::ChildrenFieldMask);
            taken.first->addChild(taken.second);
            osg::endEditCP(taken.first, osg::Node::ChildrenFieldMask);
        }
        takenCopies.clear();
        return;
    }
    // The parent's core may have become shared since the creation (a
    // synchronisation copied the tree around it): the host keeps the nodes
    // of one core alike, so the copies of the new node that its other nodes
    // got go with it. Nothing else of theirs is touched.
    takenCopies.clear();
    osg::NodeCore* shared = parentNode != osg::NullFC ? parentNode->coreRaw() : nullptr;
    osg::NodeCore* added = childNode != osg::NullFC ? childNode->coreRaw() : nullptr;
    if (!shared || !added)
        return;
    for (osg::Node* other : shared->parentNodes()) {
        if (other == parentNode.get())
            continue;
        for (const NodePtr& child : NodePtr(other)->children())
            if (child->coreRaw() == added)
                takenCopies.emplace_back(NodePtr(other), child);
    }
    for (const auto& taken : takenCopies) {
        osg::beginEditCP(taken.first, osg::Node::ChildrenFieldMask);
        taken.first->subChild(taken.second);
        osg::endEditCP(taken.first, osg::Node::ChildrenFieldMask);
    }
}
