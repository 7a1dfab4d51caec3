#include "pool/pxReferencePool.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>
#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "IO/pxFile.h"
#include "Materials/UBRDFMaterial.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "Services/pxReferenceTypes.h"
#include "model/pxFileStamp.h"
#include "model/pxFileStateRule.h"
#include "model/pxReferenceInterface.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// A host node flag bit: a changed reference counts only through a parent node
// that does not carry it.
constexpr osg::UInt32 uncountedNodeFlag = 0x1000;

bool isReferenceCore(const osg::FieldContainerPtr& fc) {
    return fc != osg::NullFC && fc->getType().isDerivedFrom(ExtReference::getClassType());
}

// The values of a record that the background check refreshes.
struct FileValues {
    pxFileStamp stamp;
    osg::UInt32 state;
    osg::UInt32 checksum;

    static FileValues of(const pxFileReferenceStatus& r) {
        FileValues v;
        v.stamp.seconds = r.lastModified;
        v.stamp.size = r.size;
        v.stamp.nanoseconds = r.nanoseconds;
        v.state = r.state;
        v.checksum = r.checksum;
        return v;
    }
    void storeIn(pxFileReferenceStatus& r) const {
        r.lastModified = stamp.seconds;
        r.size = stamp.size;
        r.nanoseconds = stamp.nanoseconds;
        r.state = state;
        r.checksum = checksum;
    }
    bool sameStampAs(const FileValues& other) const {
        return stamp.seconds == other.stamp.seconds && stamp.size == other.stamp.size &&
               stamp.nanoseconds == other.stamp.nanoseconds;
    }
};

// One look at a file under the file-state rule.
// A plain stat, as QFileInfo would make it, but without turning the time into
// a local date and back: that is not needed for whole seconds since 1970, and
// it would reach the C library's time-zone state from the checker thread.
//
// Only a regular file that can be read exists: a folder, a named pipe, a
// device or a socket in place of the file, and a file that cannot be read,
// are missing. They have time 0, so they are looked at again at every check,
// and a file that was missing is always compared by checksum when it is
// back, whatever its time. False when stop came true while the checksum was
// computed; v is then unchanged.
bool refreshValues(const std::string& path, FileValues& v, const std::atomic<bool>* stop,
                   bool force = false) {
    struct stat info;
    const auto markMissing = [&v] {
        v.state = pxReferenceTypes::Missing;
        v.stamp = pxFileStamp();
    };
    pxFileStateRule::OnDisk now;
    now.regularFile = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (now.regularFile)
        now.stamp = pxFileStamp::ofStat(info);
    const pxFileStateRule::Recorded recorded{v.stamp, v.state, v.checksum};
    pxFileStateRule::Verdict verdict = pxFileStateRule::decide(recorded, now, force);
    if (verdict == pxFileStateRule::Verdict::NeedsChecksum) {
        now.checksum = pxFile::getChecksum(path, 0, stop);
        if (stop && stop->load())
            return false;
        now.checksumRead = true;
        verdict = pxFileStateRule::decide(recorded, now, force);
    }
    switch (verdict) {
    case pxFileStateRule::Verdict::Missing:
        markMissing();
        return true;
    case pxFileStateRule::Verdict::UpToDate:
        v.state = pxReferenceTypes::UpToDate;
        break;
    case pxFileStateRule::Verdict::Outdated:
        v.state = pxReferenceTypes::Outdated;
        break;
    case pxFileStateRule::Verdict::NeedsChecksum:
        break;
    }
    // A stamp alone changes nothing in the record; a comparison records the
    // version it read, and a first checksum is kept.
    if (now.checksumRead) {
        if (v.checksum == 0)
            v.checksum = now.checksum;
        v.stamp = now.stamp;
    }
    return true;
}

} // namespace

pxReferencePool& pxReferencePool::instance() {
    static pxReferencePool pool;
    return pool;
}

pxReferencePool::pxReferencePool() : QObject(nullptr) {}

pxReferencePool::~pxReferencePool() = default;

