// The pool's records, its scene-graph callbacks, its two signals and its queries.
#include <QObject>
#include <QSet>
#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "pool/pxReferencePool.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

// Each test works on the one pool instance and the one scene of the process, so whatever a test
// leaves behind would reach the next one. Node and core handles belong in the test body: its
// locals are released before TearDown runs, and a handle kept in the fixture would hold its core
// in the pool.
class PoolTest : public testing::Test {
protected:
    void TearDown() override {
        // The scene has to be emptied before the pool is checked, since a core leaves the pool
        // when it dies. A failure here therefore means that something other than the scene still
        // holds a core.
        pxScenegraph::clear();
        EXPECT_TRUE(pool.isEmpty()) << "a test left references behind";
    }

    // The records of a pooled core, taken under the pool's lock.
    pxFileReferenceStatus smartRecord(const NodePtr& node) {
        pxFileReferenceStatus smart, source;
        // A helper that returns a value cannot use ASSERT_TRUE, so for an id that is not pooled
        // the test is marked as failed and the caller goes on with a default record.
        EXPECT_TRUE(pool.getFileStatus(coreOf(node)->getId(), smart, source));
        return smart;
    }

    pxReferencePool& pool = pxReferencePool::instance();
    NodePtr root = pxScenegraph::getRoot();
    TempFiles files;
};

TEST_F(PoolTest, RecordsCopyTheFileReferencesOfTheCore) {
    const std::string smartPath = files.write("part.xpb", "smart content", 1500000000);
    NodePtr node = addReference(root, "Part", smartPath);
    FileReferencePtr file = coreOf(node)->getSmartFile();

    pxFileReferenceStatus smart, source;
    ASSERT_TRUE(pool.getFileStatus(coreOf(node)->getId(), smart, source));
    EXPECT_EQ(smart.path, smartPath);
    EXPECT_TRUE(smart.hasPath);
    EXPECT_EQ(smart.state, pxReferenceTypes::UpToDate);
    EXPECT_EQ(smart.lastModified, 1500000000u);
    EXPECT_EQ(smart.checksum, file->getChecksum());
    // Zero is also the checksum of an empty record, so the comparison above would pass if neither
    // side had ever been given one.
    EXPECT_NE(smart.checksum, 0u);
    // No source file: an empty record.
    EXPECT_TRUE(source.path.empty());
    EXPECT_FALSE(source.hasPath);
    EXPECT_EQ(source.state, pxReferenceTypes::UpToDate);
    EXPECT_EQ(source.lastModified, 0u);
    EXPECT_EQ(source.checksum, 0u);

    EXPECT_FALSE(pool.getFileStatus(root->getId(), smart, source)) << "the root is no pooled core";
}

TEST_F(PoolTest, CoresWithoutAFileKeepEmptyRecordsWhileOthersGetTheirs) {
    // Cores without a file of a kind may share one empty record; nothing that
    // gives another core its file or refreshes a file's state may reach it.
    NodePtr bare = addReference(root, "Bare", "");
    NodePtr late = addReference(root, "Late", "");
    const std::string smartPath = files.write("late.xpb", "late", 1500000000);
    const std::string sourcePath = files.write("late.stp", "source", 1500000000);
    ExtReferencePtr core = coreOf(late);
    // Without a field mask the edit covers both files at once, and the end of the edit is what
    // makes the pool rebuild the records of this core.
    osg::beginEditCP(core);
    core->setSmartFile(makeFileReference(smartPath));
    core->setSourceFile(makeFileReference(sourcePath));
    osg::endEditCP(core);
    // Time and content both change: a new time alone would make the check compare checksums and
    // find the file up to date. The source file stays as it was, so the one reported id comes from
    // the smart file.
    files.write("late.xpb", "changed", 1600000000);
    EXPECT_EQ(pool.checkForChanges(), QList<unsigned int>({core->getId()}));

    pxFileReferenceStatus smart, source;
    ASSERT_TRUE(pool.getFileStatus(core->getId(), smart, source));
    EXPECT_EQ(smart.path, smartPath);
    EXPECT_EQ(smart.state, pxReferenceTypes::Outdated) << "outdated";
    EXPECT_EQ(source.path, sourcePath);
    // The two variables still hold the records of the other core, so the loop below also shows
    // that the call overwrites them with empty values.
    ASSERT_TRUE(pool.getFileStatus(coreOf(bare)->getId(), smart, source));
    for (const pxFileReferenceStatus* r : {&smart, &source}) {
        EXPECT_TRUE(r->path.empty());
        EXPECT_FALSE(r->hasPath);
        EXPECT_EQ(r->state, 0u);
        EXPECT_EQ(r->lastModified, 0u);
        EXPECT_EQ(r->checksum, 0u);
    }
}

