// pxhost's status document of large projects: the document Qt would write
// for the same rows, every row once and in the order of the tree, whether
// it is written with the rows as the project opens or afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/UEnvironmentMaterial.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "pxTestSupport.h"
#include "pxhostProject.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Saves the scene as the project at path, empties the scene and opens the
// project again with project, as pxhost does; withDocument as pxhost status
// --json opens it.
::testing::AssertionResult saveAndReopen(const QString& path, pxhostProject& project,
                                         bool withDocument = false) {
    const bool saved = pxFileIO::saveProject(path);
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    if (!saved)
        return ::testing::AssertionFailure() << "cannot save " << path.toStdString();
    QString reason;
    if (!project.open(path, {}, reason, withDocument))
        return ::testing::AssertionFailure() << reason.toStdString();
    return ::testing::AssertionSuccess();
}

// Writes a project of count source references into dir, each to present or
// to a file that is not there, with the relative path relativeOf(i) gives,
// and opens it (withDocument: as pxhost status --json does); the document
// pxhost status --json prints, or empty.
template <class RelativeOf>
QByteArray statusDocument(const QTemporaryDir& dir, int count, RelativeOf relativeOf, pxhostProject& project,
                          bool withDocument = true) {
    const QString present = dir.filePath("parts/wheel ü.obj");
    if (!QDir().mkpath(dir.filePath("parts")))
        return QByteArray();
    QFile file(present);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    file.close();

    pxScenegraph::clear();
    osg::NodePtr assembly = addNode(pxScenegraph::getRoot(), osg::Group::create(), "assembly");
    for (int i = 0; i < count; ++i) {
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::FileReferencePtr source = osg::FileReference::create();
        // Every third file is missing; names a careless join would garble.
        source->setPath((i % 3 ? present : dir.filePath("parts/gone.obj")).toStdString());
        source->setRelativePath(relativeOf(i));
        osg::beginEditCP(core);
        core->setSourceFile(source);
        core->setState(i % 2 ? 2 : 1);
        osg::endEditCP(core);
        addNode(i % 5 ? assembly : pxScenegraph::getRoot(), core,
                QString::fromUtf8("part \"%1\" ü\t").arg(i).toStdString());
    }
    if (!saveAndReopen(dir.filePath("big.xpb"), project, withDocument))
        return QByteArray();
    const QByteArray document = project.statusJson();
    pxScenegraph::clear();
    return document;
}

// The document parsed, after checking that it is the one Qt writes.
QJsonArray parsedRows(const QByteArray& document) {
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    EXPECT_TRUE(parsed.isObject());
    EXPECT_EQ(parsed.toJson(QJsonDocument::Indented).toStdString(), document.toStdString());
    return parsed.object().value("references").toArray();
}

TEST(PxhostStatusDocument, ALargeProjectWritesEveryRowInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int count = 9001; // several pieces, of unequal size
    pxhostProject project;
    const QByteArray document = statusDocument(
        dir, count, [](int) { return std::string(); }, project);
    ASSERT_FALSE(document.isEmpty());

    const QJsonArray written = parsedRows(document);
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
    EXPECT_EQ(QJsonDocument::fromJson(document).object().value("summary").toObject().value("missing").toInt(),
              missing);
}

TEST(PxhostStatusDocument, TheDocumentWrittenWithTheRowsIsTheOneWrittenAfterThem) {
    const int count = 9001;
    const auto relativeOf = [](int i) { return "parts/" + std::to_string(i % 7) + ".obj"; };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pxhostProject withRows;
    const QByteArray expected = statusDocument(dir, count, relativeOf, withRows, true);
    ASSERT_FALSE(expected.isEmpty());
    pxhostProject after;
    const QByteArray document = statusDocument(dir, count, relativeOf, after, false);
    EXPECT_EQ(document.toStdString(), expected.toStdString());
    QByteArray pieces;
    for (const QByteArray& piece : withRows.statusDocument())
        pieces += piece;
    EXPECT_EQ(pieces.toStdString(), expected.toStdString()) << "the pieces pxhost status --json prints";
    ASSERT_EQ(after.references().size(), count);
    for (int i = 0; i < count; i += 97) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after.references().at(i).name, withRows.references().at(i).name);
        EXPECT_EQ(after.references().at(i).label, withRows.references().at(i).label);
    }
}

