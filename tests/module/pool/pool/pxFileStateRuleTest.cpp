// The file-state rule on what is not a plain readable file, states that must
// not stick, an outdated file that must stay outdated, and a stopped check.
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "files/pxReferenceNode.h"
#include "pool/pxReferencePool.h"
#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

constexpr osg::UInt64 fileTime = 1600000000;

// Makes a file unreadable for the calling thread while it lives, also when the
// tests run as root: the mode allows nothing, and the thread gives up the
// capabilities that would let it read the file anyway. The thread keeps them
// in its permitted set and takes them back at the end.
class Unreadable {
public:
    explicit Unreadable(const std::string& path) : path(path) {
        EXPECT_EQ(::chmod(path.c_str(), 0), 0);
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        EXPECT_EQ(::syscall(SYS_capget, &header, saved), 0);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        EXPECT_EQ(::syscall(SYS_capset, &header, reduced), 0);
    }
    ~Unreadable() {
        EXPECT_EQ(::syscall(SYS_capset, &header, saved), 0);
        EXPECT_EQ(::chmod(path.c_str(), 0644), 0);
    }

private:
    std::string path;
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
};

// A record as a stamp of the file would have left it.
pxFileReferenceStatus recordOf(const std::string& path, osg::UInt64 lastModified, osg::UInt32 state,
                               osg::UInt32 checksum) {
    pxFileReferenceStatus status;
    status.path = path;
    status.hasPath = true;
    status.lastModified = lastModified;
    status.state = state;
    status.checksum = checksum;
    return status;
}

class FileStateRuleTest : public testing::Test {
protected:
    void TearDown() override { pxScenegraph::clear(); }

    static FileReferencePtr smartFileOf(const NodePtr& node) { return coreOf(node)->getSmartFile(); }

    pxFileReferenceStatus smartRecord(const NodePtr& node) {
        pxFileReferenceStatus smart, source;
        EXPECT_TRUE(pool.getFileStatus(coreOf(node)->getId(), smart, source));
        return smart;
    }

    // One background check and its write-back into the scene.
    QList<unsigned int> checkAndApply() {
        QList<unsigned int> ids = pool.checkForChanges();
        pool.applyFileStates(ids);
        return ids;
    }

    pxReferencePool& pool = pxReferencePool::instance();
    NodePtr root = pxScenegraph::getRoot();
    TempFiles files;
};

// What may stand at a file's path in place of the file. Each is missing for
// both rules, is never opened (a named pipe would block the open for ever,
// and a device would be read without end) and has no checksum.
enum class Stand { Folder, NamedPipe, Device, Socket };

struct SpecialCase {
    const char* name;
    Stand stand;
};

class SpecialFileTest : public FileStateRuleTest, public testing::WithParamInterface<SpecialCase> {
protected:
    // Puts the special file at path.
    void make(const std::string& path, Stand stand) {
        switch (stand) {
        case Stand::Folder:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            break;
        case Stand::NamedPipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case Stand::Device:
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
            break;
        case Stand::Socket: {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(socketFd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof(address.sun_path));
            std::copy(path.begin(), path.end(), address.sun_path);
            ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            break;
        }
        }
    }
    void TearDown() override {
        if (socketFd >= 0)
            ::close(socketFd);
        FileStateRuleTest::TearDown();
    }
    int socketFd = -1;
};

