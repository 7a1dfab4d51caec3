// The editor's 3D view on the sample car, in a real window of a virtual X
// server: what it draws is read back as pixels at the places of known parts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <set>

#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "pxEditorMainWindow.h"
#include "pxReferenceTestSupport.h"
#include "pxReferenceTreeModel.h"
#include "pxViewportDock.h"
#include "pxViewportWidget.h"
#include "pxhostSample.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Places on the sample's parts that the default view (from front left,
// above) sees: the body's left flank, the top of the dashboard, the outer
// faces of the left wheels and the engine's air intake.
const QVector3D bodyFlank(-0.3f, 0.55f, 0.85f);
const QVector3D dashboardTop(0.72f, 1.15f, 0.0f);
const QVector3D frontLeftWheel(1.3f, 0.35f, 1.05f);
const QVector3D rearLeftWheel(-1.3f, 0.35f, 1.05f);
const QVector3D engineIntake(1.4f, 1.2f, 0.0f);
// Seen after the camera has turned half-way round.
const QVector3D frontRightWheel(1.3f, 0.35f, -1.05f);
const QVector3D rearRightWheel(-1.3f, 0.35f, -1.05f);

bool isBackground(const QColor& c) {
    return qAbs(c.red() - 237) < 6 && qAbs(c.green() - 240) < 6 && qAbs(c.blue() - 242) < 6;
}
bool isBodyBlue(const QColor& c) {
    return c.blue() > c.red() + 50 && c.blue() > c.green() + 20;
}
bool isTyreBlack(const QColor& c) {
    return qMax(c.red(), qMax(c.green(), c.blue())) < 80;
}
// The label palette, told apart by hue under any shading.
bool isGreen(const QColor& c) {
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
bool isAmber(const QColor& c) {
    return c.red() >= c.green() && c.green() > c.blue() + 50 && c.red() > c.blue() + 100;
}
bool isRed(const QColor& c) {
    return c.red() > c.green() + 80 && c.red() > c.blue() + 80;
}
bool isHighlighted(const QColor& c) {
    return c.blue() > c.red() + 60 && c.blue() > 120;
}

std::string describe(const QColor& c) {
    return c.name().toStdString();
}

class Viewport : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        tree = pxKernelServiceFactory::the().get<pxTreeService>();
        ASSERT_NE(service, nullptr);
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(folder.isValid());
        QString error;
        project = pxhostWriteSample(folder.path(), error);
        ASSERT_FALSE(project.isEmpty()) << error.toStdString();
        window = std::make_unique<pxEditorMainWindow>(service);
        window->setErrorHandler(
            [this](const QString& title, const QString& text) { errors << title + ": " + text; });
        ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
        dock = window->findChild<pxViewportDock*>();
        ASSERT_NE(dock, nullptr);
        view = dock->viewport();
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        image(); // the first frame makes the context
        ASSERT_TRUE(view->error().isEmpty()) << view->error().toStdString();
        view->frameAll();
    }
    void TearDown() override {
        service->setUpdateMonitoringEnabled(false);
        service->setUpdateInterval(5000);
        window.reset();
        tree->select({});
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    QImage image() { return view->grabFramebuffer(); }
    QColor colourAt(const QVector3D& place) {
        const QPoint at = view->project(place);
        const QImage frame = image();
        EXPECT_TRUE(frame.rect().contains(at)) << at.x() << "," << at.y();
        return frame.pixelColor(at);
    }
    // Waits until the colour at place passes the test.
    bool waitForColour(const QVector3D& place, const std::function<bool(const QColor&)>& test,
                       int timeoutMs = 15000) {
        return reftest::waitFor([&] { return test(colourAt(place)); }, timeoutMs);
    }
    pxdReferenceNode reference(const char* name) {
        return pxdReferenceNode(pxTypeConverter::convertNode(findNode(name)));
    }
    QStringList selectedRows() const {
        QStringList names;
        for (const QModelIndex& row : window->treeView()->selectionModel()->selectedRows())
            names << row.data().toString();
        names.sort();
        return names;
    }
    void click(const QVector3D& place) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->project(place));
    }
    QString part(const char* name) const { return folder.filePath(QString("parts/") + name); }

    pxReferenceService* service = nullptr;
    pxTreeService* tree = nullptr;
    QTemporaryDir folder;
    QString project;
    std::unique_ptr<pxEditorMainWindow> window;
    pxViewportDock* dock = nullptr;
    pxViewportWidget* view = nullptr;
    QStringList errors;
};

