/*
 * Holds the one scene root and carries out structural edits on it: emptying the scene, swapping
 * core types, removing nodes and giving clones cores of their own. A table of factories by type
 * name decides which cores can be created, for conversion and for copying alike. Edits sit between
 * beginEditCP and endEditCP with the mask of the touched fields, so that change listeners learn of
 * them. Clones are nodes that share one core, so convertCore works on all users of a core, while
 * unshareNode detaches single nodes from it.
 */
#include "Scene/pxScenegraph.h"

#include <functional>
#include <map>
#include <vector>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneNames.h"
#include "OpenSG/OSGTransform3D.h"
#include "OpenSG/OSGTraverse.h"

namespace {
unsigned long updateCount = 0;

using CoreFactory = std::function<osg::NodeCorePtr()>;

// The core types a node can be converted to, by type name.
const std::map<std::string, CoreFactory>& coreFactories() {
    // Keys must equal the type's getName() text, because duplicateCore looks up an existing core
    // by that name.
    static const std::map<std::string, CoreFactory> factories = {
        {"Group", [] { return osg::NodeCorePtr(osg::Group::create()); }},
        {"Transform", [] { return osg::NodeCorePtr(osg::Transform::create()); }},
        {"Transform3D", [] { return osg::NodeCorePtr(osg::Transform3D::create()); }},
        {"ExtReference", [] { return osg::NodeCorePtr(osg::ExtReference::create()); }},
    };
    return factories;
}

// Carries over what both cores can hold: the full transformation between two
// transform-3D cores, the matrix between plain transforms.
void copyTransformation(osg::NodeCore* from, osg::NodeCore* to) {
    // A failed cast gives null, so a pair such as Group and Transform copies nothing and the new
    // core keeps its initial values.
    auto* from3D = dynamic_cast<osg::Transform3D*>(from);
    auto* to3D = dynamic_cast<osg::Transform3D*>(to);
    if (from3D && to3D) {
        to3D->syncWith(osg::Transform3DPtr(from3D), osg::Transform3D::getCombinedTransformAttributesMask());
        return;
    }
    auto* fromT = dynamic_cast<osg::Transform*>(from);
    auto* toT = dynamic_cast<osg::Transform*>(to);
    if (fromT && toT)
        toT->setMatrix(fromT->getMatrix());
}
// Tells the host's views that the scene's structure changed. Without a tree
// service (a host that has not started) nobody listens, and nothing is said.
void announceChange() {
    pxBaseService* service = pxKernelServiceFactory::the().find(typeid(pxTreeService).hash_code());
    // The cast of a null service is null too, so one test covers both a missing service and one of
    // another type.
    if (auto* tree = dynamic_cast<pxTreeService*>(service))
        tree->announceScenegraphChanged();
}
} // namespace

osg::NodePtr pxScenegraph::getRoot() {
    // Created on first use and kept for the life of the process.
    static osg::NodePtr* root = [] {
        // The pointer itself lives on the heap and is never deleted, so the root keeps a reference
        // during static destruction as well.
        auto* r = new osg::NodePtr(osg::Node::create());
        (*r)->setCore(osg::Group::create());
        (*r)->setName("Root");
        osg::SceneNames::the().setRoot(r->get());
        return r;
    }();
    return *root;
}

void pxScenegraph::update(bool) {
    ++updateCount;
}

unsigned long pxScenegraph::getUpdateCount() {
    return updateCount;
}

void pxScenegraph::clear() {
    osg::NodePtr root = getRoot();
    if (root->getNChildren() == 0)
        return;
    // One edit spans all removals. An empty scene has returned before this, so it causes neither
    // an edit nor an announcement.
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    while (root->getNChildren() > 0)
        root->subChild(root->getNChildren() - 1);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);
    announceChange();
}

bool pxScenegraph::convertCore(const pxNodePtr& node, const std::string& coreType) {
    if (node == osg::NullFC || !node->coreRaw())
        return false;
    // Looked up before the comparison with the node's present type: a core whose type is not in
    // the table fails even when asked to become its own type.
    auto factory = coreFactories().find(coreType);
    if (factory == coreFactories().end())
        return false;
    osg::NodeCorePtr oldCore = node->getCore(); // alive until every node has let go
    if (oldCore->getType().getName() == coreType)
        return true;

    osg::NodeCorePtr newCore = factory->second();
    osg::beginEditCP(newCore, osg::Transform3D::getCombinedTransformAttributesMask());
    copyTransformation(oldCore.get(), newCore.get());
    osg::endEditCP(newCore, osg::Transform3D::getCombinedTransformAttributesMask());

    // A copy: each setCore changes the old core's parent list.
    const std::vector<osg::NodePtr> users = oldCore->getParents();
    // The list includes node itself. With three clones this makes three node edits, but a single
    // announcement after the last, when all of them share newCore.
    for (const osg::NodePtr& user : users) {
        osg::beginEditCP(user, osg::Node::CoreFieldMask);
        user->setCore(newCore);
        osg::endEditCP(user, osg::Node::CoreFieldMask);
    }
    announceChange();
    return true;
}

