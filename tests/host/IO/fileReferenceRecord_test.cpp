#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Ext/ExtReference.h"
#include "Ext/FileReference.h"
#include "IO/pxByteWriter.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxSectionFileWriter.h"
#include "OpenSG/OSGSceneFileHandler.h"

using namespace osg;

namespace {

std::string bytesOf(const pxByteWriter& w) {
    return std::string(reinterpret_cast<const char*>(w.data()), w.size());
}

// A scene file as a writer from before the size and nanoseconds were kept
// wrote it: a reference node whose smart file record ends after State.
std::string writeOlderFile(const std::string& path) {
    pxByteWriter payload[3];
    // 1: the node, with the reference core 2.
    payload[0].u32(0);
    payload[0].string("Older");
    for (int i = 0; i < 4; ++i)
        payload[0].u32(i == 1 ? 0xffffffffu : 0u); // Flags, TravMask, ExternalFlags, Index
    payload[0].u32(2);
    payload[0].u32(0);
    // 2: the reference core, a Transform3D with the smart file 3.
    payload[1].u32(0);
    for (int i = 0; i < 16; ++i)
        payload[1].f32(i % 5 == 0 ? 1.0f : 0.0f);
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 3; ++i)
            payload[1].f32(v == 2 ? 1.0f : 0.0f);
    payload[1].u32(0);
    payload[1].u32(3);
    payload[1].u32(2);
    // 3: the file reference, as it was stored.
    payload[2].string("/parts/wheel.xpb");
    payload[2].string("parts/wheel.xpb");
    payload[2].string("ann");
    payload[2].u32(0x1234u);
    payload[2].u64(1700000000u);
    payload[2].u64(1600000000u);
    payload[2].u32(1);

    pxByteWriter scene;
    const char* types[] = {"Node", "ExtReference", "FileReference"};
    scene.u32(3);
    for (const char* type : types)
        scene.string(type);
    scene.u32(3);
    scene.u32(1);
    for (osg::UInt32 i = 0; i < 3; ++i) {
        scene.u32(i);
        scene.u32(osg::UInt32(payload[i].size()));
        scene.raw(payload[i].data(), payload[i].size());
    }
    pxSectionFileWriter writer(pxSectionFile::Kind::Scene);
    writer.addSection(pxSectionFile::sceneSection, bytesOf(scene));
    writer.addSection(pxSectionFile::bulkSection, std::string());
    return writer.write(path) ? std::string() : writer.error();
}

// Records of older writers still load, with the size unknown; records
// written now keep the size and the nanoseconds.
TEST(FileReferenceRecord, OlderRecordsLoadAndNewOnesKeepSizeAndNanoseconds) {
    QTemporaryDir dir;
    const std::string older = dir.filePath("older.osb").toStdString();
    ASSERT_EQ(writeOlderFile(older), "");
    pxFastGeometryLoader loader;
    NodePtr top = loader.load(older);
    ASSERT_NE(top, NullFC) << loader.getError();
    auto* core = dynamic_cast<ExtReference*>(top->coreRaw());
    ASSERT_NE(core, nullptr);
    FileReferencePtr smart = core->getSmartFile();
    ASSERT_NE(smart, NullFC);
    EXPECT_EQ(smart->getPath(), "/parts/wheel.xpb");
    EXPECT_EQ(smart->getLastModified(), 1700000000u);
    EXPECT_EQ(smart->getChecksum(), 0x1234u);
    EXPECT_EQ(smart->getState(), 1u);
    EXPECT_EQ(smart->getSize(), FileReference::UnknownSize);
    EXPECT_EQ(smart->getLastModifiedNanoseconds(), 0u);

    smart->setSize(4096);
    smart->setLastModifiedNanoseconds(999999999);
    const std::string again = dir.filePath("again.osb").toStdString();
    ASSERT_TRUE(SceneFileHandler::the()->write(top, again.c_str()));
    pxFastGeometryLoader second;
    NodePtr reread = second.load(again);
    ASSERT_NE(reread, NullFC) << second.getError();
    FileReferencePtr kept = dynamic_cast<ExtReference*>(reread->coreRaw())->getSmartFile();
    EXPECT_EQ(kept->getSize(), 4096u);
    EXPECT_EQ(kept->getLastModifiedNanoseconds(), 999999999u);
    EXPECT_EQ(kept->getLastModified(), 1700000000u);
}

} // namespace
