/*
 * Writes scenes to temporary files as plain scene, compressed scene or project, loads them back
 * and compares the trees. The parameterised tests run the same checks for each of the three
 * writers, while the others look at one concern each: array compression, unknown sections, a newer
 * minor version, metadata, material merging, progress and file info, and checksums. Loader options
 * are set before load(), and what a load found is asked of the same loader afterwards. The last
 * tests tie the checksum of a load to the file version it was read from.
 */
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "IO/pxFileIdentity.h"
#include "IO/pxMetaDataReader.h"
#include "IO/pxSmartReferenceStash.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxDefaultEnvironment.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "UI/QPXSubProgress.h"
#include "ioTestSupport.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

// Selects the path that save() takes. Scene and SceneCompressed share one writer and differ in its
// compression flag.
enum class Writer { Scene, SceneCompressed, Project };

struct WriterCase {
    Writer writer;
    const char* file;
};

// Brings the writers under one signature so that tests can loop over them. The stash reaches the
// project writer alone; for the two scene writers it is ignored. The project saver returns a
// pxSaveResult, which is turned into a bool here.
bool save(Writer writer, const NodePtr& node, const std::string& path,
          const pxSmartReferenceStash& stash = pxSmartReferenceStash()) {
    switch (writer) {
    case Writer::Scene:
        return SceneFileHandler::the()->write(node, path.c_str(), false);
    case Writer::SceneCompressed:
        return SceneFileHandler::the()->write(node, path.c_str(), true);
    case Writer::Project:
        return pxFileIO::saveSmartReference(node, path, stash);
    }
    // Reached just for a value that is none of the enumerators; it counts as a failed save.
    return false;
}

// Runs each TEST_P below once per WriterCase listed in the instantiation.
class RoundTrip : public ::testing::TestWithParam<WriterCase> {
protected:
    // Created anew for each test and deleted with its content when the fixture goes, so the cases
    // can reuse the same file names.
    QTemporaryDir dir;
    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
};

// Every field of every type, sharing and the top node itself survive both
// writers and both array encodings.
TEST_P(RoundTrip, KeepsEveryFieldAndSharing) {
    NodePtr scene = iotest::makeFullScene("top");
    const std::string file = path(GetParam().file);
    // Starts before the save, so a message logged by either the writer or the loader fails the
    // test further down.
    LogCapture log;
    ASSERT_TRUE(save(GetParam().writer, scene, file));

    pxFastGeometryLoader loader;
    NodePtr loaded = loader.load(file);
    ASSERT_NE(loaded, NullFC) << loader.getError();
    EXPECT_EQ(loaded->getParent(), NullFC);
    // difference() describes what differs, so an empty string means equal trees, and a failure
    // prints the reason.
    EXPECT_EQ(iotest::difference(scene, loaded), "");
    EXPECT_TRUE(log.texts().empty());

    // Loaded materials are new ones unless merged, with the same fields.
    auto* group = dynamic_cast<MaterialGroup*>(loaded->getChild(1)->getChild(0)->getChild(0)->coreRaw());
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->getMaterial(), NullFC);
    // These counts belong to what makeFullScene builds and have to follow when that scene changes.
    EXPECT_EQ(loader.getSummary().nodes, 8u);
    EXPECT_EQ(loader.getSummary().references, 1u);
    EXPECT_EQ(loader.getSummary().materials, 2u);
}

// The kind comes from the magic number, not from the name.
TEST_P(RoundTrip, KindFollowsContentNotName) {
    NodePtr scene = iotest::makeFullScene();
    // One name with an unrelated ending for every writer, so the ending can't help the loader.
    const std::string file = path("misleading.name.txt");
    ASSERT_TRUE(save(GetParam().writer, scene, file));
    pxFastGeometryLoader loader;
    NodePtr loaded = loader.load(file);
    ASSERT_NE(loaded, NullFC);
    // Plain and compressed scenes both report "scene"; compression is not a kind of its own.
    EXPECT_EQ(loader.getSummary().kind, GetParam().writer == Writer::Project ? "project" : "scene");
}

INSTANTIATE_TEST_SUITE_P(Writers, RoundTrip,
                         ::testing::Values(WriterCase{Writer::Scene, "a.osb"},
                                           WriterCase{Writer::SceneCompressed, "a.osb"},
                                           WriterCase{Writer::Project, "a.xpb"}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             // GoogleTest appends this to the test name. It must be unique per
                             // case and made of letters, digits or underscores, so the file name
                             // would not do: two cases share "a.osb", and it holds a dot.
                             return info.param.writer == Writer::Scene ? std::string("Scene")
                                    : info.param.writer == Writer::SceneCompressed
                                        ? std::string("SceneCompressed")
                                        : std::string("Project");
                         });