TEST_F(Viewport, TheSampleShowsAsACarInItsMaterialColours) {
    view->setMode(pxViewportRenderer::MaterialMode);
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
    const QColor dashboard = colourAt(dashboardTop);
    EXPECT_TRUE(dashboard.red() > dashboard.blue() + 20) << describe(dashboard);
    EXPECT_TRUE(isTyreBlack(colourAt(frontLeftWheel))) << describe(colourAt(frontLeftWheel));
    EXPECT_TRUE(isTyreBlack(colourAt(rearLeftWheel))) << describe(colourAt(rearLeftWheel));
    // The engine is a source reference that is not loaded: nothing of it
    // shows until it is, then its geometry file's mesh does.
    const quint32 engine = findNode("engine")->getId();
    EXPECT_EQ(view->referenceAt(view->project(engineIntake)), findNode("body")->getId());
    reference("engine").load();
    ASSERT_TRUE(reference("engine").isLoaded());
    EXPECT_EQ(view->referenceAt(view->project(engineIntake)), engine);
    EXPECT_FALSE(isBodyBlue(colourAt(engineIntake))) << describe(colourAt(engineIntake));
    // The sky between the wheels, below the body.
    EXPECT_TRUE(isBackground(colourAt(QVector3D(0, 0.1f, 0.85f))))
        << describe(colourAt(QVector3D(0, 0.1f, 0.85f)));

    view->camera().orbit(180, 0);
    EXPECT_TRUE(isTyreBlack(colourAt(frontRightWheel))) << describe(colourAt(frontRightWheel));
    EXPECT_TRUE(isTyreBlack(colourAt(rearRightWheel))) << describe(colourAt(rearRightWheel));

    // The four wheels are clones of one file's content: one buffer serves them all.
    std::set<quint32> cores;
    for (const pxViewportScene::Item& item : view->scene().items())
        cores.insert(item.geometryId);
    EXPECT_EQ(view->scene().items().size(), cores.size() + 3);
    EXPECT_EQ(view->renderer().meshCount(), cores.size());
}