TEST_P(SpecialFileTest, IsMissingAndNeverOpened) {
    Watchdog watchdog("a special file in place of a referenced file", 30);
    const std::string path = files.write("part.xpb", "content", fileTime);
    const osg::UInt32 recorded = pxFile::getChecksum(path, 0);
    NodePtr node = addReference(root, "Part", path);
    TempFiles::remove(path);
    make(path, GetParam().stand);

    EXPECT_EQ(pxFile::getChecksum(path, 0), 0u);

    pxFileReferenceStatus status = recordOf(path, fileTime, pxReferenceTypes::UpToDate, recorded);
    pxReferencePool::refreshFileStatus(status);
    EXPECT_EQ(status.state, unsigned(pxReferenceTypes::Missing));
    EXPECT_EQ(status.lastModified, 0u);
    EXPECT_EQ(status.checksum, recorded);

    // The background check and its write-back agree.
    const QList<unsigned int> ids = checkAndApply();
    EXPECT_EQ(ids, QList<unsigned int>({coreOf(node)->getId()}));
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Missing));

    // And so does the node's own look at its files.
    osg::beginEditCP(smartFileOf(node));
    smartFileOf(node)->setState(pxReferenceTypes::UpToDate);
    smartFileOf(node)->setLastModified(fileTime);
    osg::endEditCP(smartFileOf(node));
    pxReferenceNode(node).updateFileStates();
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Missing));
    EXPECT_EQ(smartFileOf(node)->getLastModified(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stands, SpecialFileTest,
    testing::Values(SpecialCase{"folder", Stand::Folder}, SpecialCase{"namedPipe", Stand::NamedPipe},
                    SpecialCase{"device", Stand::Device}, SpecialCase{"socket", Stand::Socket}),
    [](const testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });

TEST_F(FileStateRuleTest, AnUnreadableFileIsMissingUntilItCanBeReadAgain) {
    const std::string path = files.write("part.xpb", "content", fileTime);
    const osg::UInt32 recorded = pxFile::getChecksum(path, 0);
    pxFileReferenceStatus status = recordOf(path, fileTime - 10, pxReferenceTypes::UpToDate, recorded);
    {
        Unreadable lock(path);
        ASSERT_EQ(pxFile::getChecksum(path, 0), 0u) << "the file is still readable";
        pxReferencePool::refreshFileStatus(status);
        EXPECT_EQ(status.state, unsigned(pxReferenceTypes::Missing));
        EXPECT_EQ(status.lastModified, 0u);
        EXPECT_EQ(status.checksum, recorded);
        // Looked at again, and still missing.
        pxReferencePool::refreshFileStatus(status);
        EXPECT_EQ(status.state, unsigned(pxReferenceTypes::Missing));
    }
    // Readable again, with its time unchanged: its content decides.
    pxReferencePool::refreshFileStatus(status);
    EXPECT_EQ(status.state, unsigned(pxReferenceTypes::UpToDate));
    EXPECT_EQ(status.lastModified, fileTime);
}

TEST_F(FileStateRuleTest, AMissingFileThatIsBackIsComparedWhateverItsTime) {
    struct Case {
        const char* name;
        osg::UInt64 fileTime;
        bool sameContent;
        osg::UInt32 expectedState;
    };
    // The record kept the time of the file before it went missing, or the
    // file comes back with the time 0 that a missing record holds.
    const Case cases[] = {
        {"recordedTimeSameContent", fileTime, true, pxReferenceTypes::UpToDate},
        {"recordedTimeOtherContent", fileTime, false, pxReferenceTypes::Outdated},
        {"timeZeroSameContent", 0, true, pxReferenceTypes::UpToDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("part.xpb", "content", c.fileTime);
        const osg::UInt32 recorded = c.sameContent ? pxFile::getChecksum(path, 0)
                                                   : pxFile::getChecksum(files.write("other", "other"), 0);
        pxFileReferenceStatus status = recordOf(path, c.fileTime, pxReferenceTypes::Missing, recorded);
        pxReferencePool::refreshFileStatus(status);
        EXPECT_EQ(status.state, c.expectedState);
        EXPECT_EQ(status.lastModified, c.fileTime);
        EXPECT_EQ(status.checksum, recorded);
    }
}

TEST_F(FileStateRuleTest, AnOutdatedFileStaysOutdatedAfterTheWriteBack) {
    const std::string path = files.write("part.xpb", "version 1", fileTime);
    NodePtr node = addReference(root, "Part", path);
    const osg::UInt32 recorded = smartFileOf(node)->getChecksum();

    // Changed on disk: the check writes the new time back with the outdated state.
    files.write("part.xpb", "version 2", fileTime + 10);
    ASSERT_EQ(checkAndApply().size(), 1);
    ASSERT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Outdated));
    ASSERT_EQ(smartFileOf(node)->getLastModified(), fileTime + 10);

    // The node's own look at its files finds the time it was given.
    pxReferenceNode(node).updateFileStates();
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(smartFileOf(node)->getChecksum(), recorded);
    // The pool's record agrees, and the next checks leave it so.
    EXPECT_EQ(smartRecord(node).state, unsigned(pxReferenceTypes::Outdated));
    EXPECT_TRUE(checkAndApply().isEmpty());
    pxReferenceNode(node).updateFileStates();
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Outdated));

    // The recorded content again: up to date.
    files.write("part.xpb", "version 1", fileTime + 20);
    pxReferenceNode(node).updateFileStates();
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate));

    // Outdated once more, then stamped by a load or save: up to date with the new content.
    files.write("part.xpb", "version 3", fileTime + 30);
    checkAndApply();
    pxReferenceNode(node).updateFileStates();
    ASSERT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Outdated));
    pxReferenceNode(node).stampSmartFile();
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate));
    EXPECT_EQ(smartFileOf(node)->getChecksum(), pxFile::getChecksum(path, 0));
    EXPECT_EQ(smartRecord(node).state, unsigned(pxReferenceTypes::UpToDate));
}