// Rows that share a path but not the rest of their file (its relative path,
// the path it was found again from, its state) each keep their own.
TEST(PxhostStatusDocument, RowsSharingAPathKeepTheirOwnFileDetails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int count = 6001;
    // Half of the missing files are found again through their relative path.
    auto relativeOf = [](int i) { return std::string(i % 2 ? "parts/wheel ü.obj" : ""); };
    pxhostProject project;
    const QByteArray document = statusDocument(dir, count, relativeOf, project);
    ASSERT_FALSE(document.isEmpty());

    const QJsonArray written = parsedRows(document);
    ASSERT_EQ(written.size(), count);
    const QString present = QDir::cleanPath(dir.filePath("parts/wheel ü.obj"));
    for (int at = 0; at < count; ++at) {
        // Rows come in the order of the tree; the name tells which reference it is.
        const QJsonObject row = written.at(at).toObject();
        const int i = row.value("name").toString().section('"', 1, 1).toInt();
        const QJsonObject source = row.value("source").toObject();
        const bool gone = i % 3 == 0;
        const bool foundAgain = gone && i % 2 == 1;
        // A file that is there gets its true relative path when the project
        // is saved; a missing one keeps what was stored.
        EXPECT_EQ(source.value("relativePath").toString(),
                  gone && !foundAgain ? QString::fromStdString(relativeOf(i)) : QString("parts/wheel ü.obj"))
            << row.value("name").toString().toStdString();
        EXPECT_EQ(source.value("path").toString(),
                  gone && !foundAgain ? dir.filePath("parts/gone.obj") : present)
            << row.value("name").toString().toStdString();
        EXPECT_EQ(source.value("previousPath").toString(),
                  foundAgain ? dir.filePath("parts/gone.obj") : QString())
            << row.value("name").toString().toStdString();
        EXPECT_EQ(source.value("state").toString(), gone && !foundAgain ? "missing" : "up to date")
            << row.value("name").toString().toStdString();
    }
}

// The rows of a large project are what the module tells of each reference
// node, in the order of the tree.
TEST(PxhostStatusDocument, ALargeProjectsRowsAreWhatTheModuleTellsOfEachNode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString present = dir.filePath("parts/wheel ü.obj");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("parts")));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("v 0 0 0\n");
    file.close();

    pxScenegraph::clear();
    const int count = 7001;
    osg::NodePtr assembly = addNode(pxScenegraph::getRoot(), osg::Group::create(), "assembly");
    osg::NodePtr previous;
    for (int i = 0; i < count; ++i) {
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::FileReferencePtr source = osg::FileReference::create();
        source->setPath(
            (i % 4 ? present : dir.filePath(QString("parts/gone %1.obj").arg(i % 9))).toStdString());
        osg::beginEditCP(core);
        core->setSourceFile(source);
        core->setState(i % 2 ? 2 : 1);
        osg::endEditCP(core);
        // Some lie in the reference before them, some carry the name of their file.
        const std::string name = i % 11 == 0 ? std::string("wheel ü") : "part " + std::to_string(i) + " ü";
        previous = addNode(i % 7 == 0 && previous != osg::NullFC ? previous : assembly, core, name);
    }
    pxhostProject project;
    ASSERT_TRUE(saveAndReopen(dir.filePath("big.xpb"), project));
    pxReferenceInterface* lookup = pxInterfaceFactory::the().get<pxReferenceInterface>();
    ASSERT_NE(lookup, nullptr);
    std::vector<std::pair<osg::NodePtr, int>> nodes;
    int depth = 0;
    osg::traverse(
        pxScenegraph::getRoot(),
        [&](osg::NodePtr& node) {
            if (lookup->isReferenceNode(node))
                nodes.emplace_back(node, depth++);
            return osg::Action::Continue;
        },
        [&](osg::NodePtr& node, osg::Action::ResultE result) {
            depth -= lookup->isReferenceNode(node);
            return result;
        });
    ASSERT_EQ(project.references().size(), int(nodes.size()));
    ASSERT_EQ(project.references().size(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const pxhostReferenceRow& row = project.references().at(i);
        const osg::NodePtr& node = nodes[std::size_t(i)].first;
        const osg::FileReferencePtr source = lookup->getExtReference(node)->getSourceFile();
        ASSERT_EQ(row.name, QString::fromStdString(node->getName()));
        EXPECT_EQ(row.depth, nodes[std::size_t(i)].second);
        EXPECT_EQ(row.richLabel, QString::fromStdString(lookup->getReferenceLabel(node)));
        EXPECT_EQ(row.loaded, lookup->getExtReference(node)->getState() == pxReferenceTypes::Loaded);
        EXPECT_EQ(row.changed, lookup->isChanged(node));
        EXPECT_EQ(row.kind, "source");
        EXPECT_TRUE(row.inProject);
        EXPECT_FALSE(row.smart.present);
        ASSERT_TRUE(row.source.present);
        EXPECT_EQ(row.source.path, QString::fromStdString(source->getPath()));
        EXPECT_EQ(row.source.state, pxReferenceTypes::FileState(source->getState()));
        EXPECT_EQ(row.source.state, i % 4 ? pxReferenceTypes::UpToDate : pxReferenceTypes::Missing);
    }
    pxScenegraph::clear();
}

