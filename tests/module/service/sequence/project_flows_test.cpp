// Flows of whole projects: a smart file used from a second project, a
// project folder moved, a file repaired; each checked on the scene and the
// files as a person would look at them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceInterface.h"
#include "pxTestSupport.h"

namespace {

using osg::ExtReferencePtr;
using osg::FileReferencePtr;
using osg::NodePtr;

ExtReferencePtr coreOf(const NodePtr& node) {
    return ExtReferencePtr(dynamic_cast<osg::ExtReference*>(node->coreRaw()));
}

bool shows(const NodePtr& start, const std::string& name) {
    bool found = false;
    osg::traverse(start, [&](NodePtr& n) {
        found = found || n->getName() == name;
        return osg::Action::Continue;
    });
    return found;
}

NodePtr findByName(const NodePtr& start, const std::string& name) {
    NodePtr found;
    osg::traverse(start, [&](NodePtr& n) {
        if (found == osg::NullFC && n->getName() == name)
            found = n;
        return osg::Action::Continue;
    });
    return found;
}

class ProjectFlows : public ::testing::Test {
protected:
    void TearDown() override {
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }

    // A new smart reference under the root on file, not loaded yet.
    NodePtr referenceTo(const std::string& file, const std::string& name) {
        pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
        const NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        pxNodeUtils::setName(node, name, true, NodePtr());
        const FileReferencePtr smart = coreOf(node)->getSmartFile();
        osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
        smart->setPath(file);
        osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        return node;
    }

    static void addPart(const NodePtr& holder, const std::string& name) {
        const NodePtr group = addNode(holder, osg::Group::create(), name);
        osg::GeometryPtr mesh = osg::Geometry::create();
        mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        mesh->setIndices({0, 1, 2});
        addNode(group, mesh, name + "-mesh");
    }

    static bool saveProject(const std::string& file) {
        const NodePtr root = pxScenegraph::getRoot();
        referenceInterface()->detachSubReferences(root);
        const bool saved = pxFileIO::saveProject(QString::fromStdString(file));
        referenceInterface()->reattachSubReferences(root);
        return saved;
    }

    static void close() {
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    static bool open(const std::string& file) {
        if (!pxFileIO::loadProject(QString::fromStdString(file)))
            return false;
        ImportOptions options;
        options.loadSmartReferences = true;
        options.keepUnloaded = true;
        options.fileName = file;
        referenceInterface()->importReferences(pxScenegraph::getRoot(), options);
        return true;
    }

    QTemporaryDir dir;
};

TEST_F(ProjectFlows, AnEditSavedThroughASecondProjectIsShownByTheFirst) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("first") && QDir(dir.path()).mkpath("second"));
    std::string file = path("first/wheel.xpb"), first = path("first/car.xpb");
    const std::string second = path("second/cart.xpb");
    {
        const NodePtr wheel = referenceTo(file, "wheel");
        addPart(wheel, "rim");
        ASSERT_TRUE(pxReferenceNode(wheel).saveSmartReference());
        ASSERT_TRUE(saveProject(first));
        close();
    }
    // The project folder moved: the file is found again through its relative path.
    ASSERT_TRUE(QDir().rename(QString::fromStdString(path("first")), QString::fromStdString(path("moved"))));
    file = path("moved/wheel.xpb");
    first = path("moved/car.xpb");
    ASSERT_TRUE(open(first));
    {
        const NodePtr wheel = findByName(pxScenegraph::getRoot(), "wheel");
        ASSERT_NE(wheel, osg::NullFC);
        EXPECT_TRUE(shows(wheel, "rim"));
    }
    ASSERT_TRUE(saveProject(first));
    close();
    {
        const NodePtr wheel = referenceTo(file, "spare");
        pxReferenceNode(wheel).setState(pxReferenceTypes::NotLoaded);
        pxdReferenceNode(pxTypeConverter::convertNode(wheel)).loadSmartReference();
        ASSERT_TRUE(shows(wheel, "rim"));
        addPart(wheel, "tyre");
        ASSERT_TRUE(pxReferenceNode(wheel).saveSmartReference());
        ASSERT_TRUE(saveProject(second));
        close();
    }
    ASSERT_TRUE(open(first));
    const NodePtr wheel = findByName(pxScenegraph::getRoot(), "wheel");
    ASSERT_NE(wheel, osg::NullFC);
    EXPECT_TRUE(shows(wheel, "rim"));
    EXPECT_TRUE(shows(wheel, "tyre"))
        << "the first project shows the wheel as it was before the second saved it";
}

