// The file-state rule, the background check and the write-back of the states.
#include <atomic>
#include <thread>

#include "pool/pxReferencePool.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

constexpr osg::UInt64 fileTime = 1600000000;

struct RefreshCase {
    const char* name;
    bool fileExists;
    // The record before the refresh; "fileChecksum" stands for the checksum
    // of the file on disk, "otherChecksum" for one of other content.
    osg::UInt64 lastModified;
    osg::UInt32 state;
    enum { None, FileChecksum, OtherChecksum, Fixed } checksum;
    // After the refresh.
    osg::UInt32 expectedState;
    osg::UInt64 expectedLastModified;
    enum { Unchanged, BecomesFileChecksum } expectedChecksum;
};

class RefreshFileStatusTest : public testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshFileStatusTest, AppliesTheFileStateRule) {
    const RefreshCase& c = GetParam();
    TempFiles files;
    const std::string path =
        c.fileExists ? files.write("file.osb", "content", fileTime) : files.path("gone.osb");
    const osg::UInt32 fileChecksum = c.fileExists ? pxFile::getChecksum(path, 0) : 0;
    const osg::UInt32 otherChecksum = pxFile::getChecksum(files.write("other", "other content"), 0);

    pxFileReferenceStatus status;
    status.path = path;
    status.hasPath = true;
    status.lastModified = c.lastModified;
    status.state = c.state;
    switch (c.checksum) {
    case RefreshCase::None:
        status.checksum = 0;
        break;
    case RefreshCase::FileChecksum:
        status.checksum = fileChecksum;
        break;
    case RefreshCase::OtherChecksum:
        status.checksum = otherChecksum;
        break;
    case RefreshCase::Fixed:
        status.checksum = 4242;
        break;
    }
    const osg::UInt32 checksumBefore = status.checksum;

