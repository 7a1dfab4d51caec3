#pragma once
#include <memory>
#include <string>
#include <vector>

#include "OpenSG/OSGAttachment.h"

namespace osg {

class Node;
class NodeCore;
using NodePtr = FCPtr<Node>;
using NodeCorePtr = FCPtr<NodeCore>;

// What a node is (group, transform, reference, ...). Several nodes may share
// one core (clones); the core lists them without owning them, in the order
// they took it.
class NodeCore : public AttachmentContainer {
    OSG_CONTAINER_TYPE(NodeCore)
public:
    static constexpr BitVector ParentsFieldMask = BitVector(1) << 1;

    // The nodes that use this core, in order. A node that gave the core up
    // leaves a gap until the list is packed again; the view steps over gaps.
    class ParentView {
    public:
        class iterator {
        public:
            iterator(Node* const* at, Node* const* end) : _at(at), _end(end) { skip(); }
            Node* operator*() const { return *_at; }
            iterator& operator++() {
                ++_at;
                skip();
                return *this;
            }
            bool operator!=(const iterator& o) const { return _at != o._at; }
            bool operator==(const iterator& o) const { return _at == o._at; }

        private:
            void skip() {
                while (_at != _end && !*_at)
                    ++_at;
            }
            Node* const* _at;
            Node* const* _end;
        };
        ParentView(Node* const* begin, Node* const* end, UInt32 count)
            : _begin(begin), _end(end), _count(count) {}
        iterator begin() const { return iterator(_begin, _end); }
        iterator end() const { return iterator(_end, _end); }
        std::size_t size() const { return _count; }
        bool empty() const { return _count == 0; }

    private:
        Node* const* _begin;
        Node* const* _end;
        UInt32 _count;
    };

    std::vector<NodePtr> getParents() const;
    UInt32 getNParents() const { return _liveParents; }
    NodePtr getParent(UInt32 index) const;
    // Raw view for hot paths; valid until the next structural change.
    ParentView parentNodes() const {
        Node* const* first = parentSlots();
        return ParentView(first, first + _usedSlots, _liveParents);
    }

protected:
    NodeCore() : _usedSlots(0), _heapSlots(0) {}
    ~NodeCore() override;

private:
    friend class Node;
    Node* const* parentSlots() const { return _heapSlots ? _many : &_one; }
    Node** parentSlots() { return _heapSlots ? _many : &_one; }
    // Adds node at the end; returns its slot.
    UInt32 addParent(Node* node);
    // Clears the slot that node holds: constant time, however many nodes
    // share the core. Packs the list once gaps outnumber the nodes.
    void removeParent(Node* node, UInt32 slot);
    void packParents();

    // One user (the common case) is kept in place; more in a block of their
    // own, which stays until the core goes, so that a view of it never
    // dangles while a user leaves.
    union {
        Node* _one = nullptr;
        Node** _many;
    };
    UInt32 _usedSlots : 31;
    UInt32 _heapSlots : 1;
    UInt32 _liveParents = 0;
};

// A scene-graph node: one parent, ordered children, one core, attachments,
// flags and a name.
class Node : public AttachmentContainer {
    OSG_CONTAINER_TYPE(Node)
public:
    static constexpr BitVector TravMaskFieldMask = BitVector(1) << 1;
    static constexpr BitVector ParentFieldMask = BitVector(1) << 2;
    static constexpr BitVector ChildrenFieldMask = BitVector(1) << 3;
    static constexpr BitVector CoreFieldMask = BitVector(1) << 4;
    static constexpr BitVector FlagsFieldMask = BitVector(1) << 5;
    static constexpr BitVector ExternalFlagsFieldMask = BitVector(1) << 6;
    static constexpr BitVector IndexFieldMask = BitVector(1) << 7;
    static constexpr BitVector NameFieldMask = BitVector(1) << 8;

    static NodePtr create();

    NodeCorePtr getCore() const { return NodeCorePtr(_core.get()); }
    NodeCore* coreRaw() const { return _core.get(); }
    void setCore(const NodeCorePtr& core);

    NodePtr getParent() const { return NodePtr(_parent); }
    Node* parentRaw() const { return _parent; }

    UInt32 getNChildren() const { return _children ? UInt32(_children->size()) : 0; }
    NodePtr getChild(UInt32 index) const;
    const std::vector<NodePtr>& children() const { return _children ? *_children : noChildren(); }
    // A child that has a parent is taken away from it first. The node itself
    // and its ancestors are refused as children (nothing changes).
    void addChild(const NodePtr& child);
    // Room for count more children, so that adding a known number of them
    // allocates their list once (a loader knows how many each node gets).
    void reserveChildren(UInt32 count);
    void insertChild(UInt32 index, const NodePtr& child);
    void replaceChild(UInt32 index, const NodePtr& child);
    // Puts newChild in oldChild's place; false, with nothing changed, when
    // oldChild is no child of this node or newChild is null.
    bool replaceChildBy(const NodePtr& oldChild, const NodePtr& newChild);
    void subChild(const NodePtr& child);
    void subChild(UInt32 index);
    Int32 findChild(const NodePtr& child) const;

    UInt32 getFlags() const { return _flags; }
    void setFlags(UInt32 flags);
    // How many nodes alive carry the flag bit flag: a question about a flag
    // that every ancestor may carry (a lock) needs no walk up while none does.
    static std::size_t getNumCarrying(UInt32 flag);
    UInt32 getTravMask() const { return _travMask; }
    void setTravMask(UInt32 mask) { _travMask = mask; }
    UInt32 getExternalFlags() const { return _externalFlags; }
    void setExternalFlags(UInt32 flags) { _externalFlags = flags; }
    UInt32 getIndex() const { return _index; }
    void setIndex(UInt32 index) { _index = index; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name);
    // Whether the node is the scene's root or below it (see SceneNames).
    bool isInScene() const;

    // Host bookkeeping of the change monitors that watch this node: opaque
    // here, owned by the monitor registry. It lets an edit find its watchers
    // while it walks up, without a look-up per level.
    void* getChangeWatchers() const { return sideWatchers(); }
    void setChangeWatchers(void* watchers) { setSideWatchers(watchers); }

protected:
    Node() = default;
    ~Node() override;

private:
    friend class SceneNames;
    friend class NodeCore;
    // Whether node is this node or one of its ancestors.
    bool isSelfOrAncestor(const Node* node) const;
    Int32 indexOf(const Node* child) const;

    static const std::vector<NodePtr>& noChildren();
    std::vector<NodePtr>& ownChildren();

    Node* _parent = nullptr;
    // Most nodes of a scene are leaves: a node's list of children is made
    // with its first child and kept from then on, so that a view of it
    // stays valid while children come and go.
    std::unique_ptr<std::vector<NodePtr>> _children;
    NodeCorePtr _core;
    UInt32 _flags = 0;
    UInt32 _travMask = ~UInt32(0);
    UInt32 _externalFlags = 0;
    UInt32 _index = 0;
    // Where this node stands in its core's list of users.
    UInt32 _coreSlot = 0;
    // The scene's names mark the nodes they count; see SceneNames.
    mutable UInt32 _sceneMark = 0;
    std::string _name;
};

} // namespace osg
