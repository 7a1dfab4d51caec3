#include "pxGeometryReloader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <unordered_set>

#include "ExtReference.h"
#include "QPXSubProgress.h"
#include "pxController.h"
#include "pxFile.h"
#include "pxFileIO.h"
#include "pxLog.h"
#include "pxMessage.h"
#include "pxNodeUtils.h"
#include "pxReferenceTypes.h"
#include "pxReloadFromFileCommand.h"
#include "pxUndoStack.h"

using osg::NodePtr;

namespace {

osg::FileReferencePtr sourceFileOf(const NodePtr& node) {
    auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw());
    return core ? core->getSourceFile() : osg::FileReferencePtr();
}

std::string sourcePathOf(const NodePtr& node) {
    osg::FileReferencePtr file = sourceFileOf(node);
    if (file != osg::NullFC && !file->getPath().empty())
        return file->getPath();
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
    while (top->getNChildren() > 0) {
        entry.newChildren.push_back(top->getChild(0));
        top->subChild(0u);
    }
    entry.sourceFile = sourceFileOf(node);
    entry.oldStamp = pxReloadFromFileCommand::stampOf(entry.sourceFile);
    entry.newStamp = stamp;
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
    for (const NodePtr& node : nodes) {
        if (node != osg::NullFC && seen.insert(node->getId()).second) {
            pxReloadFromFileCommand::Entry entry;
            if (prepare(node, entry))
                entries.push_back(std::move(entry));
        }
        pxFileIO::increaseAdvancedProgress(progress);
    }
    pxFileIO::removeAdvancedProgress(progress);

    std::vector<NodePtr> reloaded;
    for (const auto& entry : entries)
        reloaded.push_back(entry.node);
    if (!entries.empty())
        pxUndoStack::get(0).addOrExecute(new pxReloadFromFileCommand(std::move(entries)));
    return reloaded;
}

void pxGeometryReloader::registerMessageHandlers() {
    pxController::registerHandler("reloadNodesFromFile", [](pxMessage& message) {
        std::vector<NodePtr> nodes;
        message.get("nodes", nodes);
        message.set("reloadedNodes", reloadNodes(nodes), true);
        return true;
    });
}
