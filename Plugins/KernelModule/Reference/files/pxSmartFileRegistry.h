#pragma once
#include <QString>
#include <map>
#include <memory>

#include "files/pxSmartFileIndex.h"
#include "model/pxReferenceModel.h"
#include "pool/pxReferencePool.h"

class pxFileLookCache;
class pxSmartFile;

// The smart file objects of the reference cores, one per core that was asked
// to load, unload or save its smart reference, and the load and save
// wrappers through which the module reads and writes a smart reference's
// sub-scene, so that the pool's change tracking is reset where the content
// now matches the file. It follows the pool's scene-graph callbacks: a
// core's object goes with the core, and the path index follows its file
// reference. Main thread only, no lock: the background check never looks at
// smart file objects.
class pxSmartFileRegistry : public pxReferencePoolListener {
public:
    static pxSmartFileRegistry& instance();

    // The core's object, created on first use; never null. The registry keeps
    // it, callers only borrow it.
    pxSmartFile* getSmartFile(const ExtReferencePtr& core);
    // Take the registry's share out and put one back (the file reference undo
    // command keeps the object while the reference has another smart file).
    // takeSmartFile gives an empty pointer when the core has no object.
    std::shared_ptr<pxSmartFile> takeSmartFile(const ExtReferencePtr& core);
    void putSmartFile(const ExtReferencePtr& core, std::shared_ptr<pxSmartFile> smartFile);
    void removeSmartFile(const ExtReferencePtr& core);
    bool isSmartFileLoaded(const ExtReferencePtr& core);
    // The node of another loaded smart reference with the same smart file
    // path, lowest core id first; null when there is none.
    osg::NodePtr findLoadedWithSameSmartFile(const ExtReferencePtr& core);
    // Whether core's smart file object is loaded with content that holds no
    // reference node (see pxSmartFile::isLoadedWithoutSubReferences).
    bool isSmartFileLoadedWithoutSubReferences(const ExtReferencePtr& core);
    // Load, unload and save through the core's smart file object, resetting
    // the change tracking where the content now matches the file.
    bool loadSmartFile(const ExtReferencePtr& core);
    // The same within a pass over many references (see pxFileLookCache); looks may be null.
    bool loadSmartFile(const ExtReferencePtr& core, pxFileLookCache* looks);
    bool unloadSmartFile(const ExtReferencePtr& core);
    bool saveSmartFile(const ExtReferencePtr& core);
    bool saveSmartFileAs(const ExtReferencePtr& core, const QString& path);
    // Whether the last load of core's smart file kept content that was no
    // copy of the file (see pxSmartFile::keptOtherContent).
    bool keptOtherContent(const ExtReferencePtr& core);

private:
    pxSmartFileRegistry();
    ~pxSmartFileRegistry() override;

    void coreUpdated(const ExtReferencePtr& core) override;
    void coreRemoved(const ExtReferencePtr& core) override;
    void fileUpdated(const FileReferencePtr& file, const ExtReferencePtr& owner) override;

    // The reference's nodes own their content now (see pxNodeUtils::unsyncTree).
    void releaseCopies(const ExtReferencePtr& core);
    void settleRefilledCopies(const ExtReferencePtr& core);
    // Records the current smart path of core's smart file object, if it has one.
    void indexSmartFile(const ExtReferencePtr& core);

    // Ordered by core id: the order of findLoadedWithSameSmartFile's search.
    std::map<osg::UInt32, std::shared_ptr<pxSmartFile>> smartFiles;
    // The paths of the objects in smartFiles.
    pxSmartFileIndex smartFileIndex;
};
