#include "files/pxSmartFileRegistry.h"

#include <algorithm>
#include <vector>

#include "IO/pxFile.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/NodeUtils.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "files/pxSmartFile.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferenceLog.h"
#include "pool/pxReferencePool.h"
#include "pool/pxReferenceSaveGuard.h"

pxSmartFileRegistry& pxSmartFileRegistry::instance() {
    static pxSmartFileRegistry registry;
    return registry;
}

pxSmartFileRegistry::pxSmartFileRegistry() {
    pxReferencePool::instance().setListener(this);
}

pxSmartFileRegistry::~pxSmartFileRegistry() {
    // Before the objects go: a core that their content leaves behind must not
    // call back into a registry that is half gone.
    pxReferencePool::instance().setListener(nullptr);
}

void pxSmartFileRegistry::coreUpdated(const ExtReferencePtr& core) {
    // Its smart file reference or that reference's path may have changed.
    indexSmartFile(core);
}

void pxSmartFileRegistry::coreRemoved(const ExtReferencePtr& core) {
    smartFiles.erase(core->getId());
    smartFileIndex.erase(core->getId());
}

void pxSmartFileRegistry::fileUpdated(const FileReferencePtr& file, const ExtReferencePtr& owner) {
    // Every core whose smart file object was found under this file
    // reference, also one that shares it with the owner. The owner's own
    // update indexes it first thing; each core's entry in the index stands
    // alone, so leaving it out here changes nothing.
    for (osg::UInt32 id : smartFileIndex.usersOf(file->getId())) {
        if (owner != osg::NullFC && id == owner->getId())
            continue;
        ExtReferencePtr user = pxReferencePool::findCore(id);
        if (user != osg::NullFC)
            indexSmartFile(user);
    }
}

pxSmartFile* pxSmartFileRegistry::getSmartFile(const ExtReferencePtr& core) {
    std::shared_ptr<pxSmartFile>& slot = smartFiles[core->getId()];
    if (!slot) {
        slot = std::make_shared<pxSmartFile>(core);
        indexSmartFile(core);
    }
    return slot.get();
}

std::shared_ptr<pxSmartFile> pxSmartFileRegistry::takeSmartFile(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    if (it == smartFiles.end())
        return std::shared_ptr<pxSmartFile>();
    std::shared_ptr<pxSmartFile> taken = it->second;
    smartFiles.erase(it);
    smartFileIndex.erase(core->getId());
    return taken;
}

void pxSmartFileRegistry::putSmartFile(const ExtReferencePtr& core, std::shared_ptr<pxSmartFile> smartFile) {
    smartFiles[core->getId()] = std::move(smartFile);
    indexSmartFile(core);
}

void pxSmartFileRegistry::removeSmartFile(const ExtReferencePtr& core) {
    smartFiles.erase(core->getId());
    smartFileIndex.erase(core->getId());
}

void pxSmartFileRegistry::indexSmartFile(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    if (it == smartFiles.end())
        return;
    if (!it->second) {
        smartFileIndex.erase(core->getId());
        return;
    }
    const FileReferencePtr file = core->getSmartFile();
    if (file != osg::NullFC && it->second->getCoreId() == core->getId()) {
        // The object's own view of the path, as the search compares it; a
        // plain ASCII path comes back from QString as it is, without the detour.
        const std::string& raw = file->getPath();
        const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
        smartFileIndex.set(core->getId(), file->getId(), ascii ? raw : it->second->getPath().toStdString());
        return;
    }
    smartFileIndex.set(core->getId(), file != osg::NullFC ? file->getId() : 0,
                       it->second->getPath().toStdString());
}

bool pxSmartFileRegistry::isSmartFileLoaded(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    return it != smartFiles.end() && it->second && it->second->isLoaded();
}

