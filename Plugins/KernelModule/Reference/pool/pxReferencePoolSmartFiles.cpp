// The pool's smart file objects and the load and save wrappers around them.
#include "pxReferenceInterface.h"
#include "pxReferencePool.h"
#include "pxReferenceSaveGuard.h"
#include "pxSmartFile.h"

// Makes the smart file object on first use: indexing the map inserts an empty slot, which is
// filled here and reused by later calls. core must not be null. The map keeps ownership, so the
// raw pointer is good only while the entry, or a shared pointer from takeSmartFile, keeps the
// object alive.
pxSmartFile* pxReferencePool::getSmartFile(const ExtReferencePtr& core) {
    std::shared_ptr<pxSmartFile>& slot = smartFiles[core->getId()];
    if (!slot)
        slot = std::make_shared<pxSmartFile>(core);
    return slot.get();
}

// Moves ownership out to the caller and leaves no entry behind, so a later getSmartFile for this
// core makes a new object unless putSmartFile files one first. Gives null when the core has no
// entry.
std::shared_ptr<pxSmartFile> pxReferencePool::takeSmartFile(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    if (it == smartFiles.end())
        return std::shared_ptr<pxSmartFile>();
    // Copied before the erase, which destroys the map's own pointer and invalidates the iterator.
    std::shared_ptr<pxSmartFile> taken = it->second;
    smartFiles.erase(it);
    return taken;
}

// Replaces an object already filed under this id; pointers handed out for the old one dangle
// unless something else owns it.
void pxReferencePool::putSmartFile(const ExtReferencePtr& core, std::shared_ptr<pxSmartFile> smartFile) {
    smartFiles[core->getId()] = std::move(smartFile);
}

void pxReferencePool::removeSmartFile(const ExtReferencePtr& core) {
    smartFiles.erase(core->getId());
}

// Looks up with find, not getSmartFile, so that asking creates no object.
bool pxReferencePool::isSmartFileLoaded(const ExtReferencePtr& core) {
    auto it = smartFiles.find(core->getId());
    return it != smartFiles.end() && it->second && it->second->isLoaded();
}

osg::NodePtr pxReferencePool::findLoadedWithSameSmartFile(const ExtReferencePtr& core) {
    pxReferenceInterface* lookup = referenceInterface();
    if (core == osg::NullFC || core->getSmartFile() == osg::NullFC || !lookup)
        return osg::NodePtr();
    const std::string path = core->getSmartFile()->getPath();
    // No path names no file: two references without one share nothing.
    if (path.empty())
        return osg::NodePtr();
    for (const auto& entry : smartFiles) {
        const std::shared_ptr<pxSmartFile>& candidate = entry.second;
        // The core's own entry is skipped, or a loaded core would be reported as its own twin.
        if (entry.first == core->getId() || !candidate || !candidate->isLoaded())
            continue;
        osg::NodePtr node = candidate->getNode();
        if (node == osg::NullFC)
            continue;
        if (lookup->isSamePath(candidate->getPath().toStdString(), path))
            return node;
    }
    return osg::NodePtr();
}

// Only a successful load clears the changed mark; after a failed one the mark stays as it was.
bool pxReferencePool::loadSmartFile(const ExtReferencePtr& core) {
    const bool loaded = getSmartFile(core)->load();
    if (loaded)
        resetChanged(core);
    return loaded;
}

bool pxReferencePool::unloadSmartFile(const ExtReferencePtr& core) {
    return getSmartFile(core)->unload();
}

// The order matters: the guard can refuse before anything is written, and the changed mark is
// cleared last, so a refused or failed save still counts as unsaved. A core in state 0 skips the
// shortcut and goes on to the guard even when it is unchanged.
bool pxReferencePool::saveSmartFile(const ExtReferencePtr& core) {
    // A loaded reference whose content is as its file has nothing to write.
    if (core->getState() != 0 && !isChanged(core))
        return true;
    if (!pxReferenceSaveGuard::mayOverwrite(core))
        return false;
    if (!getSmartFile(core)->save())
        return false;
    resetChanged(core);
    return true;
}

bool pxReferencePool::saveSmartFileAs(const ExtReferencePtr& core, const QString& path) {
    // Read before saveAs, because the reset below depends on whether there were changes before the
    // call.
    const bool wasChanged = isChanged(core);
    const bool saved = getSmartFile(core)->saveAs(path);
    // A change saved under another name is still unsaved in the reference's own file.
    if (!wasChanged)
        resetChanged(core);
    return saved;
}
