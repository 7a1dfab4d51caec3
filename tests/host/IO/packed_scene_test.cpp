#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <zstd.h>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxSectionFileReader.h"
#include "IO/pxSectionFileWriter.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "ioTestSupport.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

// The file's sections as they are, to be changed and written again with
// right checksums (a file that lies, not one that is damaged).
bool readSections(const std::string& path, UInt16& major,
                  std::vector<std::pair<std::string, std::string>>& out) {
    pxSectionFileReader file;
    if (!file.open(path))
        return false;
    major = file.major();
    for (const pxSectionFileReader::Section& s : file.sections()) {
        std::string bytes;
        if (!file.read(s, bytes))
            return false;
        out.emplace_back(s.name, bytes);
    }
    return true;
}

bool rewrite(const std::string& from, const std::string& to,
             const std::function<void(std::string& name, std::string& bytes)>& change) {
    UInt16 major = 0;
    std::vector<std::pair<std::string, std::string>> sections;
    if (!readSections(from, major, sections))
        return false;
    pxSectionFileWriter writer(pxSectionFile::Kind::Scene);
    writer.setMajorVersion(major);
    for (auto& s : sections) {
        change(s.first, s.second);
        writer.addSection(s.first, s.second);
    }
    return writer.write(to);
}

class PackedScene : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
};

// With compression on, the scene itself is stored in frames: a much smaller
// file of the version that holds it, loading to the same scene; without, the
// file stays as hosts before read it.
TEST_F(PackedScene, ShrinksTheSceneAndLoadsTheSame) {
    NodePtr scene = iotest::makeNamedNodes(60000);
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("plain.osb").c_str(), false));
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("packed.osb").c_str(), true));
    const auto plainSize = iotest::readFile(QString::fromStdString(path("plain.osb"))).size();
    const auto packedSize = iotest::readFile(QString::fromStdString(path("packed.osb"))).size();
    // References stored relative to the record: the next container's number
    // is the same few bytes record after record, which the frames share.
    EXPECT_LT(packedSize * 30, plainSize) << packedSize << " of " << plainSize;

    UInt16 major = 0;
    std::vector<std::pair<std::string, std::string>> sections;
    ASSERT_TRUE(readSections(path("packed.osb"), major, sections));
    EXPECT_EQ(major, 3);
    ASSERT_EQ(sections[0].first, "packed-scene");
    EXPECT_GT(sections[0].second.size(), 8u);
    sections.clear();
    ASSERT_TRUE(readSections(path("plain.osb"), major, sections));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(sections[0].first, "scene");

    for (const char* file : {"plain.osb", "packed.osb"}) {
        pxFastGeometryLoader loader;
        NodePtr loaded = loader.load(path(file));
        ASSERT_NE(loaded, NullFC) << file << ": " << loader.getError();
        EXPECT_EQ(iotest::difference(scene, loaded), "") << file;
        EXPECT_EQ(loader.getSummary().nodes, 60000u + 600u + 1u) << file;
    }
}