// Opening ends with every reference unchanged, also when something after the
// module's import pass edits the content again: here the import's notice to
// the environment material that a smart file brought along.
TEST(PxhostStatusDocument, AReferenceEditedAfterTheImportStartsOutUnchanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath("painted.xpb");
    pxScenegraph::clear();
    {
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::FileReferencePtr smart = osg::FileReference::create();
        smart->setPath(dir.filePath("parts/paint.xpb").toStdString());
        smart->setRelativePath("parts/paint.xpb");
        osg::beginEditCP(core);
        core->setSmartFile(smart);
        osg::endEditCP(core);
        osg::NodePtr node = addNode(pxScenegraph::getRoot(), core, "paint");
        osg::UBRDFMaterialPtr brdf = osg::UBRDFMaterial::create();
        brdf->setEnvironment(osg::UEnvironmentMaterial::create());
        osg::MaterialGroupPtr painted = osg::MaterialGroup::create();
        painted->setMaterial(brdf);
        addNode(addNode(node, osg::Group::create(), "content"), painted, "painted");
        ASSERT_TRUE(pxReferenceNode(node).saveSmartReference());
        pxhostProject writer;
        QString reason;
        ASSERT_TRUE(writer.saveAs(project, reason)) << reason.toStdString();
    }
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();

    pxhostProject opened;
    QString reason;
    ASSERT_TRUE(opened.open(project, {}, reason)) << reason.toStdString();
    ASSERT_EQ(opened.references().size(), 1);
    EXPECT_TRUE(opened.references().at(0).loaded);
    EXPECT_FALSE(opened.references().at(0).changed);
    pxReferenceInterface* lookup = pxInterfaceFactory::the().get<pxReferenceInterface>();
    ASSERT_NE(lookup, nullptr);
    EXPECT_FALSE(lookup->isChanged(pxScenegraph::getRoot()->getChild(0)));
    pxScenegraph::clear();
}

// Projects with no reference and with one, their document written with the
// rows or afterwards: each is the one Qt writes.
TEST(PxhostStatusDocument, EmptyAndSmallProjectsWriteQtsDocument) {
    for (const auto& [count, withDocument] : {std::pair{0, true}, {0, false}, {1, true}, {1, false}}) {
        SCOPED_TRACE(count);
        SCOPED_TRACE(withDocument);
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
        pxhostProject project;
        ASSERT_TRUE(saveAndReopen(dir.filePath("edge.xpb"), project, withDocument));
        const QByteArray document = project.statusJson();
        pxScenegraph::clear();

        const QJsonDocument parsed = QJsonDocument::fromJson(document);
        ASSERT_TRUE(parsed.isObject()) << document.toStdString();
        EXPECT_EQ(parsed.toJson(QJsonDocument::Indented).toStdString(), document.toStdString());
        EXPECT_EQ(parsed.object().value("references").toArray().size(), count);
    }
}

} // namespace