// The same private folder per test, for tests that pick their own writers.
class Files : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
};

TEST_F(Files, CompressionShrinksRepetitiveArraysAndLoadsTheSame) {
    NodePtr scene = iotest::makeGeometryScene("Root", 1 << 20);
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("raw.osb").c_str(), false));
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("packed.osb").c_str(), true));
    const int raw = iotest::readFile(QString::fromStdString(path("raw.osb"))).size();
    const int packed = iotest::readFile(QString::fromStdString(path("packed.osb"))).size();
    // Half is a loose bound, so the test does not hang on the exact ratio the compression reaches.
    EXPECT_LT(packed, raw / 2);
    pxFastGeometryLoader loader;
    NodePtr loaded = loader.load(path("packed.osb"));
    EXPECT_EQ(iotest::difference(scene, loaded), "");
}

// Sections this version does not know are stashed and written back unchanged.
TEST_F(Files, UnknownSectionsRoundTripByteForByte) {
    // The length is passed because the data starts with a zero byte, at which a plain C string
    // would end. It counts 3 raw bytes and 17 characters of text, the newline included.
    std::string future("\x00\x01\xff newer host data\n", 20);
    pxSmartReferenceStash written;
    written.addSection("future.layers", future);
    // A section without content must come back too, not be dropped as if it were absent.
    written.addSection("future.empty", std::string());
    NodePtr scene = iotest::makeFullScene();
    ASSERT_TRUE(pxFileIO::saveSmartReference(scene, path("a.xpb"), written));

    pxFastGeometryLoader loader;
    // Has to be set before load(); the loader named plain below shows that the stash stays empty
    // otherwise.
    loader.setStashLoadedData(true);
    NodePtr loaded = loader.load(path("a.xpb"));
    ASSERT_NE(loaded, NullFC);
    EXPECT_EQ(loader.getStash(), written);

    // Back through the saver with the loaded stash, and again.
    ASSERT_TRUE(pxFileIO::saveSmartReference(loaded, path("b.xpb"), loader.getStash()));
    // A second generation: what was loaded and saved again must still equal the stash first
    // written, so nothing is lost or added per pass.
    pxFastGeometryLoader again;
    again.setStashLoadedData(true);
    ASSERT_NE(again.load(path("b.xpb")), NullFC);
    EXPECT_EQ(again.getStash(), written);

    // Without stashing nothing is kept.
    pxFastGeometryLoader plain;
    // The same b.xpb has just yielded both sections, so an empty stash here comes from the setting
    // and not from the file.
    ASSERT_NE(plain.load(path("b.xpb")), NullFC);
    EXPECT_TRUE(plain.getStash().isEmpty());
}

TEST_F(Files, NewerMinorVersionLoads) {
    NodePtr scene = iotest::makeFullScene();
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("a.osb").c_str()));
    const QString file = QString::fromStdString(path("a.osb"));
    QByteArray bytes = iotest::readFile(file);
    // Patched in the finished file, with the rest left as written. The summary must then report 9,
    // which shows that the loader saw the number and still accepted the file.
    bytes[10] = char(9); // minor version 9
    ASSERT_TRUE(iotest::writeFile(file, bytes));
    pxFastGeometryLoader loader;
    NodePtr loaded = loader.load(path("a.osb"));
    ASSERT_NE(loaded, NullFC) << loader.getError();
    EXPECT_EQ(loader.getSummary().versionMinor, 9);
    EXPECT_EQ(iotest::difference(scene, loaded), "");
}

TEST_F(Files, MetadataListsTheImportedSources) {
    NodePtr scene = iotest::makeFullScene();
    ASSERT_TRUE(pxFileIO::saveSmartReference(scene, path("a.xpb"), pxSmartReferenceStash()));
    // One reader serves all the reads of this test, so results of an earlier file must not show up
    // in a later one.
    pxMetaDataReader reader;
    ASSERT_TRUE(reader.read(path("a.xpb")));
    // Compared as a vector, so the order of the sources counts as well as their names.
    EXPECT_EQ(reader.getAssemblyFileReferences(),
              (std::vector<std::string>{"/imports/engine.step", "/src/part.stp", "/imports/paint.mtl"}));

    NodePtr empty = Node::create();
    empty->setCore(Group::create());
    ASSERT_TRUE(pxFileIO::saveSmartReference(empty, path("empty.xpb"), pxSmartReferenceStash()));
    ASSERT_TRUE(reader.read(path("empty.xpb")));
    // The reader still held three names from a.xpb before this read; they must be gone.
    EXPECT_TRUE(reader.getAssemblyFileReferences().empty());

    // A scene file has no metadata.
    LogCapture log;
    ASSERT_TRUE(SceneFileHandler::the()->write(scene, path("a.osb").c_str()));
    EXPECT_FALSE(reader.read(path("a.osb")));
    // Exactly one error: the capture began after the successful reads, so it belongs to the
    // refused scene file.
    EXPECT_EQ(log.texts(pxLog::Level::Error).size(), 1u);
}

