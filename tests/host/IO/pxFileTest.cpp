// The host's file helpers that the file states rely on.
#include <QDir>
#include <atomic>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

// Covers plain files, symbolic links, folders and the empty path. The second argument is what
// changes the answer for a folder: the same folder gives false with it off and true with it on.
TEST(pxFileTest, ExistsForFilesAndOnRequestForFolders) {
    TempFiles files;
    const std::string file = files.write("a.xpb", "a");
    const std::string folder = files.path("folder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // symlink() succeeds though its target was never made. A check that looked at the link itself
    // would find it, so the false expected for "dangling" shows that the link has to be followed.
    ASSERT_EQ(::symlink(files.path("nowhere").c_str(), files.path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), files.path("link").c_str()), 0);

    EXPECT_TRUE(pxFile::exists(file, false, false));
    EXPECT_TRUE(pxFile::exists(files.path("link"), false, false));
    EXPECT_FALSE(pxFile::exists(files.path("dangling"), false, false));
    EXPECT_FALSE(pxFile::exists(files.path("missing"), false, false));
    EXPECT_FALSE(pxFile::exists("", false, false));
    EXPECT_FALSE(pxFile::exists(folder, false, false));
    EXPECT_TRUE(pxFile::exists(folder, true, false));
}

TEST(pxFileTest, ChecksumsFollowTheContentAndAreNeverZero) {
    TempFiles files;
    const std::string a = files.write("a", "the same bytes");
    const std::string b = files.write("b", "the same bytes");
    const std::string empty = files.write("empty", "");
    // That is 3145745 bytes. The odd 17 leave a short last piece after the full mebibytes.
    std::string big(3 * 1024 * 1024 + 17, 'x'); // several read chunks
    const std::string large = files.write("large", big);
    // Changed after "large" was written, so the two files have the same length and differ in their
    // final byte alone.
    big[big.size() - 1] = 'y';
    const std::string largeChanged = files.write("largeChanged", big);

    const osg::UInt32 ca = pxFile::getChecksum(a, 0);
    EXPECT_NE(ca, 0u);
    EXPECT_EQ(ca, pxFile::getChecksum(a, 0)) << "stable";
    EXPECT_EQ(ca, pxFile::getChecksum(b, 0)) << "content, not name";
    // An empty file is readable content, so it must not give 0, the value that the checks at the
    // end expect when there is nothing to hash.
    EXPECT_NE(pxFile::getChecksum(empty, 0), 0u);
    EXPECT_NE(pxFile::getChecksum(large, 0), 0u);
    EXPECT_NE(pxFile::getChecksum(large, 0), pxFile::getChecksum(largeChanged, 0)) << "the last byte counts";
    EXPECT_NE(pxFile::getChecksum(a, 1), ca) << "another seed, another checksum";
    // Same path, new content: an answer remembered by path would still equal ca.
    files.write("a", "other bytes");
    EXPECT_NE(pxFile::getChecksum(a, 0), ca);

    // 0 stands for "no checksum" and comes back as an ordinary value for a missing file, a folder
    // and an empty path.
    EXPECT_EQ(pxFile::getChecksum(files.path("missing"), 0), 0u);
    EXPECT_EQ(pxFile::getChecksum(QDir::tempPath().toStdString(), 0), 0u) << "a folder has no checksum";
    EXPECT_EQ(pxFile::getChecksum("", 0), 0u);
}

// Bytes that differ from one place to the next, so that a chunk hashed twice,
// skipped or out of order changes the checksum.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // Each byte depends on its index alone, so a given size always yields the same content: 7,
    // 138, then 269 & 0xff = 13. The fixed checksums in the table below hold just for these bytes,
    // so changing the formula invalidates them.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xff);
    return bytes;
}

TEST(pxFileTest, ChecksumsThatFilesHoldStayTheSameWhateverTheReadSize) {
    // XXH3-64 of the whole content with the seed, folded to 32 bits: the
    // values that scenes already store. Sizes around the read sizes the
    // checksum has used (128 KiB, 1 MiB) and several reads long.
    struct Case {
        std::size_t size;
        osg::UInt32 seed0;
        osg::UInt32 seed1;
    };
    // 1 << 17 is 131072 and 1 << 20 is 1048576. The table takes one byte less, the exact size and
    // one byte more of each, because a file that ends right on a read boundary finishes
    // differently from one with a short last read.
    const std::size_t k128 = std::size_t(1) << 17;
    const std::size_t m1 = std::size_t(1) << 20;
    const Case cases[] = {
        {0, 0x15d514c7u, 0xcfaad7cfu},           {1, 0x9ca84b5au, 0x18f4daf0u},
        {k128 - 1, 0xbef362a8u, 0xd2a2de03u},    {k128, 0x27737820u, 0x0c2ecca3u},
        {k128 + 1, 0x1ce3cf2fu, 0x05ab8950u},    {m1 - 1, 0xe905e09du, 0x41037985u},
        {m1, 0x30874746u, 0xbd2a161cu},          {m1 + 1, 0x4a099bcbu, 0x19e406dau},
        {3 * m1 + 17, 0xe4a2cfd0u, 0xf426ca59u}, {9 * m1 + 5, 0xb054750fu, 0xbf1c81c3u},
    };
    TempFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The same name is written again for each size, so every round also replaces the content
        // of the round before.
        const std::string p = files.write("file", patterned(c.size));
        EXPECT_EQ(pxFile::getChecksum(p, 0), c.seed0);
        EXPECT_EQ(pxFile::getChecksum(p, 1), c.seed1);
    }
}

