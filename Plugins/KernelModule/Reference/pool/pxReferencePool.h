#pragma once
#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "model/pxReferenceModel.h"
#include "pool/pxReferenceStatus.h"

class pxTreeChangeMonitor;

// Hears the pool's scene-graph callbacks on the main thread, for a keeper of
// per-core objects that must follow the cores (the smart file registry).
// coreRemoved runs while the pool's lock is held: it must not call into the
// pool.
class pxReferencePoolListener {
public:
    virtual ~pxReferencePoolListener() = default;
    // Before the pool refreshes the core's records.
    virtual void coreUpdated(const ExtReferencePtr& core) = 0;
    virtual void coreRemoved(const ExtReferencePtr& core) = 0;
    // Before the owners' updates; owner is the first pooled core that uses
    // file, null when none does.
    virtual void fileUpdated(const FileReferencePtr& file, const ExtReferencePtr& owner) = 0;
};

// The module's one cache of all reference cores in the scene: the state of
// their files, which core uses which file reference, and one change monitor
// per core that was asked about its content. The smart file objects of the
// cores are kept by pxSmartFileRegistry, which listens to the pool.
//
// Everything runs on the main thread except checkForChanges(), which the
// update checker calls on its own thread.
class pxReferencePool : public QObject {
    Q_OBJECT
public:
    static pxReferencePool& instance();

    // Installs the scene-graph callbacks that keep the pool current.
    void registerPoolCallbacks();
    // Whether the callbacks are installed, so that every reference core the
    // scene graph made since is in the pool.
    bool isFedByScene() const { return fedByScene; }
    // One listener at a time; null removes it.
    void setListener(pxReferencePoolListener* listener);
    // The live reference core with the container id coreId, pooled or not;
    // null when there is none.
    static ExtReferencePtr findCore(osg::UInt32 coreId);

    // The scene-graph callbacks.
    void addToPool(const ExtReferencePtr& core);
    void removeFromPool(const ExtReferencePtr& core);
    void updateInPool(const ExtReferencePtr& core);
    void updateInPool(const FileReferencePtr& file);

    bool isEmpty() const;
    // The pooled cores that are part of the live scene, each once.
    QList<ExtReferencePtr> getExtReferences();
    // The pooled scene cores that share the smart file of core, core included
    // when it is in the scene.
    std::set<ExtReferencePtr> getReferencesWithSameSmartFile(const ExtReferencePtr& core);
    // The same, of the cores that keep accepts; keep is asked first, under the
    // pool's lock, so it must be cheap and must not call into the pool.
    std::set<ExtReferencePtr>
    getReferencesWithSameSmartFile(const ExtReferencePtr& core,
                                   const std::function<bool(const ExtReference&)>& keep);
    // The distinct suffixes of every known smart and source file path.
    QStringList getReferencedFileSuffixes();

    // A copy of the records of a pooled core, taken under the lock. False when
    // the core id is not pooled.
    bool getFileStatus(osg::UInt32 coreId, pxFileReferenceStatus& smart, pxFileReferenceStatus& source) const;

    // File states. checkForChanges runs on the update checker's thread and
    // returns the ids of the cores whose smart or source file state or time
    // moved; applyFileStates writes the new states of those cores into the
    // scene, on the main thread. When *stop comes true the check ends between
    // two files or two reads of one file, stores nothing and returns no id.
    QList<unsigned int> checkForChanges(const std::atomic<bool>* stop = nullptr);
    // The same check on the main thread for the records of the given paths
    // only, after a file event: their checksum is compared also when the
    // modification time did not move, since a change within the same second
    // leaves the time as it was.
    QList<unsigned int> checkFilesForChanges(const std::set<std::string>& paths);
    // The ids of the pooled cores.
    QList<unsigned int> getCoreIds() const;
    void applyFileStates(const QList<unsigned int>& coreIds);

    // The file-state rule for one record: existence, modification time,
    // checksum. Touches nothing but the record.
    static void refreshFileStatus(pxFileReferenceStatus& status);