void pxReferencePool::registerPoolCallbacks() {
    ExtReference::setAddToPoolCallback([](const ExtReferencePtr& core) { instance().addToPool(core); });
    ExtReference::setRemoveFromPoolCallback(
        [](const ExtReferencePtr& core) { instance().removeFromPool(core); });
    ExtReference::setUpdateInPoolCallback([](const ExtReferencePtr& core) { instance().updateInPool(core); });
    FileReference::setUpdateInPoolCallback(
        [](const FileReferencePtr& file) { instance().updateInPool(file); });
    fedByScene = true;
}

void pxReferencePool::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&pxReferencePool::entryChanged))
        entryReceivers = receivers(SIGNAL(entryChanged(unsigned int)));
}

void pxReferencePool::disconnectNotify(const QMetaMethod& signal) {
    // Called while Qt holds the signal lock, so the receivers are not counted
    // again here. An invalid signal (everything of one receiver disconnected
    // at once) leaves the count as it is: one too many only costs a signal
    // nobody hears, and the next connection counts anew.
    if (signal == QMetaMethod::fromSignal(&pxReferencePool::entryChanged) && entryReceivers > 0)
        --entryReceivers;
}

void pxReferencePool::announceEntry(osg::UInt32 coreId) {
    if (entryReceivers > 0)
        emit entryChanged(coreId);
}

void pxReferencePool::setListener(pxReferencePoolListener* newListener) {
    listener = newListener;
}

ExtReferencePtr pxReferencePool::findCore(osg::UInt32 coreId) {
    osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(coreId);
    return isReferenceCore(fc) ? ExtReferencePtr(static_cast<ExtReference*>(fc.get())) : ExtReferencePtr();
}

void pxReferencePool::noteFormerFile(osg::UInt32& recordedId, const FileReferencePtr& now,
                                     osg::UInt32 coreId) {
    const osg::UInt32 nowId = now != osg::NullFC ? now->getId() : 0;
    // An edit of the file reference that the core let go of still rebuilds
    // the core's records, as it did while the core used it.
    if (recordedId != 0 && recordedId != nowId)
        fileOwners[recordedId] = coreId;
    recordedId = nowId;
}

void pxReferencePool::addToPool(const ExtReferencePtr& core) {
    if (core == osg::NullFC)
        return;
    bool first;
    {
        Lock lock(mutex);
        // An entry that exists keeps its records.
        statuses.try_emplace(core->getId(), core);
        first = statuses.size() == 1;
    }
    // After the lock: a receiver may stop the checker thread and wait for it,
    // while that thread may be waiting for the lock.
    if (first)
        emit poolHasContent(true);
    announceEntry(core->getId());
}

void pxReferencePool::removeFromPool(const ExtReferencePtr& core) {
    if (core == osg::NullFC)
        return;
    bool last;
    std::shared_ptr<pxTreeChangeMonitor> monitor;
    {
        Lock lock(mutex);
        statuses.erase(core->getId());
        if (core->getSourceFile() != osg::NullFC)
            fileOwners.erase(core->getSourceFile()->getId());
        if (core->getSmartFile() != osg::NullFC)
            fileOwners.erase(core->getSmartFile()->getId());
        if (listener)
            listener->coreRemoved(core);
        last = statuses.empty();
    }
    auto it = monitors.find(core->getId());
    if (it != monitors.end()) {
        monitor = std::move(it->second);
        monitors.erase(it);
    }
    monitor.reset();
    // After the lock, for the same reason as in addToPool.
    if (last)
        emit poolHasContent(false);
    announceEntry(core->getId());
}

