/*
 * Carries out scene node operations for a handle that holds an id and a type but no node. Each
 * method looks the node up anew through nodeOf(), works on it and turns resulting nodes back into
 * handles, so answers follow the current scene. Where a body finds no node it returns a neutral
 * value (empty handle, empty list, 0, -1 or false) or does nothing. Changes to the mask and the
 * children are enclosed in an edit that names the changed field, while names and locks go through
 * pxNodeUtils.
 */
#include "DataObjects/pxdNode.h"

#include "OpenSG/OSGTransform.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxTypeConverter.h"

using osg::NodePtr;

namespace {
// The returned pointer counts as a reference while the caller holds it, which getRefCount() has to
// allow for.
NodePtr nodeOf(const pxdNode& object) {
    return pxTypeConverter::convertNode(object);
}
} // namespace

QString pxdNode::getName() const {
    return QString::fromStdString(pxNodeUtils::getName(nodeOf(*this)));
}

void pxdNode::setName(const QString& name) {
    NodePtr node = nodeOf(*this);
    if (node != osg::NullFC)
        pxNodeUtils::setName(node, name.toStdString(), true, osg::NullFC);
}

pxdNode pxdNode::getParent() const {
    NodePtr node = nodeOf(*this);
    return node == osg::NullFC ? pxdNode() : pxTypeConverter::convertNode(node->getParent());
}

int pxdNode::getChildCount() const {
    NodePtr node = nodeOf(*this);
    return node == osg::NullFC ? 0 : int(node->getNChildren());
}

int pxdNode::getChildIndex(const pxdNode& child) const {
    NodePtr node = nodeOf(*this);
    return node == osg::NullFC ? -1 : node->findChild(nodeOf(child));
}

// A negative index is refused before the cast, which would turn -1 into 4294967295.
pxdNode pxdNode::getChild(int index) const {
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC || index < 0)
        return pxdNode();
    return pxTypeConverter::convertNode(node->getChild(osg::UInt32(index)));
}

QList<pxdNode> pxdNode::getChildren() const {
    QList<pxdNode> result;
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC)
        return result;
    for (const NodePtr& child : node->children())
        result.append(pxTypeConverter::convertNode(child));
    return result;
}

// Walks from the node up to the root; a single mask of 0 on the way hides it. A node with its own
// flag on is thus invisible under a hidden parent, whereas getVisibilityFlag() looks at the node
// alone.
bool pxdNode::isVisible() const {
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC)
        return false;
    for (osg::Node* n = node.get(); n; n = n->parentRaw())
        if (n->getTravMask() == 0)
            return false;
    return true;
}

bool pxdNode::getVisibilityFlag() const {
    NodePtr node = nodeOf(*this);
    return node != osg::NullFC && node->getTravMask() != 0;
}

void pxdNode::setVisibilityFlag(bool visible) {
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC)
        return;
    osg::beginEditCP(node, osg::Node::TravMaskFieldMask);
    // Showing sets all 32 bits, so a partial mask does not survive hiding and showing again.
    node->setTravMask(visible ? ~osg::UInt32(0) : 0);
    osg::endEditCP(node, osg::Node::TravMaskFieldMask);
}

// Goes upwards and multiplies each ancestor's matrix on the left: for a node N under P the product
// is first N, then P * N. Nodes whose core is not a transform add nothing, and without transforms
// the result is the identity.
QMatrix4x4 pxdNode::getWorldTransform() const {
    QMatrix4x4 world;
    NodePtr node = nodeOf(*this);
    for (osg::Node* n = node.get(); n; n = n->parentRaw()) {
        if (auto* t = dynamic_cast<osg::Transform*>(n->coreRaw())) {
            QMatrix4x4 local(t->getMatrix().m.data());
            world = local * world;
        }
    }
    return world;
}

bool pxdNode::isShared() const {
    NodePtr node = nodeOf(*this);
    return node != osg::NullFC && node->coreRaw() && node->coreRaw()->getNParents() > 1;
}

// The list includes this node itself, so an unshared node with a core gives one entry.
QList<pxdNode> pxdNode::getSharedNodes() const {
    QList<pxdNode> result;
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC || !node->coreRaw())
        return result;
    for (osg::Node* n : node->coreRaw()->parentNodes())
        result.append(pxTypeConverter::convertNode(NodePtr(n)));
    return result;
}

// -1 for a node without a parent, such as the root.
int pxdNode::getIndex() const {
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC || !node->parentRaw())
        return -1;
    return node->parentRaw()->findChild(node);
}

void pxdNode::addChild(const pxdNode& child) {
    NodePtr node = nodeOf(*this);
    NodePtr c = nodeOf(child);
    if (node == osg::NullFC || c == osg::NullFC)
        return;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    node->addChild(c);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
}

void pxdNode::clearChildren() {
    NodePtr node = nodeOf(*this);
    if (node == osg::NullFC)
        return;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    // Takes the last child each time and reads the count anew, so the index stays valid while the
    // list shrinks.
    while (node->getNChildren() > 0)
        node->subChild(node->getNChildren() - 1);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
}

int pxdNode::getRefCount() const {
    NodePtr node = nodeOf(*this);
    return node == osg::NullFC ? 0 : node->getRefCount() - 1; // without our own look-up
}

bool pxdNode::getUserLocked() const {
    return pxNodeUtils::getUserLock(nodeOf(*this));
}

void pxdNode::setUserLocked(bool locked) {
    pxNodeUtils::setUserLock(nodeOf(*this), locked);
}

// Asks about the direct parent, while isLocked() asks the same question about the node itself.
bool pxdNode::hasLockedParent() const {
    NodePtr node = nodeOf(*this);
    return node != osg::NullFC && node->parentRaw() && pxNodeUtils::getLock(node->getParent());
}

bool pxdNode::isLocked() const {
    return pxNodeUtils::getLock(nodeOf(*this));
}

bool pxdNode::isSelectable() const {
    return pxNodeUtils::isSelectable(nodeOf(*this));
}

// An edited asset carries both flags: isAsset() is then true and this is false.
bool pxdNode::isUneditedAsset() const {
    NodePtr node = nodeOf(*this);
    return node != osg::NullFC && (node->getFlags() & pxNodeUtils::AssetFlag) &&
           !(node->getFlags() & pxNodeUtils::EditedAssetFlag);
}

bool pxdNode::isAsset() const {
    NodePtr node = nodeOf(*this);
    return node != osg::NullFC && (node->getFlags() & pxNodeUtils::AssetFlag);
}
