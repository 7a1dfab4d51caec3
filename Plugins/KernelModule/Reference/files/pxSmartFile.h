#pragma once
#include <QObject>
#include <QString>
#include <list>
#include <set>
#include <vector>

#include "IO/pxFileIdentity.h"
#include "IO/pxSaveResult.h"
#include "IO/pxSmartReferenceStash.h"
#include "Materials/OSGMaterial.h"
#include "model/pxReferenceModel.h"
#include "pool/pxFileLookCache.h"

// Moves the sub-scene of one smart reference between the scene and its file:
// loads the file under the reference node, removes the loaded content again
// and writes the node's sub-scene back. Owned by pxSmartFileRegistry, one per
// reference core; main thread only.
class pxSmartFile : public QObject {
    Q_OBJECT
public:
    explicit pxSmartFile(const ExtReferencePtr& core);
    ~pxSmartFile() override;

    bool isLoaded() const { return loaded; }
    // Loaded, and the content the file brought holds no reference node (its
    // own top reference, which gives only its children, aside).
    bool isLoadedWithoutSubReferences() const { return loaded && withoutSubReferences; }
    // The id of the core this object belongs to.
    osg::UInt32 getCoreId() const { return coreId; }
    // The first node that uses the core; null when none does.
    NodePtr getNode() const;
    // The smart file reference's Path; empty when the core has none.
    QString getPath() const;

    bool load();
    // The same within a pass over many references (see pxFileLookCache); looks may be null.
    bool load(pxFileLookCache* looks);
    bool unload();
    // The reference's content went while this object was set aside (an undo
    // step held it while the node used another file): it no longer holds
    // what it loaded. Touches no node.
    void forgetContent();
    // Writes to the reference's own path and records the file on the reference.
    bool save();
    // Writes to path and records nothing on the reference.
    bool saveAs(const QString& path);

    // The content the reference's nodes show now came as a copy of its file
    // inside another file (the file of a reference around it, a project):
    // the next load from its own file takes its place instead of adding to it.
    void markContentAsCopy();
    // Whether every node the reference's nodes show is such a copy (also
    // when they show nothing).
    bool showsOnlyCopies() const;
    // The last load kept content that was no copy of the file (the file's
    // content was added to it).
    bool keptOtherContent() const { return keptContent; }

private:
    // Runs each pending material update, in the order of the loads.
    static void updatePendingMaterials();
    void updateMaterials();
    // Also gives the file's checksum and the version it belongs to, from the
    // bytes the read went through (0 when the loader could not give it).
    bool readFile(const QString& path, bool projectFile, osg::UInt32& checksum,
                  pxFileLookCache::Look& version);
    void takeLoadedRoot(const NodePtr& top);
    // Marks the nested smart references in the content just taken from a file.
    static void markNestedCopies(const std::vector<NodePtr>& content);
    bool createPath();
    // saveAs, with what the write put on disk.
    pxSaveResult writeTo(const QString& path);
    pxSaveResult writeSceneFile(const QString& path);
    pxSaveResult writeProjectFile(const QString& path);
    // The references in the node's sub-tree, the node included, that have no
    // changes now.
    std::vector<ExtReferencePtr> unchangedReferences() const;
    void collectNewMaterials(const std::set<osg::MaterialPtr>& before);
    void resetChildChanged();

    // The core, looked up by id: the registry entry that owns this object dies
    // with the core, but an undo command may keep the object longer.
    ExtReferencePtr getCore() const;
    osg::UInt32 coreId;
    pxSmartReferenceStash stash;
    bool loaded = false;
    bool withoutSubReferences = false;
    bool materialUpdatePending = false;
    // This file's place among the pending material updates, while it has one.
    std::list<pxSmartFile*>::iterator pendingEntry;
    bool keptContent = false;
    // Ids of the child nodes that are a copy of the file (see markContentAsCopy).
    std::set<osg::UInt32> copies;
    std::set<osg::MaterialPtr> newMaterials;
};