// The smallest tree that carries a material: a single node whose core is a MaterialGroup.
NodePtr sceneWithMaterial(const UBRDFMaterialPtr& material) {
    NodePtr node = Node::create();
    MaterialGroupPtr group = MaterialGroup::create();
    group->setMaterial(material);
    node->setCore(group);
    return node;
}

// For nodes whose core is a MaterialGroup, as sceneWithMaterial makes them; with another core the
// cast yields null.
MaterialPtr materialOf(const NodePtr& node) {
    return dynamic_cast<MaterialGroup*>(node->coreRaw())->getMaterial();
}

TEST_F(Files, MaterialsWithoutEnvironmentGetTheDefaultAndMergeWithThePool) {
    UBRDFMaterialPtr kept = UBRDFMaterial::create(); // stays in the pool
    kept->setName("steel");
    kept->setRoughness(0.1f);
    // Given explicitly, because the loader fills in this default for the stored material. Without
    // it the two would differ in the environment and could not merge.
    kept->setEnvironment(pxDefaultEnvironment::getDefault());
    UBRDFMaterialPtr stored = UBRDFMaterial::create();
    stored->setName("steel");
    stored->setRoughness(0.1f); // stored without environment
    ASSERT_TRUE(SceneFileHandler::the()->write(sceneWithMaterial(stored), path("m.osb").c_str()));
    // Gives up the test's own hold on the written material, leaving kept as the "steel" it holds
    // when loading starts.
    stored = nullptr;

    pxFastGeometryLoader separate;
    NodePtr a = separate.load(path("m.osb"));
    ASSERT_NE(a, NullFC);
    auto loaded = dynamic_pointer_cast<UBRDFMaterial>(materialOf(a));
    ASSERT_NE(loaded, NullFC);
    // Merging is off by default, so equal fields still give a separate object.
    EXPECT_NE(loaded, kept);
    EXPECT_EQ(loaded->getEnvironment(), pxDefaultEnvironment::getDefault());

    pxFastGeometryLoader merging;
    merging.setMergeMaterials(true);
    NodePtr b = merging.load(path("m.osb"));
    ASSERT_NE(b, NullFC);
    // Compares the pointers: the loaded node must use the very object held here, not an equal one.
    EXPECT_EQ(materialOf(b), kept);

    // A field that differs keeps them apart.
    kept->setRoughness(0.2f);
    NodePtr c = merging.load(path("m.osb"));
    EXPECT_NE(materialOf(c), kept);

    // Kept out of the pool: never merged.
    kept->setRoughness(0.1f);
    // Back to 0.1, the stored value, so the fields match again and the pool handling alone can
    // keep the two apart.
    pxFastGeometryLoader outside;
    outside.setMergeMaterials(true);
    outside.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
    NodePtr d = outside.load(path("m.osb"));
    EXPECT_NE(materialOf(d), kept);
}

TEST_F(Files, ProgressAndFileInfoOnRequest) {
    ASSERT_TRUE(SceneFileHandler::the()->write(iotest::makeFullScene(), path("a.osb").c_str()));
    std::vector<QPXSubProgress::Event> events;
    // The observer is set for the whole class, not for one loader, and its lambda refers to the
    // local events.
    QPXSubProgress::setObserver(
        [&events](const QPXSubProgress&, QPXSubProgress::Event event) { events.push_back(event); });
    pxFastGeometryLoader loader;
    loader.setShowProgress(true);
    loader.setAddFileInfo(true);
    NodePtr loaded = loader.load(path("a.osb"));
    // Taken off before the first assertion, since a failing ASSERT returns at once and would leave
    // the observer pointing at a vector that is gone.
    QPXSubProgress::setObserver(nullptr);
    ASSERT_NE(loaded, NullFC);
    // Added first, Removed last and at least one event between them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), QPXSubProgress::Event::Added);
    EXPECT_EQ(events.back(), QPXSubProgress::Event::Removed);
    EXPECT_TRUE(pxFileIO::getAdvancedProgresses().isEmpty());
    auto info = dynamic_pointer_cast<FileInfo>(loaded->findAttachment(FileInfo::getClassGroupId()));
    ASSERT_NE(info, NullFC);
    EXPECT_EQ(info->getFileName(), path("a.osb"));
}

} // namespace