TEST_F(Viewport, FileStateTintFollowsTheFilesOnDisk) {
    // The editor opens its view on the file states.
    ASSERT_EQ(view->mode(), pxViewportRenderer::FileStateMode);
    EXPECT_TRUE(dock->fileStateAction()->isChecked());
    reference("engine").load();
    for (const QVector3D& place : {bodyFlank, dashboardTop, frontLeftWheel, engineIntake})
        EXPECT_TRUE(isGreen(colourAt(place))) << describe(colourAt(place));

    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    {
        QFile file(part("body.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    reftest::TempFiles::setTime(part("body.xpb").toStdString(),
                                osg::UInt64(QDateTime::currentSecsSinceEpoch() + 60));
    // The body's own content turns amber; the dashboard inside it has a file of its own.
    ASSERT_TRUE(waitForColour(bodyFlank, isAmber)) << describe(colourAt(bodyFlank));
    EXPECT_TRUE(isGreen(colourAt(dashboardTop))) << describe(colourAt(dashboardTop));
    EXPECT_TRUE(isGreen(colourAt(frontLeftWheel))) << describe(colourAt(frontLeftWheel));

    ASSERT_TRUE(QFile::remove(part("engine.obj")));
    ASSERT_TRUE(waitForColour(engineIntake, isRed)) << describe(colourAt(engineIntake));
    EXPECT_TRUE(isAmber(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));

    // Back to the materials.
    dock->fileStateAction()->trigger();
    ASSERT_EQ(view->mode(), pxViewportRenderer::MaterialMode);
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
}

TEST_F(Viewport, ChangedContentIsStriped) {
    ASSERT_EQ(view->mode(), pxViewportRenderer::FileStateMode);
    // Opening the project and drawing it changes nothing in it: the notice
    // that the loaded files' materials send to the views is no edit either.
    QTest::qWait(200);
    image();
    for (const char* name : {"body", "dashboard", "wheel front left", "engine"})
        EXPECT_FALSE(reference(name).isChanged()) << name;
    // A run of pixels across the front left wheel: one tint, no stripes.
    auto stripes = [&](const QVector3D& place) {
        const QPoint at = view->project(place);
        const QImage frame = image();
        int lightest = 0, darkest = 255;
        for (int dx = -6; dx <= 6; ++dx) {
            const int lightness = frame.pixelColor(at + QPoint(dx, 0)).lightness();
            lightest = qMax(lightest, lightness);
            darkest = qMin(darkest, lightness);
        }
        return lightest - darkest > 60;
    };
    EXPECT_FALSE(stripes(frontLeftWheel));
    // An edit inside one wheel.
    osg::NodePtr tyre = findNode("tyre");
    ASSERT_NE(tyre, osg::NullFC);
    osg::beginEditCP(tyre, osg::Node::NameFieldMask);
    tyre->setName("tyre 2");
    osg::endEditCP(tyre, osg::Node::NameFieldMask);
    ASSERT_TRUE(reference("wheel front left").isChanged());
    EXPECT_TRUE(stripes(frontLeftWheel));
    // The other wheels show the same file through nodes of their own.
    EXPECT_FALSE(stripes(rearLeftWheel));
    EXPECT_FALSE(stripes(bodyFlank));
    // A save takes the mark away.
    reference("wheel front left").saveSmartReference();
    EXPECT_FALSE(stripes(frontLeftWheel));
}

TEST_F(Viewport, AClickSelectsTheNearestReferenceAndARowLightsItsContent) {
    view->setMode(pxViewportRenderer::MaterialMode);
    click(dashboardTop);
    EXPECT_EQ(selectedRows(), QStringList{"dashboard"});
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>{findNode("dashboard")->getId()});
    click(bodyFlank);
    EXPECT_EQ(selectedRows(), QStringList{"body"});
    // A clone is told from its twins by where it was hit.
    click(rearLeftWheel);
    EXPECT_EQ(selectedRows(), QStringList{"wheel rear left"});
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, view->project(frontLeftWheel));
    EXPECT_EQ(selectedRows(), (QStringList{"wheel front left", "wheel rear left"}));
    // The background clears the selection.
    click(QVector3D(0, 0.1f, 0.85f));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_TRUE(tree->getSelection().isEmpty());

    // A row selected in the tree lights its content, and only that.
    const QModelIndexList rows = window->model()->indexesOf(findNode("wheel front left")->getId());
    ASSERT_EQ(rows.size(), 1);
    window->treeView()->selectionModel()->select(rows.first(), QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    EXPECT_TRUE(isHighlighted(colourAt(frontLeftWheel))) << describe(colourAt(frontLeftWheel));
    EXPECT_TRUE(isTyreBlack(colourAt(rearLeftWheel))) << describe(colourAt(rearLeftWheel));
    // The body holds the dashboard: selecting it lights both.
    window->treeView()->selectionModel()->select(
        window->model()->indexesOf(findNode("body")->getId()).first(),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(isHighlighted(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
    EXPECT_FALSE(isTyreBlack(colourAt(dashboardTop)));
    EXPECT_TRUE(isTyreBlack(colourAt(frontLeftWheel))) << describe(colourAt(frontLeftWheel));
}

TEST_F(Viewport, UnloadClearsTheContentAndReloadShowsTheNewShape) {
    view->setMode(pxViewportRenderer::MaterialMode);
    const quint64 uploads = view->renderer().uploads();
    reference("body").unload();
    EXPECT_TRUE(isBackground(colourAt(dashboardTop))) << describe(colourAt(dashboardTop));
    EXPECT_FALSE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
    EXPECT_TRUE(isTyreBlack(colourAt(frontLeftWheel)));
    // Nothing else was uploaded again.
    EXPECT_EQ(view->renderer().uploads(), uploads);
    reference("body").load();
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));

    // The body's file gets a roof: saved, then taken out of the scene again
    // without a save, so that only a reload brings it back.
    const QVector3D roofTop(-0.2f, 1.6f, 0.0f);
    EXPECT_TRUE(isBackground(colourAt(roofTop))) << describe(colourAt(roofTop));
    osg::NodePtr body = findNode("body");
    osg::NodePtr roof = addNode(body, osg::Group::create(), "roof");
    osg::GeometryPtr mesh = osg::Geometry::create();
    mesh->setPositions({-1, 1.55f, -0.8f, 0.6f, 1.55f, -0.8f, 0.6f, 1.55f, 0.8f, -1, 1.55f, 0.8f});
    mesh->setIndices({0, 1, 2, 0, 2, 3});
    osg::UBRDFMaterialPtr red = osg::UBRDFMaterial::create();
    red->setDiffuseColor({0.8f, 0.1f, 0.1f});
    mesh->setMaterial(red);
    addNode(roof, mesh, "roof mesh");
    EXPECT_TRUE(isRed(colourAt(roofTop))) << describe(colourAt(roofTop));
    reference("body").saveSmartReference();
    osg::beginEditCP(body, osg::Node::ChildrenFieldMask);
    body->subChild(roof);
    osg::endEditCP(body, osg::Node::ChildrenFieldMask);
    EXPECT_TRUE(isBackground(colourAt(roofTop))) << describe(colourAt(roofTop));

    const quint64 beforeReload = view->renderer().uploads();
    service->reloadSmartReferences({reference("body")});
    EXPECT_TRUE(isRed(colourAt(roofTop))) << describe(colourAt(roofTop));
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
    // Only the body's content came new: the shell, the roof and the dashboard
    // at most; the wheels and the engine kept their buffers.
    EXPECT_LE(view->renderer().uploads() - beforeReload, 3u);
    EXPECT_GE(view->renderer().uploads() - beforeReload, 2u);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(Viewport, AnEditOfASharedCoreUploadsItOnceForEveryClone) {
    view->setMode(pxViewportRenderer::MaterialMode);
    osg::GeometryPtr tyre = osg::GeometryPtr::dcast(findNode("tyre mesh")->getCore());
    ASSERT_NE(tyre, osg::NullFC);
    const QColor before = colourAt(frontLeftWheel + QVector3D(0, 0.5f, 0));
    EXPECT_FALSE(isTyreBlack(before)) << describe(before);
    const quint64 uploads = view->renderer().uploads();
    // Twice as tall: the tyres reach above where they were.
    std::vector<osg::Real32> positions = tyre->getPositions();
    for (std::size_t i = 1; i < positions.size(); i += 3)
        positions[i] *= 2.5f;
    osg::beginEditCP(tyre, osg::Geometry::PositionsFieldMask);
    tyre->setPositions(positions);
    osg::endEditCP(tyre, osg::Geometry::PositionsFieldMask);
    EXPECT_TRUE(isTyreBlack(colourAt(frontLeftWheel + QVector3D(0, 0.6f, 0))));
    EXPECT_TRUE(isTyreBlack(colourAt(rearLeftWheel + QVector3D(0, 0.6f, 0))));
    EXPECT_EQ(view->renderer().uploads(), uploads + 1);

    // Indices past the vertices never reach the GPU: the core gets no buffer
    // and shows nothing, the rest of the scene draws on.
    osg::beginEditCP(tyre, osg::Geometry::IndicesFieldMask);
    tyre->setIndices({0, 1, 100000});
    osg::endEditCP(tyre, osg::Geometry::IndicesFieldMask);
    EXPECT_FALSE(isTyreBlack(colourAt(frontLeftWheel)));
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
    EXPECT_EQ(view->renderer().uploads(), uploads + 1);
}

TEST_F(Viewport, CameraFramesOrbitsZoomsAndSwitchesProjection) {
    view->setMode(pxViewportRenderer::MaterialMode);
    // F frames the selection: the wheel fills the middle of the view.
    tree->select({findNode("wheel rear left")->getId()});
    QTest::keyClick(view, Qt::Key_F);
    const QPoint middle(view->width() / 2, view->height() / 2);
    EXPECT_LT((view->project(QVector3D(-1.3f, 0.35f, 0.92f)) - middle).manhattanLength(), 4);
    EXPECT_TRUE(isHighlighted(image().pixelColor(middle)));
    // Home frames everything again: every part is in the view.
    QTest::keyClick(view, Qt::Key_Home);
    for (const QVector3D& place : {bodyFlank, dashboardTop, frontLeftWheel, rearLeftWheel})
        EXPECT_TRUE(view->rect().contains(view->project(place)));

    // A drag orbits and selects nothing.
    tree->select({});
    const QVector3D eye = view->camera().eye();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, middle);
    QMouseEvent move(QEvent::MouseMove, middle + QPoint(80, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, middle + QPoint(80, 0));
    EXPECT_GT((view->camera().eye() - eye).length(), 1.0f);
    EXPECT_TRUE(tree->getSelection().isEmpty());
    // The wheel zooms in.
    const float distance = view->camera().distance();
    QWheelEvent wheel(QPointF(middle), QPointF(view->mapToGlobal(middle)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_LT(view->camera().distance(), distance);

    // Orthographic: a wheel near the eye and one far away show the same size.
    QTest::keyClick(view, Qt::Key_Home);
    auto shownRadius = [&](const QVector3D& wheelCentre) {
        return (view->project(wheelCentre + QVector3D(0, 0.35f, 0)) - view->project(wheelCentre))
            .manhattanLength();
    };
    // Seen from the left, a wheel on the far side shows smaller in perspective.
    EXPECT_GT(shownRadius(frontLeftWheel), shownRadius(rearRightWheel) + 1);
    dock->orthographicAction()->trigger();
    EXPECT_LE(qAbs(shownRadius(frontLeftWheel) - shownRadius(rearRightWheel)), 1);
    EXPECT_TRUE(isBodyBlue(colourAt(bodyFlank))) << describe(colourAt(bodyFlank));
}

} // namespace