TEST_F(PoolTest, AnnouncesTheFirstAndTheLastReference) {
    std::vector<bool> events;
    QObject context;
    // The pool outlives the test, so the connection is tied to a local receiver and ends with it.
    // The vector is declared before the receiver and is destroyed after it, so the lambda never
    // writes to a dead vector.
    QObject::connect(&pool, &pxReferencePool::poolHasContent, &context,
                     [&](bool has) { events.push_back(has); });

    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    EXPECT_EQ(events, std::vector<bool>({true}));
    NodePtr b = addReference(root, "B", files.write("b.xpb", "b"));
    EXPECT_EQ(events, std::vector<bool>({true}));

    pxScenegraph::deleteNode(b, true);
    // Deleting the node from the scene is not enough while this handle still refers to it; only
    // when the handle is dropped can the core die and leave the pool.
    b = osg::NullFC;
    EXPECT_EQ(events, std::vector<bool>({true}));
    pxScenegraph::deleteNode(a, true);
    a = osg::NullFC;
    // Adding A gives true, adding B and deleting B give nothing because A is pooled throughout,
    // and deleting A gives false.
    EXPECT_EQ(events, std::vector<bool>({true, false}));
    EXPECT_TRUE(pool.isEmpty());
}

// Entry changes reach whoever listens, as receivers come and go: one that
// connects late, one that leaves, one that dies while connected.
TEST_F(PoolTest, AnnouncesEntryChangesToEveryReceiverWhileItListens) {
    std::vector<unsigned int> heard, heardLate;
    QObject context;
    QObject::connect(&pool, &pxReferencePool::entryChanged, &context,
                     [&](unsigned int id) { heard.push_back(id); });
    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    const unsigned int aId = coreOf(a)->getId();
    EXPECT_FALSE(heard.empty());
    // The number of announcements for one added reference is left open; the test only requires at
    // least one and that each carries the id of A. The cast matches the signed result of
    // std::count.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), aId), long(heard.size()));

    {
        // This receiver is destroyed at the end of the block, which ends its connection, so the
        // additions below must reach the remaining receivers without touching it.
        QObject dying;
        QObject::connect(&pool, &pxReferencePool::entryChanged, &dying, [](unsigned int) {});
    }
    auto late = std::make_unique<QObject>();
    const QMetaObject::Connection lateConnection = QObject::connect(
        &pool, &pxReferencePool::entryChanged, late.get(), [&](unsigned int id) { heardLate.push_back(id); });
    heard.clear();
    NodePtr b = addReference(root, "B", files.write("b.xpb", "b"));
    const unsigned int bId = coreOf(b)->getId();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), bId), long(heard.size()));
    // Both lists start empty before B is added, so equal lists mean that the late receiver hears
    // the same ids in the same order as the first.
    EXPECT_EQ(heardLate, heard);

    // Disconnecting by the handle ends only this connection while its receiver stays alive, which
    // is a different way to leave than the destroyed receiver above.
    QObject::disconnect(lateConnection);
    heard.clear();
    heardLate.clear();
    pxScenegraph::deleteNode(b, true);
    b = osg::NullFC;
    // Unlike an addition, a removal is pinned to exactly one announcement, and it still carries
    // the id of the core that is going away.
    EXPECT_EQ(heard, std::vector<unsigned int>({bId}));
    EXPECT_TRUE(heardLate.empty());

    // With nobody listening nothing is announced, and a receiver that comes
    // back hears again.
    QObject::disconnect(&pool, &pxReferencePool::entryChanged, &context, nullptr);
    late.reset();
    heard.clear();
    pxScenegraph::deleteNode(a, true);
    a = osg::NullFC;
    EXPECT_TRUE(heard.empty());
    QObject::connect(&pool, &pxReferencePool::entryChanged, &context,
                     [&](unsigned int id) { heard.push_back(id); });
    NodePtr c = addReference(root, "C", files.write("c.xpb", "c"));
    EXPECT_FALSE(heard.empty());
    pxScenegraph::deleteNode(c, true);
}