// The whole folder moves: every file the project refers to is found again
// through its path relative to the project, also a reference that was never
// exported and one inside a reference whose own file was never written (its
// content, and so the reference, lies in the project).
TEST_F(ProjectFlows, AMovedProjectFindsEveryFileThroughItsRelativePath) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("first/sub"));
    const std::string project = path("first/car.xpb");
    {
        const NodePtr wheel = referenceTo(path("first/sub/wheel.xpb"), "wheel");
        addPart(wheel, "rim");
        ASSERT_TRUE(pxReferenceNode(wheel).saveSmartReference());
        const NodePtr body = referenceTo(path("first/body.xpb"), "body");
        const NodePtr seat = pxTypeConverter::convertNode(
            pxKernelServiceFactory::the().get<pxReferenceService>()->createSmartReference(
                pxdNode(pxTypeConverter::convertNode(body))));
        pxNodeUtils::setName(seat, "seat", true, NodePtr());
        const FileReferencePtr smart = coreOf(seat)->getSmartFile();
        osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
        smart->setPath(path("first/sub/seat.xpb"));
        osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        addPart(seat, "cushion");
        ASSERT_TRUE(pxReferenceNode(seat).saveSmartReference());
        ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(path("first/body.xpb"))));
        ASSERT_TRUE(saveProject(project));
        close();
    }
    ASSERT_TRUE(QDir().rename(QString::fromStdString(path("first")), QString::fromStdString(path("moved"))));
    ASSERT_TRUE(open(path("moved/car.xpb")));
    for (const auto& expected : {std::make_pair("wheel", "rim"), std::make_pair("seat", "cushion")}) {
        const NodePtr node = findByName(pxScenegraph::getRoot(), expected.first);
        ASSERT_NE(node, osg::NullFC) << expected.first;
        EXPECT_EQ(
            QFileInfo(QString::fromStdString(coreOf(node)->getSmartFile()->getPath())).path().toStdString(),
            path("moved/sub"))
            << expected.first << " is not found in the moved folder";
        EXPECT_TRUE(shows(node, expected.second)) << expected.first;
    }
}

// A smart file kept outside the project (a shelf shared by projects) holds
// references to files in the project's folder, stored relative to the shelf
// file. When the project's folder moves, those paths lead to where the folder
// was: a file lying right next to the project is still found by its name,
// one deeper in the folder is reported missing with the copy the shelf file
// holds, and is not claimed found elsewhere.
TEST_F(ProjectFlows, AShelfFileOutsideTheMovedProjectFindsOnlyWhatLiesNextToIt) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("first/parts") && QDir(dir.path()).mkpath("shelf"));
    const std::string project = path("first/car.xpb");
    {
        const NodePtr body = referenceTo(path("shelf/body.xpb"), "body");
        addPart(body, "frame");
        pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
        for (const auto& nested :
             {std::make_pair("hub", "first/hub.xpb"), std::make_pair("wheel", "first/parts/wheel.xpb")}) {
            const NodePtr node = pxTypeConverter::convertNode(
                service->createSmartReference(pxdNode(pxTypeConverter::convertNode(body))));
            pxNodeUtils::setName(node, nested.first, true, NodePtr());
            const FileReferencePtr smart = coreOf(node)->getSmartFile();
            osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
            smart->setPath(path(nested.second));
            osg::endEditCP(smart, osg::FileReference::PathFieldMask);
            addPart(node, std::string(nested.first) + "-part");
            ASSERT_TRUE(pxReferenceNode(node).saveSmartReference()) << nested.first;
        }
        ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
        ASSERT_TRUE(saveProject(project));
        close();
    }
    ASSERT_TRUE(QDir().rename(QString::fromStdString(path("first")), QString::fromStdString(path("moved"))));
    ASSERT_TRUE(open(path("moved/car.xpb")));
    const NodePtr body = findByName(pxScenegraph::getRoot(), "body");
    ASSERT_NE(body, osg::NullFC);
    EXPECT_TRUE(shows(body, "frame"));

    const NodePtr hub = findByName(body, "hub");
    ASSERT_NE(hub, osg::NullFC);
    EXPECT_EQ(coreOf(hub)->getSmartFile()->getPath(), path("moved/hub.xpb"));
    EXPECT_TRUE(shows(hub, "hub-part"));

    const NodePtr wheel = findByName(body, "wheel");
    ASSERT_NE(wheel, osg::NullFC);
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getPath(), path("first/parts/wheel.xpb"));
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
    // What the shelf file keeps of it is still shown: nothing is lost.
    EXPECT_TRUE(shows(wheel, "wheel-part"));
}