bool pxScenegraph::deleteNode(const osg::NodePtr& node, bool withChildren) {
    if (node == osg::NullFC || node == getRoot() || !node->parentRaw())
        return false;
    osg::NodePtr keep = node; // the parent's reference may be the last one
    osg::NodePtr parent = node->getParent();
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    if (!withChildren) {
        // Children go in right behind keep, which is removed last. For a parent holding A, K, B
        // and K holding x, y, at starts as 1, x goes to 2 and y to 3, giving A, K, x, y, B and
        // finally A, x, y, B. The loop ends because insertChild takes the child away from keep.
        osg::UInt32 at = osg::UInt32(parent->findChild(keep));
        osg::beginEditCP(keep, osg::Node::ChildrenFieldMask);
        while (keep->getNChildren() > 0)
            parent->insertChild(++at, keep->getChild(0));
        osg::endEditCP(keep, osg::Node::ChildrenFieldMask);
    }
    parent->subChild(keep);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    announceChange();
    return true;
}

namespace {
// Null stays null, so a reference that was not set is not set in the copy either.
osg::FileReferencePtr copyFileReference(const osg::FileReferencePtr& from) {
    if (from == osg::NullFC)
        return osg::FileReferencePtr();
    osg::FileReferencePtr to = osg::FileReference::create();
    to->setPath(from->getPath());
    to->setRelativePath(from->getRelativePath());
    to->setOwner(from->getOwner());
    to->setChecksum(from->getChecksum());
    to->setLastModified(from->getLastModified());
    to->setSize(from->getSize());
    to->setLastModifiedNanoseconds(from->getLastModifiedNanoseconds());
    to->setImportDate(from->getImportDate());
    to->setState(from->getState());
    return to;
}

// A copy of core with its fields; null for a type the host cannot create.
osg::NodeCorePtr duplicateCore(const osg::NodeCorePtr& core) {
    // Goes by the exact type name; a core of any other type yields null, and unshareOne then
    // leaves the node sharing it.
    auto factory = coreFactories().find(core->getType().getName());
    if (factory == coreFactories().end())
        return osg::NodeCorePtr();
    osg::NodeCorePtr copy = factory->second();
    osg::beginEditCP(copy, osg::Transform3D::getCombinedTransformAttributesMask());
    copyTransformation(core.get(), copy.get());
    osg::endEditCP(copy, osg::Transform3D::getCombinedTransformAttributesMask());
    auto* from = dynamic_cast<osg::ExtReference*>(core.get());
    auto* to = dynamic_cast<osg::ExtReference*>(copy.get());
    if (from && to) {
        const osg::BitVector mask = osg::ExtReference::SourceFileFieldMask |
                                    osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask;
        osg::ExtReferencePtr target(to);
        osg::beginEditCP(target, mask);
        // The file references are duplicated rather than assigned, since a shared one would let a
        // change through one core show in the other.
        to->setSourceFile(copyFileReference(from->getSourceFile()));
        to->setSmartFile(copyFileReference(from->getSmartFile()));
        to->setState(from->getState());
        osg::endEditCP(target, mask);
    }
    return copy;
}

bool unshareOne(const osg::NodePtr& node) {
    // Fewer than two parents means that the node has the core to itself.
    if (node == osg::NullFC || !node->coreRaw() || node->getCore()->getParents().size() < 2)
        return false;
    osg::NodeCorePtr copy = duplicateCore(node->getCore());
    if (copy == osg::NullFC)
        return false;
    osg::beginEditCP(node, osg::Node::CoreFieldMask);
    node->setCore(copy);
    osg::endEditCP(node, osg::Node::CoreFieldMask);
    return true;
}
} // namespace

osg::NodePtr pxScenegraph::unshareNode(const osg::NodePtr& node, int duplicateBehaviour, bool deep, bool) {
    if (node == osg::NullFC || duplicateBehaviour != 1)
        return osg::NodePtr();
    const bool unshared = unshareOne(node);
    if (deep) {
        // Nodes are gathered first, so cores are replaced only after the traversal has ended.
        std::vector<osg::NodePtr> below;
        osg::traverse(node, [&](osg::NodePtr& n) {
            if (n != node)
                below.push_back(n);
            return osg::Action::Continue;
        });
        // The parent count is read afresh for each node. If just two nodes below share a core, the
        // first gets a copy and the second, now its sole user, keeps the original.
        for (const osg::NodePtr& n : below)
            unshareOne(n);
    }
    // Tells about node alone: with deep set, null can come back although nodes below received new
    // cores.
    return unshared ? node : osg::NodePtr();
}
