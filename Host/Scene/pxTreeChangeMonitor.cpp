#include "Scene/pxTreeChangeMonitor.h"

#include <algorithm>
#include <unordered_map>

#include "Ext/ExtReference.h"
#include "Ext/FileReference.h"
#include "Materials/OSGMaterial.h"
#include "OpenSG/OSGAttachment.h"

using namespace osg;

// Every monitor, found by the id of the node it watches. One change listener
// serves them all: an edit is traced from the edited container up through
// its carriers and parents, and only the nodes on that way are looked at.
struct pxTreeChangeRegistry {
    static pxTreeChangeRegistry& the() {
        static auto* registry = new pxTreeChangeRegistry; // monitors may end during static destruction
        return *registry;
    }

    void add(pxTreeChangeMonitor* monitor) {
        live.emplace(monitor->serial, monitor);
        if (!monitor->skipExtReferenceChildren)
            ++seeingNested;
        if (listener == 0)
            listener = addChangeListener(&pxTreeChangeRegistry::onEdit);
    }

    void remove(pxTreeChangeMonitor* monitor) {
        if (!monitor->skipExtReferenceChildren)
            --seeingNested;
        unwatch(monitor);
        live.erase(monitor->serial);
    }

    using Watchers = std::vector<pxTreeChangeMonitor*>;

    void watch(pxTreeChangeMonitor* monitor, const NodePtr& root) {
        if (root == NullFC)
            return;
        // Elements of an unordered map keep their place, so the node may
        // point at its list for as long as the list exists.
        Watchers& list = byRoot[root->getId()];
        list.push_back(monitor);
        root->setChangeWatchers(&list);
    }

    void unwatch(pxTreeChangeMonitor* monitor) {
        if (monitor->rootId == 0)
            return;
        auto it = byRoot.find(monitor->rootId);
        if (it == byRoot.end())
            return;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), monitor), list.end());
        if (list.empty()) {
            // The node may be gone already; then nobody points at the list.
            NodePtr node = NodePtr::dcast(FieldContainerFactory::the()->getContainer(it->first));
            if (node != NullFC && node->getChangeWatchers() == &list)
                node->setChangeWatchers(nullptr);
            byRoot.erase(it);
        }
    }

    static void onEdit(FieldContainer* container, BitVector mask, UInt32 origin) {
        pxTreeChangeRegistry& r = the();
        if (r.byRoot.empty() || !container)
            return;
        r.fired.clear();
        r.traceFrom(container, container, mask, origin, 0);
        if (r.fired.empty())
            return;
        // The callbacks run last, on a copy: one of them may edit the scene
        // or destroy monitors.
        std::vector<UInt64> toCall;
        toCall.swap(r.fired);
        for (UInt64 serial : toCall) {
            auto it = r.live.find(serial);
            if (it == r.live.end())
                continue;
            std::function<void()> cb = it->second->changedCB;
            if (cb)
                cb();
        }
    }

    // Finds the nodes that carry container and walks up from each.
    void traceFrom(FieldContainer* carrier, FieldContainer* edited, BitVector mask, UInt32 origin, int hops) {
        // Most edits are of nodes: those are told by their exact type, without a cast search.
        static const FieldContainerType* const nodeType = &Node::getClassType();
        if (&carrier->getType() == nodeType) {
            walkUp(static_cast<Node*>(carrier), edited, mask, origin);
        } else if (auto* node = dynamic_cast<Node*>(carrier)) {
            walkUp(node, edited, mask, origin);
        } else if (auto* core = dynamic_cast<NodeCore*>(carrier)) {
            // Clones share the core: every one of them carries the edit. Nothing
            // changes the scene while an edit is traced, so the lists are read in place.
            for (Node* parent : core->parentNodes())
                walkUp(parent, edited, mask, origin);
        } else if (auto* attachment = dynamic_cast<Attachment*>(carrier)) {
            for (AttachmentContainer* c : attachment->getParents())
                traceFrom(c, edited, mask, origin, hops + 1);
        } else if (auto* file = dynamic_cast<FileReference*>(carrier)) {
            for (ExtReference* user : file->getUsers())
                traceFrom(user, edited, mask, origin, hops + 1);
        } else if (auto* material = dynamic_cast<Material*>(carrier)) {
            // Materials use materials (an environment), never in a circle in
            // a sound scene; the bound keeps a broken one from looping.
            if (hops > 8)
                return;
            for (FieldContainer* user : material->getUsers())
                traceFrom(user, edited, mask, origin, hops + 1);
        }
    }

    static bool hasReferenceCore(const Node* node) {
        static const FieldContainerType* const referenceType = &ExtReference::getClassType();
        const NodeCore* core = node->coreRaw();
        if (!core)
            return false;
        const FieldContainerType* type = &core->getType();
        return type == referenceType || type->isDerivedFrom(*referenceType);
    }

    void walkUp(Node* start, FieldContainer* edited, BitVector mask, UInt32 origin) {
        // Whether a reference node lies strictly between start and the node
        // looked at; worked out only when a monitor needs to know.
        bool refBetween = false;
        Node* checkedTo = start;
        for (Node* node = start; node; node = node->parentRaw()) {
            auto* watchers = static_cast<const Watchers*>(node->getChangeWatchers());
            if (!watchers)
                continue;
            for (pxTreeChangeMonitor* monitor : *watchers) {
                if (monitor->changed)
                    continue;
                if (monitor->remainingFields(edited, mask, origin, start) == 0)
                    continue;
                if (monitor->skipExtReferenceChildren) {
                    for (; checkedTo != node; checkedTo = checkedTo->parentRaw())
                        if (checkedTo != start && hasReferenceCore(checkedTo))
                            refBetween = true;
                    if (refBetween)
                        continue;
                }
                monitor->changed = true;
                fired.push_back(monitor->serial);
            }
            // Above a reference node nobody is left to care: every monitor
            // ignores what happens inside nested references. So the cost of
            // an edit ends at the nearest watched reference.
            if (seeingNested == 0 && node != start && hasReferenceCore(node))
                break;
        }
    }

    // The monitors of each watched node, by node id; each watched node points at its list.
    std::unordered_map<UInt32, Watchers> byRoot;
    std::unordered_map<UInt64, pxTreeChangeMonitor*> live;
    std::vector<UInt64> fired;
    // Monitors that look into nested references.
    int seeingNested = 0;
    UInt64 nextSerial = 1;
    int listener = 0;
};