// A part inside a reference whose own file was never written lies in the
// file around that reference, and so does its path: moved into a search
// folder, pxhost repair finds it by its name, writes its new path into the
// file that holds it, and the project opens with every written file found.
TEST_F(ProjectFlows, RepairFindsAPartInsideAReferenceThatWasNeverWritten) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("car") && QDir(dir.path()).mkpath("library"));
    const std::string project = path("car/car.xpb");
    {
        const NodePtr body = referenceTo(path("car/body.xpb"), "body");
        pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
        auto nested = [&](const NodePtr& parent, const std::string& name, const std::string& file) {
            const NodePtr node = pxTypeConverter::convertNode(
                service->createSmartReference(pxdNode(pxTypeConverter::convertNode(parent))));
            pxNodeUtils::setName(node, name, true, NodePtr());
            const FileReferencePtr smart = coreOf(node)->getSmartFile();
            osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
            smart->setPath(file);
            osg::endEditCP(smart, osg::FileReference::PathFieldMask);
            return node;
        };
        const NodePtr frame = nested(body, "frame", path("car/sub/frame.xpb"));
        const NodePtr seat = nested(frame, "seat", path("car/seat.xpb"));
        addPart(seat, "cushion");
        ASSERT_TRUE(pxReferenceNode(seat).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
        // The body's file holds the seat's path relative to itself.
        EXPECT_EQ(coreOf(seat)->getSmartFile()->getRelativePath(), "seat.xpb");
        ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(path("car/sub/frame.xpb"))));
        ASSERT_TRUE(saveProject(project));
        close();
    }
    ASSERT_TRUE(QFile::rename(QString::fromStdString(path("car/seat.xpb")),
                              QString::fromStdString(path("library/seat.xpb"))));

    const QString program = QDir(QStringLiteral(PX_PLUGIN_DIR "/../bin")).absoluteFilePath("pxhost");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    process.setProcessEnvironment(environment);
    process.start(program, {"repair", "--search", QString::fromStdString(path("library")), "--json",
                            QString::fromStdString(project)});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QByteArray out = process.readAllStandardOutput();
    const std::string said = out.toStdString() + process.readAllStandardError().toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(out).object();
    // The frame's file is still missing, as it never was written.
    EXPECT_EQ(process.exitCode(), 2) << said;
    bool repaired = false;
    for (const QJsonValue& value : answer.value("repaired").toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value("name").toString() != "seat")
            continue;
        repaired = true;
        EXPECT_EQ(entry.value("path").toString().toStdString(), path("library/seat.xpb")) << said;
        EXPECT_EQ(entry.value("foundBy").toString().toStdString(), "search folder 1") << said;
        EXPECT_EQ(entry.value("storedIn").toString().toStdString(), path("car/body.xpb")) << said;
        EXPECT_EQ(entry.value("relativePath").toString().toStdString(), "../library/seat.xpb") << said;
    }
    EXPECT_TRUE(repaired) << said;
    EXPECT_TRUE(answer.value("written").toArray().contains(QString::fromStdString(path("car/body.xpb"))))
        << said;

    ASSERT_TRUE(open(project));
    const NodePtr seat = findByName(pxScenegraph::getRoot(), "seat");
    ASSERT_NE(seat, osg::NullFC);
    EXPECT_EQ(coreOf(seat)->getSmartFile()->getPath(), path("library/seat.xpb"));
    EXPECT_EQ(coreOf(seat)->getSmartFile()->getRelativePath(), "../library/seat.xpb");
    EXPECT_TRUE(shows(seat, "cushion"));
}