    pxReferencePool::refreshFileStatus(status);
    EXPECT_EQ(status.state, c.expectedState);
    EXPECT_EQ(status.lastModified, c.expectedLastModified);
    EXPECT_EQ(status.checksum, c.expectedChecksum == RefreshCase::Unchanged ? checksumBefore : fileChecksum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshFileStatusTest,
    testing::Values(
        // Missing: state 2, time 0, the recorded checksum stays.
        RefreshCase{"missing", false, fileTime, pxReferenceTypes::UpToDate, RefreshCase::Fixed,
                    pxReferenceTypes::Missing, 0, RefreshCase::Unchanged},
        // The same time: nothing is looked at, not even a wrong state.
        RefreshCase{"sameTime", true, fileTime, pxReferenceTypes::Outdated, RefreshCase::Fixed,
                    pxReferenceTypes::Outdated, fileTime, RefreshCase::Unchanged},
        // A new time and the recorded content: up to date again.
        RefreshCase{"touched", true, fileTime - 10, pxReferenceTypes::Outdated, RefreshCase::FileChecksum,
                    pxReferenceTypes::UpToDate, fileTime, RefreshCase::Unchanged},
        // A new time and other content: outdated; the recorded checksum stays.
        RefreshCase{"edited", true, fileTime - 10, pxReferenceTypes::UpToDate, RefreshCase::OtherChecksum,
                    pxReferenceTypes::Outdated, fileTime, RefreshCase::Unchanged},
        // No checksum recorded: the file's is adopted and the file is up to date.
        RefreshCase{"noChecksum", true, 0, pxReferenceTypes::Missing, RefreshCase::None,
                    pxReferenceTypes::UpToDate, fileTime, RefreshCase::BecomesFileChecksum},
        // Back after being missing (time 0), with other content.
        RefreshCase{"backEdited", true, 0, pxReferenceTypes::Missing, RefreshCase::OtherChecksum,
                    pxReferenceTypes::Outdated, fileTime, RefreshCase::Unchanged},
        // Found outdated by a node, which keeps the time of the version it
        // knew, then put back from a backup with that time: the content
        // decides, not the time.
        RefreshCase{"restoredWithItsTime", true, fileTime, pxReferenceTypes::Outdated,
                    RefreshCase::FileChecksum, pxReferenceTypes::UpToDate, fileTime, RefreshCase::Unchanged}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

class FileStateTest : public testing::Test {
protected:
    void TearDown() override { pxScenegraph::clear(); }

    pxFileReferenceStatus record(const NodePtr& node, bool smart = true) {
        pxFileReferenceStatus s, src;
        EXPECT_TRUE(pool.getFileStatus(coreOf(node)->getId(), s, src));
        return smart ? s : src;
    }

    static unsigned int idOf(const NodePtr& node) { return coreOf(node)->getId(); }

    pxReferencePool& pool = pxReferencePool::instance();
    NodePtr root = pxScenegraph::getRoot();
    TempFiles files;
};

TEST_F(FileStateTest, ADeletedFileIsReportedOnce) {
    const std::string path = files.write("part.xpb", "part", fileTime);
    NodePtr node = addReference(root, "Part", path);
    const osg::UInt32 checksum = coreOf(node)->getSmartFile()->getChecksum();
    EXPECT_TRUE(pool.checkForChanges().isEmpty()) << "nothing changed since the stamp";

    TempFiles::remove(path);
    EXPECT_EQ(pool.checkForChanges(), QList<unsigned int>({idOf(node)}));
    EXPECT_EQ(record(node).state, pxReferenceTypes::Missing);
    EXPECT_EQ(record(node).lastModified, 0u);
    EXPECT_EQ(record(node).checksum, checksum);

    pool.applyFileStates({idOf(node)});
    FileReferencePtr file = coreOf(node)->getSmartFile();
    EXPECT_EQ(file->getState(), pxReferenceTypes::Missing);
    EXPECT_EQ(file->getLastModified(), 0u);
    EXPECT_EQ(file->getChecksum(), checksum);

    EXPECT_TRUE(pool.checkForChanges().isEmpty()) << "still missing: no second report";
    EXPECT_TRUE(pool.checkForChanges().isEmpty());
}

TEST_F(FileStateTest, AFileThatComesBackIsReportedWithTheStateOfItsContent) {
    const std::string same = files.write("same.xpb", "content", fileTime);
    const std::string other = files.write("other.xpb", "content", fileTime);
    NodePtr sameNode = addReference(root, "Same", same);
    NodePtr otherNode = addReference(root, "Other", other);
    TempFiles::remove(same);
    TempFiles::remove(other);
    EXPECT_EQ(pool.checkForChanges().size(), 2);
    pool.applyFileStates({idOf(sameNode), idOf(otherNode)});

    files.write("same.xpb", "content", fileTime);
    files.write("other.xpb", "new content", fileTime);
    QList<unsigned int> ids = pool.checkForChanges();
    EXPECT_EQ(ids.size(), 2);
    EXPECT_TRUE(ids.contains(idOf(sameNode)) && ids.contains(idOf(otherNode)));
    pool.applyFileStates(ids);
    EXPECT_EQ(coreOf(sameNode)->getSmartFile()->getState(), pxReferenceTypes::UpToDate);
    EXPECT_EQ(coreOf(otherNode)->getSmartFile()->getState(), pxReferenceTypes::Outdated);
    EXPECT_EQ(coreOf(otherNode)->getSmartFile()->getLastModified(), fileTime);
}

TEST_F(FileStateTest, ATouchedButUnchangedFileIsReportedUpToDate) {
    const std::string path = files.write("part.obj", "geometry", fileTime);
    NodePtr node = addReference(root, "Part", std::string(), path);
    // Outdated in the scene: the touch with the recorded content makes it current.
    osg::beginEditCP(coreOf(node)->getSourceFile(), FileReference::StateFieldMask);
    coreOf(node)->getSourceFile()->setState(pxReferenceTypes::Outdated);
    osg::endEditCP(coreOf(node)->getSourceFile(), FileReference::StateFieldMask);

    TempFiles::setTime(path, fileTime + 60);
    EXPECT_EQ(pool.checkForChanges(), QList<unsigned int>({idOf(node)}));
    pool.applyFileStates({idOf(node)});
    EXPECT_EQ(coreOf(node)->getSourceFile()->getState(), pxReferenceTypes::UpToDate);
    EXPECT_EQ(coreOf(node)->getSourceFile()->getLastModified(), fileTime + 60);
}

TEST_F(FileStateTest, ARecordWithoutChecksumAdoptsTheFilesChecksum) {
    const std::string path = files.write("part.xpb", "part", fileTime);
    FileReferencePtr file = osg::FileReference::create();
    file->setPath(path); // no checksum, no time
    ExtReferencePtr core = osg::ExtReference::create();
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
    core->setSmartFile(file);
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
    NodePtr node = addNode(root, core, "Part");

    EXPECT_EQ(pool.checkForChanges(), QList<unsigned int>({core->getId()}));
    pool.applyFileStates({core->getId()});
    EXPECT_EQ(file->getChecksum(), pxFile::getChecksum(path, 0));
    EXPECT_EQ(file->getState(), pxReferenceTypes::UpToDate);
    EXPECT_EQ(file->getLastModified(), fileTime);
}

TEST_F(FileStateTest, AReferenceWithBothFilesChangedIsReportedOnce) {
    const std::string smart = files.write("part.xpb", "smart", fileTime);
    const std::string source = files.write("part.obj", "source", fileTime);
    NodePtr node = addReference(root, "Part", smart, source);
    TempFiles::remove(smart);
    files.write("part.obj", "changed source", fileTime + 1);
    EXPECT_EQ(pool.checkForChanges(), QList<unsigned int>({idOf(node)}));
    pool.applyFileStates({idOf(node)});
    EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), pxReferenceTypes::Missing);
    EXPECT_EQ(coreOf(node)->getSourceFile()->getState(), pxReferenceTypes::Outdated);
}

TEST_F(FileStateTest, RecordsWithoutPathOrLeftAloneAreNeverChecked) {
    const std::string path = files.write("left.xpb", "left", fileTime);
    NodePtr leftAlone = addReference(root, "LeftAlone", path);
    FileReferencePtr file = coreOf(leftAlone)->getSmartFile();
    osg::beginEditCP(file, FileReference::StateFieldMask);
    file->setState(pxReferenceTypes::Ignored);
    osg::endEditCP(file, FileReference::StateFieldMask);

    // A file reference without path, on a reference whose file is gone.
    ExtReferencePtr core = osg::ExtReference::create();
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
    core->setSmartFile(osg::FileReference::create());
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
    NodePtr withoutPath = addNode(root, core, "WithoutPath");

    TempFiles::remove(path);
    EXPECT_TRUE(pool.checkForChanges().isEmpty());
    EXPECT_EQ(record(leftAlone).state, pxReferenceTypes::Ignored);
    EXPECT_EQ(record(leftAlone).lastModified, fileTime);
    EXPECT_FALSE(record(withoutPath).hasPath);
}

TEST_F(FileStateTest, ApplyingSkipsIdsThatAreNoPooledCore) {
    const std::string path = files.write("part.xpb", "part", fileTime);
    NodePtr node = addReference(root, "Part", path);
    TempFiles::remove(path);
    ASSERT_EQ(pool.checkForChanges(), QList<unsigned int>({idOf(node)}));

    // The root node's id, an id that never existed, and a file reference's id.
    pool.applyFileStates({root->getId(), 0xFFFFFFF0u, coreOf(node)->getSmartFile()->getId()});
    EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), pxReferenceTypes::UpToDate)
        << "only the core's own id applies its states";
    pool.applyFileStates({idOf(node)});
    EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), pxReferenceTypes::Missing);
}

