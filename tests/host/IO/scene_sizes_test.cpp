#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFile.h"
#include "IO/pxSectionFileReader.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "ioTestSupport.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

// The offset and size of the file's scene section (plain or packed).
bool sceneSection(const std::string& path, UInt64& offset, UInt64& size, std::string& name) {
    pxSectionFileReader file;
    if (!file.open(path))
        return false;
    for (const pxSectionFileReader::Section& s : file.sections())
        if (s.name == "scene" || s.name == "packed-scene") {
            offset = s.offset;
            size = s.size;
            name = s.name;
            return true;
        }
    return false;
}

struct SizeCase {
    const char* name;
    int nodes;
    bool compressed;
};

// A small file is read whole when it is opened, a larger one section by
// section; a scene that fits the reader's buffer is read from the file once,
// a larger one twice. Every way loads the same tree with the file's checksum,
// and a damaged byte late in the scene, which only the second reading of the
// records needs, fails the load with the section's checksum.
TEST(SceneSizes, EveryWayOfReadingLoadsTheSameAndFindsDamage) {
    const SizeCase cases[] = {
        {"small file", 50, false},    // a few KiB: read whole
        {"larger file", 3000, false}, // over 64 KiB, the scene within the buffer
        {"scene beyond the buffer", 40000, false},
        {"small packed file", 50, true},
        {"packed scene beyond the buffer", 40000, true}, // expands to more than the buffer
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = QDir(dir.path()).filePath(QString("s%1.osb").arg(n++)).toStdString();
        const NodePtr scene = iotest::makeNamedNodes(c.nodes);
        ASSERT_TRUE(SceneFileHandler::the()->write(scene, file.c_str(), c.compressed));

        pxFastGeometryLoader loader;
        loader.setComputeChecksum(true);
        const NodePtr loaded = loader.load(file);
        ASSERT_NE(loaded, NullFC) << loader.getError();
        EXPECT_EQ(iotest::difference(scene, loaded), "");
        EXPECT_EQ(loader.getSummary().nodes, UInt64(c.nodes + (c.nodes + 99) / 100 + 1));
        EXPECT_EQ(loader.getChecksum(), pxFile::getChecksum(file, 0));

        UInt64 offset = 0, size = 0;
        std::string section;
        ASSERT_TRUE(sceneSection(file, offset, size, section));
        QByteArray bytes = iotest::readFile(QString::fromStdString(file));
        const int at = int(offset + size * 9 / 10);
        bytes[at] = char(bytes[at] ^ 0x10);
        const std::string damaged = file + ".damaged.osb";
        ASSERT_TRUE(iotest::writeFile(QString::fromStdString(damaged), bytes));
        pxFastGeometryLoader again;
        EXPECT_EQ(again.load(damaged), NullFC);
        EXPECT_EQ(again.getError(), "checksum mismatch in section '" + section + "'");
    }
}

} // namespace
