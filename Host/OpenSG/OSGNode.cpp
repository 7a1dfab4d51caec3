#include "OpenSG/OSGNode.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "OpenSG/OSGSceneNames.h"

namespace osg {

FieldContainerType& NodeCore::getClassType() {
    static FieldContainerType type("NodeCore", &AttachmentContainer::getClassType());
    return type;
}

FieldContainerType& Node::getClassType() {
    static FieldContainerType type("Node", &AttachmentContainer::getClassType());
    return type;
}

NodeCore::~NodeCore() {
    if (_heapSlots)
        std::free(_many);
}

std::vector<NodePtr> NodeCore::getParents() const {
    std::vector<NodePtr> result;
    result.reserve(_liveParents);
    for (Node* parent : parentNodes())
        result.emplace_back(parent);
    return result;
}

NodePtr NodeCore::getParent(UInt32 index) const {
    if (index >= _liveParents)
        return NodePtr();
    Node* const* slots = parentSlots();
    if (_usedSlots == _liveParents)
        return NodePtr(slots[index]);
    for (UInt32 i = 0;; ++i)
        if (slots[i] && index-- == 0)
            return NodePtr(slots[i]);
}

namespace {
// Room for used slots in a block: grown by doubling from two.
UInt32 slotCapacity(UInt32 used) {
    UInt32 capacity = 2;
    while (capacity < used)
        capacity *= 2;
    return capacity;
}
} // namespace

UInt32 NodeCore::addParent(Node* node) {
    if (!_heapSlots) {
        if (_liveParents == 0) {
            _one = node;
            _usedSlots = 1;
            _liveParents = 1;
            return 0;
        }
        // A second user: both move into a block.
        auto** block = static_cast<Node**>(std::malloc(2 * sizeof(Node*)));
        if (!block)
            throw std::bad_alloc();
        block[0] = _one;
        _many = block;
        _heapSlots = 1;
    } else if (_usedSlots == slotCapacity(_usedSlots)) {
        const std::size_t capacity = std::size_t(_usedSlots) * 2;
        auto** block = static_cast<Node**>(std::realloc(_many, capacity * sizeof(Node*)));
        if (!block)
            throw std::bad_alloc();
        _many = block;
    }
    const UInt32 slot = _usedSlots;
    _many[slot] = node;
    _usedSlots = slot + 1;
    ++_liveParents;
    return slot;
}

void NodeCore::removeParent(Node* node, UInt32 slot) {
    Node** slots = parentSlots();
    if (slot >= _usedSlots || slots[slot] != node)
        return;
    slots[slot] = nullptr;
    --_liveParents;
    // Gaps at the end go at once: users that leave in the reverse order of
    // their coming (a released tree) leave no gaps at all.
    UInt32 used = _usedSlots;
    while (used > 0 && !slots[used - 1])
        --used;
    _usedSlots = used;
    if (used - _liveParents > _liveParents)
        packParents();
}

void NodeCore::packParents() {
    Node** slots = parentSlots();
    UInt32 to = 0;
    for (UInt32 from = 0; from < _usedSlots; ++from) {
        Node* node = slots[from];
        if (!node)
            continue;
        slots[to] = node;
        node->_coreSlot = to++;
    }
    // A view taken before stops at its old end and steps over these.
    for (UInt32 i = to; i < _usedSlots; ++i)
        slots[i] = nullptr;
    _usedSlots = to;
}

const std::vector<NodePtr>& Node::noChildren() {
    static const auto* none = new std::vector<NodePtr>; // nodes may go during static destruction
    return *none;
}

std::vector<NodePtr>& Node::ownChildren() {
    if (!_children)
        _children = std::make_unique<std::vector<NodePtr>>();
    return *_children;
}

namespace {
// Per flag bit, the live nodes that carry it. Main thread only, like every
// scene edit.
std::size_t flagCarriers[32] = {};

void countFlags(UInt32 bits, bool add) {
    while (bits) {
        const int bit = __builtin_ctz(bits);
        bits &= bits - 1;
        if (add)
            ++flagCarriers[bit];
        else
            --flagCarriers[bit];
    }
}
} // namespace

void Node::setFlags(UInt32 flags) {
    countFlags(flags & ~_flags, true);
    countFlags(_flags & ~flags, false);
    _flags = flags;
}

std::size_t Node::getNumCarrying(UInt32 flag) {
    return flag && (flag & (flag - 1)) == 0 ? flagCarriers[__builtin_ctz(flag)] : 0;
}

NodePtr Node::create() {
    return NodePtr(new Node);
}

Node::~Node() {
    // A node of the scene is never destroyed there: its parent holds it, and
    // the scene's names let go of it when it leaves.
    if (_core)
        _core->removeParent(this, _coreSlot);
    countFlags(_flags, false);
    if (_children)
        for (auto& child : *_children)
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
    const SceneNames& names = SceneNames::the();
    // While the names are counted, the nodes they count carry a mark.
    if (names.isCounting())
        return names.isMarked(this);
    const Node* top = this;
    while (top->_parent)
        top = top->_parent;
    return top == names.getRoot();
}

void Node::setCore(const NodeCorePtr& core) {
    if (core == _core)
        return;
    if (_core)
        _core->removeParent(this, _coreSlot);
    _core = core;
    if (_core)
        _coreSlot = _core->addParent(this);
}

NodePtr Node::getChild(UInt32 index) const {
    return index < getNChildren() ? (*_children)[index] : NodePtr();
}

void Node::addChild(const NodePtr& child) {
    insertChild(getNChildren(), child);
}

void Node::reserveChildren(UInt32 count) {
    if (count == 0)
        return;
    std::vector<NodePtr>& children = ownChildren();
    children.reserve(children.size() + count);
}

bool Node::isSelfOrAncestor(const Node* node) const {
    if (node == this)
        return true;
    // A node without children is nobody's ancestor: building a deep tree
    // leaf by leaf stays linear.
    if (node->getNChildren() == 0)
        return false;
    // node is an ancestor exactly when this node lies in node's sub-tree. A
    // walk up from here and one through that sub-tree go by turns, one node
    // each, and the first to end answers: the cost is the smaller of this
    // node's depth and the sub-tree's size, so that neither a deep parent
    // nor a large child makes a build quadratic.
    struct Frame {
        const Node* node;
        std::size_t next;
    };
    static thread_local std::vector<Frame> frames;
    frames.clear();
    frames.push_back({node, 0});
    const Node* up = _parent;
    for (;;) {
        if (!up)
            return false;
        if (up == node)
            return true;
        up = up->_parent;
        // The next node of the sub-tree, depth first.
        for (;;) {
            if (frames.empty())
                return false;
            Frame& top = frames.back();
            if (top.next == top.node->getNChildren()) {
                frames.pop_back();
                continue;
            }
            const Node* next = (*top.node->_children)[top.next++].get();
            if (next == this)
                return true;
            if (next->getNChildren() != 0)
                frames.push_back({next, 0});
            break;
        }
    }
}

void Node::insertChild(UInt32 index, const NodePtr& child) {
    // The node itself or one of its ancestors as its child would make a cycle:
    // a tree that is never freed and that every walk goes round for ever.
    if (child == NullFC || isSelfOrAncestor(child.get()))
        return;
    NodePtr keep = child;
    if (keep->_parent) {
        Node* old = keep->_parent;
        Int32 at = old->indexOf(keep.get());
        if (at >= 0)
            old->subChild(UInt32(at));
        // Moving a node within the same parent shifts the later places.
        if (old == this && at >= 0 && UInt32(at) < index)
            --index;
    }
    std::vector<NodePtr>& children = ownChildren();
    index = std::min<UInt32>(index, UInt32(children.size()));
    children.insert(children.begin() + index, keep);
    keep->_parent = this;
    if (SceneNames::the().isCounting() && isInScene())
        SceneNames::the().changed(keep.get(), true);
}

void Node::replaceChild(UInt32 index, const NodePtr& child) {
    if (index >= getNChildren() || child == NullFC || isSelfOrAncestor(child.get()))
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
    Int32 index = indexOf(child.get());
    if (index >= 0)
        subChild(UInt32(index));
}

void Node::subChild(UInt32 index) {
    if (index >= getNChildren())
        return;
    NodePtr keep = (*_children)[index]; // the child may die only after it is unlinked
    const bool leavesScene = SceneNames::the().isCounting() && isInScene();
    _children->erase(_children->begin() + index);
    keep->_parent = nullptr;
    if (leavesScene)
        SceneNames::the().changed(keep.get(), false);
}

Int32 Node::findChild(const NodePtr& child) const {
    return indexOf(child.get());
}

Int32 Node::indexOf(const Node* child) const {
    // Only a node whose parent this is can be found; the others are told at
    // once. The search goes from both ends, so that taking children away
    // from the front or from the back costs no search.
    if (!child || child->_parent != this)
        return -1;
    const std::vector<NodePtr>& children = *_children; // it has one, child
    std::size_t low = 0, high = children.size();
    while (low < high) {
        if (children[low].get() == child)
            return Int32(low);
        if (children[--high].get() == child)
            return Int32(high);
        ++low;
    }
    return -1;
}

} // namespace osg
