/*
 * Turns a list of nodes into one undoable command that swaps their children for freshly imported
 * ones. For each node the path is found, the file is stamped and then imported, and old and new
 * children are gathered in an entry; the nodes themselves are not changed at this stage. Nodes
 * sharing the core get entries with copied trees. The command receives all entries together at the
 * end, so a node that fails to prepare simply adds none.
 */
#include "IO/pxGeometryReloader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <unordered_set>

#include "Ext/ExtReference.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxLog.h"
#include "Kernel/pxMessage.h"
#include "Scene/pxNodeUtils.h"
#include "Services/pxReferenceTypes.h"
#include "UI/QPXSubProgress.h"
#include "Undo/pxReloadFromFileCommand.h"
#include "Undo/pxUndoStack.h"

using osg::NodePtr;

namespace {

// Null when the node has no core or a core of another type, since dynamic_cast yields null for
// both; callers must test the result.
osg::FileReferencePtr sourceFileOf(const NodePtr& node) {
    auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw());
    return core ? core->getSourceFile() : osg::FileReferencePtr();
}

std::string sourcePathOf(const NodePtr& node) {
    osg::FileReferencePtr file = sourceFileOf(node);
    if (file != osg::NullFC && !file->getPath().empty())
        return file->getPath();
    // Reached when there is no reference record or its path is empty. The result may be empty too,
    // which prepare() takes as having no source file.
    std::string recorded = pxNodeUtils::getFileInfo(node);
    // Some importers record the path quoted.
    recorded.erase(std::remove(recorded.begin(), recorded.end(), '"'), recorded.end());
    return recorded;
}

// The stamp of the file as it is now, taken before it is read: a change made
// while the import runs then shows as an update afterwards.
pxReloadFromFileCommand::Stamp stampFile(const std::string& path) {
    pxReloadFromFileCommand::Stamp stamp;
    stamp.checksum = pxFile::getChecksum(path, 0);
    stamp.lastModified =
        osg::UInt64(QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch());
    stamp.owner = pxFile::getOwner(path);
    stamp.importDate = osg::UInt64(QDateTime::currentSecsSinceEpoch());
    stamp.state = pxReferenceTypes::UpToDate;
    return stamp;
}

// A copy of the tree below and including node whose nodes share the
// originals' cores, names and flags: what a clone of a reference shows.
NodePtr cloneTree(const NodePtr& node) {
    auto copyOf = [](const NodePtr& from) {
        NodePtr to = osg::Node::create();
        to->setCore(from->getCore());
        to->setName(from->getName());
        to->setFlags(from->getFlags());
        to->setTravMask(from->getTravMask());
        return to;
    };
    NodePtr top = copyOf(node);
    // Without recursion: imported hierarchies may be deep.
    std::vector<std::pair<NodePtr, NodePtr>> pending{{node, top}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        // Each parent's children are copied in one go and in order, so sibling order survives
        // although the stack visits the parents last in, first out.
        for (const NodePtr& child : from->children()) {
            NodePtr copy = copyOf(child);
            to->addChild(copy);
            pending.emplace_back(child, copy);
        }
    }
    return top;
}

// Fills entry for one node without changing that node. On false the entry must not be used; the
// checks and the import come before its first assignment, so it is then still empty.
bool prepare(const NodePtr& node, pxReloadFromFileCommand::Entry& entry) {
    const std::string name = pxNodeUtils::getName(node);
    if (pxNodeUtils::getLock(node)) {
        pxLog::warning("Can't reload '%s': the node is locked", name.c_str());
        return false;
    }
    const std::string path = sourcePathOf(node);
    if (path.empty()) {
        pxLog::warning("Can't reload '%s': it has no source file", name.c_str());
        return false;
    }
    const pxReloadFromFileCommand::Stamp stamp = stampFile(path);
    NodePtr top = pxFileIO::importFile(QString::fromStdString(path));
    if (top == osg::NullFC)
        return false; // the import has said why
    entry.node = node;
    entry.oldChildren = node->children();
    // The imported top node is only a wrapper: its children are detached to become children of the
    // reloaded node. Each is stored in newChildren before subChild drops it, so a pointer still
    // holds it. Removing index 0 moves the next child to the front, which keeps file order.
    while (top->getNChildren() > 0) {
        entry.newChildren.push_back(top->getChild(0));
        top->subChild(0u);
    }
    entry.sourceFile = sourceFileOf(node);
    entry.oldStamp = pxReloadFromFileCommand::stampOf(entry.sourceFile);
    entry.newStamp = stamp;
    // Only a reference core has a load state to switch; for other nodes these fields keep their
    // defaults.
    if (auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw())) {
        entry.referenceCore = node->getCore();
        entry.oldState = core->getState();
        entry.newState = pxReferenceTypes::Loaded;
    }
    return true;
}

} // namespace

std::vector<NodePtr> pxGeometryReloader::reloadNodes(const std::vector<NodePtr>& nodes) {
    std::vector<pxReloadFromFileCommand::Entry> entries;
    std::unordered_set<osg::UInt32> seen;
    QPXSubProgress* progress =
        nodes.empty()
            ? nullptr
            : pxFileIO::addAdvancedProgress(QStringLiteral("Reloading from file ..."), int(nodes.size()));
    std::vector<NodePtr> reloaded;
    std::unordered_set<osg::UInt32> reloadedIds;
    for (const NodePtr& node : nodes) {
        // Must come before the next test, which would import the file again. With clones A and B
        // listed as {A, B}, reloading A puts both ids in reloadedIds; B is then reported here and,
        // now being in seen, skipped below. A repeated A is already in seen and is reported once.
        if (node != osg::NullFC && reloadedIds.count(node->getId()) && seen.insert(node->getId()).second)
            reloaded.push_back(node); // reloaded already, as a clone of an earlier node
        if (node != osg::NullFC && seen.insert(node->getId()).second) {
            pxReloadFromFileCommand::Entry entry;
            if (prepare(node, entry)) {
                reloaded.push_back(node);
                reloadedIds.insert(node->getId());
                // Clones of a reference show one content: the other nodes of the
                // core get copies of the new content in the same step.
                for (const NodePtr& clone : node->getCore()->getParents()) {
                    // The insert both tests and marks: a node that already has an entry from this
                    // call gets no second one.
                    if (clone == node || !reloadedIds.insert(clone->getId()).second)
                        continue;
                    pxReloadFromFileCommand::Entry copy;
                    copy.node = clone;
                    copy.oldChildren = clone->children();
                    for (const NodePtr& child : entry.newChildren)
                        copy.newChildren.push_back(cloneTree(child));
                    // A clone's entry carries children only. The source file, stamps and state
                    // belong to the shared core and go with the entry of the node that was read.
                    entries.push_back(std::move(copy));
                }
                entries.push_back(std::move(entry));
            }
        }
        pxFileIO::increaseAdvancedProgress(progress);
    }
    pxFileIO::removeAdvancedProgress(progress);

    // With no entries no command is made, so a call that reloads nothing adds no empty undo step.
    if (!entries.empty())
        pxUndoStack::get(0).addOrExecute(new pxReloadFromFileCommand(std::move(entries)));
    return reloaded;
}

void pxGeometryReloader::registerMessageHandlers() {
    // The handler returns true even when nothing was reloaded; the sender learns that from the
    // list.
    pxController::registerHandler("reloadNodesFromFile", [](pxMessage& message) {
        std::vector<NodePtr> nodes;
        message.get("nodes", nodes);
        message.set("reloadedNodes", reloadNodes(nodes), true);
        return true;
    });
}
