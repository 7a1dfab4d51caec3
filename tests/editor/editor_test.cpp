/*
 * Drives the editor's main window on a sample project in a temporary folder and compares the
 * scene, the tree rows, the toasts and the settings dialog with what is expected. The Editor
 * fixture writes the sample, opens it and collects reported errors, while helpers turn scene and
 * model into text so that two runs compare as strings. The services, the undo stack and the scene
 * graph outlive a single test, so TearDown has to put them back. Tests of watched files wait for
 * the outcome; the others read it right after the call.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUndoStack>
#include <QUndoView>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "ExtReference.h"
#include "OSGGroup.h"
#include "OSGTraverse.h"
#include "pxEditorMainWindow.h"
#include "pxFileIO.h"
#include "pxKernelServiceFactory.h"
#include "pxNotificationManager.h"
#include "pxReferenceService.h"
#include "pxReferenceSettingsDialog.h"
#include "pxReferenceTestSupport.h"
#include "pxReferenceTreeModel.h"
#include "pxRichTextDelegate.h"
#include "pxScenegraph.h"
#include "pxSmartReferenceStash.h"
#include "pxTestSupport.h"
#include "pxToastOverlay.h"
#include "pxTreeService.h"
#include "pxTypeConverter.h"
#include "pxUndoStack.h"
#include "pxhostSample.h"

using Window = pxEditorMainWindow;
using Model = pxReferenceTreeModel;

namespace {

// Initialising a variable at namespace scope registers the environment before main reaches
// RUN_ALL_TESTS, which is when it has to be known. GoogleTest takes over ownership, so nothing
// deletes it here.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Both texts are looked up as whole entries of the toast list, so they must match the shown
// wording to the last character.
const char* const missingText = "Reference(s) missing, see Reference Editor.";
const char* const updateText = "Reference update(s) available, see Reference Editor.";

// Gives the first match in traversal order and ends the walk there, or NullFC when no node has the
// name. Where two nodes share a name, as body and its clone do, the later one cannot be reached
// this way.
osg::NodePtr findNode(const std::string& name) {
    osg::NodePtr found;
    osg::traverse(pxScenegraph::getRoot(), [&](osg::NodePtr& node) {
        if (node->getName() != name)
            return osg::Action::Continue;
        found = node;
        return osg::Action::Quit;
    });
    return found;
}

// The folder is left out on purpose: runs that are compared use samples in different temporary
// folders, and full paths would make equal scenes look different.
QString fileName(const osg::FileReferencePtr& file) {
    return file == osg::NullFC ? QString("-") : QFileInfo(QString::fromStdString(file->getPath())).fileName();
}

// The scene below node as text: names, core types, and for references their
// load state and file names. No ids, so that two runs of one change compare.
QString snapshot(const osg::NodePtr& node) {
    // A node N with core type T and children A and B reads "N:T(A:... B:...)", and a node without
    // a core has "-" for its type. Children keep their scene order, so a changed order counts as a
    // difference too.
    QString text =
        QString::fromStdString(node->getName()) + ":" +
        (node->coreRaw() ? QString::fromStdString(node->getCore()->getType().getName()) : QString("-"));
    const osg::ExtReferencePtr core = osg::ExtReferencePtr::dcast(node->getCore());
    if (core != osg::NullFC)
        text += QString("[%1 %2 %3]")
                    .arg(core->getState())
                    .arg(fileName(core->getSmartFile()), fileName(core->getSourceFile()));
    if (node->getNChildren() == 0)
        return text;
    QStringList children;
    for (const osg::NodePtr& child : node->children())
        children << snapshot(child);
    return text + "(" + children.join(' ') + ")";
}

// Starts at the root, so a change outside the node that an action was aimed at shows up as well.
QString sceneText() {
    return snapshot(pxScenegraph::getRoot());
}

// The model's rows as text: name and the cells that a person reads, nesting in brackets.
QString treeText(const Model& model, const QModelIndex& parent = QModelIndex()) {
    // The path and time columns are left out, since they differ between two samples. Nested rows
    // follow the last cell of their parent, as in "body|smart|yes|up to
    // date(dashboard|smart|yes|up to date)".
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QStringList cells;
        for (int column : {Model::NameColumn, Model::KindColumn, Model::LoadedColumn, Model::FileStateColumn})
            cells << model.index(row, column, parent).data().toString();
        QString text = cells.join('|');
        if (model.rowCount(index) > 0)
            text += "(" + treeText(model, index) + ")";
        rows << text;
    }
    return rows.join(' ');
}

// Searches depth first, testing a row before the rows inside it, and returns the first match. An
// invalid index means that there is no such row; reading data from it gives an empty value, not a
// crash.
QModelIndex rowNamed(const Model& model, const QString& name, const QModelIndex& parent = QModelIndex()) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
        const QModelIndex inside = rowNamed(model, name, index);
        if (inside.isValid())
            return inside;
    }
    return QModelIndex();
}

// Each test gets a new fixture object with its own folder and window, but service and tree point
// to objects shared by the tests. A test that changes a setting which TearDown does not reset has
// to restore it itself.
class Editor : public ::testing::Test {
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
        window = std::make_unique<Window>(service);
        // Set before the first openProject, so that errors from opening the sample are collected
        // too. Entries have the form "title: text", which the checks on errors rely on.
        window->setErrorHandler(
            [this](const QString& title, const QString& text) { errors << title + ": " + text; });
        ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
    void TearDown() override {
        // Monitoring ends first, while window and scene still exist. The three settings get fixed
        // values here, whatever the test chose.
        service->setUpdateMonitoringEnabled(false);
        service->setNotificationMode(pxReferenceTypes::NoNotifications);
        service->setUpdateInterval(5000);
        // The window's error handler writes to errors, which is declared after window and would be
        // destroyed before it. Resetting the window here ends that use while the list still
        // exists.
        window.reset();
        // Selection and undo stack are emptied before the scene is cleared, so neither carries
        // over to the next test.
        tree->select({});
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    // The ids are collected first and the selection is set in one call. An unknown name is a fatal
    // failure, but that ends just this helper: the old selection stays and the calling test goes
    // on.
    void select(const QStringList& names) {
        QList<unsigned int> ids;
        for (const QString& name : names) {
            const osg::NodePtr node = findNode(name.toStdString());
            ASSERT_NE(node, osg::NullFC) << name.toStdString();
            ids << node->getId();
        }
        tree->select(ids);
    }
    // Looks the node up by name at each call, so it also works after a project was opened again
    // and the earlier nodes were replaced. The name has to exist in the scene.
    pxdReferenceNode reference(const char* name) {
        return pxdReferenceNode(pxTypeConverter::convertNode(findNode(name)));
    }
    QString part(const char* name) const { return folder.filePath(QString("parts/") + name); }
    Model& model() { return *window->model(); }

    pxReferenceService* service = nullptr;
    pxTreeService* tree = nullptr;
    // Deletes the folder with the sample when the fixture is destroyed, which is after TearDown
    // has let go of the window.
    QTemporaryDir folder;
    QString project;
    std::unique_ptr<Window> window;
    QStringList errors;
};

TEST_F(Editor, OpeningTheSampleFillsTheTreeWithOneRowPerPlace) {
    // Seven rows in all: body with dashboard inside it, four wheels and the engine. The engine is
    // a source reference and is not loaded by opening the project, yet its file counts as up to
    // date.
    EXPECT_EQ(treeText(model()).toStdString(),
              "body|smart|yes|up to date(dashboard|smart|yes|up to date) "
              "wheel front left|smart|yes|up to date wheel front right|smart|yes|up to date "
              "wheel rear left|smart|yes|up to date wheel rear right|smart|yes|up to date "
              "engine|source|no|up to date");
    const QModelIndex body = rowNamed(model(), "body");
    auto cell = [&](const QModelIndex& row, int column) {
        return row.siblingAtColumn(column).data().toString();
    };
    EXPECT_EQ(cell(body, Model::RelativePathColumn), "parts/body.xpb");
    EXPECT_EQ(QDir::fromNativeSeparators(cell(body, Model::PathColumn)), part("body.xpb"));
    EXPECT_FALSE(cell(body, Model::LastModifiedColumn).isEmpty());
    // A row whose file is up to date has no colour of its own in any column; a valid colour is
    // what marks outdated or missing files later on.
    for (int column = 0; column < Model::ColumnCount; ++column)
        EXPECT_FALSE(body.siblingAtColumn(column).data(Qt::ForegroundRole).isValid()) << column;

    // The module's label is drawn as the rich text it is, after the name as plain text.
    const QString label = body.data(Model::LabelRole).toString();
    EXPECT_TRUE(label.startsWith("[<font color=\"#")) << label.toStdString();
    EXPECT_TRUE(label.contains(">xpb</font>")) << label.toStdString();
    EXPECT_EQ(pxRichTextDelegate::htmlOf(body), "body " + label);
    // A name that looks like markup must come out escaped, while the label behind it stays rich
    // text. The second rename has to look the node up under its new name, and it restores "body"
    // for the lookups below.
    reference("body").setName("<b>body</b>");
    EXPECT_TRUE(pxRichTextDelegate::htmlOf(body).startsWith("&lt;b&gt;body&lt;/b&gt; ["));
    reference("<b>body</b>").setName("body");

    // A clone of body in the car: the shared core has a row at each place.
    osg::NodePtr clone = osg::Node::create();
    // The clone shares the core but is a node of its own with its own id and no children.
    clone->setCore(findNode("body")->getCore());
    clone->setName("body");
    const osg::NodePtr car = findNode("car");
    osg::beginEditCP(car, osg::Node::ChildrenFieldMask);
    car->addChild(clone);
    osg::endEditCP(car, osg::Node::ChildrenFieldMask);
    // The empty list names no reference, so the tree has to find the clone's row by itself.
    emit service->referencesChanged({});
    EXPECT_EQ(model().indexesOf(clone->getId()).size(), 1);
    EXPECT_EQ(model().indexesOf(findNode("body")->getId()).size(), 1);
    // The seven rows of the sample and one for the clone. The dashboard is a child of the first
    // body node, not of the shared core, so it does not appear a second time.
    EXPECT_EQ(model().totalRows(), 8);
}

// What a reopened project shows inside its smart references: each part once,
// also after edits, saves, a create and its undo, and also when an earlier
// save wrote a nested reference's content into the outer file as well.
TEST_F(Editor, ReopeningShowsEveryNestedPartOnce) {
    // Joins the names of the direct children in order, so a part that arrives twice shows up as a
    // repeated name. A missing node gives an empty string.
    auto childNames = [](const char* name) {
        QStringList names;
        const osg::NodePtr node = findNode(name);
        if (node != osg::NullFC)
            for (const osg::NodePtr& child : node->children())
                names << QString::fromStdString(child->getName());
        return names.join(',').toStdString();
    };
    EXPECT_EQ(childNames("dashboard"), "panel");
    EXPECT_EQ(childNames("body"), "shell,dashboard");

    // The new group is saved into the body's own file, so after the next open it can be expected
    // there as the last child.
    addNode(pxTypeConverter::convertNode(reference("body")), osg::Group::create(), "trim");
    reference("body").saveSmartReference();
    // Creating a reference and undoing it should leave no trace in the project that is saved next.
    service->createSmartReference(pxTypeConverter::convertNode(findNode("car")));
    pxUndoStack::get(0).undo();
    ASSERT_TRUE(window->saveProject(project)) << window->lastError().toStdString();
    // Each round ends with a save of both files, so content written twice in one round would be
    // read, and seen, in the next. Three rounds also catch growth that starts after the first
    // reopening.
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE(open);
        ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
        EXPECT_EQ(childNames("dashboard"), "panel");
        EXPECT_EQ(childNames("body"), "shell,dashboard,trim");
        reference("body").saveSmartReference();
        ASSERT_TRUE(window->saveProject(project)) << window->lastError().toStdString();
    }

    // The body's file as the host writes a whole sub-tree: the dashboard
    // arrives with its panel and is then read from its own file.
    ASSERT_TRUE(pxFileIO::saveSmartReference(findNode("body"), part("body.xpb").toStdString(),
                                             pxSmartReferenceStash()));
    ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
    EXPECT_EQ(childNames("dashboard"), "panel");
    EXPECT_EQ(childNames("body"), "shell,dashboard,trim");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(Editor, ChangeOfNamedReferencesRereadsOnlyTheirRows) {
    // The two spies tell a partial update from a full one: a full one would reset the model, a
    // partial one removes rows.
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    pxdReferenceNode body = reference("body");
    {
        // The host announces the unload's scene edits as a change of
        // everything; held back here, so that only the named change below
        // reaches the tree.
        const QSignalBlocker quiet(service);
        body.unload();
    }
    emit service->referencesChanged({body});
    EXPECT_EQ(resets.count(), 0);
    // The one removal is the dashboard, which went away with the unloaded content of body. The row
    // of body itself stays and now says "no" under loaded.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(rowNamed(model(), "dashboard").isValid());
    EXPECT_EQ(model().index(rowNamed(model(), "body").row(), Model::LoadedColumn).data().toString(), "no");
    // A reference of the scene that has no row yet makes the tree read everything.
    pxdReferenceNode created = service->createSmartReference(pxdNode());
    emit service->referencesChanged({created});
    EXPECT_EQ(model().indexesOf(created.getId()).size(), 1);
}

// Each action against the call it stands for: the same scene and the same
// tree come out, and where the module makes the change undoable, undoing it
// brings the scene back.
TEST_F(Editor, ActionsChangeTheSceneAsTheirCallsDo) {
    // One row of the table: the window's action, the node it is aimed at, the call that should do
    // the same, and a step that brings the sample into a state where the action has something to
    // change.
    struct Case {
        Window::ActionId action;
        const char* target;
        std::function<void(pxdNode)> call;
        std::function<void(pxdReferenceNode)> prepare;
        bool undoable;
    };
    // Destroying a QTemporaryDir deletes its files, so the folders of earlier runs are kept until
    // the test ends.
    std::vector<std::unique_ptr<QTemporaryDir>> runFolders;
    pxReferenceService* s = service;
    auto none = [](pxdReferenceNode) {};
    // The prepare steps matter for the actions that would otherwise change nothing: a wheel is
    // unloaded before it is loaded, and body gets an extra child that reading its file again
    // drops. Undoable cases have no prepare step, so undoing everything cannot take one back.
    const Case cases[] = {
        {Window::CreateSmartAction, "car", [s](pxdNode n) { s->createSmartReference(n); }, none, true},
        {Window::ConvertToSmartAction, "car", [s](pxdNode n) { s->convertToSmart(n); }, none, true},
        {Window::RemoveSmartFileAction, "body", [](pxdNode n) { pxdReferenceNode(n).removeSmartReference(); },
         none, true},
        {Window::RemoveSourceFileAction, "engine",
         [](pxdNode n) { pxdReferenceNode(n).removeSourceReference(); }, none, true},
        {Window::ConvertToTransformAction, "body", [s](pxdNode n) { s->convertToTransform(n); }, none, false},
        {Window::UnloadAction, "wheel front left", [](pxdNode n) { pxdReferenceNode(n).unload(); }, none,
         false},
        {Window::LoadAction, "wheel front left", [](pxdNode n) { pxdReferenceNode(n).load(); },
         [](pxdReferenceNode n) { n.unload(); }, false},
        {Window::ReloadAction, "body", [s](pxdNode n) { s->reloadSmartReferences({pxdReferenceNode(n)}); },
         [](pxdReferenceNode n) { addNode(pxTypeConverter::convertNode(n), osg::Group::create(), "Extra"); },
         false},
        // A source reference reads its geometry file through the host's reloader.
        {Window::LoadAction, "engine", [](pxdNode n) { pxdReferenceNode(n).load(); }, none, true},
        {Window::ReloadFromSourceAction, "engine",
         [s](pxdNode n) { s->reimportReferences({pxdReferenceNode(n)}); }, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(window->action(c.action)->text().toStdString());
        // Opens a new sample, prepares it and selects the target last, since opening replaces the
        // nodes whose ids are selected.
        auto start = [&] {
            // A sample of its own for every run: what one run leaves behind
            // in the module cannot reach the next.
            runFolders.push_back(std::make_unique<QTemporaryDir>());
            QString error;
            const QString own = pxhostWriteSample(runFolders.back()->path(), error);
            ASSERT_FALSE(own.isEmpty()) << error.toStdString();
            ASSERT_TRUE(window->openProject(own));
            c.prepare(reference(c.target));
            select({c.target});
        };
        start();
        // Taken after the prepare step, so the later comparison shows the effect of the action
        // alone.
        const QString before = sceneText();
        ASSERT_TRUE(window->action(c.action)->isEnabled());
        window->action(c.action)->trigger();
        const QString byEditor = sceneText();
        // This text comes from the window's own model, which had to follow the change through
        // signals.
        const QString treeByEditor = treeText(model());
        EXPECT_NE(byEditor, before);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

        // Second run: the same start, but the call is made directly. The scenes must agree, and a
        // model filled from scratch must show the rows that the window's model arrived at step by
        // step.
        start();
        c.call(pxTypeConverter::convertNode(findNode(c.target)));
        EXPECT_EQ(sceneText().toStdString(), byEditor.toStdString());
        Model fresh(service);
        fresh.reload();
        EXPECT_EQ(treeText(fresh).toStdString(), treeByEditor.toStdString());

        if (c.undoable) {
            start();
            window->action(c.action)->trigger();
            ASSERT_TRUE(window->action(Window::UndoAction)->isEnabled());
            // One action may leave several steps on the stack, so undo is triggered until none is
            // left.
            while (pxUndoStack::get(0).canUndo())
                window->action(Window::UndoAction)->trigger();
            EXPECT_EQ(sceneText().toStdString(), before.toStdString());
            // A newly filled model is the measure for the window's model, which has to follow the
            // undo as well.
            Model restored(service);
            restored.reload();
            EXPECT_EQ(treeText(model()).toStdString(), treeText(restored).toStdString());
        }
        // Cleared so that an error from one case is not reported again under the next.
        errors.clear();
    }
}

TEST_F(Editor, SaveAsWritesTheFileAndSwitchesTheReference) {
    select({"body"});
    ASSERT_TRUE(QDir(folder.path()).mkpath("copies"));
    const QString path = folder.filePath("copies/shell.xpb");
    ASSERT_TRUE(window->action(Window::SaveAsAction)->isEnabled());
    EXPECT_TRUE(window->saveSelectedAs(path)) << window->lastError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    // The row is now found as "shell", the base name of the new file. The group called shell
    // inside body has no row, because the tree lists references and not plain nodes.
    const QModelIndex row = rowNamed(model(), "shell");
    ASSERT_TRUE(row.isValid()) << treeText(model()).toStdString();
    // The column shows native separators, while the path built by the test has forward slashes;
    // both are brought to the second form.
    EXPECT_EQ(QDir::fromNativeSeparators(
                  model().index(row.row(), Model::PathColumn, row.parent()).data().toString()),
              path);
    EXPECT_EQ(model().index(row.row(), Model::LoadedColumn, row.parent()).data().toString(), "yes");
}

TEST_F(Editor, ExportWritesTheSelectedSmartReferences) {
    // A new reference with a child of its own is used, so that the export has content to write and
    // has to settle on a path, which the test reads back afterwards.
    pxdReferenceNode created = service->createSmartReference(pxTypeConverter::convertNode(findNode("car")));
    created.setName("spare");
    addNode(pxTypeConverter::convertNode(created), osg::Group::create(), "spare part");
    select({"spare"});
    ASSERT_TRUE(window->action(Window::ExportAction)->isEnabled());
    window->action(Window::ExportAction)->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QString path = QDir::fromNativeSeparators(reference("spare").getSmartPath());
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_EQ(QDir::fromNativeSeparators(
                  rowNamed(model(), "spare").siblingAtColumn(Model::PathColumn).data().toString()),
              path);
}

TEST_F(Editor, FileChangedOnDiskTurnsItsRowsAndShowsTheToast) {
    // Mode and interval are set before monitoring is switched on, so the first check already runs
    // with them.
    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    // An uncoloured row gives an invalid QColor, which is what the check on body below relies on.
    auto colorOf = [&](const char* name) {
        return rowNamed(model(), name).data(Qt::ForegroundRole).value<QColor>();
    };

    // The rows the view is told about, by name, as they are when it is told.
    QStringList told;
    QObject listening; // ends the connections with the test
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &listening,
                     [&](const QModelIndex& topLeft) { told << topLeft.data().toString(); });
    // A reset names no rows but makes a view read everything, so it counts as telling it about
    // each wheel.
    QObject::connect(&model(), &QAbstractItemModel::modelReset, &listening, [&] { told << "(all)"; });
    {
        // The inner block closes the file before its time is set; a write flushed later would
        // replace that time.
        QFile file(part("wheel.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    // One minute ahead, so the time differs from the sample's even if both are taken within the
    // same second.
    reftest::TempFiles::setTime(part("wheel.xpb").toStdString(),
                                osg::UInt64(QDateTime::currentSecsSinceEpoch() + 60));
    const char* const wheels[] = {"wheel front left", "wheel front right", "wheel rear left",
                                  "wheel rear right"};
    // On a busy machine the checker may see the appended bytes and the new
    // time in two checks; the rows are looked at once both have arrived.
    auto allWheelsOutdated = [&] {
        for (const char* wheel : wheels)
            if (colorOf(wheel) != Model::fileStateColor(pxReferenceTypes::Outdated))
                return false;
        return true;
    };
    ASSERT_TRUE(reftest::waitFor(
        [&] { return window->toasts()->texts().contains(updateText) && allWheelsOutdated(); }, 15000))
        << window->toasts()->texts().join('\n').toStdString();
    // The four wheels share the file: every row of it turns, and the view is told.
    for (const char* wheel : wheels) {
        EXPECT_TRUE(told.contains(wheel) || told.contains("(all)")) << wheel;
        EXPECT_EQ(colorOf(wheel), Model::fileStateColor(pxReferenceTypes::Outdated)) << wheel;
        EXPECT_EQ(rowNamed(model(), wheel).siblingAtColumn(Model::FileStateColumn).data().toString(),
                  "outdated");
    }
    // The body's file was not touched, so its row must stay plain.
    EXPECT_FALSE(colorOf("body").isValid());

    // The engine is not loaded, but its source file is watched all the same: removing it turns the
    // row and brings the second toast.
    ASSERT_TRUE(QFile::remove(part("engine.obj")));
    ASSERT_TRUE(reftest::waitFor([&] { return window->toasts()->texts().contains(missingText); }, 15000));
    EXPECT_EQ(colorOf("engine"), Model::fileStateColor(pxReferenceTypes::Missing));
    // The toasts leave with their notifications.
    EXPECT_TRUE(reftest::waitFor([&] { return window->toasts()->texts().isEmpty(); }, 10000));
}

// A smart file that is there but cannot be read: its row is red, says
// "unreadable" and tells why; the reference is not shown as loaded.
TEST_F(Editor, AnUnreadableSmartFileIsARedRowWithItsReason) {
    {
        // The start of the file stays as the host wrote it; the bytes after its end are what makes
        // reading fail. Leaving the block closes the file before the project is opened.
        QFile file(part("dashboard.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("trailing bytes");
    }
    window->openProject(project);
    const QModelIndex dashboard = rowNamed(model(), "dashboard");
    ASSERT_TRUE(dashboard.isValid());
    EXPECT_EQ(dashboard.siblingAtColumn(Model::FileStateColumn).data().toString(), "unreadable");
    EXPECT_EQ(dashboard.siblingAtColumn(Model::LoadedColumn).data().toString(), "no");
    EXPECT_EQ(dashboard.data(Qt::ForegroundRole).value<QColor>(),
              Model::fileStateColor(pxReferenceTypes::Missing));
    EXPECT_TRUE(dashboard.data(Qt::ToolTipRole).toString().contains("Cannot be read: "))
        << dashboard.data(Qt::ToolTipRole).toString().toStdString();
    // The fault stays with the nested reference: body, whose file holds it, keeps its plain row.
    EXPECT_FALSE(rowNamed(model(), "body").data(Qt::ForegroundRole).value<QColor>().isValid());
}

TEST_F(Editor, SelectionIsTheHostsSelection) {
    // Despite its name, this index is the row of "wheel front left". Selecting it in the view must
    // reach the tree service as a single id, although the whole row with its columns is selected.
    const QModelIndex engine = rowNamed(model(), "wheel front left");
    window->treeView()->selectionModel()->select(engine, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>{findNode("wheel front left")->getId()});

    // Now the other way round, from the service to the view. car is no reference and has no row,
    // so just one row is selected, while the actions still go by both nodes.
    select({"engine", "car"});
    const QModelIndexList rows = window->treeView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data().toString(), "engine");

    // engine is a source reference that is not loaded, car a plain group.
    struct Expect {
        Window::ActionId action;
        bool enabled;
    };
    // Load and the removal of the source file fit the engine, which has no loaded content to save
    // or unload. CreateSmartAction, enabled for car alone in the test of the actions, is off for
    // this pair.
    for (const Expect& e :
         {Expect{Window::RemoveSourceFileAction, true}, Expect{Window::ConvertToSmartAction, true},
          Expect{Window::LoadAction, true}, Expect{Window::SaveAction, false},
          Expect{Window::SaveAsAction, false}, Expect{Window::UnloadAction, false},
          Expect{Window::RemoveSmartFileAction, false}, Expect{Window::CreateSmartAction, false}})
        EXPECT_EQ(window->action(e.action)->isEnabled(), e.enabled)
            << window->action(e.action)->text().toStdString();
}

TEST_F(Editor, ErrorsAreShownToThePerson) {
    EXPECT_FALSE(window->openProject(folder.filePath("nothing.xpb")));
    EXPECT_TRUE(window->lastError().contains(folder.filePath("nothing.xpb")))
        << window->lastError().toStdString();

    // This file exists but holds geometry, so the open fails on content and not on a missing path
    // as before.
    const QString notAProject = part("engine.obj");
    EXPECT_FALSE(window->openProject(notAProject));
    // One entry for each of the two failed opens, so neither was silent nor reported twice.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.last().startsWith("Open Project: ")) << errors.last().toStdString();

    // A good project must open after the failures, and the checks below need its references.
    ASSERT_TRUE(window->openProject(project));
    // Unloading first makes the later load go to the file, which by then is gone.
    reference("body").unload();
    ASSERT_TRUE(QFile::remove(part("body.xpb")));
    select({"body"});
    errors.clear();
    window->loadSelected();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("missing")) << errors.first().toStdString();
    // The message shows the path with native separators, so the expected one is converted the same
    // way.
    EXPECT_TRUE(errors.first().contains(QDir::toNativeSeparators(part("body.xpb"))));

    select({"wheel front left"});
    errors.clear();
    // Linux allows no new folders in /proc, even for root, so this save fails whatever rights the
    // tests run with.
    EXPECT_FALSE(window->saveSelectedAs("/proc/no such folder/engine.xpb"));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
}

TEST_F(Editor, ToastsFollowTheNotificationManager) {
    auto* manager = pxec::notification::NotificationManager::getInstance();
    // The markup must arrive in the toast's text unchanged. Both notifications are removed again
    // below, which also leaves the shared manager without them for later tests.
    const auto first = manager->createTextNotification("tool", "<b>first</b>");
    const auto second = manager->createTextNotification("tool", "second");
    EXPECT_EQ(window->toasts()->texts(), (QStringList{"<b>first</b>", "second"}));
    manager->removeNotification(first);
    EXPECT_EQ(window->toasts()->texts(), QStringList{"second"});
    manager->removeNotification(second);
    EXPECT_TRUE(window->toasts()->texts().isEmpty());
    EXPECT_FALSE(window->toasts()->isVisible());
}

TEST_F(Editor, ReloadShowsItsProgress) {
    // valueChanged fires when the value differs from the one before, so two signals mean that the
    // bar really moved, once for each of the two references.
    QSignalSpy steps(window->progressBar(), &QProgressBar::valueChanged);
    select({"body", "wheel front left"});
    window->action(Window::ReloadAction)->trigger();
    EXPECT_GE(steps.count(), 2);
    EXPECT_EQ(window->progressBar()->maximum(), 2);
    // isHidden asks whether the bar itself was hidden; isVisible would also be false for a bar
    // inside a window that is not shown.
    EXPECT_TRUE(window->progressBar()->isHidden());
}

TEST_F(Editor, SettingsDialogShowsAndWritesTheServiceSettings) {
    // The values are set before the dialog is made, because it has to show them when it opens.
    service->setUpdateMonitoringEnabled(true);
    service->setUpdateInterval(7000);
    service->setExportLocation(pxReferenceTypes::CustomExportFolder);
    service->setCustomExportPath("/exports/");
    service->setSearchPaths({"/parts/a"});
    pxReferenceSettingsDialog dialog(service);
    EXPECT_EQ(dialog.searchFolders(), QStringList{"/parts/a"});
    EXPECT_EQ(dialog.intervalBox()->value(), 7000);
    EXPECT_EQ(dialog.exportFolderEdit()->text(), "/exports/");
    EXPECT_TRUE(dialog.exportFolderEdit()->isEnabled());

    // Created after monitoring was switched on above, so it counts just the change that apply
    // makes.
    QSignalSpy monitoring(service, &pxReferenceService::updateMonitoringChanged);
    dialog.monitoringBox()->setChecked(false);
    dialog.intervalBox()->setValue(2000);
    // Looked up by the stored value, so the test does not depend on the order of the entries.
    dialog.notificationBox()->setCurrentIndex(
        dialog.notificationBox()->findData(int(pxReferenceTypes::ShowNotifications)));
    dialog.exportLocationBox()->setCurrentIndex(
        dialog.exportLocationBox()->findData(int(pxReferenceTypes::NextToSource)));
    dialog.loadModeBox()->setValue(3);
    dialog.searchFolderList()->addItem("/parts/b");
    dialog.apply();
    // The widgets were changed one by one, and these checks read the service after a single apply.
    // The added folder goes behind the one that was there.
    EXPECT_FALSE(service->getUpdateMonitoringEnabled());
    EXPECT_EQ(monitoring.count(), 1);
    EXPECT_EQ(service->getUpdateInterval(), 2000);
    EXPECT_EQ(service->getNotificationMode(), pxReferenceTypes::ShowNotifications);
    EXPECT_EQ(service->getExportLocation(), pxReferenceTypes::NextToSource);
    EXPECT_EQ(int(service->getLoadMode()), 3);
    EXPECT_EQ(service->getSearchPaths(), (QStringList{"/parts/a", "/parts/b"}));
    // The custom folder has no use once exports go next to the source, so its field is locked.
    EXPECT_FALSE(dialog.exportFolderEdit()->isEnabled());

    // Applying unchanged fields sets nothing again.
    dialog.apply();
    EXPECT_EQ(monitoring.count(), 1);
    // TearDown resets monitoring, notifications and interval, but not these four, so they are put
    // back here for the tests that follow.
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
    service->setLoadMode(pxReferenceTypes::DefaultLoadMode);
    service->setSearchPaths({});
}

} // namespace