namespace {

// The checksum a load computes from the bytes it reads is the one that
// reading the file for it gives, for both kinds, small and large (bulk in
// many pieces), compressed, with small sections that lie after the bulk
// and are read before it, and with a stash larger than what is kept early.
TEST_F(Files, LoadChecksumEqualsTheFilesChecksum) {
    struct Case {
        Writer writer;
        std::size_t geometry;
        std::size_t stash;
    };
    // A geometry of 0 selects makeFullScene, and a stash of 0 adds no section. The last case pairs
    // 3 << 20 of geometry with a 20 MiB stash.
    const Case cases[] = {{Writer::Scene, 0, 0},
                          {Writer::SceneCompressed, 3 << 20, 0},
                          {Writer::Project, 5 << 20, 0},
                          {Writer::Project, 1 << 10, 100},
                          {Writer::Project, 3 << 20, 20 << 20}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string file =
            path(("c" + std::to_string(n++) + (c.writer == Writer::Project ? ".xpb" : ".osb")).c_str());
        NodePtr scene = c.geometry ? iotest::makeGeometryScene("Root", c.geometry) : iotest::makeFullScene();
        pxSmartReferenceStash stash;
        if (c.stash)
            stash.addSection("future.data", std::string(c.stash, '\x5a'));
        ASSERT_TRUE(save(c.writer, scene, file, stash)) << file;

        pxFastGeometryLoader loader;
        loader.setStashLoadedData(true);
        loader.setComputeChecksum(true);
        ASSERT_NE(loader.load(file), NullFC) << file;
        EXPECT_NE(loader.getChecksum(), 0u) << file;
        EXPECT_EQ(loader.getChecksum(), pxFile::getChecksum(file, 0)) << file;
        // The version must be that of the file on disk, or a later getChecksum() given this pair
        // would not accept the checksum.
        EXPECT_TRUE(loader.getChecksumVersion() == pxFileIdentity::ofPath(file)) << file;

        pxFastGeometryLoader plain;
        ASSERT_NE(plain.load(file), NullFC);
        EXPECT_EQ(plain.getChecksum(), 0u) << "only on request";
    }
}

// A checksum from a load is taken only while the file is the version that
// was read; a file changed since, even to the same size, is read again.
TEST_F(Files, KnownChecksumIsTakenOnlyForTheSameVersion) {
    const std::string file = path("a.xpb");
    ASSERT_TRUE(save(Writer::Project, iotest::makeFullScene(), file));
    pxFastGeometryLoader loader;
    loader.setComputeChecksum(true);
    ASSERT_NE(loader.load(file), NullFC);
    const osg::UInt32 loaded = loader.getChecksum();
    // Taken from the same load as the checksum; the two are meant to be passed on as a pair.
    const pxFileIdentity version = loader.getChecksumVersion();
    ASSERT_NE(loaded, 0u);

    // A wrong value shows which one is taken.
    EXPECT_EQ(pxFile::getChecksum(file, loaded ^ 1u, version), loaded ^ 1u);
    EXPECT_EQ(pxFile::getChecksum(file, 0u, version), loaded) << "0 is no checksum";
    // A default identity matches no file, so the offered value is passed over and the content is
    // hashed.
    EXPECT_EQ(pxFile::getChecksum(file, loaded ^ 1u, pxFileIdentity()), loaded);

    QByteArray bytes = iotest::readFile(QString::fromStdString(file));
    // XOR with a non-zero value always changes the byte, and the file keeps its length, so size
    // alone could not reveal the change.
    bytes[40] = char(bytes[40] ^ 0x11);
    ASSERT_TRUE(iotest::writeFile(QString::fromStdString(file), bytes));
    const osg::UInt32 changed = pxFile::getChecksum(file, 0);
    ASSERT_NE(changed, loaded);
    EXPECT_EQ(pxFile::getChecksum(file, loaded, version), changed);

    // Replaced by another file with the very same bytes: another version.
    ASSERT_TRUE(iotest::writeFile(QString::fromStdString(file + ".new"), bytes));
    // Has to be taken before the rename, after which the path names the other file.
    const pxFileIdentity before = pxFileIdentity::ofPath(file);
    ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
    EXPECT_FALSE(pxFileIdentity::ofPath(file) == before);
    // An identity that was never filled in is not even equal to another such one, so two unknown
    // versions can't pass for the same file.
    EXPECT_FALSE(pxFileIdentity() == pxFileIdentity());
}

} // namespace