void pxReferencePool::updateInPool(const ExtReferencePtr& core) {
    if (core == osg::NullFC)
        return;
    if (listener)
        listener->coreUpdated(core);
    {
        Lock lock(mutex);
        auto it = statuses.find(core->getId());
        if (it == statuses.end())
            return;
        const FileReferencePtr smart = core->getSmartFile();
        const FileReferencePtr source = core->getSourceFile();
        // A record made from no file is the shared empty one and stays so.
        const bool smartWasNone = it->second.smartFileId == 0;
        const bool sourceWasNone = it->second.sourceFileId == 0;
        noteFormerFile(it->second.smartFileId, smart, core->getId());
        noteFormerFile(it->second.sourceFileId, source, core->getId());
        // New records; a check that still holds the old ones refreshes those in vain.
        if (smart != osg::NullFC || !smartWasNone)
            it->second.smartStatus = pxFileReferenceStatus::of(smart);
        if (source != osg::NullFC || !sourceWasNone)
            it->second.sourceStatus = pxFileReferenceStatus::of(source);
    }
    announceEntry(core->getId());
}

void pxReferencePool::updateInPool(const FileReferencePtr& file) {
    if (applyingStates)
        return; // our own write-back of file states
    if (file == osg::NullFC)
        return;
    // The pooled cores that use the file, as the file itself lists them, and
    // the one that used it before it took another. statuses and fileOwners
    // are changed on the main thread only, so they are read here without the
    // lock. Taken before any update runs: an update's listeners may edit the
    // scene.
    std::vector<ExtReferencePtr> owners;
    const auto consider = [&](ExtReference* core) {
        // A core that waits for its destruction is no owner any more, as the
        // container table no longer finds it.
        if (!core || core->isDying() || statuses.count(core->getId()) == 0)
            return;
        // A core that uses the file as both its smart and its source file is
        // listed twice.
        const ExtReferencePtr owner(core);
        if (std::find(owners.begin(), owners.end(), owner) == owners.end())
            owners.push_back(owner);
    };
    for (ExtReference* user : file->getUsers())
        consider(user);
    if (!fileOwners.empty()) {
        const auto former = fileOwners.find(file->getId());
        if (former != fileOwners.end())
            consider(findCore(former->second).get());
    }
    if (listener)
        listener->fileUpdated(file, owners.empty() ? ExtReferencePtr() : owners.front());
    for (const ExtReferencePtr& owner : owners)
        updateInPool(owner);
}

bool pxReferencePool::isEmpty() const {
    return statuses.empty();
}

QList<ExtReferencePtr> pxReferencePool::getExtReferences() {
    QList<ExtReferencePtr> result;
    Lock lock(mutex);
    for (const auto& entry : statuses) {
        osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(entry.first);
        if (!isReferenceCore(fc))
            continue;
        ExtReferencePtr core(static_cast<ExtReference*>(fc.get()));
        for (osg::Node* parent : core->parentNodes()) {
            if (osg::NodeUtils::isScenegraphNode(NodePtr(parent))) {
                result.append(core);
                break;
            }
        }
    }
    return result;
}

std::set<ExtReferencePtr> pxReferencePool::getReferencesWithSameSmartFile(const ExtReferencePtr& core) {
    return getReferencesWithSameSmartFile(core, std::function<bool(const ExtReference&)>());
}

std::set<ExtReferencePtr>
pxReferencePool::getReferencesWithSameSmartFile(const ExtReferencePtr& core,
                                                const std::function<bool(const ExtReference&)>& keep) {
    std::vector<ExtReferencePtr> inScene;
    {
        Lock lock(mutex);
        for (const auto& entry : statuses) {
            osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(entry.first);
            if (!isReferenceCore(fc))
                continue;
            const ExtReference& candidate = *static_cast<ExtReference*>(fc.get());
            if (keep && !keep(candidate))
                continue;
            for (osg::Node* parent : candidate.parentNodes()) {
                if (osg::NodeUtils::isScenegraphNode(NodePtr(parent))) {
                    inScene.emplace_back(static_cast<ExtReference*>(fc.get()));
                    break;
                }
            }
        }
    }
    std::set<ExtReferencePtr> result;
    pxReferenceInterface* ri = referenceInterface();
    for (const ExtReferencePtr& c : inScene) {
        if (c == core || (ri && ri->isSameSmartFile(core, c)))
            result.insert(c);
    }
    return result;
}