// The background check runs on its own thread while the main thread keeps
// touching, rewriting and deleting the files, rebuilding records and applying
// states; the thread checker watches, and at the end every file's state, time
// and checksum in the scene is what its disk says.
TEST_F(FileStateTest, ChecksOnAnotherThreadWhileTheSceneChanges) {
    const std::string original = "content";
    struct Watched {
        std::string name;
        std::string path;
        NodePtr node;
        osg::UInt32 checksum;
        bool exists;
        std::string content;
        osg::UInt64 time;
    };
    std::vector<Watched> watched;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i) + ".xpb";
        const std::string path = files.write(name, original, fileTime);
        NodePtr node = addReference(root, "N" + std::to_string(i), path);
        watched.push_back(
            {name, path, node, coreOf(node)->getSmartFile()->getChecksum(), true, original, fileTime});
    }
    std::atomic<bool> stop{false};
    std::mutex resultMutex;
    QList<unsigned int> reported;
    std::thread checker([&] {
        while (!stop.load()) {
            QList<unsigned int> ids = pool.checkForChanges();
            std::lock_guard<std::mutex> lock(resultMutex);
            reported += ids;
        }
    });
    // Each file gets one or two of: a touch with its present content, a
    // rewrite with other content, a deletion; a touch never follows a deletion.
    for (int round = 0; round < 30; ++round) {
        Watched& w = watched[std::size_t(round) % watched.size()];
        const osg::UInt64 t = fileTime + osg::UInt64(round) + 1;
        switch (round % 3) {
        case 0:
            TempFiles::setTime(w.path, t);
            w.time = t;
            break;
        case 1:
            w.content = "changed " + std::to_string(round);
            files.write(w.name, w.content, t);
            w.exists = true;
            w.time = t;
            break;
        default:
            TempFiles::remove(w.path);
            w.exists = false;
            w.time = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Reads the records while the checker may be refreshing them.
        for (const Watched& other : watched)
            record(other.node);
        QList<unsigned int> ids;
        {
            std::lock_guard<std::mutex> lock(resultMutex);
            ids.swap(reported);
        }
        pool.applyFileStates(ids);
        pool.updateInPool(coreOf(watched[(std::size_t(round) + 7) % watched.size()].node));
        pool.getReferencedFileSuffixes();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    checker.join();
    QList<unsigned int> ids = pool.checkForChanges();
    pool.applyFileStates(reported + ids);
    for (const Watched& w : watched) {
        SCOPED_TRACE(w.name);
        FileReferencePtr file = coreOf(w.node)->getSmartFile();
        const osg::UInt32 expected = !w.exists ? 2u : w.content == original ? 0u : 1u;
        EXPECT_EQ(file->getState(), expected);
        EXPECT_EQ(file->getLastModified(), w.time);
        EXPECT_EQ(file->getChecksum(), w.checksum) << "the recorded content stays the reference";
    }
}

TEST_F(FileStateTest, AReferenceReleasedWhileStatesAreWrittenBackDoesNotDeadlock) {
    // A change listener of the host that reacts to the written state by
    // deleting another reference: its core dies and leaves the pool during the
    // write-back, which takes the pool's lock.
    const std::string path = files.write("watched.xpb", "v1", fileTime);
    NodePtr watched = addReference(root, "Watched", path);
    NodePtr doomed = addReference(root, "Doomed", files.write("doomed.xpb", "d", fileTime));
    const osg::UInt32 doomedCore = idOf(doomed);
    FileReferencePtr watchedFile = coreOf(watched)->getSmartFile();
    int handle = osg::addChangeListener([&](osg::FieldContainer* fc, osg::BitVector, osg::UInt32) {
        if (fc == watchedFile.get() && doomed != osg::NullFC) {
            pxNodeUtils::subFromParent(doomed);
            doomed = osg::NullFC;
        }
    });

    TempFiles::remove(path);
    ASSERT_EQ(pool.checkForChanges(), QList<unsigned int>({idOf(watched)}));
    {
        Watchdog watchdog("applyFileStates with a listener that releases a reference", 20);
        pool.applyFileStates({idOf(watched)});
    }
    osg::removeChangeListener(handle);
    EXPECT_EQ(watchedFile->getState(), pxReferenceTypes::Missing);
    EXPECT_EQ(doomed, osg::NullFC);
    pxFileReferenceStatus smart, source;
    EXPECT_FALSE(pool.getFileStatus(doomedCore, smart, source)) << "the released core left the pool";
}

} // namespace
} // namespace reftest
