// The checksum a save hands on for the file it wrote: the same value a reader
// of the file computes, and only for the very file that was written.
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxFileIdentity.h"
#include "IO/pxSmartReferenceStash.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "Scene/pxScenegraph.h"
#include "ioTestSupport.h"

namespace {

TEST(WrittenChecksum, IsTheFilesChecksumForEveryKindOfSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const osg::NodePtr scene = iotest::makeGeometryScene("Part", std::size_t(3) << 20);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> save;
    };
    const Case cases[] = {
        {"part.osb",
         [&](const std::string& p) { return osg::SceneFileHandler::the()->write(scene, p.c_str(), false); }},
        {"packed.osb",
         [&](const std::string& p) { return osg::SceneFileHandler::the()->write(scene, p.c_str(), true); }},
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
            ASSERT_TRUE(c.save(path));
            osg::UInt32 checksum = 0;
            pxFileIdentity version;
            ASSERT_TRUE(pxFileIO::getLastWrittenChecksum(path, checksum, version));
            EXPECT_EQ(checksum, pxFile::getChecksum(path, 0));
            EXPECT_TRUE(version == pxFileIdentity::ofPath(path));
        }
    }
}

TEST(WrittenChecksum, IsNotHandedOnForAnotherFileOrAFailedSave) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const osg::NodePtr scene = iotest::makeGeometryScene("Part", 4096);
    const std::string first = dir.filePath("first.osb").toStdString();
    const std::string second = dir.filePath("second.osb").toStdString();
    ASSERT_TRUE(osg::SceneFileHandler::the()->write(scene, first.c_str(), false));
    ASSERT_TRUE(osg::SceneFileHandler::the()->write(scene, second.c_str(), false));
    osg::UInt32 checksum = 0;
    pxFileIdentity version;
    EXPECT_FALSE(pxFileIO::getLastWrittenChecksum(first, checksum, version));

    // A failed save forgets what the save before it wrote.
    const std::string intoMissingFolder = dir.filePath("missing/third.osb").toStdString();
    EXPECT_FALSE(osg::SceneFileHandler::the()->write(scene, intoMissingFolder.c_str(), false));
    EXPECT_FALSE(pxFileIO::getLastWrittenChecksum(second, checksum, version));

    // A file changed after its save is another version: a checksum handed on
    // for it would not be taken (pxFile::getChecksum reads it again).
    ASSERT_TRUE(osg::SceneFileHandler::the()->write(scene, second.c_str(), false));
    ASSERT_TRUE(pxFileIO::getLastWrittenChecksum(second, checksum, version));
    {
        QFile file(QString::fromStdString(second));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    EXPECT_NE(pxFile::getChecksum(second, checksum, version), checksum);
    EXPECT_EQ(pxFile::getChecksum(second, checksum, version), pxFile::getChecksum(second, 0));
}

} // namespace