void pxSmartFileRegistry::releaseCopies(const ExtReferencePtr& core) {
    // Content read from or written to the reference's own file is its own,
    // no longer a copy that follows a twin's loads and unloads.
    for (const NodePtr& user : core->getParents())
        pxNodeUtils::unsyncTree(user);
}

void pxSmartFileRegistry::settleRefilledCopies(const ExtReferencePtr& core) {
    // Copies that were emptied with this reference's unload follow its load
    // too (the load refilled them): they show the file's content again, so
    // they are loaded, and their edits count from here. The load refills
    // exactly the nodes synchronised with this reference's nodes, so those
    // are the ones to look at: a search of every pooled reference after every
    // load made a project of many references quadratic to open.
    pxReferenceInterface* lookup = referenceInterface();
    for (const NodePtr& copy : pxReferencePool::synchronizedCopiesOf(core)) {
        const ExtReferencePtr other = ExtReferencePtr::dcast(copy->getCore());
        if (other == osg::NullFC || other == core || other->getState() != pxReferenceTypes::NotLoaded ||
            isSmartFileLoaded(other) || copy->getNChildren() == 0 ||
            !(lookup && lookup->isSameSmartFile(core, other)))
            continue;
        pxReferencePool::instance().noteContentReplaced(other, false);
        osg::beginEditCP(other, ExtReference::StateFieldMask);
        other->setState(pxReferenceTypes::Loaded);
        osg::endEditCP(other, ExtReference::StateFieldMask);
        pxReferencePool::instance().resetChanged(other);
    }
}

bool pxSmartFileRegistry::keptOtherContent(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    return it != smartFiles.end() && it->second && it->second->isLoaded() && it->second->keptOtherContent();
}

bool pxSmartFileRegistry::isSmartFileLoadedWithoutSubReferences(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    return it != smartFiles.end() && it->second && it->second->isLoadedWithoutSubReferences();
}

osg::NodePtr pxSmartFileRegistry::findLoadedWithSameSmartFile(const ExtReferencePtr& core) {
    pxReferenceInterface* lookup = referenceInterface();
    if (core == osg::NullFC || core->getSmartFile() == osg::NullFC || !lookup)
        return osg::NodePtr();
    const std::string path = core->getSmartFile()->getPath();
    // No path names no file: two references without one share nothing.
    if (path.empty())
        return osg::NodePtr();
    // The same tests, in the same ascending order, as a walk over every
    // object; the index only leaves out objects whose path cannot match. An
    // interface of another module may compare paths its own way, so it gets
    // every object.
    std::vector<osg::UInt32> ids;
    const bool narrowed = isOwnReferenceInterface(*lookup) && smartFileIndex.candidates(path, ids);
    auto match = [&](osg::UInt32 id, const std::shared_ptr<pxSmartFile>& candidate) {
        if (id == core->getId() || !candidate || !candidate->isLoaded())
            return osg::NodePtr();
        osg::NodePtr node = candidate->getNode();
        if (node == osg::NullFC || !lookup->isSamePath(candidate->getPath().toStdString(), path))
            return osg::NodePtr();
        // A reference out of the scene (deleted and held for an undo, or of a
        // closed project) shows its file as it was then: no twin to copy from.
        if (osg::NodeUtils::isScenegraphNode(node))
            return node;
        // Another node of the same core may still be in it.
        if (osg::NodeCore* twinCore = node->coreRaw())
            for (osg::Node* parent : twinCore->parentNodes())
                if (osg::NodeUtils::isScenegraphNode(osg::NodePtr(parent)))
                    return osg::NodePtr(parent);
        return osg::NodePtr();
    };
    if (narrowed) {
        for (osg::UInt32 id : ids) {
            auto it = smartFiles.find(id);
            if (it == smartFiles.end())
                continue;
            if (osg::NodePtr node = match(id, it->second))
                return node;
        }
        return osg::NodePtr();
    }
    for (const auto& entry : smartFiles) {
        if (osg::NodePtr node = match(entry.first, entry.second))
            return node;
    }
    return osg::NodePtr();
}