QStringList pxReferencePool::getReferencedFileSuffixes() {
    QSet<QString> suffixes;
    Lock lock(mutex);
    for (const auto& entry : statuses) {
        for (const auto* record : {entry.second.smartStatus.get(), entry.second.sourceStatus.get()}) {
            if (!record->path.empty())
                suffixes.insert(QFileInfo(QString::fromStdString(record->path)).suffix());
        }
    }
    return suffixes.values();
}

bool pxReferencePool::getFileStatus(osg::UInt32 coreId, pxFileReferenceStatus& smart,
                                    pxFileReferenceStatus& source) const {
    Lock lock(mutex);
    auto it = statuses.find(coreId);
    if (it == statuses.end())
        return false;
    smart = *it->second.smartStatus;
    source = *it->second.sourceStatus;
    return true;
}

void pxReferencePool::refreshFileStatus(pxFileReferenceStatus& status) {
    FileValues v = FileValues::of(status);
    refreshValues(status.path, v, nullptr);
    v.storeIn(status);
}

QList<unsigned int> pxReferencePool::checkForChanges(const std::atomic<bool>* stop) {
    return checkRecords(nullptr, false, stop);
}

QList<unsigned int> pxReferencePool::checkFilesForChanges(const std::set<std::string>& paths) {
    if (paths.empty())
        return QList<unsigned int>();
    return checkRecords([&paths](const std::string& path) { return paths.count(path) != 0; }, true, nullptr);
}

QList<unsigned int> pxReferencePool::getCoreIds() const {
    QList<unsigned int> ids;
    Lock lock(mutex);
    ids.reserve(int(statuses.size()));
    for (const auto& entry : statuses)
        ids.append(entry.first);
    return ids;
}

QList<unsigned int> pxReferencePool::checkRecords(const std::function<bool(const std::string&)>& select,
                                                  bool force, const std::atomic<bool>* stop) {
    // The records' state, time and checksum are read by the main thread under
    // the lock; so they are copied under it, refreshed outside it (the file
    // work is slow) and stored back under it. path and hasPath never change.
    struct Item {
        osg::UInt32 coreId;
        std::shared_ptr<pxFileReferenceStatus> record[2];
        FileValues values[2];
    };
    std::vector<Item> items;
    {
        Lock lock(mutex);
        items.reserve(statuses.size());
        for (const auto& entry : statuses) {
            Item item{entry.first, {entry.second.smartStatus, entry.second.sourceStatus}, {}};
            for (int i = 0; i < 2; ++i) {
                item.values[i] = FileValues::of(*item.record[i]);
            }
            items.push_back(std::move(item));
        }
    }

    QList<unsigned int> changedIds;
    std::vector<std::pair<pxFileReferenceStatus*, FileValues>> updates;
    const auto stopped = [stop] { return stop && stop->load(); };
    for (Item& item : items) {
        // A stopped check stores nothing: the next one starts from the same records.
        if (stopped())
            return QList<unsigned int>();
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            const pxFileReferenceStatus& r = *item.record[i];
            FileValues& v = item.values[i];
            if (!r.hasPath || v.state == pxReferenceTypes::Ignored || (select && !select(r.path)))
                continue;
            const FileValues before = v;
            if (!refreshValues(r.path, v, stop, force))
                return QList<unsigned int>();
            if (v.state != before.state || !v.sameStampAs(before)) {
                changed = true;
                updates.emplace_back(item.record[i].get(), v);
            }
        }
        if (changed)
            changedIds.append(item.coreId);
    }

    if (!updates.empty()) {
        Lock lock(mutex);
        // The records stay alive through items, also those that an update of
        // their core replaced meanwhile.
        for (const auto& u : updates)
            u.second.storeIn(*u.first);
    }
    return changedIds;
}

