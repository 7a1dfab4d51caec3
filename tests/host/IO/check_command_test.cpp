#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "IO/pxFileIO.h"
#include "IO/pxSectionFileReader.h"
#include "IO/pxSectionFileWriter.h"
#include "IO/pxSmartReferenceStash.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "ioTestSupport.h"

using osg::Group;
using osg::Node;
using osg::NodePtr;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
};

ProgramRun pxhost(const QStringList& arguments) {
    QProcess process;
    process.start(hostBinary(), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// pxhost check: exit code 0 only when every file is valid, a JSON document
// with the counts per valid file and the reason per invalid one.
TEST(CheckCommand, ReportsEachFileAndFailsOnAnyInvalidOne) {
    if (!QFileInfo(hostBinary()).isExecutable())
        GTEST_SKIP() << "pxhost is not built in this build";
    QTemporaryDir dir;
    const QString scene = dir.filePath("a.osb"), project = dir.filePath("b.xpb"),
                  broken = dir.filePath("c.osb");
    ASSERT_TRUE(osg::SceneFileHandler::the()->write(iotest::makeFullScene(), scene.toUtf8().constData()));
    ASSERT_TRUE(pxFileIO::saveSmartReference(iotest::makeFullScene(), project.toStdString(),
                                             pxSmartReferenceStash()));
    ASSERT_TRUE(iotest::writeFile(broken, iotest::readFile(scene).left(100)));

    ProgramRun good = pxhost({"check", scene, project});
    EXPECT_EQ(good.exitCode, 0) << good.out.constData();
    EXPECT_TRUE(good.out.contains("8 nodes, 1 references, 2 materials, 168 geometry bytes"))
        << good.out.constData();

    ProgramRun mixed = pxhost({"check", "--json", scene, broken});
    EXPECT_EQ(mixed.exitCode, 3); // a file that is not valid is an input that cannot be read
    const QJsonObject doc = QJsonDocument::fromJson(mixed.out).object();
    EXPECT_FALSE(doc["valid"].toBool());
    const QJsonArray files = doc["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].toObject()["valid"].toBool());
    EXPECT_EQ(files[0].toObject()["kind"].toString(), "scene");
    EXPECT_EQ(files[0].toObject()["nodes"].toInt(), 8);
    EXPECT_FALSE(files[1].toObject()["valid"].toBool());
    EXPECT_TRUE(files[1].toObject()["error"].toString().startsWith("truncated")) << mixed.out.constData();
}

// check reads every section it reports as matching its checksum: a bulk
// section that no array points into is read too, and a file without one is
// invalid, as the format asks.
TEST(CheckCommand, EverySectionItReportsIsRead) {
    if (!QFileInfo(hostBinary()).isExecutable())
        GTEST_SKIP() << "pxhost is not built in this build";
    QTemporaryDir dir;
    const QString empty = dir.filePath("plain.osb"), damaged = dir.filePath("damaged.osb"),
                  bulkless = dir.filePath("bulkless.osb");
    NodePtr plain = Node::create();
    plain->setCore(Group::create());
    ASSERT_TRUE(osg::SceneFileHandler::the()->write(plain, empty.toUtf8().constData()));
    // No array, so the bulk section is empty: give it bytes that no array
    // uses and damage one of them after the checksum was taken.
    pxSectionFileReader reader;
    ASSERT_TRUE(reader.open(empty.toStdString()));
    std::string scene;
    ASSERT_TRUE(reader.read(*reader.find("scene"), scene));
    for (const bool withBulk : {true, false}) {
        pxSectionFileWriter writer(pxSectionFile::Kind::Scene);
        writer.addSection("scene", scene);
        if (withBulk)
            writer.addSection("bulk", "bytes no array uses");
        ASSERT_TRUE(writer.write((withBulk ? damaged : bulkless).toStdString()));
    }
    QByteArray bytes = iotest::readFile(damaged);
    bytes[bytes.indexOf("no array")] = 'N';
    ASSERT_TRUE(iotest::writeFile(damaged, bytes));

    ProgramRun good = pxhost({"check", empty});
    EXPECT_EQ(good.exitCode, 0) << good.out.constData();
    EXPECT_TRUE(good.out.contains("sections scene, bulk (checksums match)")) << good.out.constData();
    ProgramRun bad = pxhost({"check", damaged, bulkless});
    EXPECT_EQ(bad.exitCode, 3) << bad.out.constData();
    EXPECT_TRUE(bad.out.contains("damaged.osb: invalid: checksum mismatch in section 'bulk'"))
        << bad.out.constData();
    EXPECT_TRUE(bad.out.contains("bulkless.osb: invalid: the file has no bulk section"))
        << bad.out.constData();
}

} // namespace
