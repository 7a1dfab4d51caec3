// Saves larger than the writer's steps: files of many write-behind windows
// and scenes of many container blocks come back whole, with the checksum a
// reader computes, and a large file's pages are given back as it is written.
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "IO/pxWriteBehind.h"
#include "OpenSG/OSGGroup.h"
#include "ioTestSupport.h"

using namespace osg;

namespace {

constexpr std::size_t window = std::size_t(pxWriteBehind::windowBytes);

NodePtr child(const NodePtr& parent, const NodeCorePtr& core, const std::string& name) {
    NodePtr node = Node::create();
    node->setCore(core);
    node->setName(name);
    if (parent != NullFC)
        parent->addChild(node);
    return node;
}

// Tens of thousands of containers: wide groups, a deep chain, clones that
// share one core, and the full scene's every type beside them.
NodePtr makeWideScene() {
    NodePtr root = child(NullFC, Group::create(), "wide");
    root->addChild(iotest::makeFullScene("full"));
    const NodeCorePtr shared = Group::create();
    for (int g = 0; g < 3; ++g) {
        NodePtr group = child(root, Group::create(), "group " + std::to_string(g));
        for (int i = 0; i < 4000; ++i)
            child(group, i % 7 == 0 ? shared : NodeCorePtr(Group::create()), "n" + std::to_string(i));
    }
    NodePtr chain = root;
    for (int depth = 0; depth < 200; ++depth)
        chain = child(chain, Group::create(), "d" + std::to_string(depth));
    return root;
}

// Kind 0 a scene file, 1 a compressed one, 2 a project file.
pxSaveResult save(const NodePtr& scene, const std::string& path, int kind) {
    if (kind == 2)
        return pxFileIO::saveSmartReference(scene, path, pxSmartReferenceStash());
    return pxFileIO::saveSceneFile(scene, path, kind == 1);
}

TEST(LargeSave, FilesOfManyWindowsAndScenesOfManyBlocksComeBackWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        NodePtr scene;
    };
    // Array sizes around the write-behind windows: below two, just over
    // two, and several with a tail that ends inside a page.
    const Case cases[] = {
        {"below", iotest::makeGeometryScene("below", window + 4096)},
        {"two", iotest::makeGeometryScene("two", 2 * window + 24)},
        {"several", iotest::makeGeometryScene("several", 5 * window + 3 * 4096 + 40)},
        {"wide", makeWideScene()},
    };
    const char* suffixes[] = {".osb", ".packed.osb", ".xpb"};
    for (const Case& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.name) + suffixes[kind]);
            const std::string path = dir.filePath(QString(c.name) + suffixes[kind]).toStdString();
            // Twice: the second save replaces the first file.
            for (int round = 0; round < 2; ++round) {
                const pxSaveResult written = save(c.scene, path, kind);
                ASSERT_TRUE(written.ok);
                EXPECT_EQ(written.checksum, pxFile::getChecksum(path, 0));
            }
            pxFastGeometryLoader loader;
            const NodePtr loaded = loader.load(path);
            ASSERT_NE(loaded, NullFC) << loader.getError();
            EXPECT_EQ(iotest::difference(c.scene, loaded), "");
            // What was loaded saves to the same bytes again.
            const std::string again = path + ".again";
            ASSERT_TRUE(save(loaded, again, kind).ok);
            EXPECT_EQ(iotest::readFile(QString::fromStdString(again)),
                      iotest::readFile(QString::fromStdString(path)));
        }
    }
}

bool keepsPagesInMemory(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// Pages of [from, to) of the file that are in memory.
std::size_t residentPages(int fd, std::size_t from, std::size_t to) {
    void* map = ::mmap(nullptr, to - from, PROT_READ, MAP_SHARED, fd, off_t(from));
    if (map == MAP_FAILED)
        return std::size_t(-1);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((to - from + page - 1) / page);
    std::size_t count = 0;
    if (::mincore(map, to - from, resident.data()) == 0)
        for (unsigned char r : resident)
            count += r & 1;
    ::munmap(map, to - from);
    return count;
}

TEST(LargeSave, WriteBehindGivesBackTheWindowsWrittenAndKeepsEveryByte) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("stream.bin").toStdString();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Five windows and a bit, in writes that never meet a window's edge.
    std::string bytes(5 * window + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) >> 7);
    pxWriteBehind behind(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 3 * 1000 * 1000 + 7);
        ASSERT_EQ(::write(fd, bytes.data() + done, n), ssize_t(n));
        done += n;
        ASSERT_EQ(behind.wrote(done), 0);
    }
    // Every window but the last one handed to the disk; nothing beyond.
    EXPECT_EQ(behind.released(), 4 * window);
    if (!keepsPagesInMemory(fd)) {
        EXPECT_LT(residentPages(fd, 0, std::size_t(behind.released())), 64u);
        EXPECT_GT(residentPages(fd, std::size_t(behind.released()), bytes.size()), 0u);
    }
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    EXPECT_EQ(iotest::readFile(QString::fromStdString(path)).toStdString(), bytes);
}

TEST(LargeSave, WriteBehindPassesOnAFailedWriteBack) {
    // A descriptor that is not open: the error comes back to the writer,
    // which fails the save with it instead of syncing as if all went well.
    pxWriteBehind behind(-1);
    EXPECT_EQ(behind.wrote(3 * window), EBADF);
    EXPECT_EQ(behind.released(), 0u);
}

} // namespace