    // Content changes of loaded smart references.
    std::shared_ptr<pxTreeChangeMonitor> getTreeChangeMonitor(const ExtReferencePtr& core);
    bool isChanged(const ExtReferencePtr& core);
    void resetChanged(const ExtReferencePtr& core);
    // Marks the nearest smart reference around node (node itself not
    // included) changed: node's own file reference changed, which the file
    // around it records.
    void markHolderChanged(const NodePtr& node);
    void resetAllChanged();
    bool isSubReferenceChanged(const ExtReferencePtr& core);
    bool isSelfOrSubReferenceChanged(const ExtReferencePtr& core);
    unsigned int countChangedSmartReferences();

    // How often core's content was removed or replaced as a whole (an unload,
    // a load, a copy filled or emptied with a twin). An undo step that puts a
    // node back inside a reference holds only while this count stays where
    // it was: the content it belonged to is gone otherwise. Main thread only.
    unsigned getContentEpoch(const ExtReferencePtr& core) const;
    // The nodes kept synchronised with any node of core (its copies, which an
    // unload or load of core empties or refills with it).
    static std::vector<osg::NodePtr> synchronizedCopiesOf(const ExtReferencePtr& core);
    // Gives the nodes synchronised with node a fresh copy of its content
    // (emptied with an unload, refilled with a load). A copy follows node only
    // while both refer to one smart file: once either moved to another file
    // (a save as), it is released and keeps what it shows, instead of showing
    // the other file's content, or nothing, under its own file and state.
    static void syncSynchronizedCopies(const osg::NodePtr& node);
    // Counts a removal or replacement of core's content, and of the copies
    // synchronised with its nodes, which follow it.
    // withCopies false counts core alone.
    void noteContentReplaced(const ExtReferencePtr& core, bool withCopies = true);

signals:
    void poolHasContent(bool hasContent);
    void modifiedStateChanged();
    // A core came, went or got other file references; emitted on the main
    // thread while the lock is not held.
    void entryChanged(unsigned int coreId);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    pxReferencePool();
    ~pxReferencePool() override;

    // entryChanged for coreId, when anything listens: every reference added
    // or edited would pay for a signal that reaches nobody otherwise.
    void announceEntry(osg::UInt32 coreId);

    // checkForChanges for the records that select accepts; force compares the
    // checksum of every selected record.
    QList<unsigned int> checkRecords(const std::function<bool(const std::string&)>& select, bool force,
                                     const std::atomic<bool>* stop);
    void applyFileStatus(const FileReferencePtr& file, const std::shared_ptr<pxFileReferenceStatus>& status);
    // Records that the core coreId, whose entry was made from the file
    // reference recordedId, now uses now; a file it let go of goes into
    // fileOwners. Under the lock.
    void noteFormerFile(osg::UInt32& recordedId, const FileReferencePtr& now, osg::UInt32 coreId);
    // Whether core is loaded with a smart file that is not missing: only then
    // its content change counts.
    static bool isTrackable(const ExtReferencePtr& core);

    std::unordered_map<osg::UInt32, pxExtReferenceStatus> statuses;
    // The file references that a pooled core used before it took others, by
    // id, to that core's id. The files a core uses now are found from the
    // file reference itself (its users), so a new reference adds nothing here.
    std::unordered_map<osg::UInt32, osg::UInt32> fileOwners;
    std::unordered_map<osg::UInt32, std::shared_ptr<pxTreeChangeMonitor>> monitors;
    pxReferencePoolListener* listener = nullptr;
    // Not recursive. A std::mutex, not a QMutex: the thread checker must see
    // every hand-over between the checker thread and the main thread.
    // See getContentEpoch; main thread only.
    std::unordered_map<osg::UInt32, unsigned> contentEpochs;
    mutable std::mutex mutex;
    bool applyingStates = false;
    // The receivers of entryChanged, counted as they connect and disconnect
    // (main thread only, like every connection to the pool).
    int entryReceivers = 0;
    bool fedByScene = false;
};
