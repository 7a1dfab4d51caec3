#include "service/pxReferenceAddCommand.h"

#include "OpenSG/OSGFieldContainer.h"
#include "model/pxReferenceLog.h"
#include "pool/pxReferencePool.h"

namespace {
ExtReferencePtr smartCoreOf(const NodePtr& node) {
    const ExtReferencePtr core = ExtReferencePtr::dcast(node->getCore());
    return core != osg::NullFC && core->getSmartFile() != osg::NullFC ? core : ExtReferencePtr();
}

ExtReferencePtr coreById(osg::UInt32 id) {
    osg::FieldContainerPtr container = osg::FieldContainerFactory::the()->getContainer(id);
    if (container == osg::NullFC || !container->getType().isDerivedFrom(ExtReference::getClassType()))
        return ExtReferencePtr();
    return ExtReferencePtr(static_cast<ExtReference*>(container.get()));
}

QString nameOf(const NodePtr& node) {
    return node != osg::NullFC ? QString::fromStdString(node->getName()) : QString();
}
} // namespace

pxReferenceAddCommand::pxReferenceAddCommand(const NodePtr& parent, const NodePtr& child)
    : pxAddChildrenCommand(parent, {child}), parentNode(parent), childNode(child) {
    pxReferencePool& pool = pxReferencePool::instance();
    for (NodePtr up = parent; up != osg::NullFC; up = up->getParent())
        if (const ExtReferencePtr core = smartCoreOf(up))
            enclosing.emplace_back(core->getId(), pool.getContentEpoch(core));
}

bool pxReferenceAddCommand::enclosingContentUnchanged(std::string& reason) const {
    pxReferencePool& pool = pxReferencePool::instance();
    for (const auto& entry : enclosing) {
        const ExtReferencePtr core = coreById(entry.first);
        if (core == osg::NullFC) {
            reason = "the reference it was added to is gone";
            return false;
        }
        const NodePtr user = core->getNParents() > 0 ? core->getParents().front() : NodePtr();
        const std::string name = user != osg::NullFC ? user->getName() : std::string();
        if (core->getState() == pxReferenceTypes::NotLoaded) {
            reason = name + " is unloaded";
            return false;
        }
        if (pool.getContentEpoch(core) != entry.second) {
            reason = "the content of " + name + " was unloaded or loaded again since";
            return false;
        }
    }
    return true;
}

void pxReferenceAddCommand::doRedo() {
    // The first run is the creation itself, which adds where it was asked to.
    std::string reason;
    if (executed && !enclosingContentUnchanged(reason)) {
        referenceLog(QStringLiteral("Redo: %1 is not added to %2 again: %3.")
                         .arg(nameOf(childNode), nameOf(parentNode), QString::fromStdString(reason)),
                     LogKind::Warning);
        return;
    }
    executed = true;
    pxAddChildrenCommand::doRedo();
    // The copies the undo took from the parent's other nodes come back.
    for (const auto& taken : takenCopies) {
        if (taken.second->getParent() != osg::NullFC)
            continue;
        osg::beginEditCP(taken.first, osg::Node::ChildrenFieldMask);
        taken.first->addChild(taken.second);
        osg::endEditCP(taken.first, osg::Node::ChildrenFieldMask);
    }
    takenCopies.clear();
}

void pxReferenceAddCommand::doUndo() {
    pxAddChildrenCommand::doUndo();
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
