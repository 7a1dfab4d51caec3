// The host's file helpers that the file states rely on.
#include <QDir>
#include <pwd.h>
#include <unistd.h>

#include "pxReferenceTestSupport.h"

namespace reftest {
namespace {

// The second argument decides whether a folder counts as existing: the same folder gives false
// without it and true with it.
TEST(pxFileTest, ExistsForFilesAndOnRequestForFolders) {
    TempFiles files;
    const std::string file = files.write("a.xpb", "a");
    const std::string folder = files.path("folder");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The target is never created. A link is judged by what it points to, so this one does not
    // exist, while the link to a.xpb does.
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
    // The size is 3145745 bytes, 17 more than three whole MiB. The byte changed below is the very
    // last, so a checksum that dropped the remainder after the full chunks would come out equal.
    std::string big(3 * 1024 * 1024 + 17, 'x'); // several read chunks
    const std::string large = files.write("large", big);
    big[big.size() - 1] = 'y';
    const std::string largeChanged = files.write("largeChanged", big);

    const osg::UInt32 ca = pxFile::getChecksum(a, 0);
    EXPECT_NE(ca, 0u);
    EXPECT_EQ(ca, pxFile::getChecksum(a, 0)) << "stable";
    EXPECT_EQ(ca, pxFile::getChecksum(b, 0)) << "content, not name";
    // An empty file still gets a checksum other than 0, because 0 is the answer for a path that
    // has none: a missing file, a folder or an empty path.
    EXPECT_NE(pxFile::getChecksum(empty, 0), 0u);
    EXPECT_NE(pxFile::getChecksum(large, 0), 0u);
    EXPECT_NE(pxFile::getChecksum(large, 0), pxFile::getChecksum(largeChanged, 0)) << "the last byte counts";
    EXPECT_NE(pxFile::getChecksum(a, 1), ca) << "another seed, another checksum";
    // Writes new content to the same path, so a checksum remembered by path alone would fail the
    // next check.
    files.write("a", "other bytes");
    EXPECT_NE(pxFile::getChecksum(a, 0), ca);

    EXPECT_EQ(pxFile::getChecksum(files.path("missing"), 0), 0u);
    EXPECT_EQ(pxFile::getChecksum(QDir::tempPath().toStdString(), 0), 0u) << "a folder has no checksum";
    EXPECT_EQ(pxFile::getChecksum("", 0), 0u);
}

TEST(pxFileTest, OwnerIsTheUserNameOfTheFilesOwner) {
    TempFiles files;
    const std::string file = files.write("mine", "x");
    // A file created by this process belongs to its effective user, hence geteuid(). The lookup
    // returns null for a user without a passwd entry, and the assertion stops the test before
    // pw_name is read.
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
    // The file name is what follows the last slash, so a path that ends in a slash has none. The
    // base name ends at the first dot of the file name: model.tar.gz gives model, not model.tar,
    // and .hidden gives an empty one.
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
