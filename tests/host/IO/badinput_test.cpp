/*
 * Feeds deliberately broken scene files to the loader and checks that each one is refused cleanly.
 * Some cases alter the bytes of a valid file. Others write a scene section by hand and seal it
 * with the ordinary section writer, so that the checksums match and the fault is found in the
 * content itself. A table pairs each way of breaking a file with a piece of the expected message,
 * and one parameterized test runs over its indexes.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "IO/pxByteWriter.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxSectionFileWriter.h"
#include "OpenSG/OSGFieldContainer.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "ioTestSupport.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

// A scene section written by hand: a type table and containers.
struct SceneBytes {
    // The header holds the container count, which is known only at the end, so the records collect
    // in a writer of their own and finish() puts the header before them.
    pxByteWriter out;
    pxByteWriter in;
    // Containers added so far. References are 1-based, so the next container gets the number count
    // + 1.
    UInt32 count = 0;

    // A node without attachments: core reference and child references (1-based, 0 is null).
    void node(UInt32 core, std::vector<UInt32> children, UInt32 claimedChildren = UINT32_MAX) {
        pxByteWriter w;
        w.u32(0);
        w.string("n" + std::to_string(count + 1));
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32(core);
        // UINT32_MAX stands for the honest count. Another value is written as it is, while the
        // entries that follow stay those of children, so the record can claim more than it holds.
        w.u32(claimedChildren == UINT32_MAX ? UInt32(children.size()) : claimedChildren);
        for (UInt32 c : children)
            w.u32(c);
        container(0, w.str());
    }
    void group() { container(1, std::string(4, '\0')); }
    // A geometry whose positions array has the given record.
    void geometry(UInt8 encoding, UInt64 offset, UInt64 stored, UInt64 raw) {
        pxByteWriter w;
        w.u32(0);
        // Three array records in a row. Only the first, the positions, takes the arguments; the
        // other two are all zero and so stay empty.
        for (int i = 0; i < 3; ++i) {
            w.u8(i == 0 ? encoding : 0);
            w.u64(i == 0 ? offset : 0);
            w.u64(i == 0 ? stored : 0);
            w.u64(i == 0 ? raw : 0);
        }
        w.u32(0);
        container(2, w.str());
    }
    void container(UInt32 type, const std::string& payload) {
        // The type is an index into the table that finish() writes: 0 is Node, 1 Group, 2
        // Geometry. The payload size is the true one, so a lie inside a payload leaves the record
        // boundaries intact.
        in.u32(type);
        in.u32(UInt32(payload.size()));
        in.raw(payload.data(), payload.size());
        ++count;
    }
    // Call it once, after the last container: it appends the header to out, so a second call would
    // write the header twice.
    std::string finish(UInt32 claimedCount = UINT32_MAX) {
        out.u32(3);
        out.string("Node");
        out.string("Group");
        out.string("Geometry");
        out.u32(claimedCount == UINT32_MAX ? count : claimedCount);
        // The top node is container 1, so cases about the node tree add their top node first.
        out.u32(1);
        return out.str() + in.str();
    }
};

bool writeCrafted(const std::string& path, const std::string& scene, const std::string& bulk = std::string(),
                  bool withBulk = true) {
    // With withBulk false the section is left out altogether, which is a different fault from a
    // bulk section of zero bytes.
    pxSectionFileWriter w(pxSectionFile::Kind::Scene);
    w.addSection("scene", scene);
    if (withBulk)
        w.addSection("bulk", bulk);
    return w.write(path);
}

// A file whose arrays are all empty, with a bulk section nobody points into
// that is damaged after it was sealed.
bool writeUnusedDamagedBulk(const QString& path) {
    SceneBytes s;
    s.node(0, {});
    const std::string marker = "unused bulk bytes";
    if (!writeCrafted(path.toStdString(), s.finish(), marker))
        return false;
    QByteArray bytes = iotest::readFile(path);
    // The marker text occurs only in the bulk section, so finding it gives the place to damage
    // without knowing the file layout.
    const int at = bytes.indexOf(marker.c_str());
    if (at < 0)
        return false;
    // Changes the first letter from 'u' to 'U'. The length stays the same and no array points
    // here, so only the checksum can show the damage.
    bytes[at] = 'U';
    return iotest::writeFile(path, bytes);
}

struct BadCase {
    // Also becomes the test name once other characters are replaced by underscores, so names must
    // still differ after that.
    const char* name;
    // Makes the file at path; valid is the bytes of a good scene file.
    std::function<bool(const QString& path, const QByteArray& valid)> make;
    const char* reason; // part of the log line
};

// Works on its own copy, so the caller's valid bytes stay as they are. The exclusive or toggles
// one bit and therefore changes the byte whatever it held, for example 0x41 to 0x51. The position
// must lie inside the array.
QByteArray flipped(QByteArray bytes, int at) {
    bytes[at] = char(bytes[at] ^ 0x10);
    return bytes;
}

const std::vector<BadCase>& badCases() {
    static const std::vector<BadCase> cases = {
        {"missing", [](const QString&, const QByteArray&) { return true; }, "No such file or directory"},
        {"folder", [](const QString& p, const QByteArray&) { return QDir().mkdir(p); }, "folder"},
        {"named pipe",
         [](const QString& p, const QByteArray&) {
             // Opening a pipe for reading normally blocks until somebody writes, so a loader that
             // did so before looking at the file type would hang here instead of failing.
             return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
         },
         "not a regular file"},
        {"empty", [](const QString& p, const QByteArray&) { return iotest::writeFile(p, QByteArray()); },
         "empty"},
        {"foreign",
         [](const QString& p, const QByteArray&) {
             return iotest::writeFile(p, QByteArray("\x89PNG\r\n\x1a\n not a scene at all", 28));
         },
         "unknown magic number"},
        {"short header",
         [](const QString& p, const QByteArray& v) { return iotest::writeFile(p, v.left(20)); }, "truncated"},
        {"truncated",
         [](const QString& p, const QByteArray& v) { return iotest::writeFile(p, v.left(v.size() / 2)); },
         "truncated"},
        {"appended bytes",
         [](const QString& p, const QByteArray& v) { return iotest::writeFile(p, v + "xx"); },
         "does not end the file"},
        {"flipped bit in the scene",
         [](const QString& p, const QByteArray& v) { return iotest::writeFile(p, flipped(v, 40)); },
         "checksum mismatch in section 'scene'"},
        {"flipped bit in the arrays",
         [](const QString& p, const QByteArray& v) { return iotest::writeFile(p, flipped(v, v.size() / 2)); },
         "checksum mismatch in section 'bulk'"},
        {"flipped bit in the table",
         [](const QString& p, const QByteArray& v) {
             // The table of contents ends the file, so 20 bytes before the end lies within it.
             return iotest::writeFile(p, flipped(v, v.size() - 20));
         },
         "checksum mismatch in the table of contents"},
        {"no bulk section",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(0, {});
             return writeCrafted(p.toStdString(), s.finish(), std::string(), false);
         },
         "the file has no bulk section"},
        {"damaged bulk that no array uses",
         [](const QString& p, const QByteArray&) { return writeUnusedDamagedBulk(p); },
         "checksum mismatch in section 'bulk'"},
        {"newer major version",
         [](const QString& p, const QByteArray& v) {
             QByteArray b = v;
             // Byte 8 holds the major version. The expected text shows that the version is
             // reported rather than a checksum fault.
             b[8] = char(4);
             return iotest::writeFile(p, b);
         },
         "newer host: format version 4.0"},
        {"container count beyond the file",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.group();
             // 0x40000000 is the 1073741824 of the message, while one container is stored. The
             // claim has to be checked before memory is reserved for it.
             return writeCrafted(p.toStdString(), s.finish(0x40000000));
         },
         "claims 1073741824 containers"},
        {"child count beyond the file",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(0, {}, 0x7fffffff);
             return writeCrafted(p.toStdString(), s.finish());
         },
         "field Children claims 2147483647 entries"},
        {"array larger than the bulk",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(2, {});
             // The array claims 2^40 bytes at offset 0, but the bulk section has 64.
             s.geometry(0, 0, UInt64(1) << 40, UInt64(1) << 40);
             return writeCrafted(p.toStdString(), s.finish(), std::string(64, '\0'));
         },
         "lies outside the bulk section"},
        {"compressed array expanding beyond bounds",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(2, {});
             // The 16 stored bytes do fit into the 64 of the bulk section, so the range check
             // passes and only the expanded size of 2^40 bytes gives the fault away.
             s.geometry(1, 0, 16, UInt64(1) << 40);
             return writeCrafted(p.toStdString(), s.finish(), std::string(64, '\0'));
         },
         "more than a valid file holds"},
        {"core index out of range",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(99, {});
             return writeCrafted(p.toStdString(), s.finish());
         },
         "refers to container 99, but the file holds 1"},
        {"child of the wrong type",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(0, {2});
             s.group();
             return writeCrafted(p.toStdString(), s.finish());
         },
         "refers to a Group where a Node belongs"},
        {"node below itself",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(0, {1});
             return writeCrafted(p.toStdString(), s.finish());
         },
         "node 1 is its own ancestor"},
        {"top node inside a loop",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             s.node(0, {2});
             s.node(0, {1});
             return writeCrafted(p.toStdString(), s.finish());
         },
         "is its own ancestor"},
        {"loop away from the top",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             // Node 1 is a sound top without children, and nodes 2 and 3 name each other. A walk
             // from the top never meets them, so the loop check has to cover the other containers
             // too.
             s.node(0, {});
             s.node(0, {3});
             s.node(0, {2});
             return writeCrafted(p.toStdString(), s.finish());
         },
         "is its own ancestor"},
        {"node with two parents",
         [](const QString& p, const QByteArray&) {
             SceneBytes s;
             // The same child listed twice by one node counts as two parents.
             s.node(0, {2, 2});
             s.node(0, {});
             return writeCrafted(p.toStdString(), s.finish());
         },
         "has two parents"},
    };
    return cases;
}

// The parameter is an index into badCases(), not the case itself.
class BadInput : public ::testing::TestWithParam<std::size_t> {};

// Each broken file gives null, one error line naming the file and the
// fault, and leaves no container behind.
TEST_P(BadInput, IsRefusedWithOneClearLine) {
    const BadCase& c = badCases()[GetParam()];
    QTemporaryDir dir;
    // The arrays must make up most of this scene: the case that flips the middle byte expects to
    // hit the bulk section.
    const QString valid = dir.filePath("valid.osb");
    ASSERT_TRUE(
        SceneFileHandler::the()->write(iotest::makeGeometryScene("Root", 4096), valid.toStdString().c_str()));
    const QString file = dir.filePath("bad.osb");
    ASSERT_TRUE(c.make(file, iotest::readFile(valid))) << c.name;

    // Taken after the valid scene was written, so that containers made for the setup do not count
    // as left behind. The log capture also starts only now, to hold nothing but the loader's
    // lines.
    const std::size_t before = FieldContainerFactory::the()->getNumContainers();
    LogCapture log;
    {
        // The inner block destroys the loader and its stash before the containers are counted
        // again; what they still held would otherwise look like a leak.
        pxFastGeometryLoader loader;
        loader.setStashLoadedData(true);
        EXPECT_EQ(loader.load(file.toStdString()), NullFC) << c.name;
        EXPECT_TRUE(loader.getStash().isEmpty());
    }
    const auto lines = log.lines();
    // Must stop the test on failure, since the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].first, pxLog::Level::Error);
    EXPECT_NE(lines[0].second.find(file.toStdString()), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[0].second.find(c.reason), std::string::npos) << c.name << ": " << lines[0].second;
    EXPECT_EQ(FieldContainerFactory::the()->getNumContainers(), before) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::Range<std::size_t>(0, badCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = badCases()[info.param].name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "named pipe" becomes "named_pipe". The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