// A node that finds its file outdated keeps the time of the version it knew.
// When that version is put back from a backup, time and all, the background
// check must compare the content, not trust the time of an outdated record.
TEST_F(FileStateRuleTest, AFilePutBackWithItsOldTimeIsUpToDateAgain) {
    const std::string path = files.write("part.xpb", "version 1", fileTime);
    NodePtr node = addReference(root, "Part", path);
    files.write("part.xpb", "version 2", fileTime + 10);
    pxReferenceNode(node).updateFileStates();
    ASSERT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::Outdated));
    ASSERT_EQ(smartFileOf(node)->getLastModified(), fileTime);

    files.write("part.xpb", "version 1", fileTime);
    EXPECT_EQ(checkAndApply().size(), 1);
    EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate));
    EXPECT_EQ(smartRecord(node).state, unsigned(pxReferenceTypes::UpToDate));
}

// Between a check and its write-back the main thread may edit the file
// reference. An edit that leaves every field as it was must not put the
// scene's older values back into the record: the write-back would then undo
// what the check found, and the change would be reported once more a check
// later. An edit that changes a field still refreshes the record.
TEST_F(FileStateRuleTest, AnEditBetweenCheckAndWriteBackKeepsWhatTheCheckFound) {
    const std::string path = files.write("part.xpb", "version 1", fileTime);
    NodePtr node = addReference(root, "Part", path);
    const FileReferencePtr smart = smartFileOf(node);
    files.write("part.xpb", "version 2", fileTime + 10);
    const QList<unsigned int> ids = pool.checkForChanges();
    ASSERT_EQ(ids, QList<unsigned int>({coreOf(node)->getId()}));

    std::vector<osg::BitVector> edits;
    const int listener =
        osg::addChangeListener([&](osg::FieldContainer* fc, osg::BitVector mask, osg::UInt32) {
            if (fc == smart.get())
                edits.push_back(mask);
        });
    osg::beginEditCP(smart);
    smart->setPath(smart->getPath());
    smart->setState(smart->getState());
    smart->setLastModified(smart->getLastModified());
    smart->setChecksum(smart->getChecksum());
    osg::endEditCP(smart);
    osg::removeChangeListener(listener);
    EXPECT_EQ(edits, std::vector<osg::BitVector>({osg::AllFieldsMask})) << "the edit is still announced";
    EXPECT_EQ(smartRecord(node).state, unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(smartRecord(node).lastModified, fileTime + 10);

    pool.applyFileStates(ids);
    EXPECT_EQ(smart->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(smart->getLastModified(), fileTime + 10);
    EXPECT_TRUE(checkAndApply().isEmpty()) << "reported twice";
    pxReferenceNode(node).updateFileStates();
    EXPECT_EQ(smart->getState(), unsigned(pxReferenceTypes::Outdated));

    // A real change of a field reaches the record.
    const std::string moved = files.write("moved.xpb", "version 1", fileTime);
    osg::beginEditCP(smart, FileReference::PathFieldMask);
    smart->setPath(moved);
    osg::endEditCP(smart, FileReference::PathFieldMask);
    EXPECT_EQ(smartRecord(node).path, moved);
}

TEST_F(FileStateRuleTest, AStoppedCheckStoresNothing) {
    const std::string path = files.write("part.xpb", "version 1", fileTime);
    NodePtr node = addReference(root, "Part", path);
    const pxFileReferenceStatus before = smartRecord(node);
    files.write("part.xpb", "version 2", fileTime + 10);

    std::atomic<bool> stop{true};
    EXPECT_EQ(pxFile::getChecksum(path, 0, &stop), 0u) << "a stopped checksum is none";
    EXPECT_TRUE(pool.checkForChanges(&stop).isEmpty());
    const pxFileReferenceStatus after = smartRecord(node);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.lastModified, before.lastModified);
    EXPECT_EQ(after.checksum, before.checksum);

    // Not stopped, the same check finds the change.
    stop = false;
    EXPECT_NE(pxFile::getChecksum(path, 0, &stop), 0u);
    EXPECT_EQ(pool.checkForChanges(&stop), QList<unsigned int>({coreOf(node)->getId()}));
    EXPECT_EQ(smartRecord(node).state, unsigned(pxReferenceTypes::Outdated));
}

// Gives the file the modification time t seconds and nanoseconds.
void setTime(const std::string& path, osg::UInt64 seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file emptied or rewritten within the second its record was taken in has
// the same whole-second time; its size or the time's nanoseconds, from the
// same stat, tell. Both rules see it: the background check, and the node's
// own look as an opening project makes it.
TEST_F(FileStateRuleTest, AFileChangedWithinTheSecondOfItsRecordIsOutdated) {
    const struct {
        const char* name;
        std::string content;
        long nanoseconds;
    } cases[] = {
        {"emptied", "", 250000000},
        {"rewritten with the same size", "version 2", 750000000},
        {"rewritten longer", "version 2, longer", 250000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pxScenegraph::clear();
        const std::string path = files.write("part.xpb", "version 1", fileTime);
        setTime(path, fileTime, 250000000);
        NodePtr checked = addReference(root, "Checked", path);
        NodePtr opened = addReference(root, "Opened", path);
        for (const NodePtr& node : {checked, opened}) {
            pxReferenceNode(node).stampSmartFile();
            ASSERT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate));
            EXPECT_EQ(smartFileOf(node)->getSize(), 9u);
            EXPECT_EQ(smartFileOf(node)->getLastModifiedNanoseconds(), 250000000u);
        }
        ASSERT_TRUE(checkAndApply().isEmpty());

        files.write("part.xpb", c.content);
        setTime(path, fileTime, c.nanoseconds);
        pxReferenceNode(opened).updateFileStates();
        EXPECT_EQ(smartFileOf(opened)->getState(), unsigned(pxReferenceTypes::Outdated));
        EXPECT_TRUE(checkAndApply().contains(coreOf(checked)->getId()));
        EXPECT_EQ(smartFileOf(checked)->getState(), unsigned(pxReferenceTypes::Outdated));
        EXPECT_EQ(smartRecord(checked).state, unsigned(pxReferenceTypes::Outdated));
        // Outdated it stays, check after check.
        EXPECT_TRUE(checkAndApply().isEmpty());
        EXPECT_EQ(smartFileOf(checked)->getState(), unsigned(pxReferenceTypes::Outdated));
    }
}

// An unchanged file is told from its stat alone, never read again: it stays
// up to date while it cannot be read. So does one whose record was stored
// before sizes were kept, which goes by the seconds as it always did.
TEST_F(FileStateRuleTest, AnUnchangedFileIsNotReadAgain) {
    const std::string path = files.write("part.xpb", "version 1", fileTime);
    setTime(path, fileTime, 125000000);
    NodePtr stamped = addReference(root, "Stamped", path);
    pxReferenceNode(stamped).stampSmartFile();
    NodePtr older = addReference(root, "Older", path); // a record with time and checksum only
    ASSERT_EQ(smartFileOf(older)->getSize(), FileReference::UnknownSize);
    ASSERT_TRUE(checkAndApply().isEmpty());
    {
        Unreadable unreadable(path);
        EXPECT_TRUE(checkAndApply().isEmpty());
        for (const NodePtr& node : {stamped, older}) {
            pxReferenceNode(node).updateFileStates();
            EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate)) << node->getName();
        }
    }
    // Touched in another second with the same content: compared, still up to date.
    setTime(path, fileTime + 1, 0);
    checkAndApply();
    for (const NodePtr& node : {stamped, older})
        EXPECT_EQ(smartFileOf(node)->getState(), unsigned(pxReferenceTypes::UpToDate)) << node->getName();
}

} // namespace
} // namespace reftest
