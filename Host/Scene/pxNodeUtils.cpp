/*
 * Helpers for node names, locks, detaching and keeping clone trees alike. A clone shares its
 * original's core, so a target is brought in line by swapping its children for fresh clones of the
 * source's children. Targets are found in two ways: as the other users of a core, or through the
 * id pairs that syncCloneTree records in one process-wide map. Looking up targets and
 * validatePools both prune that map of nodes that are gone.
 */
#include "Scene/pxNodeUtils.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "Ext/FileInfo.h"
#include "OpenSG/OSGSceneNames.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"

using osg::NodePtr;

namespace {
// Synchronised copies: target node id -> source node id. Ids, not pointers,
// so that a node that is gone is simply not found any more.
std::unordered_map<osg::UInt32, osg::UInt32>& synchronizedCopies() {
    // Allocated once and never freed, so that it stays usable during static destruction.
    static auto* trees = new std::unordered_map<osg::UInt32, osg::UInt32>;
    return *trees;
}

// The core is shared, not copied, so a later change to it shows in both nodes. Children and
// attachments are not taken over.
NodePtr cloneNode(const NodePtr& original) {
    NodePtr copy = osg::Node::create();
    copy->setCore(original->getCore());
    copy->setName(original->getName());
    copy->setFlags(original->getFlags());
    copy->setTravMask(original->getTravMask());
    copy->setExternalFlags(original->getExternalFlags());
    return copy;
}

// Clone trees of the children of source, built without recursion so that deep
// sub-trees cannot overflow the stack.
std::vector<NodePtr> cloneChildren(const NodePtr& source) {
    std::vector<NodePtr> result;
    std::vector<std::pair<NodePtr, NodePtr>> pending; // original, its copy
    for (const NodePtr& child : source->children()) {
        result.push_back(cloneNode(child));
        pending.emplace_back(child, result.back());
    }
    // Nodes are taken from the back, yet child order is kept, because all children of a node are
    // added in one go before the next node is taken.
    while (!pending.empty()) {
        std::pair<NodePtr, NodePtr> next = std::move(pending.back());
        pending.pop_back();
        for (const NodePtr& child : next.first->children()) {
            NodePtr copy = cloneNode(child);
            next.second->addChild(copy);
            pending.emplace_back(child, copy);
        }
    }
    return result;
}

bool replaceChildrenWithClones(const NodePtr& source, const NodePtr& target) {
    if (source == osg::NullFC || target == osg::NullFC || source == target)
        return false;
    // Neither may lie inside the other: a target below source would be cloned into itself, and a
    // source below target would be removed when the target is emptied.
    if (pxNodeUtils::hasParent(target, source) || pxNodeUtils::hasParent(source, target))
        return false;
    std::vector<NodePtr> clones = cloneChildren(source);
    osg::beginEditCP(target, osg::Node::ChildrenFieldMask);
    // Removing from the end leaves the indices of the remaining children unchanged.
    while (target->getNChildren() > 0)
        target->subChild(target->getNChildren() - 1);
    for (const NodePtr& clone : clones)
        target->addChild(clone);
    osg::endEditCP(target, osg::Node::ChildrenFieldMask);
    return true;
}
} // namespace

std::string pxNodeUtils::getName(const NodePtr& node) {
    return node == osg::NullFC ? std::string() : node->getName();
}

// Without announce the name is set outside an edit bracket; a caller then has to open one itself
// if the change is to be reported.
void pxNodeUtils::setName(const NodePtr& node, const std::string& name, bool announce, const NodePtr&) {
    if (node == osg::NullFC)
        return;
    if (announce)
        osg::beginEditCP(node, osg::Node::NameFieldMask);
    node->setName(name);
    if (announce)
        osg::endEditCP(node, osg::Node::NameFieldMask);
}

std::string pxNodeUtils::getUniqueName(const std::string& base) {
    pxScenegraph::getRoot(); // the index starts with the scene
    return osg::SceneNames::the().unique(base);
}

bool pxNodeUtils::isSelectable(const NodePtr& node) {
    return node != osg::NullFC && !(node->getFlags() & UnselectableFlag);
}

// A node is locked when it or any ancestor carries the flag, whereas getUserLock looks at the node
// alone. A null node is not locked.
bool pxNodeUtils::getLock(const NodePtr& node) {
    // Locks are rare: while no node carries one, no walk up is needed, and
    // asking for each node of a deep chain stays linear.
    if (osg::Node::getNumCarrying(UserLockFlag) == 0)
        return false;
    for (osg::Node* n = node.get(); n; n = n->parentRaw())
        if (n->getFlags() & UserLockFlag)
            return true;
    return false;
}

bool pxNodeUtils::getUserLock(const NodePtr& node) {
    return node != osg::NullFC && (node->getFlags() & UserLockFlag);
}

