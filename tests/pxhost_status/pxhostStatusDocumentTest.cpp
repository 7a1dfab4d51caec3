// pxhost's status document of a project large enough to be written in
// pieces: the pieces join into the document Qt would write for the same
// rows, every row once and in the order of the tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ExtReference.h"
#include "OSGGroup.h"
#include "pxFileIO.h"
#include "pxScenegraph.h"
#include "pxTestSupport.h"
#include "pxUndoStack.h"
#include "pxhostProject.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

TEST(PxhostStatusDocument, ALargeProjectWritesEveryRowInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = dir.filePath("parts/wheel ü.obj");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("parts")));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    file.close();

    pxScenegraph::clear();
    const int count = 9001; // several pieces, of unequal size
    osg::NodePtr assembly = addNode(pxScenegraph::getRoot(), osg::Group::create(), "assembly");
    for (int i = 0; i < count; ++i) {
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::FileReferencePtr source = osg::FileReference::create();
        // Every third file is missing; names a careless join would garble.
        source->setPath((i % 3 ? present : dir.filePath("parts/gone.obj")).toStdString());
        osg::beginEditCP(core);
        core->setSourceFile(source);
        core->setState(i % 2 ? 2 : 1);
        osg::endEditCP(core);
        addNode(i % 5 ? assembly : pxScenegraph::getRoot(), core,
                QString::fromUtf8("part \"%1\" ü\t").arg(i).toStdString());
    }
    const QString path = dir.filePath("big.xpb");
    ASSERT_TRUE(pxFileIO::saveProject(path));
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();

    pxhostProject project;
    QString reason;
    ASSERT_TRUE(project.open(path, {}, reason)) << reason.toStdString();
    const QByteArray document = project.statusJson();
    pxScenegraph::clear();

    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    ASSERT_TRUE(parsed.isObject());
    EXPECT_EQ(parsed.toJson(QJsonDocument::Indented).toStdString(), document.toStdString());
    const QJsonArray written = parsed.object().value("references").toArray();
    ASSERT_EQ(written.size(), count);
    ASSERT_EQ(project.references().size(), count);
    int missing = 0;
    for (int i = 0; i < count; ++i) {
        const QJsonObject row = written.at(i).toObject();
        const pxhostReferenceRow& expected = project.references().at(i);
        ASSERT_EQ(row.value("name").toString(), expected.name) << "row " << i;
        EXPECT_EQ(row.value("label").toString(), expected.label) << "row " << i;
        EXPECT_EQ(row.value("loaded").toBool(), expected.loaded) << "row " << i;
        EXPECT_EQ(row.value("source").toObject().value("path").toString(), expected.source.path)
            << "row " << i;
        missing += row.value("state").toString() == "missing";
    }
    EXPECT_EQ(missing, count / 3 + 1);
    EXPECT_EQ(parsed.object().value("summary").toObject().value("missing").toInt(), missing);
}

// Projects at the edges of the split: none, one, and exactly the size that
// makes two pieces of equal length. Each document is the one Qt writes.
TEST(PxhostStatusDocument, ProjectsAtTheEdgesOfTheSplitWriteQtsDocument) {
    for (const int count : {0, 1, 4000}) {
        SCOPED_TRACE(count);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        pxScenegraph::clear();
        for (int i = 0; i < count; ++i) {
            osg::ExtReferencePtr core = osg::ExtReference::create();
            osg::FileReferencePtr source = osg::FileReference::create();
            source->setPath(dir.filePath("gone.obj").toStdString());
            osg::beginEditCP(core);
            core->setSourceFile(source);
            osg::endEditCP(core);
            addNode(pxScenegraph::getRoot(), core, "part " + std::to_string(i));
        }
        // A project needs something to save: a plain group when it has no reference.
        if (count == 0)
            addNode(pxScenegraph::getRoot(), osg::Group::create(), "assembly");
        const QString path = dir.filePath("edge.xpb");
        ASSERT_TRUE(pxFileIO::saveProject(path));
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();

        pxhostProject project;
        QString reason;
        ASSERT_TRUE(project.open(path, {}, reason)) << reason.toStdString();
        const QByteArray document = project.statusJson();
        pxScenegraph::clear();

        const QJsonDocument parsed = QJsonDocument::fromJson(document);
        ASSERT_TRUE(parsed.isObject()) << document.toStdString();
        EXPECT_EQ(parsed.toJson(QJsonDocument::Indented).toStdString(), document.toStdString());
        EXPECT_EQ(parsed.object().value("references").toArray().size(), count);
    }
}

} // namespace