TEST_F(PoolTest, AddingAPooledCoreKeepsItsRecordsAndAnnouncesAgainWhenAlone) {
    const std::string first = files.write("first.xpb", "1");
    NodePtr node = addReference(root, "A", first);
    ExtReferencePtr core = coreOf(node);

    std::vector<bool> events;
    QObject context;
    QObject::connect(&pool, &pxReferencePool::poolHasContent, &context,
                     [&](bool has) { events.push_back(has); });

    // A change of the file that the pool has not been told about.
    core->getSmartFile()->setPath(files.path("second.xpb"));
    // The path was set outside beginEditCP and endEditCP, so the pool still has the old one. If
    // the add rebuilt the records, the second path would show up here.
    pool.addToPool(core);
    EXPECT_EQ(smartRecord(node).path, first) << "an add must not refresh the records";
    EXPECT_EQ(events, std::vector<bool>({true})) << "the only entry: announced again";

    // This call does rebuild the records from the core. The path comes from the file reference, so
    // it does not matter that no file of that name was written.
    pool.updateInPool(core);
    EXPECT_EQ(smartRecord(node).path, files.path("second.xpb"));
}

TEST_F(PoolTest, RemovingAnUnknownCoreChangesNothingButAnnouncesAnEmptyPool) {
    std::vector<bool> events;
    QObject context;
    QObject::connect(&pool, &pxReferencePool::poolHasContent, &context,
                     [&](bool has) { events.push_back(has); });

    ExtReferencePtr loose = osg::ExtReference::create(); // pooled at creation
    EXPECT_EQ(events, std::vector<bool>({true}));
    // The handle still keeps the core alive, so this tests the explicit removal by itself, apart
    // from the one that follows when a core dies.
    pool.removeFromPool(loose);
    EXPECT_EQ(events, std::vector<bool>({true, false}));
    pool.removeFromPool(loose); // no longer pooled, and the pool is empty
    EXPECT_EQ(events, std::vector<bool>({true, false, false}));

    NodePtr kept = addReference(root, "Kept", files.write("kept.xpb", "k"));
    // Adding Kept to the empty pool announced true again, which has to be dropped before the next
    // removal is judged.
    events.clear();
    pool.removeFromPool(loose);
    EXPECT_TRUE(events.empty()) << "another reference is still pooled";
    EXPECT_FALSE(pool.isEmpty());
    pxFileReferenceStatus smart, source;
    EXPECT_TRUE(pool.getFileStatus(coreOf(kept)->getId(), smart, source));

    loose = osg::NullFC; // its remove callback: not pooled, pool not empty
    EXPECT_TRUE(events.empty());
}

TEST_F(PoolTest, NullCoresAndFilesAreIgnored) {
    std::vector<bool> events;
    QObject context;
    QObject::connect(&pool, &pxReferencePool::poolHasContent, &context,
                     [&](bool has) { events.push_back(has); });
    pool.addToPool(ExtReferencePtr());
    pool.removeFromPool(ExtReferencePtr());
    pool.updateInPool(ExtReferencePtr());
    // The typed null pointers select the two overloads, one for a core and one for a file
    // reference, and both must return without a signal.
    pool.updateInPool(FileReferencePtr());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(pool.isEmpty());
}

