// What a save says it wrote: the checksum a reader of the file computes and
// the file's version, and nothing for a save that failed.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxFileIdentity.h"
#include "IO/pxSmartReferenceStash.h"
#include "Scene/pxScenegraph.h"
#include "ioTestSupport.h"

namespace {

TEST(WrittenChecksum, IsTheFilesChecksumForEveryKindOfSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const osg::NodePtr scene = iotest::makeGeometryScene("Part", std::size_t(3) << 20);
    struct Case {
        const char* name;
        std::function<pxSaveResult(const std::string&)> save;
    };
    const Case cases[] = {
        {"part.osb", [&](const std::string& p) { return pxFileIO::saveSceneFile(scene, p, false); }},
        {"packed.osb", [&](const std::string& p) { return pxFileIO::saveSceneFile(scene, p, true); }},
        {"part.xpb",
         [&](const std::string& p) {
             return pxFileIO::saveSmartReference(scene, p, pxSmartReferenceStash());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath(c.name).toStdString();
        // Twice: the second save replaces the first file with a new one.
        for (int round = 0; round < 2; ++round) {
            const pxSaveResult written = c.save(path);
            ASSERT_TRUE(written.ok);
            ASSERT_TRUE(written.knowsFile());
            EXPECT_EQ(written.checksum, pxFile::getChecksum(path, 0));
            EXPECT_TRUE(written.version == pxFileIdentity::ofPath(path));
        }
    }
}

TEST(WrittenChecksum, IsNotHandedOnForAFailedSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const osg::NodePtr scene = iotest::makeGeometryScene("Part", 4096);
    const std::string second = dir.filePath("second.osb").toStdString();
    ASSERT_TRUE(pxFileIO::saveSceneFile(scene, second, false).knowsFile());

    // A failed save tells of no file, also right after a save that succeeded.
    const std::string intoMissingFolder = dir.filePath("missing/third.osb").toStdString();
    const pxSaveResult failed = pxFileIO::saveSceneFile(scene, intoMissingFolder, false);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.knowsFile());
    EXPECT_EQ(failed.checksum, 0u);
    EXPECT_FALSE(failed.version.isValid());
    EXPECT_FALSE(pxFileIO::saveSmartReference(scene, "", pxSmartReferenceStash()).knowsFile());

    // A file changed after its save is another version: a checksum handed on
    // for it would not be taken (pxFile::getChecksum reads it again).
    const pxSaveResult written = pxFileIO::saveSceneFile(scene, second, false);
    ASSERT_TRUE(written.knowsFile());
    {
        QFile file(QString::fromStdString(second));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    EXPECT_NE(pxFile::getChecksum(second, written.checksum, written.version), written.checksum);
    EXPECT_EQ(pxFile::getChecksum(second, written.checksum, written.version), pxFile::getChecksum(second, 0));
}

} // namespace