TEST(pxFileTest, AStoppedChecksumIsNoneAndNeverThatOfPartOfTheFile) {
    TempFiles files;
    // 64 MiB keeps the hashing busy long enough that a stop one millisecond later has a chance to
    // land in the middle.
    const std::string p = files.write("large", patterned(std::size_t(64) << 20));
    const osg::UInt32 whole = pxFile::getChecksum(p, 0);
    ASSERT_NE(whole, 0u);

    // Already set when the call begins, so this result does not depend on timing.
    std::atomic<bool> stop{true};
    EXPECT_EQ(pxFile::getChecksum(p, 0, &stop), 0u) << "stopped before the first read";

    // Stopped while it reads: either it was done before, or there is no checksum.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The previous attempt left the flag set, and it has to be cleared before the new thread
        // starts, or this attempt would be stopped from the outset.
        stop = false;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = true;
        });
        const osg::UInt32 value = pxFile::getChecksum(p, 0, &stop);
        // Joined before the next round clears the flag; a stopper still asleep would otherwise set
        // it during a later attempt.
        stopper.join();
        // The hash of the part read so far would be some third value, which is what this rules
        // out. Both outcomes are allowed because the timing decides between them.
        EXPECT_TRUE(value == 0 || value == whole) << value;
    }
    stop = false;
    EXPECT_EQ(pxFile::getChecksum(p, 0, &stop), whole) << "not stopped";
}

TEST(pxFileTest, AFileCutShortWhileItIsHashedEndsTheChecksumEarly) {
    // Without a memory mapping a file that shrinks under the reader is just a
    // shorter file; nothing crashes, and the next checksum is that of what is left.
    TempFiles files;
    const std::string content = patterned(std::size_t(64) << 20);
    const std::string p = files.path("shrinking");
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Restores the full 64 MiB, since the cut of the previous attempt left 12345 bytes.
        files.write("shrinking", content);
        std::thread cutter([&p, attempt] {
            // The delays are 0, 200, 400, 600 and 800 microseconds, so that the cuts fall at
            // different moments of the read.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * attempt));
            EXPECT_EQ(::truncate(p.c_str(), off_t(12345)), 0);
        });
        const osg::UInt32 value = pxFile::getChecksum(p, 0);
        cutter.join();
        // The value itself can't be predicted, as it depends on how much was read before the cut.
        // It must merely not be 0, which would report a file that can't be read.
        EXPECT_NE(value, 0u) << "the file could be read to its (new) end";
    }
    // The last cutter has been joined, so the file now holds exactly the first 12345 bytes, the
    // same as the fresh copy.
    EXPECT_EQ(pxFile::getChecksum(p, 0),
              pxFile::getChecksum(files.write("copy", content.substr(0, 12345)), 0));
}

TEST(pxFileTest, ThreadsThatHashAtTheSameTimeEachGetTheirOwnFilesChecksum) {
    // The read buffer is kept between calls; the update checker's thread and
    // the main thread must never read into one another's.
    TempFiles files;
    std::vector<std::string> paths;
    std::vector<osg::UInt32> expected;
    for (int i = 0; i < 4; ++i) {
        // Each file is 4099 bytes longer than the one before, so the threads also reach their last
        // reads at different points.
        std::string content = patterned((std::size_t(3) << 20) + std::size_t(i) * 4099);
        content[std::size_t(i) * 1000] = char(i); // no two files alike
        paths.push_back(files.write("file" + std::to_string(i), content));
        // Computed on one thread before the others start, so these values can't suffer from the
        // mix-up being tested.
        expected.push_back(pxFile::getChecksum(paths.back(), 0));
    }
    // The workers just count mismatches, and the main thread checks the sum after joining them
    // all.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // i is captured by value because the loop moves on while the thread runs. The rest is captured
    // by reference and outlives the threads, which are joined below.
    for (std::size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 8; ++round)
                if (pxFile::getChecksum(paths[i], 0) != expected[i])
                    ++wrong;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(pxFileTest, OwnerIsTheUserNameOfTheFilesOwner) {
    TempFiles files;
    const std::string file = files.write("mine", "x");
    // A file this process creates belongs to its effective user, hence geteuid() and not getuid().
    struct passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(pxFile::getOwner(file), std::string(me->pw_name));
    EXPECT_EQ(pxFile::getOwner(files.path("missing")), "");
}

TEST(pxFileTest, FileAndBaseNames) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* baseName;
    };
    // The base name ends at the first dot, not the last: "model.tar.gz" gives "model", and
    // ".hidden" gives nothing. A path that ends in a slash has neither name.
    const Case cases[] = {
        {"/data/cars/wheel.xpb", "wheel.xpb", "wheel"},
        {"/data/cars/model.tar.gz", "model.tar.gz", "model"},
        {"relative/part", "part", "part"},
        {"part.osb", "part.osb", "part"},
        {"/data/.hidden", ".hidden", ""},
        {"/data/cars/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pxFile::getFileName(c.path), c.fileName);
        EXPECT_EQ(pxFile::getBaseName(c.path), c.baseName);
    }
}

} // namespace
} // namespace reftest
