/*
 * Redo appends the children in list order within one edit of the parent's children field; undo
 * walks the list backwards and takes them out one by one.
 */
#include "Undo/pxAddChildrenCommand.h"

#include "Scene/pxNodeUtils.h"

pxAddChildrenCommand::pxAddChildrenCommand(const osg::NodePtr& parent, const std::vector<osg::NodePtr>& children,
                                           QUndoCommand* parent_)
    : pxUndoCommand(QStringLiteral("Add Children"), parent_), m_parent(parent), m_children(children) {}

void pxAddChildrenCommand::doRedo() {
    if (m_parent == osg::NullFC)
        return;
    osg::beginEditCP(m_parent, osg::Node::ChildrenFieldMask);
    for (const osg::NodePtr& child : m_children) {
        if (child != osg::NullFC)
            m_parent->addChild(child);
    }
    osg::endEditCP(m_parent, osg::Node::ChildrenFieldMask);
}

void pxAddChildrenCommand::doUndo() {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        // A child that has since been moved to another parent is left where it is.
        if (*it != osg::NullFC && (*it)->getParent() == m_parent)
            pxNodeUtils::subFromParent(*it);
    }
}