// A receiver of poolHasContent may wait for another thread that takes the
// pool's lock (the service stops and joins the update checker). This must
// not hang: the signal comes after the lock is released.
TEST_F(PoolTest, PoolHasContentReachesItsReceiverWithoutTheLock) {
    std::vector<std::thread> helpers;
    std::vector<bool> finished;
    QObject context;
    QObject::connect(
        &pool, &pxReferencePool::poolHasContent, &context,
        [&](bool) {
            // The promise is shared with the helper thread because the wait below can time out:
            // the receiver then returns while the helper is still running and will set the value
            // later.
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> result = done->get_future();
            helpers.emplace_back([done] {
                pxReferencePool::instance().checkForChanges();
                done->set_value();
            });
            // The wait is limited so that a signal sent under the lock shows up as false in the
            // list and not as a test that hangs. Joining the helper here would block for good in
            // that case.
            finished.push_back(result.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        },
        Qt::DirectConnection);

    NodePtr node = addReference(root, "A", files.write("a.xpb", "a"));
    pxScenegraph::deleteNode(node, true);
    node = osg::NullFC;
    for (std::thread& t : helpers)
        t.join(); // the lock is free by now in any case
    // One entry comes from the signal for the first reference and one from the signal for the
    // last, so both directions are covered.
    EXPECT_EQ(finished, std::vector<bool>({true, true}));
}

TEST_F(PoolTest, AReplacedFileReferenceStillLeadsToItsFormerCore) {
    NodePtr node = addReference(root, "A", files.write("old.xpb", "old"));
    ExtReferencePtr core = coreOf(node);
    // This handle keeps the replaced file reference alive, so that it can still be edited after
    // the core has let go of it.
    FileReferencePtr oldFile = core->getSmartFile();

    FileReferencePtr newFile = makeFileReference(files.write("new.xpb", "new"));
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
    core->setSmartFile(newFile);
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
    EXPECT_EQ(smartRecord(node).path, files.path("new.xpb"));

    // Edits of either file reference rebuild the core's records from the core.
    newFile->setPath(files.path("newer.xpb"));
    osg::beginEditCP(oldFile, FileReference::StateFieldMask);
    oldFile->setState(pxReferenceTypes::Outdated);
    osg::endEditCP(oldFile, FileReference::StateFieldMask);
    EXPECT_EQ(smartRecord(node).path, files.path("newer.xpb"));

    newFile->setPath(files.path("newest.xpb"));
    // The path is already set, so this empty edit serves only to notify the pool.
    osg::beginEditCP(newFile, FileReference::PathFieldMask);
    osg::endEditCP(newFile, FileReference::PathFieldMask);
    EXPECT_EQ(smartRecord(node).path, files.path("newest.xpb"));
}

// One file reference held by several cores, as a smart file, a source file or
// both: an edit of it rebuilds the records of every core that uses it, also
// after one of them is gone or has let go of it.
TEST_F(PoolTest, AFileReferenceSharedByCoresLeadsToEachOfThem) {
    NodePtr first = addReference(root, "First", "");
    NodePtr second = addReference(root, "Second", "");
    NodePtr third = addReference(root, "Third", "");
    FileReferencePtr shared = makeFileReference(files.write("shared.xpb", "shared"));
    for (const NodePtr& node : {first, second, third}) {
        ExtReferencePtr core = coreOf(node);
        osg::beginEditCP(core);
        core->setSmartFile(shared);
        // The third core holds the shared file in both roles, so one edit has to renew two records
        // of the same core, and its later deletion has to undo both uses.
        if (node == third)
            core->setSourceFile(shared);
        osg::endEditCP(core);
    }
    auto sourceRecord = [&](const NodePtr& node) {
        pxFileReferenceStatus smart, source;
        EXPECT_TRUE(pool.getFileStatus(coreOf(node)->getId(), smart, source));
        return source;
    };
    auto rename = [&](const char* name) {
        osg::beginEditCP(shared, FileReference::PathFieldMask);
        shared->setPath(files.path(name));
        osg::endEditCP(shared, FileReference::PathFieldMask);
    };

    rename("renamed.xpb");
    for (const NodePtr& node : {first, second, third})
        EXPECT_EQ(smartRecord(node).path, files.path("renamed.xpb")) << node->getName();
    EXPECT_EQ(sourceRecord(third).path, files.path("renamed.xpb"));

    // The last core that took the file goes; the others still follow it.
    pxScenegraph::deleteNode(third, true);
    third = osg::NullFC;
    // The third core was the last to take the file, so a pool that remembered only the latest user
    // would lose the first two here.
    rename("again.xpb");
    for (const NodePtr& node : {first, second})
        EXPECT_EQ(smartRecord(node).path, files.path("again.xpb")) << node->getName();

    // A core that let go of it keeps the records of the file it holds now.
    ExtReferencePtr core = coreOf(second);
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
    core->setSmartFile(makeFileReference(files.write("own.xpb", "own")));
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
    rename("last.xpb");
    EXPECT_EQ(smartRecord(first).path, files.path("last.xpb"));
    // The edit of the shared file may still lead to this core, but a rebuild reads the file it
    // holds now, so the path stays own.xpb.
    EXPECT_EQ(smartRecord(second).path, files.path("own.xpb"));
}

TEST_F(PoolTest, WritingFileStatesBackDoesNotRebuildTheRecords) {
    const std::string path = files.write("a.xpb", "a", 1400000000);
    NodePtr node = addReference(root, "A", path);
    ExtReferencePtr core = coreOf(node);
    // Only the time moves, by 100 seconds, and the content stays. That is enough for the core to
    // be reported, because its new time has to be written back.
    files.setTime(path, 1400000100);
    ASSERT_EQ(pool.checkForChanges(), QList<unsigned int>({core->getId()}));

    // Changed without telling anyone: a rebuild of the records would show it.
    core->getSmartFile()->setPath(files.path("elsewhere.xpb"));
    pool.applyFileStates({core->getId()});
    // Writing the state back edits the file reference, which would normally rebuild the records
    // and bring in elsewhere.xpb. The old path shows that the pool leaves out its own edits, while
    // the new time still reaches the scene.
    EXPECT_EQ(smartRecord(node).path, path);
    EXPECT_EQ(core->getSmartFile()->getLastModified(), 1400000100u);
}

TEST_F(PoolTest, ListsTheCoresThatArePartOfTheScene) {
    NodePtr inScene = addReference(root, "InScene", files.write("a.xpb", "a"));
    // With a null parent the node is not below the root, so its core is pooled but not part of the
    // scene.
    NodePtr outside = addReference(NodePtr(), "Outside", files.write("b.xpb", "b"));
    ExtReferencePtr withoutNode = osg::ExtReference::create();
    // A core with a node outside the scene and a clone inside it: listed once.
    NodePtr outsideFirst = addReference(NodePtr(), "OutsideFirst", files.write("c.xpb", "c"));
    NodePtr cloneInScene = addClone(root, outsideFirst, "CloneInScene");
    NodePtr secondClone = addClone(root, outsideFirst, "SecondClone");

    QList<ExtReferencePtr> listed = pool.getExtReferences();
    // The two are the core of InScene and the one core shared by OutsideFirst and its two clones.
    // The first node of that core lies outside the scene, so looking at one node only would miss
    // it, and listing by node would give it twice.
    EXPECT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.count(coreOf(inScene)), 1);
    EXPECT_EQ(listed.count(coreOf(outsideFirst)), 1);
    EXPECT_EQ(listed.count(coreOf(outside)), 0);
    EXPECT_EQ(listed.count(withoutNode), 0);
}