pxTreeChangeMonitor::pxTreeChangeMonitor(bool ignoreBookkeeping)
    : ignoreBookkeeping(ignoreBookkeeping), serial(pxTreeChangeRegistry::the().nextSerial++) {
    pxTreeChangeRegistry::the().add(this);
}

pxTreeChangeMonitor::~pxTreeChangeMonitor() {
    pxTreeChangeRegistry::the().remove(this);
}

void pxTreeChangeMonitor::setChangedCB(std::function<void()> callback) {
    changedCB = std::move(callback);
}

void pxTreeChangeMonitor::addSkipFields(UInt32 typeId, BitVector mask) {
    lastType = nullptr;
    for (auto& entry : skipByType) {
        if (entry.first == typeId) {
            entry.second |= mask;
            return;
        }
    }
    skipByType.emplace_back(typeId, mask);
}

void pxTreeChangeMonitor::addSkipFields(const FieldContainerPtr& container, BitVector mask) {
    if (container == NullFC)
        return;
    for (auto& entry : skipByContainer) {
        if (entry.first == container->getId()) {
            entry.second |= mask;
            return;
        }
    }
    skipByContainer.emplace_back(container->getId(), mask);
}

void pxTreeChangeMonitor::setSkipExtReferenceChildren(bool skip) {
    if (skip != skipExtReferenceChildren)
        pxTreeChangeRegistry::the().seeingNested += skip ? -1 : 1;
    skipExtReferenceChildren = skip;
}

void pxTreeChangeMonitor::setSkipRootVisibility(bool skip) {
    skipRootVisibility = skip;
}

void pxTreeChangeMonitor::resetChanged(const NodePtr& root) {
    pxTreeChangeRegistry& r = pxTreeChangeRegistry::the();
    UInt32 id = root == NullFC ? 0 : root->getId();
    if (id != rootId) {
        r.unwatch(this);
        rootId = id;
        r.watch(this, root);
    }
    changed = false;
}

void pxTreeChangeMonitor::markChanged() {
    if (changed || rootId == 0)
        return;
    changed = true;
    // A copy: the callback may destroy this monitor.
    const std::function<void()> callback = changedCB;
    if (callback)
        callback();
}

NodePtr pxTreeChangeMonitor::getRoot() const {
    if (rootId == 0)
        return NullFC;
    return NodePtr::dcast(FieldContainerFactory::the()->getContainer(rootId));
}

BitVector pxTreeChangeMonitor::remainingFields(FieldContainer* container, BitVector mask, UInt32 origin,
                                               Node* start) const {
    if (ignoreBookkeeping && origin == HostBookkeepingOrigin)
        return 0;
    if (!skipByType.empty()) {
        const FieldContainerType* edited = &container->getType();
        if (edited != lastType) {
            BitVector skip = 0;
            for (const FieldContainerType* type = edited; type; type = type->getParent())
                for (const auto& entry : skipByType)
                    if (entry.first == type->getId())
                        skip |= entry.second;
            lastType = edited;
            lastTypeSkip = skip;
        }
        mask &= ~lastTypeSkip;
    }
    for (const auto& entry : skipByContainer)
        if (entry.first == container->getId())
            mask &= ~entry.second;
    if (container == start && mask != 0) {
        const bool isRoot = start->getId() == rootId;
        if (isRoot && skipRootVisibility)
            mask &= ~Node::TravMaskFieldMask;
        // Loading or unloading a nested reference changes its children only.
        if (!isRoot && skipExtReferenceChildren && pxTreeChangeRegistry::hasReferenceCore(start))
            mask &= ~Node::ChildrenFieldMask;
    }
    return mask;
}
