#include "OSGNode.h"

#include <algorithm>

#include "OSGSceneNames.h"

namespace osg {

FieldContainerType& NodeCore::getClassType() {
    static FieldContainerType type("NodeCore", &AttachmentContainer::getClassType());
    return type;
}

FieldContainerType& Node::getClassType() {
    static FieldContainerType type("Node", &AttachmentContainer::getClassType());
    return type;
}

std::vector<NodePtr> NodeCore::getParents() const {
    return std::vector<NodePtr>(_parents.begin(), _parents.end());
}

NodePtr NodeCore::getParent(UInt32 index) const {
    return index < _parents.size() ? NodePtr(_parents[index]) : NodePtr();
}

NodePtr Node::create() {
    return NodePtr(new Node);
}

Node::~Node() {
    // A node of the scene is never destroyed there: its parent holds it, and
    // the scene's names let go of it when it leaves.
    if (_core) {
        auto& parents = _core->_parents;
        auto it = std::find(parents.begin(), parents.end(), this);
        if (it != parents.end())
            parents.erase(it);
    }
    for (auto& child : _children)
        child->_parent = nullptr;
}

void Node::setName(const std::string& name) {
    if (SceneNames::the().isCounting() && isInScene()) {
        SceneNames::the().remove(_name);
        SceneNames::the().add(name);
    }
    _name = name;
}

bool Node::isInScene() const {
    const Node* top = this;
    while (top->_parent)
        top = top->_parent;
    return top == SceneNames::the().getRoot();
}

void Node::setCore(const NodeCorePtr& core) {
    if (core == _core)
        return;
    if (_core) {
        auto& parents = _core->_parents;
        auto it = std::find(parents.begin(), parents.end(), this);
        if (it != parents.end())
            parents.erase(it);
    }
    _core = core;
    if (_core) {
        // Loaded and shared content gives most cores a second user (a clone,
        // a twin's copy): one allocation for both instead of two.
        if (_core->_parents.capacity() == 0)
            _core->_parents.reserve(2);
        _core->_parents.push_back(this);
    }
}

NodePtr Node::getChild(UInt32 index) const {
    return index < _children.size() ? _children[index] : NodePtr();
}

void Node::addChild(const NodePtr& child) {
    insertChild(UInt32(_children.size()), child);
}

bool Node::isSelfOrAncestor(const Node* node) const {
    if (node == this)
        return true;
    // A node without children is nobody's ancestor: building a deep tree
    // leaf by leaf stays linear.
    if (node->_children.empty())
        return false;
    for (const Node* n = _parent; n; n = n->_parent)
        if (n == node)
            return true;
    return false;
}

void Node::insertChild(UInt32 index, const NodePtr& child) {
    // The node itself or one of its ancestors as its child would make a cycle:
    // a tree that is never freed and that every walk goes round for ever.
    if (child == NullFC || isSelfOrAncestor(child.get()))
        return;
    NodePtr keep = child;
    if (keep->_parent) {
        Node* old = keep->_parent;
        Int32 at = old->findChild(keep);
        old->subChild(keep);
        // Moving a node within the same parent shifts the later places.
        if (old == this && at >= 0 && UInt32(at) < index)
            --index;
    }
    index = std::min<UInt32>(index, UInt32(_children.size()));
    _children.insert(_children.begin() + index, keep);
    keep->_parent = this;
    if (SceneNames::the().isCounting() && isInScene())
        SceneNames::the().changed(keep.get(), true);
}

void Node::replaceChild(UInt32 index, const NodePtr& child) {
    if (index >= _children.size() || child == NullFC || isSelfOrAncestor(child.get()))
        return;
    subChild(index);
    insertChild(index, child);
}

bool Node::replaceChildBy(const NodePtr& oldChild, const NodePtr& newChild) {
    const Int32 index = findChild(oldChild);
    if (index < 0 || newChild == NullFC)
        return false;
    if (oldChild == newChild)
        return true;
    replaceChild(UInt32(index), newChild);
    return true;
}

void Node::subChild(const NodePtr& child) {
    Int32 index = findChild(child);
    if (index >= 0)
        subChild(UInt32(index));
}

void Node::subChild(UInt32 index) {
    if (index >= _children.size())
        return;
    NodePtr keep = _children[index]; // the child may die only after it is unlinked
    const bool leavesScene = SceneNames::the().isCounting() && isInScene();
    _children.erase(_children.begin() + index);
    keep->_parent = nullptr;
    if (leavesScene)
        SceneNames::the().changed(keep.get(), false);
}

Int32 Node::findChild(const NodePtr& child) const {
    for (std::size_t i = 0; i < _children.size(); ++i)
        if (_children[i] == child)
            return Int32(i);
    return -1;
}

} // namespace osg