TEST_F(PoolTest, FindsTheReferencesThatShareASmartFile) {
    const std::string shared = files.write("shared.xpb", "s");
    NodePtr a = addReference(root, "A", shared);
    NodePtr b = addReference(root, "B", shared);
    NodePtr c = addReference(root, "C", files.write("other.xpb", "o"));
    NodePtr outside = addReference(NodePtr(), "Outside", shared);

    // The core that is asked about belongs to its own result as long as it is in the scene, so a
    // caller that wants only the others has to take it out.
    EXPECT_EQ(pool.getReferencesWithSameSmartFile(coreOf(a)),
              std::set<ExtReferencePtr>({coreOf(a), coreOf(b)}));
    EXPECT_EQ(pool.getReferencesWithSameSmartFile(coreOf(c)), std::set<ExtReferencePtr>({coreOf(c)}));
    EXPECT_EQ(pool.getReferencesWithSameSmartFile(coreOf(outside)),
              std::set<ExtReferencePtr>({coreOf(a), coreOf(b)}))
        << "a core outside the scene is not part of its own result";
}

TEST_F(PoolTest, ListsEachReferencedFileSuffixOnce) {
    NodePtr a = addReference(root, "A", files.write("a.osb", "a"), files.write("a.obj", "a"));
    NodePtr b = addReference(root, "B", files.write("b.osb", "b"));
    NodePtr c = addReference(root, "C", std::string(), files.write("noSuffix", "c"));
    NodePtr d = addReference(root, "D", files.write("d.OSB", "d"));

    QStringList suffixes = pool.getReferencedFileSuffixes();
    // The size is checked on the list itself, because the set in the next line would hide
    // duplicates. The suffix osb occurs twice and counts once, OSB counts separately because case
    // matters, and the empty suffix is an entry too, which makes four.
    EXPECT_EQ(suffixes.size(), 4) << suffixes.join(",").toStdString();
    EXPECT_EQ(QSet<QString>(suffixes.begin(), suffixes.end()), QSet<QString>({"osb", "obj", "", "OSB"}));
}

} // namespace
} // namespace reftest