bool pxSmartFileRegistry::loadSmartFile(const ExtReferencePtr& core) {
    return loadSmartFile(core, nullptr);
}

bool pxSmartFileRegistry::loadSmartFile(const ExtReferencePtr& core, pxFileLookCache* looks) {
    const bool loaded = getSmartFile(core)->load(looks);
    if (loaded) {
        pxReferencePool::instance().noteContentReplaced(core);
        releaseCopies(core);
        pxReferencePool::instance().resetChanged(core);
        settleRefilledCopies(core);
    }
    return loaded;
}

bool pxSmartFileRegistry::unloadSmartFile(const ExtReferencePtr& core) {
    if (!getSmartFile(core)->unload())
        return false;
    pxReferencePool::instance().noteContentReplaced(core);
    return true;
}

bool pxSmartFileRegistry::saveSmartFile(const ExtReferencePtr& core) {
    // A loaded reference whose content is as its file has nothing to write;
    // but a file never recorded and not on disk (a path given back by an
    // undo, a file never written) holds nothing yet, and the save writes it.
    const FileReferencePtr smart = core->getSmartFile();
    const bool known = smart != osg::NullFC && (smart->getChecksum() != 0 || smart->getLastModified() != 0 ||
                                                pxFile::exists(smart->getPath(), false, false));
    if (core->getState() != pxReferenceTypes::Unclassified && !pxReferencePool::instance().isChanged(core) && known)
        return true;
    if (!pxReferenceSaveGuard::mayOverwrite(core))
        return false;
    if (!getSmartFile(core)->save())
        return false;
    releaseCopies(core);
    pxReferencePool::instance().resetChanged(core);
    return true;
}

namespace {
std::string smartPathOf(const NodePtr& node) {
    const ExtReferencePtr core = ExtReferencePtr::dcast(node->getCore());
    return core != osg::NullFC && core->getSmartFile() != osg::NullFC ? core->getSmartFile()->getPath()
                                                                      : std::string();
}

// The reference, around one of core's nodes or inside its content, whose
// smart file is path; null when there is none. Writing the content there
// would make a file that holds a reference to itself, and would put it in
// place of what that reference keeps in the file.
NodePtr referenceUsingFile(const ExtReferencePtr& core, const std::string& path) {
    pxReferenceInterface* lookup = referenceInterface();
    if (!lookup || path.empty())
        return NodePtr();
    const auto uses = [&](const NodePtr& node) {
        const std::string own = smartPathOf(node);
        return !own.empty() && lookup->isSamePath(own, path);
    };
    std::vector<NodePtr> users;
    for (osg::Node* user : core->parentNodes())
        users.emplace_back(user);
    for (const NodePtr& user : users) {
        for (NodePtr up = user->getParent(); up != osg::NullFC; up = up->getParent())
            if (uses(up))
                return up;
        NodePtr found;
        osg::traverse(user, [&](NodePtr& node) {
            if (node != user && uses(node)) {
                found = node;
                return osg::Action::Quit;
            }
            return osg::Action::Continue;
        });
        if (found != osg::NullFC)
            return found;
    }
    return NodePtr();
}
} // namespace

bool pxSmartFileRegistry::saveSmartFileAs(const ExtReferencePtr& core, const QString& path) {
    if (const NodePtr user = referenceUsingFile(core, path.toStdString())) {
        referenceLog(
            QStringLiteral("Save as: Can't write file %1. The reference %2 around or inside this one "
                           "uses that file.")
                .arg(path, QString::fromStdString(user->getName())),
            LogKind::Error);
        return false;
    }
    const bool wasChanged = pxReferencePool::instance().isChanged(core);
    const bool saved = getSmartFile(core)->saveAs(path);
    // A change saved under another name is still unsaved in the reference's own file.
    if (!wasChanged)
        pxReferencePool::instance().resetChanged(core);
    return saved;
}