// A reference taken out of the scene (deleted and held for an undo, or of a
// closed project that something still holds) shows what its file held then:
// it is no twin for a new use of the file, which reads the file as it is now.
TEST_F(ProjectFlows, AReferenceOutOfTheSceneIsNoTwin) {
    const std::string file = path("wheel.xpb");
    const NodePtr wheel = referenceTo(file, "wheel");
    addPart(wheel, "rim");
    ASSERT_TRUE(pxReferenceNode(wheel).saveSmartReference());
    pxNodeUtils::subFromParent(wheel);
    {
        // Another program writes the file anew.
        const NodePtr other = referenceTo(path("other.xpb"), "other");
        addPart(other, "tyre");
        ASSERT_TRUE(pxReferenceNode(other).saveSmartReference());
        ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
        ASSERT_TRUE(QFile::rename(QString::fromStdString(path("other.xpb")), QString::fromStdString(file)));
    }
    const NodePtr spare = referenceTo(file, "spare");
    pxReferenceNode(spare).setState(pxReferenceTypes::NotLoaded);
    pxdReferenceNode(pxTypeConverter::convertNode(spare)).loadSmartReference();
    EXPECT_TRUE(shows(spare, "tyre")) << "the file as it is now";
    EXPECT_FALSE(shows(spare, "rim")) << "the copy of the reference out of the scene";
}

// A reference whose file was deleted shows its content from the project; when
// the folder moves, nothing is found for it at either place, so it keeps the
// path it had. A save there is refused (it would bring back the old folder
// with something else in place of the lost file) and writes nothing; saved
// under another name, the content is kept.
TEST_F(ProjectFlows, AReferenceWhoseFileWasDeletedKeepsItsPathWhenTheProjectMoves) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("first"));
    const std::string lost = path("first/wheel.xpb");
    {
        const NodePtr wheel = referenceTo(lost, "wheel");
        addPart(wheel, "rim");
        ASSERT_TRUE(pxReferenceNode(wheel).saveSmartReference());
        ASSERT_TRUE(QFile::remove(QString::fromStdString(lost)));
        pxReferenceNode::updateFileState(coreOf(wheel)->getSmartFile());
        ASSERT_TRUE(saveProject(path("first/car.xpb")));
        close();
    }
    ASSERT_TRUE(QDir().rename(QString::fromStdString(path("first")), QString::fromStdString(path("moved"))));
    ASSERT_TRUE(open(path("moved/car.xpb")));
    NodePtr wheel = findByName(pxScenegraph::getRoot(), "wheel");
    ASSERT_NE(wheel, osg::NullFC);
    EXPECT_TRUE(shows(wheel, "rim")) << "the content kept in the project is gone";
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getPath(), lost);

    pxReferenceNode::updateFileState(coreOf(wheel)->getSmartFile());
    EXPECT_FALSE(pxReferenceNode(wheel).saveSmartReference());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("first"))))
        << "the refused save brought back the folder the project moved from";
    EXPECT_TRUE(shows(wheel, "rim"));

    const std::string kept = path("moved/wheel.xpb");
    pxdReferenceNode(pxTypeConverter::convertNode(wheel))
        .saveSmartReferenceAs(QString::fromStdString(kept), false);
    wheel = findByName(pxScenegraph::getRoot(), "wheel");
    ASSERT_NE(wheel, osg::NullFC);
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getPath(), kept);
    EXPECT_TRUE(shows(wheel, "rim"));
    close();
    const NodePtr reader = referenceTo(kept, "reader");
    pxReferenceNode(reader).setState(pxReferenceTypes::NotLoaded);
    pxdReferenceNode(pxTypeConverter::convertNode(reader)).loadSmartReference();
    EXPECT_TRUE(shows(reader, "rim")) << "the file saved under another name lacks the content";
}

} // namespace