void pxNodeUtils::setUserLock(const NodePtr& node, bool locked) {
    if (node == osg::NullFC)
        return;
    osg::beginEditCP(node, osg::Node::FlagsFieldMask);
    node->setFlags(locked ? node->getFlags() | UserLockFlag : node->getFlags() & ~osg::UInt32(UserLockFlag));
    osg::endEditCP(node, osg::Node::FlagsFieldMask);
}

bool pxNodeUtils::subFromParent(const NodePtr& node) {
    if (node == osg::NullFC || !node->parentRaw())
        return false;
    // The counted pointer keeps the parent alive until its edit is closed.
    NodePtr parent = node->getParent();
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->subChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return true;
}

// The walk starts at node itself, so hasParent(n, n) is true; replaceChildrenWithClones and other
// callers must expect that.
bool pxNodeUtils::hasParent(const NodePtr& node, const NodePtr& root) {
    if (node == osg::NullFC || root == osg::NullFC)
        return false;
    for (osg::Node* n = node.get(); n; n = n->parentRaw())
        if (n == root.get())
            return true;
    return false;
}

// An empty string stands both for a null node and for one without a file info attachment.
std::string pxNodeUtils::getFileInfo(const NodePtr& node) {
    if (node == osg::NullFC)
        return std::string();
    osg::FileInfoPtr info =
        osg::FileInfoPtr::dcast(node->findAttachment(osg::FileInfo::getClassGroupId(), 0));
    return info == osg::NullFC ? std::string() : info->getFileName();
}

// The pair is recorded only once the children were replaced. The target's id is the key, so a
// target has one source at a time and a later call with another source takes over.
bool pxNodeUtils::syncCloneTree(const NodePtr& source, const NodePtr& target) {
    if (!replaceChildrenWithClones(source, target))
        return false;
    synchronizedCopies()[target->getId()] = source->getId();
    return true;
}

void pxNodeUtils::syncAllCloneTrees(const NodePtr& node, bool deep) {
    if (node == osg::NullFC)
        return;
    std::vector<NodePtr> nodes{node};
    if (deep) {
        nodes.clear();
        // Nodes are gathered before any is synchronised, since replacing children during the walk
        // would change the tree under it. The counted pointers also keep listed nodes alive if a
        // replacement takes them out.
        osg::traverse(node, [&](NodePtr& n) {
            nodes.push_back(n);
            return osg::Action::Continue;
        });
    }
    for (const NodePtr& n : nodes) {
        if (!n->coreRaw())
            continue;
        // A list of its own, as replacing children creates and drops nodes, which can change the
        // users of a core.
        const std::vector<NodePtr> clones = n->getCore()->getParents();
        // The node itself is the source. Users of the core that are its ancestors or descendants
        // are refused by replaceChildrenWithClones and stay as they are.
        for (const NodePtr& clone : clones)
            if (clone != n)
                replaceChildrenWithClones(n, clone);
    }
}

// Also drops the entries whose target is gone, for whichever source they were recorded. Entries
// whose source is gone stay until validatePools runs. The result can hold null pointers if a cast
// fails, so callers check each one.
std::vector<NodePtr> pxNodeUtils::synchronizedTrees(const NodePtr& node) {
    std::vector<NodePtr> targets;
    if (node == osg::NullFC)
        return targets;
    auto& trees = synchronizedCopies();
    for (auto it = trees.begin(); it != trees.end();) {
        const osg::FieldContainerPtr target = osg::FieldContainerFactory::the()->getContainer(it->first);
        if (!target) {
            it = trees.erase(it);
            continue;
        }
        if (it->second == node->getId())
            targets.push_back(NodePtr::dcast(target));
        ++it;
    }
    return targets;
}

// A refused replacement, such as for a target that has since moved below node, is passed over and
// its entry stays in the map.
void pxNodeUtils::syncAllSynchronizedTrees(const NodePtr& node) {
    for (const NodePtr& target : synchronizedTrees(node))
        if (target != osg::NullFC)
            replaceChildrenWithClones(node, target);
}

// Ends the link only; the children cloned so far stay in the target.
void pxNodeUtils::unsyncTree(const NodePtr& target) {
    if (target != osg::NullFC)
        synchronizedCopies().erase(target->getId());
}

namespace {
unsigned long validateCount = 0;
} // namespace

// Drops a pair when either end is gone. The counter goes up with each call, even if nothing is
// dropped.
void pxNodeUtils::validatePools() {
    ++validateCount;
    auto& trees = synchronizedCopies();
    for (auto it = trees.begin(); it != trees.end();) {
        osg::FieldContainerFactory* factory = osg::FieldContainerFactory::the();
        if (!factory->getContainer(it->first) || !factory->getContainer(it->second))
            it = trees.erase(it);
        else
            ++it;
    }
}

unsigned long pxNodeUtils::getValidatePoolsCount() {
    return validateCount;
}