// A damaged byte anywhere in the frames is found by the section checksum,
// whatever the expansion made of it first; a packed scene that lies (with
// right checksums) is refused with its reason. Nothing stays alive.
TEST_F(PackedScene, DamageAndLiesAreRefusedWithTheirReason) {
    ASSERT_TRUE(
        SceneFileHandler::the()->write(iotest::makeNamedNodes(20000), path("packed.osb").c_str(), true));
    const QByteArray good = iotest::readFile(QString::fromStdString(path("packed.osb")));

    struct Case {
        const char* name;
        std::function<bool(const std::string& to)> make;
        const char* reason;
    };
    auto damagedAt = [&](double where) {
        return [&good, where](const std::string& to) {
            QByteArray bytes = good;
            const int at = 40 + int((bytes.size() / 2 - 40) * where); // inside the packed scene
            bytes[at] = char(bytes[at] ^ 0x5a);
            return iotest::writeFile(QString::fromStdString(to), bytes);
        };
    };
    auto lying = [this](std::function<void(std::string&)> change) {
        return [this, change](const std::string& to) {
            return rewrite(path("packed.osb"), to, [&](std::string& name, std::string& bytes) {
                if (name == "packed-scene")
                    change(bytes);
            });
        };
    };
    auto setRawSize = [](UInt64 size) {
        return [size](std::string& bytes) { std::memcpy(&bytes[0], &size, sizeof size); };
    };
    const std::vector<Case> cases = {
        {"damaged near the start", damagedAt(0.0), "checksum mismatch in section 'packed-scene'"},
        {"damaged in the middle", damagedAt(0.5), "checksum mismatch in section 'packed-scene'"},
        {"damaged near the end", damagedAt(0.95), "checksum mismatch in section 'packed-scene'"},
        {"claims more than the bound", lying(setRawSize(UInt64(1) << 40)), "more than a valid file holds"},
        {"claims more than its frames hold", lying([](std::string& b) {
             UInt64 size = 0;
             std::memcpy(&size, b.data(), 8);
             size += 100;
             std::memcpy(&b[0], &size, 8);
         }),
         "does not expand to its"},
        {"frames hold more than it claims", lying([](std::string& b) {
             UInt64 size = 0;
             std::memcpy(&size, b.data(), 8);
             size -= 100;
             std::memcpy(&b[0], &size, 8);
         }),
         "expands to more than its"},
        {"last frame cut off", lying([](std::string& b) { b.resize(b.size() - 10); }), "packed-scene"},
        {"header cut short", lying([](std::string& b) { b.resize(5); }), "is cut short"},
        {"garbage after the frames", lying([](std::string& b) { b.append("trailing bytes"); }),
         "packed-scene"},
    };
    for (const Case& c : cases) {
        const std::string file = path("bad.osb");
        ASSERT_TRUE(c.make(file)) << c.name;
        const std::size_t before = FieldContainerFactory::the()->getNumContainers();
        LogCapture log;
        {
            pxFastGeometryLoader loader;
            EXPECT_EQ(loader.load(file), NullFC) << c.name;
            EXPECT_NE(loader.getError().find(c.reason), std::string::npos)
                << c.name << ": " << loader.getError();
        }
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_EQ(FieldContainerFactory::the()->getNumContainers(), before) << c.name;
    }
}

// A packed scene of the version before, whose references are plain container
// numbers, loads as it always did: every field and every shared container.
TEST_F(PackedScene, AnOlderPackedSceneOfPlainNumbersLoadsTheSame) {
    NodePtr scene = iotest::makeFullScene("top");
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("plain.osb").c_str(), false));
    ASSERT_TRUE(rewrite(path("plain.osb"), path("older.osb"), [](std::string& name, std::string& bytes) {
        if (name != "scene")
            return;
        const UInt64 raw = bytes.size();
        std::string packed(reinterpret_cast<const char*>(&raw), sizeof raw);
        for (std::size_t at = 0; at < bytes.size(); at += pxSectionFile::packedFrameBytes) {
            const std::size_t n = std::min(pxSectionFile::packedFrameBytes, bytes.size() - at);
            std::string frame(ZSTD_compressBound(n), '\0');
            const std::size_t stored = ZSTD_compress(&frame[0], frame.size(), bytes.data() + at, n, 1);
            ASSERT_FALSE(ZSTD_isError(stored));
            packed.append(frame.data(), stored);
        }
        name = "packed-scene";
        bytes = packed;
    }));
    // rewrite keeps the plain file's version; the older packed form is version 2.
    UInt16 major = 0;
    std::vector<std::pair<std::string, std::string>> sections;
    ASSERT_TRUE(readSections(path("older.osb"), major, sections));
    pxSectionFileWriter writer(pxSectionFile::Kind::Scene);
    writer.setMajorVersion(2);
    for (auto& s : sections)
        writer.addSection(s.first, s.second);
    ASSERT_TRUE(writer.write(path("older.osb")));

    pxFastGeometryLoader loader;
    NodePtr loaded = loader.load(path("older.osb"));
    ASSERT_NE(loaded, NullFC) << loader.getError();
    EXPECT_EQ(loader.getSummary().versionMajor, 2);
    EXPECT_EQ(iotest::difference(scene, loaded), "");
}

// A file of the version before that names a packed scene does not hold one:
// the section is some newer data of that version, kept, not read as the scene.
TEST_F(PackedScene, OnlyTheVersionThatHoldsItIsReadPacked) {
    ASSERT_TRUE(
        SceneFileHandler::the()->write(iotest::makeNamedNodes(1000), path("packed.osb").c_str(), true));
    UInt16 major = 0;
    std::vector<std::pair<std::string, std::string>> sections;
    ASSERT_TRUE(readSections(path("packed.osb"), major, sections));
    pxSectionFileWriter writer(pxSectionFile::Kind::Scene);
    for (auto& s : sections)
        writer.addSection(s.first, s.second);
    ASSERT_TRUE(writer.write(path("old.osb")));
    pxFastGeometryLoader loader;
    LogCapture log;
    EXPECT_EQ(loader.load(path("old.osb")), NullFC);
    EXPECT_NE(loader.getError().find("no scene section"), std::string::npos) << loader.getError();
}

} // namespace