void pxReferencePool::applyFileStatus(const FileReferencePtr& file,
                                      const std::shared_ptr<pxFileReferenceStatus>& status) {
    if (file == osg::NullFC || !status || !status->hasPath)
        return;
    osg::beginEditCP(file, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
    file->setChecksum(status->checksum);
    file->setLastModified(status->lastModified);
    file->setSize(status->size);
    file->setLastModifiedNanoseconds(status->nanoseconds);
    file->setState(status->state);
    osg::endEditCP(file, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
}

void pxReferencePool::applyFileStates(const QList<unsigned int>& coreIds) {
    // The records are read under the lock, but the scene is edited after it
    // is released: an edit runs every change listener, and one of them may
    // release a core, whose remove callback takes the lock again.
    struct Pending {
        ExtReferencePtr core;
        FileReferencePtr file;
        std::shared_ptr<pxFileReferenceStatus> status;
    };
    std::vector<Pending> pending;
    {
        Lock lock(mutex);
        for (unsigned int id : coreIds) {
            auto it = statuses.find(id);
            if (it == statuses.end())
                continue;
            ExtReferencePtr core = findCore(id);
            if (core == osg::NullFC)
                continue;
            // Copies of the values: the checker thread writes the records under the lock.
            pending.push_back({core, core->getSmartFile(),
                               std::make_shared<pxFileReferenceStatus>(*it->second.smartStatus)});
            pending.push_back({core, core->getSourceFile(),
                               std::make_shared<pxFileReferenceStatus>(*it->second.sourceStatus)});
        }
    }
    // The edits call updateInPool for the files, which must not rebuild the records.
    applyingStates = true;
    for (const Pending& p : pending)
        applyFileStatus(p.file, p.status);
    applyingStates = false;
}

bool pxReferencePool::isTrackable(const ExtReferencePtr& core) {
    if (core == osg::NullFC || core->getState() != pxReferenceTypes::Loaded)
        return false;
    FileReferencePtr smart = core->getSmartFile();
    return smart != osg::NullFC && smart->getState() != pxReferenceTypes::Missing;
}

std::shared_ptr<pxTreeChangeMonitor> pxReferencePool::getTreeChangeMonitor(const ExtReferencePtr& core) {
    if (core == osg::NullFC)
        return nullptr;
    std::shared_ptr<pxTreeChangeMonitor>& slot = monitors[core->getId()];
    if (!slot) {
        auto monitor = std::make_shared<pxTreeChangeMonitor>(true);
        monitor->setChangedCB([this]() { emit modifiedStateChanged(); });
        monitor->addSkipFields(osg::Node::getClassTypeId(), osg::Node::FlagsFieldMask);
        monitor->addSkipFields(FileReference::getClassTypeId(),
                               FileReference::OwnerFieldMask | FileReference::LastModifiedFieldMask |
                                   FileReference::SizeFieldMask |
                                   FileReference::LastModifiedNanosecondsFieldMask |
                                   FileReference::RelativePathFieldMask);
        monitor->addSkipFields(osg::UBRDFMaterial::getClassTypeId(),
                               osg::UBRDFMaterialBase::EnvironmentFieldMask);
        monitor->addSkipFields(osg::FieldContainerPtr(core),
                               osg::Transform3D::getCombinedTransformAttributesMask());
        monitor->setSkipExtReferenceChildren(true);
        monitor->setSkipRootVisibility(true);
        for (osg::Node* parent : core->parentNodes()) {
            monitor->addSkipFields(osg::FieldContainerPtr(parent),
                                   osg::Node::FlagsFieldMask |
                                       osg::AttachmentContainer::AttachmentsFieldMask |
                                       osg::Node::TravMaskFieldMask | osg::Node::ExternalFlagsFieldMask |
                                       osg::Node::IndexFieldMask);
        }
        slot = std::move(monitor);
    }
    return slot;
}

bool pxReferencePool::isChanged(const ExtReferencePtr& core) {
    if (!isTrackable(core))
        return false;
    return getTreeChangeMonitor(core)->isChanged();
}

void pxReferencePool::markHolderChanged(const NodePtr& node) {
    if (node == osg::NullFC)
        return;
    for (NodePtr holder = node->getParent(); holder != osg::NullFC; holder = holder->getParent()) {
        const ExtReferencePtr core = ExtReferencePtr::dcast(holder->getCore());
        if (core == osg::NullFC || core->getSmartFile() == osg::NullFC)
            continue;
        getTreeChangeMonitor(core)->markChanged();
        return;
    }
}

void pxReferencePool::resetChanged(const ExtReferencePtr& core) {
    if (!isTrackable(core))
        return;
    getTreeChangeMonitor(core)->resetChanged(core->getParent(0));
}

void pxReferencePool::resetAllChanged() {
    std::vector<osg::UInt32> ids;
    ids.reserve(monitors.size());
    for (const auto& entry : monitors)
        ids.push_back(entry.first);
    for (osg::UInt32 id : ids) {
        osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(id);
        if (isReferenceCore(fc))
            resetChanged(ExtReferencePtr(static_cast<ExtReference*>(fc.get())));
    }
}

bool pxReferencePool::isSubReferenceChanged(const ExtReferencePtr& core) {
    if (core == osg::NullFC)
        return false;
    NodePtr start = core->getParent(0);
    bool found = false;
    osg::traverse(start, [&](NodePtr& node) {
        if (node == start)
            return osg::Action::Continue;
        osg::NodeCore* c = node->coreRaw();
        if (!c || !c->getType().isDerivedFrom(ExtReference::getClassType()))
            return osg::Action::Continue;
        if (isChanged(ExtReferencePtr(static_cast<ExtReference*>(c)))) {
            found = true;
            return osg::Action::Quit;
        }
        return osg::Action::Continue;
    });
    return found;
}

bool pxReferencePool::isSelfOrSubReferenceChanged(const ExtReferencePtr& core) {
    return isChanged(core) || isSubReferenceChanged(core);
}

unsigned int pxReferencePool::countChangedSmartReferences() {
    unsigned int count = 0;
    Lock lock(mutex);
    for (const auto& entry : statuses) {
        ExtReferencePtr core = findCore(entry.first);
        if (core == osg::NullFC || !isChanged(core))
            continue;
        for (osg::Node* parent : core->parentNodes()) {
            if ((parent->getFlags() & uncountedNodeFlag) == 0) {
                ++count;
                break;
            }
        }
    }
    return count;
}

unsigned pxReferencePool::getContentEpoch(const ExtReferencePtr& core) const {
    if (core == osg::NullFC)
        return 0;
    const auto it = contentEpochs.find(core->getId());
    return it != contentEpochs.end() ? it->second : 0;
}

void pxReferencePool::noteContentReplaced(const ExtReferencePtr& core, bool withCopies) {
    if (core == osg::NullFC)
        return;
    std::set<osg::UInt32> counted{core->getId()};
    ++contentEpochs[core->getId()];
    if (!withCopies)
        return;
    for (const NodePtr& copy : synchronizedCopiesOf(core)) {
        const ExtReferencePtr other = ExtReferencePtr::dcast(copy->getCore());
        if (other != osg::NullFC && counted.insert(other->getId()).second)
            ++contentEpochs[other->getId()];
    }
}

void pxReferencePool::syncSynchronizedCopies(const NodePtr& node) {
    if (node == osg::NullFC)
        return;
    const ExtReferencePtr core = ExtReferencePtr::dcast(node->getCore());
    pxReferenceInterface* ri = referenceInterface();
    if (core != osg::NullFC && ri)
        for (const NodePtr& copy : pxNodeUtils::synchronizedTrees(node)) {
            const ExtReferencePtr other = ExtReferencePtr::dcast(copy->getCore());
            if (other != osg::NullFC && !ri->isSameSmartFile(core, other))
                pxNodeUtils::unsyncTree(copy);
        }
    pxNodeUtils::syncAllSynchronizedTrees(node);
}

std::vector<NodePtr> pxReferencePool::synchronizedCopiesOf(const ExtReferencePtr& core) {
    std::vector<NodePtr> users;
    for (osg::Node* user : core->parentNodes())
        users.emplace_back(user);
    std::vector<NodePtr> copies;
    for (const NodePtr& user : users)
        for (const NodePtr& copy : pxNodeUtils::synchronizedTrees(user))
            copies.push_back(copy);
    return copies;
}
