// Listing and reloading references, and the coalesced change announcement.
#include <QTimer>
#include <unordered_map>
#include <vector>

#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxMessage.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "UI/QPXSubProgress.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceLog.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

bool hasReferenceCore(const osg::Node* node) {
    const osg::NodeCore* core = node->coreRaw();
    return core && core->getType().isDerivedFrom(ExtReference::getClassType());
}

pxdReferenceNode toReferenceNode(const NodePtr& node) {
    return pxdReferenceNode(pxTypeConverter::convertNode(node));
}

// Removes the progress however the loop that advances it is left.
class ProgressGuard {
public:
    explicit ProgressGuard(QPXSubProgress* progress) : progress(progress) {}
    ~ProgressGuard() { pxFileIO::removeAdvancedProgress(progress); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    QPXSubProgress* progress;
};

} // namespace

QList<pxdReferenceNode> pxReferenceServiceImpl::getSceneReferences() {
    NodePtr root = pxScenegraph::getRoot();
    QList<pxdReferenceNode> references = getReferences(pxTypeConverter::convertNode(root));
    if (root == osg::NullFC || !hasReferenceCore(root.get()))
        return references;
    // The root stands for its core, also when a clone of it below the root
    // was the node that the walk listed.
    const osg::UInt32 rootCore = root->coreRaw()->getId();
    QList<pxdReferenceNode> scene;
    scene.reserve(references.size() + 1);
    scene.append(toReferenceNode(root));
    for (const pxdReferenceNode& reference : references) {
        const NodePtr node = pxTypeConverter::convertNode(reference);
        if (node == osg::NullFC || !node->coreRaw() || node->coreRaw()->getId() != rootCore)
            scene.append(reference);
    }
    return scene;
}

QList<pxdReferenceNode> pxReferenceServiceImpl::getReferences(const pxdNode& root) const {
    QList<pxdReferenceNode> references;
    const NodePtr start = pxTypeConverter::convertNode(root);
    if (start == osg::NullFC)
        return references;

    // Keyed by core id: clones share their core and are listed once, by the
    // last of them that the walk meets.
    std::unordered_map<osg::UInt32, NodePtr> byCore;
    osg::traverse(start, [&byCore](NodePtr& node) {
        if (node == osg::NullFC || !node->coreRaw())
            return osg::Action::Skip;
        // References inside references count too: the walk goes on below them.
        if (hasReferenceCore(node.get()))
            byCore[node->coreRaw()->getId()] = node;
        return osg::Action::Continue;
    });

    references.reserve(int(byCore.size()));
    for (const auto& entry : byCore)
        references.append(toReferenceNode(entry.second));
    return references;
}

QList<pxdReferenceNode> pxReferenceServiceImpl::getChildReferences(const pxdNode& node) const {
    QList<pxdReferenceNode> references;
    const NodePtr start = pxTypeConverter::convertNode(node);
    if (start == osg::NullFC)
        return references;

    osg::traverse(start, [&references, &start](NodePtr& visited) {
        if (visited == osg::NullFC || visited == start)
            return osg::Action::Continue;
        if (!hasReferenceCore(visited.get()))
            return osg::Action::Continue;
        references.append(toReferenceNode(visited));
        // The nearest references only: their content is not entered.
        return osg::Action::Skip;
    });
    return references;
}

QStringList pxReferenceServiceImpl::getReferencedFileSuffixes() {
    return pxReferencePool::instance().getReferencedFileSuffixes();
}

void pxReferenceServiceImpl::setSearchPaths(const QStringList& folders) {
    pxReferenceSettings::instance().setSearchPaths(folders);
}

QStringList pxReferenceServiceImpl::getSearchPaths() {
    return pxReferenceSettings::instance().getSearchPaths();
}

QList<pxdReferenceNode> pxReferenceServiceImpl::reimportReferences(const QList<pxdReferenceNode>& nodes) {
    QList<pxdReferenceNode> unlocked;
    for (const pxdReferenceNode& node : nodes)
        if (!node.isLocked())
            unlocked.append(node);

    // Sent also when nothing is left: the host decides what an empty request means.
    pxMessage message;
    message.set("nodes", boost::any(pxTypeConverter::convertNodes(unlocked)), true);
    pxController::call("reloadNodesFromFile", message, 0);

    // Missing or of another type: nothing was reloaded.
    std::vector<NodePtr> reloaded;
    message.get("reloadedNodes", reloaded);

    QList<pxdReferenceNode> result;
    for (const NodePtr& node : reloaded) {
        pxReferenceNode(node).setState(pxReferenceTypes::Loaded);
        result.append(toReferenceNode(node));
    }
    return result;
}

void pxReferenceServiceImpl::reloadSmartReferences(const QList<pxdReferenceNode>& nodes) {
    if (nodes.isEmpty())
        return;
    QPXSubProgress* progress =
        pxFileIO::addAdvancedProgress(tr("Loading smart references ..."), nodes.size());
    ProgressGuard guard(progress);
    for (pxdReferenceNode node : nodes) {
        if (node.isLocked())
            continue;
        // Without a smart file on disk there is nothing to load again: an
        // unload would only delete the content.
        const std::string path = pxReferenceNode(pxTypeConverter::convertNode(node)).getSmartPath();
        if (path.empty() || !pxFile::exists(path, false, false)) {
            referenceLog(QStringLiteral("Reload: %1 has no smart file on disk to load from; left as it is.")
                             .arg(node.getName()),
                         LogKind::Warning);
            pxFileIO::increaseAdvancedProgress(progress, 1);
            continue;
        }
        node.unload();
        node.loadSmartReference();
        pxFileIO::increaseAdvancedProgress(progress, 1);
    }
}

void pxReferenceServiceImpl::updateModifiedState() {
    if (modifiedStatePending)
        return;
    modifiedStatePending = true;
    // One announcement per event-loop turn, however many monitors fire in it.
    // The service is the timer's context, so a pending announcement dies with it.
    QTimer::singleShot(0, this, [this]() {
        modifiedStatePending = false;
        QList<pxdReferenceNode> nodes;
        for (const ExtReferencePtr& core : pxReferencePool::instance().getExtReferences()) {
            if (core == osg::NullFC)
                continue;
            for (const NodePtr& parent : core->getParents())
                nodes.append(toReferenceNode(parent));
        }
        emit referencesChanged(nodes);
    });
}
