/*
 * Drives the editor's main window on a real sample project and checks the scene, the tree of rows,
 * the files on disk and what the person is told. The Editor fixture writes the sample into a
 * temporary folder and opens it; a test then triggers actions or calls the service, and compares
 * the result as text through helpers such as snapshot, treeText and shown. The reference service,
 * the selection, the undo stack and the scene belong to the process and not to the window, so
 * TearDown has to put them back. Tests that depend on the file checker switch it on themselves and
 * wait for its effect.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>
#include <QUndoView>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxNotificationManager.h"
#include "UI/pxStyle.h"
#include "Undo/pxUndoStack.h"
#include "pxEditorMainWindow.h"
#include "pxReferenceSettingsDialog.h"
#include "pxReferenceTestSupport.h"
#include "pxReferenceTreeModel.h"
#include "pxRichTextDelegate.h"
#include "pxTestSupport.h"
#include "pxToastOverlay.h"
#include "pxhostSample.h"

using Window = pxEditorMainWindow;
using Model = pxReferenceTreeModel;

namespace {

// Registered while the program's variables are initialised, so it is in place before the tests are
// run. GoogleTest takes ownership of the environment.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

const char* const missingText = "Reference(s) missing, see Reference Editor.";
const char* const updateText = "Reference update(s) available, see Reference Editor.";

// Gives the last part of the path and leaves the folder out. Scenes opened from different
// temporary folders then give the same text, which the comparison of actions with calls depends
// on. A reference without the file gives "-".
QString fileName(const osg::FileReferencePtr& file) {
    return file == osg::NullFC ? QString("-") : QFileInfo(QString::fromStdString(file->getPath())).fileName();
}

// The scene below node as text: names, core types, and for references their
// load state and file names. No ids, so that two runs of one change compare.
QString snapshot(const osg::NodePtr& node) {
    // Builds name:type, then the brackets of a reference, then the children in parentheses,
    // separated by spaces. A node without a core has "-" as its type.
    QString text =
        QString::fromStdString(node->getName()) + ":" +
        (node->coreRaw() ? QString::fromStdString(node->getCore()->getType().getName()) : QString("-"));
    // The cast gives NullFC for a core of another type, so plain groups get no bracket part.
    const osg::ExtReferencePtr core = osg::ExtReferencePtr::dcast(node->getCore());
    if (core != osg::NullFC)
        text += QString("[%1 %2 %3]")
                    .arg(core->getState())
                    .arg(fileName(core->getSmartFile()), fileName(core->getSourceFile()));
    // A leaf ends here and gets no empty parentheses.
    if (node->getNChildren() == 0)
        return text;
    QStringList children;
    for (const osg::NodePtr& child : node->children())
        children << snapshot(child);
    return text + "(" + children.join(' ') + ")";
}

QString sceneText() {
    return snapshot(pxScenegraph::getRoot());
}

// The model's rows as text: name and the cells that a person reads, nesting in brackets.
QString treeText(const Model& model, const QModelIndex& parent = QModelIndex()) {
    // The sample's body gives "body|smart|yes|up to date(dashboard|smart|yes|up to date)": the
    // four cells joined by bars, then the rows inside it. Rows of one level are separated by a
    // space.
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        // Children hang below the cell in column 0, so this index serves as the parent in the
        // recursion.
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

// Searches depth first, a row before what lies in it, and returns the first row of that name,
// always in column 0. An invalid index means that there is none. The tests mostly look a row up
// again instead of keeping the index, because a reset of the model makes old indexes useless.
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

// Opens a fresh sample for each test and collects the window's errors in a list, so that a test
// can check both that a message came and that none did.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        tree = pxKernelServiceFactory::the().get<pxTreeService>();
        ASSERT_NE(service, nullptr);
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(folder.isValid());
        QString error;
        // An empty path means that the sample could not be written; the reason is then in error.
        project = pxhostWriteSample(folder.path(), error);
        ASSERT_FALSE(project.isEmpty()) << error.toStdString();
        window = std::make_unique<Window>(service);
        // Each message is kept as "title: text", for example "Open Project: ...", which is the
        // form that the tests compare with. The handler holds this fixture, and TearDown destroys
        // the window while the fixture still exists.
        window->setErrorHandler(
            [this](const QString& title, const QString& text) { errors << title + ": " + text; });
        ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
    void TearDown() override {
        // The service outlives the window and the test, so monitoring, notifications and the
        // interval are put back here. The next test would otherwise start with a checker that is
        // already running.
        service->setUpdateMonitoringEnabled(false);
        service->setNotificationMode(pxReferenceTypes::NoNotifications);
        service->setUpdateInterval(5000);
        // The window goes before the selection, the undo stack and the scene are emptied, so that
        // it does not react to their changes while the test is being cleared away.
        window.reset();
        tree->select({});
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    // Turns names into node ids and sets the host's selection, which the window follows. A failed
    // assertion ends this helper only, leaving the selection unchanged; the test itself runs on
    // with the failure recorded.
    void select(const QStringList& names) {
        QList<unsigned int> ids;
        for (const QString& name : names) {
            const osg::NodePtr node = findNode(name.toStdString());
            ASSERT_NE(node, osg::NullFC) << name.toStdString();
            ids << node->getId();
        }
        tree->select(ids);
    }
    pxdReferenceNode reference(const char* name) {
        return pxdReferenceNode(pxTypeConverter::convertNode(findNode(name)));
    }
    QString part(const char* name) const { return folder.filePath(QString("parts/") + name); }
    Model& model() { return *window->model(); }

    pxReferenceService* service = nullptr;
    pxTreeService* tree = nullptr;
    QTemporaryDir folder;
    QString project;
    std::unique_ptr<Window> window;
    QStringList errors;
};

// Seven references give seven rows, and dashboard is nested in body. The engine is the one source
// reference and the one that is not loaded.
TEST_F(Editor, OpeningTheSampleFillsTheTreeWithOneRowPerPlace) {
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
    // A row that is up to date carries no colour in any column, so that the view draws it in its
    // palette's text colour.
    for (int column = 0; column < Model::ColumnCount; ++column)
        EXPECT_FALSE(body.siblingAtColumn(column).data(Qt::ForegroundRole).isValid()) << column;

    // The module's label is drawn as the rich text it is, after the name as plain text.
    const QString label = body.data(Model::LabelRole).toString();
    EXPECT_TRUE(label.startsWith("[<font color=\"#")) << label.toStdString();
    EXPECT_TRUE(label.contains(">xpb</font>")) << label.toStdString();
    EXPECT_EQ(pxRichTextDelegate::htmlOf(body), "body " + label);
    // A name may contain markup. The delegate has to escape it, so the tags appear as typed, while
    // the module's label keeps its own formatting.
    reference("body").setName("<b>body</b>");
    EXPECT_TRUE(pxRichTextDelegate::htmlOf(body).startsWith("&lt;b&gt;body&lt;/b&gt; ["));
    // The old name comes back because the steps below look for "body" by name.
    reference("<b>body</b>").setName("body");

    // A clone of body in the car: the shared core has a row at each place.
    osg::NodePtr clone = osg::Node::create();
    // The new node shares the core and does not copy it, so two nodes in the scene stand for one
    // reference.
    clone->setCore(findNode("body")->getCore());
    clone->setName("body");
    const osg::NodePtr car = findNode("car");
    // OpenSG wants a change of a field enclosed in begin and end calls with that field's mask; the
    // end call makes the change known.
    osg::beginEditCP(car, osg::Node::ChildrenFieldMask);
    car->addChild(clone);
    osg::endEditCP(car, osg::Node::ChildrenFieldMask);
    // An empty list stands for a change of everything, so the model reads the scene again and
    // finds the clone.
    emit service->referencesChanged({});
    EXPECT_EQ(model().indexesOf(clone->getId()).size(), 1);
    EXPECT_EQ(model().indexesOf(findNode("body")->getId()).size(), 1);
    // The sample's seven rows and one for the clone. The clone's node has no children of its own,
    // so dashboard does not appear a second time.
    EXPECT_EQ(model().totalRows(), 8);
}

// What a reopened project shows inside its smart references: each part once,
// also after edits, saves, a create and its undo, and also when an earlier
// save wrote a nested reference's content into the outer file as well.
TEST_F(Editor, ReopeningShowsEveryNestedPartOnce) {
    // Joins the names of the direct children in their order, so "shell,dashboard" fails on a
    // missing, a doubled and a misplaced part alike. A node that is not found gives an empty text.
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

    addNode(pxTypeConverter::convertNode(reference("body")), osg::Group::create(), "trim");
    reference("body").saveSmartReference();
    // Creating a reference and undoing it leaves the scene as it was. The pair is here to show
    // that it leaves nothing behind that a later save would write.
    service->createSmartReference(pxTypeConverter::convertNode(findNode("car")));
    pxUndoStack::get(0).undo();
    ASSERT_TRUE(window->saveProject(project)) << window->lastError().toStdString();
    // Each round reads what the round before it saved. A part that was doubled by one save and one
    // opening would therefore show up here, and grow from round to round.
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
    // Both spies are set up before the change, to tell a full reread (modelReset) from the removal
    // of single rows.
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
    // The tree was not read anew. The one removal is that of dashboard, which went away with
    // body's content.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(rowNamed(model(), "dashboard").isValid());
    EXPECT_EQ(model().index(rowNamed(model(), "body").row(), Model::LoadedColumn).data().toString(), "no");
    // A reference of the scene that has no row yet makes the tree read everything.
    pxdReferenceNode created = service->createSmartReference(pxdNode());
    // The model has no row for this id that it could refresh, so it has to fall back to reading
    // the whole scene.
    emit service->referencesChanged({created});
    EXPECT_EQ(model().indexesOf(created.getId()).size(), 1);
}

// Each action against the call it stands for: the same scene and the same
// tree come out, and where the module makes the change undoable, undoing it
// brings the scene back.
TEST_F(Editor, ActionsChangeTheSceneAsTheirCallsDo) {
    // One entry is one action on one target. call does the same through the service, prepare
    // brings the target into the state that the action needs, and undoable asks for the third run
    // with undo.
    struct Case {
        Window::ActionId action;
        const char* target;
        std::function<void(pxdNode)> call;
        std::function<void(pxdReferenceNode)> prepare;
        bool undoable;
    };
    // The temporary folders live until the test ends. Each is deleted with its object, and the
    // opened scene still refers to files in it.
    std::vector<std::unique_ptr<QTemporaryDir>> runFolders;
    // A lambda cannot capture the fixture's member by its name, so this local copy of the pointer
    // is captured in its place.
    pxReferenceService* s = service;
    // Most targets can be used as the sample has them and need no preparation.
    auto none = [](pxdReferenceNode) {};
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
        // Brings up the same starting point for each run: a new sample, opened, prepared and with
        // the target selected. An assertion that fails in here ends the lambda and not the test.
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
        // Taken after the preparation, so it describes the prepared state. For the load of a
        // wheel, that is the scene with the wheel unloaded.
        const QString before = sceneText();
        ASSERT_TRUE(window->action(c.action)->isEnabled());
        window->action(c.action)->trigger();
        const QString byEditor = sceneText();
        const QString treeByEditor = treeText(model());
        // An action that did nothing would still agree with a call that did nothing, so the change
        // itself has to be shown first.
        EXPECT_NE(byEditor, before);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

        // The second run makes the direct call on another sample. The two scenes compare as text
        // because a snapshot holds neither ids nor folders.
        start();
        c.call(pxTypeConverter::convertNode(findNode(c.target)));
        EXPECT_EQ(sceneText().toStdString(), byEditor.toStdString());
        // A new model reads the finished scene in one go. The window's tree, which followed the
        // changes step by step, must have come to the same rows.
        Model fresh(service);
        fresh.reload();
        EXPECT_EQ(treeText(fresh).toStdString(), treeByEditor.toStdString());

        if (c.undoable) {
            start();
            window->action(c.action)->trigger();
            ASSERT_TRUE(window->action(Window::UndoAction)->isEnabled());
            // An action may put more than one step on the stack, so undo is triggered until
            // nothing is left. The scene must then read as before, although that text came from
            // the first run's folder.
            while (pxUndoStack::get(0).canUndo())
                window->action(Window::UndoAction)->trigger();
            EXPECT_EQ(sceneText().toStdString(), before.toStdString());
            // The window's own model has to follow the undo too; a freshly read one shows what it
            // should contain.
            Model restored(service);
            restored.reload();
            EXPECT_EQ(treeText(model()).toStdString(), treeText(restored).toStdString());
        }
        // Messages of one case must not count against the next.
        errors.clear();
    }
}

TEST_F(Editor, SaveAsWritesTheFileAndSwitchesTheReference) {
    select({"body"});
    // The target folder is made here, so the test is about the saving and not about a missing
    // folder.
    ASSERT_TRUE(QDir(folder.path()).mkpath("copies"));
    const QString path = folder.filePath("copies/shell.xpb");
    ASSERT_TRUE(window->action(Window::SaveAsAction)->isEnabled());
    EXPECT_TRUE(window->saveSelectedAs(path)) << window->lastError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    // After the save the reference is named after its new file: shell.xpb makes the row "shell",
    // and a search for "body" would not lead to it.
    const QModelIndex row = rowNamed(model(), "shell");
    ASSERT_TRUE(row.isValid()) << treeText(model()).toStdString();
    // The column shows the path with the platform's separators. It is turned back to slashes,
    // since the expected path is written with them.
    EXPECT_EQ(QDir::fromNativeSeparators(
                  model().index(row.row(), Model::PathColumn, row.parent()).data().toString()),
              path);
    EXPECT_EQ(model().index(row.row(), Model::LoadedColumn, row.parent()).data().toString(), "yes");
}

TEST_F(Editor, ExportWritesTheSelectedSmartReferences) {
    // The new reference has no file of its own yet, so the export has to choose a place and write
    // one. It gets a child so that there is content to write.
    pxdReferenceNode created = service->createSmartReference(pxTypeConverter::convertNode(findNode("car")));
    created.setName("spare");
    addNode(pxTypeConverter::convertNode(created), osg::Group::create(), "spare part");
    select({"spare"});
    ASSERT_TRUE(window->action(Window::ExportAction)->isEnabled());
    window->action(Window::ExportAction)->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The path is asked of the reference and not assumed. The test demands that the reference
    // knows its file, that the file exists and that the row shows the same path.
    const QString path = QDir::fromNativeSeparators(reference("spare").getSmartPath());
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_EQ(QDir::fromNativeSeparators(
                  rowNamed(model(), "spare").siblingAtColumn(Model::PathColumn).data().toString()),
              path);
}

TEST_F(Editor, FileChangedOnDiskTurnsItsRowsAndShowsTheToast) {
    // The sample starts with neither warnings nor checks here, so notifications, the shortest
    // interval and the checker are all set by the test itself.
    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    // A row without a colour gives an invalid QColor, which is unequal to the colour of any state
    // and can be tested with isValid().
    auto colorOf = [&](const char* name) {
        return rowNamed(model(), name).data(Qt::ForegroundRole).value<QColor>();
    };

    // The rows the view is told about, by name, as they are when it is told.
    QStringList told;
    QObject listening; // ends the connections with the test
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &listening,
                     [&](const QModelIndex& topLeft) { told << topLeft.data().toString(); });
    // A reset names no row, yet it tells the view about all of them. The entry "(all)" therefore
    // counts for each wheel below.
    QObject::connect(&model(), &QAbstractItemModel::modelReset, &listening, [&] { told << "(all)"; });
    {
        // The inner block closes the file and so writes the bytes before the time is set. Bytes
        // written later would bring the file's time back to now.
        QFile file(part("wheel.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    // A minute ahead of the clock is later than the recorded time even where file times have whole
    // seconds only.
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
    // The toast and the rows arrive through the checker while events are processed, so the test
    // waits for both together, for 15 seconds at most.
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
    // Nothing happened to body.xpb, so its row must not have been coloured along with the wheels.
    EXPECT_FALSE(colorOf("body").isValid());

    // The engine's content is not loaded, but its source file is watched all the same and its
    // removal has to be noticed.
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
        // The bytes are added at the end, so the file exists and begins as it should, but is no
        // longer accepted as a whole.
        QFile file(part("dashboard.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("trailing bytes");
    }
    window->openProject(project);
    const QModelIndex dashboard = rowNamed(model(), "dashboard");
    ASSERT_TRUE(dashboard.isValid());
    EXPECT_EQ(dashboard.siblingAtColumn(Model::FileStateColumn).data().toString(), "unreadable");
    EXPECT_EQ(dashboard.siblingAtColumn(Model::LoadedColumn).data().toString(), "no");
    // An unreadable file shares the colour of a missing one; the text in the state column is what
    // tells the two apart.
    EXPECT_EQ(dashboard.data(Qt::ForegroundRole).value<QColor>(),
              Model::fileStateColor(pxReferenceTypes::Missing));
    EXPECT_TRUE(dashboard.data(Qt::ToolTipRole).toString().contains("Cannot be read: "))
        << dashboard.data(Qt::ToolTipRole).toString().toStdString();
    // body holds the unreadable dashboard, but its own file was read without trouble, so its row
    // stays uncoloured.
    EXPECT_FALSE(rowNamed(model(), "body").data(Qt::ForegroundRole).value<QColor>().isValid());
}

TEST_F(Editor, SelectionIsTheHostsSelection) {
    const QModelIndex engine = rowNamed(model(), "wheel front left");
    // From the view to the host: the selected row must arrive in the tree service as the id of its
    // node.
    window->treeView()->selectionModel()->select(engine, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>{findNode("wheel front left")->getId()});

    // From the host to the view: car is selected too but is no reference and has no row, so one
    // selected row is expected and not two.
    select({"engine", "car"});
    const QModelIndexList rows = window->treeView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data().toString(), "engine");

    // engine is a source reference that is not loaded, car a plain group.
    struct Expect {
        Window::ActionId action;
        bool enabled;
    };
    // The actions answer to the whole selection. Create is possible with car alone, as the test of
    // the actions shows, but is off for car together with engine. Save, unload and the removal of
    // the smart file are off because engine has no smart file.
    for (const Expect& e :
         {Expect{Window::RemoveSourceFileAction, true}, Expect{Window::ConvertToSmartAction, true},
          Expect{Window::LoadAction, true}, Expect{Window::SaveAction, false},
          Expect{Window::SaveAsAction, false}, Expect{Window::UnloadAction, false},
          Expect{Window::RemoveSmartFileAction, false}, Expect{Window::CreateSmartAction, false}})
        EXPECT_EQ(window->action(e.action)->isEnabled(), e.enabled)
            << window->action(e.action)->text().toStdString();
}

TEST_F(Editor, ErrorsAreShownToThePerson) {
    // The two failed openings have different causes, an absent file and a file of another kind.
    // Each must return false and leave one message, which makes the two counted below.
    EXPECT_FALSE(window->openProject(folder.filePath("nothing.xpb")));
    EXPECT_TRUE(window->lastError().contains(folder.filePath("nothing.xpb")))
        << window->lastError().toStdString();

    const QString notAProject = part("engine.obj");
    EXPECT_FALSE(window->openProject(notAProject));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.last().startsWith("Open Project: ")) << errors.last().toStdString();

    ASSERT_TRUE(window->openProject(project));
    // The order matters: body is unloaded while its file exists, then the file goes, and only the
    // load that follows can fail on it.
    reference("body").unload();
    ASSERT_TRUE(QFile::remove(part("body.xpb")));
    select({"body"});
    // The list is emptied so that the count below belongs to the load alone.
    errors.clear();
    window->loadSelected();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("missing")) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QDir::toNativeSeparators(part("body.xpb"))));

    select({"wheel front left"});
    errors.clear();
    // No folder can be created under /proc, not even by root, so this save fails wherever the test
    // runs on Linux.
    EXPECT_FALSE(window->saveSelectedAs("/proc/no such folder/engine.xpb"));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
}

TEST_F(Editor, ToastsFollowTheNotificationManager) {
    auto* manager = pxec::notification::NotificationManager::getInstance();
    // The returned ids are what removes each notification later, in an order that the test
    // chooses.
    const auto first = manager->createTextNotification("tool", "<b>first</b>");
    const auto second = manager->createTextNotification("tool", "second");
    // The toasts are listed from the oldest to the newest, with the text as it was given, markup
    // included.
    EXPECT_EQ(window->toasts()->texts(), (QStringList{"<b>first</b>", "second"}));
    manager->removeNotification(first);
    EXPECT_EQ(window->toasts()->texts(), QStringList{"second"});
    manager->removeNotification(second);
    EXPECT_TRUE(window->toasts()->texts().isEmpty());
    // With the last toast the overlay itself has to hide, or an empty area would stay over the
    // window.
    EXPECT_FALSE(window->toasts()->isVisible());
}

// Two notifications at once: each toast at the height of its text, the
// newest on top, none over another, and each leaving on its own.
TEST_F(Editor, StackedToastsKeepTheirHeight) {
    // Sizes and positions are settled only for a window that is shown.
    window->show();
    auto* manager = pxec::notification::NotificationManager::getInstance();
    const auto older = manager->createTextNotification(
        "tool", "Reference(s) missing, see Reference Editor. The files of the engine and of the body "
                "could not be found at their paths nor through their relative paths.");
    const auto newer = manager->createTextNotification("tool", updateText);
    const QList<QWidget*> toasts = window->toasts()->toastWidgets();
    ASSERT_EQ(toasts.size(), 2);
    // The height that the wrapped text needs at the width the toast really has. A toast below it
    // would cut its text off.
    auto fullHeight = [](QWidget* toast) { return toast->heightForWidth(toast->width()); };
    const QRect overlay = window->toasts()->geometry();
    EXPECT_TRUE(window->rect().contains(overlay));
    for (QWidget* toast : toasts) {
        EXPECT_GE(toast->height(), fullHeight(toast));
        // Two lines of text are the least for a toast, so a collapsed one fails here even if its
        // own height hint were wrong.
        EXPECT_GE(toast->height(), toast->fontMetrics().height() * 2) << toast->height();
        // A toast's geometry counts from the corner of the overlay, so it is compared with the
        // overlay's size placed at the origin.
        EXPECT_TRUE(QRect(QPoint(), overlay.size()).contains(toast->geometry()));
    }
    // The long text wraps and takes more room than the short one.
    EXPECT_GT(toasts[0]->height(), toasts[1]->height());
    // Index 1 is the newer toast. Its lower edge may not pass the upper edge of the older one,
    // which checks the order and the lack of overlap together.
    EXPECT_LE(toasts[1]->geometry().bottom(), toasts[0]->geometry().top()) << "the newest is on top";

    // Once the older toast is gone there is room to spare. The remaining one must keep its height
    // and not stretch into it.
    const int newerHeight = toasts[1]->height();
    manager->removeNotification(older);
    ASSERT_EQ(window->toasts()->texts(), QStringList{updateText});
    EXPECT_EQ(window->toasts()->toastWidgets().first()->height(), newerHeight);
    EXPECT_TRUE(window->toasts()->isVisible());
    manager->removeNotification(newer);
    EXPECT_FALSE(window->toasts()->isVisible());
}

TEST_F(Editor, ReloadShowsItsProgress) {
    // The reload runs to its end inside trigger(), so its steps can only be counted by a spy that
    // was set up before.
    QSignalSpy steps(window->progressBar(), &QProgressBar::valueChanged);
    select({"body", "wheel front left"});
    window->action(Window::ReloadAction)->trigger();
    EXPECT_GE(steps.count(), 2);
    // Two references are selected, so the bar counts to two, with at least one change of value for
    // each.
    EXPECT_EQ(window->progressBar()->maximum(), 2);
    // The window is never shown in this test, which makes isVisible() false in any case.
    // isHidden() tells whether the bar itself was hidden again.
    EXPECT_TRUE(window->progressBar()->isHidden());
}

TEST_F(Editor, SettingsDialogShowsAndWritesTheServiceSettings) {
    // The values differ from the fixture's and are set before the dialog exists, so seeing them in
    // its fields proves that the dialog reads the service when it is built.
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

    // A load mode this host has no word for is shown as set by another host and kept.
    EXPECT_EQ(dialog.loadModeBox()->currentData().toInt(), int(pxReferenceTypes::DefaultLoadMode));
    EXPECT_TRUE(dialog.loadModeBox()->currentText().startsWith("As stored in the project"))
        << dialog.loadModeBox()->currentText().toStdString();
    // The value 3 has no entry in the box, which therefore has to add one that keeps the number.
    // load() makes the open dialog read the service again.
    service->setLoadMode(pxReferenceTypes::LoadMode(3));
    dialog.load();
    EXPECT_EQ(dialog.loadModeBox()->currentText(), "Mode 3, set by another host");
    // A spin box shows this text in place of the number when it stands at its minimum.
    EXPECT_EQ(dialog.intervalBox()->specialValueText(), "every second");

    // Set up after the preparation above, so the count covers what the dialog does and not the
    // test's own calls.
    QSignalSpy monitoring(service, &pxReferenceService::updateMonitoringChanged);
    dialog.monitoringBox()->setChecked(false);
    dialog.intervalBox()->setValue(2000);
    // The entry is found by the value stored with it, so the order and the wording of the box may
    // change without breaking the test.
    dialog.notificationBox()->setCurrentIndex(
        dialog.notificationBox()->findData(int(pxReferenceTypes::ShowNotifications)));
    dialog.exportLocationBox()->setCurrentIndex(
        dialog.exportLocationBox()->findData(int(pxReferenceTypes::NextToSource)));
    dialog.searchFolderList()->addItem("/parts/b");
    dialog.apply();
    EXPECT_FALSE(service->getUpdateMonitoringEnabled());
    EXPECT_EQ(monitoring.count(), 1);
    EXPECT_EQ(service->getUpdateInterval(), 2000);
    EXPECT_EQ(service->getNotificationMode(), pxReferenceTypes::ShowNotifications);
    EXPECT_EQ(service->getExportLocation(), pxReferenceTypes::NextToSource);
    // The unnamed mode was not touched in the dialog, so apply() must write it back as 3 or leave
    // it alone, and not replace it with an entry that has a name.
    EXPECT_EQ(int(service->getLoadMode()), 3);
    EXPECT_EQ(service->getSearchPaths(), (QStringList{"/parts/a", "/parts/b"}));
    // The export location is no longer the custom folder, so the field for that folder has to be
    // off again.
    EXPECT_FALSE(dialog.exportFolderEdit()->isEnabled());

    // Applying unchanged fields sets nothing again.
    dialog.apply();
    EXPECT_EQ(monitoring.count(), 1);
    // TearDown does not reset these four settings, so the test does. It uses EXPECT throughout,
    // which means that a failed check above does not skip these lines.
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
    service->setLoadMode(pxReferenceTypes::DefaultLoadMode);
    service->setSearchPaths({});
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Undoes the gamma curve of one sRGB channel, given from 0 to 1. The weights below then
        // add the linear values up by how bright each primary looks.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The four states in one palette: the tree's row colours are the label's
// colours, and each keeps its contrast on the base and on the selection.
TEST_F(Editor, SelectedRowsKeepTheStateColoursReadable) {
    const QPalette palette = window->treeView()->palette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
    struct Colour {
        const char* name;
        QColor colour;
    };
    for (const Colour& c : {Colour{"locked", pxStyle::getLockedItemColor()},
                            Colour{"missing", pxStyle::getReferenceMissingColor()},
                            Colour{"outdated", pxStyle::getReferenceOutOfDateColor()},
                            Colour{"up to date", pxStyle::getReferenceUpToDateColor()}}) {
        // The state colours have to reach 3 to 1 on both backgrounds. The ordinary text of a
        // selected row is held to the stricter 4.5 further down.
        EXPECT_GE(contrast(c.colour, base), 3.0) << c.name << " on " << base.name().toStdString();
        EXPECT_GE(contrast(c.colour, selection), 3.0) << c.name << " on " << selection.name().toStdString();
    }
    EXPECT_GE(contrast(palette.color(QPalette::Active, QPalette::HighlightedText), selection), 4.5);

    // An outdated and a missing smart file, as the checker finds them: row
    // and label in the same colour.
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    const QModelIndex body = rowNamed(model(), "body");
    // Waits until the row's colour and the colour written into its label both match. The label
    // names it as #rrggbb, the form that name() returns, so a plain text search is enough.
    auto sameColour = [&](const QColor& expected) {
        return reftest::waitFor(
            [&] {
                return body.data(Qt::ForegroundRole).value<QColor>() == expected &&
                       body.data(Model::LabelRole).toString().contains(expected.name());
            },
            15000);
    };
    {
        QFile file(part("body.xpb"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("changed");
    }
    reftest::TempFiles::setTime(part("body.xpb").toStdString(),
                                osg::UInt64(QDateTime::currentSecsSinceEpoch() + 60));
    EXPECT_TRUE(sameColour(pxStyle::getReferenceOutOfDateColor()))
        << body.data(Model::LabelRole).toString().toStdString();
    // Renaming takes the file away from the path that the reference holds, so the checker finds it
    // missing where it was outdated a moment ago.
    ASSERT_TRUE(QFile::rename(part("body.xpb"), part("body.moved")));
    EXPECT_TRUE(sameColour(pxStyle::getReferenceMissingColor()))
        << body.data(Model::LabelRole).toString().toStdString();
    // With the checker stopped, the row cannot change between the drawing of the image and the
    // counting of its pixels.
    service->setUpdateMonitoringEnabled(false);

    // The selected row as the view draws it: its background is the tint, and
    // the label's colour is still there to be seen on it.
    select({"body"});
    window->show();
    QTreeView* view = window->treeView();
    // The index is that of column 0, so the image covers the cell with the name and the label and
    // not the rest of the row.
    const QRect rect = view->visualRect(rowNamed(model(), "body"));
    const QImage image = view->viewport()->grab(rect).toImage();
    const QColor labelColour = pxStyle::getReferenceMissingColor();
    int tinted = 0, labelled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The comparison adds 1 or 0. The background has to match exactly, and it must fill
            // more than half of the cell.
            tinted += pixel == selection;
            // Smoothed letters mix their colour with the background, so a pixel counts when the
            // differences of its three channels add up to less than 40. Ten off in each channel
            // makes 30 and counts; fifteen makes 45 and does not.
            labelled += std::abs(pixel.red() - labelColour.red()) +
                            std::abs(pixel.green() - labelColour.green()) +
                            std::abs(pixel.blue() - labelColour.blue()) <
                        40;
        }
    EXPECT_GT(tinted, image.width() * image.height() / 2) << selection.name().toStdString();
    // A few pixels are enough: they prove that the selection did not repaint the label in the
    // colour of selected text.
    EXPECT_GT(labelled, 5);
}

// A new smart reference has no file: its row says so, and what needs a file is off.
TEST_F(Editor, NewSmartReferenceShowsNoFileAndOnlyWhatApplies) {
    select({"car"});
    window->action(Window::CreateSmartAction)->trigger();
    // The action leaves the reference it created selected, which is how the test gets hold of it
    // without knowing its name.
    const QList<pxdReferenceNode> selected = window->selectedReferences();
    ASSERT_EQ(selected.size(), 1);
    // value(0) gives an invalid index when the model has no row for the id, and the assertion
    // below then reports that.
    const QModelIndex row = model().indexesOf(selected.first().getId()).value(0);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.siblingAtColumn(Model::FileStateColumn).data().toString(), "no file");
    // Having no file is not a problem to be pointed out, so the row keeps the normal text colour.
    EXPECT_FALSE(row.data(Qt::ForegroundRole).isValid());
    struct Expect {
        Window::ActionId action;
        bool enabled;
    };
    // Save As and Export stay on because they can give the reference its first file. Save, Load
    // and Reload work on a file that exists and are off.
    for (const Expect& e :
         {Expect{Window::RemoveSmartFileAction, false}, Expect{Window::UnloadAction, false},
          Expect{Window::SaveAction, false}, Expect{Window::ReloadAction, false},
          Expect{Window::LoadAction, false}, Expect{Window::SaveAsAction, true},
          Expect{Window::ExportAction, true}, Expect{Window::ConvertToTransformAction, true}})
        EXPECT_EQ(window->action(e.action)->isEnabled(), e.enabled)
            << window->action(e.action)->text().toStdString();
    // The sample's references have files: their rows are as before.
    EXPECT_EQ(rowNamed(model(), "body").siblingAtColumn(Model::FileStateColumn).data().toString(),
              "up to date");
}

// A node that is not found gives an empty list, so a comparison fails with a readable difference
// and there is no access through a null node.
QStringList childNamesOf(const osg::NodePtr& node) {
    QStringList names;
    if (node != osg::NullFC)
        for (const osg::NodePtr& child : node->children())
            names << QString::fromStdString(child->getName());
    return names;
}

// Every row's Changed cell that is not empty, by name.
QStringList changedRows(const Model& model, const QModelIndex& parent = QModelIndex()) {
    // Lists a row before the rows inside it, so an edit in both gives body first and then
    // dashboard. A changed row is found at any depth, also below an unchanged one.
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (!index.siblingAtColumn(Model::ChangedColumn).data().toString().isEmpty())
            rows << index.data().toString();
        rows << changedRows(model, index);
    }
    return rows;
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that needs
// to tell them apart has to check for the file as well.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Edits in a smart reference and in the one nested in it, and a new smart
// reference with content that never had a file.
void editTheCar(pxReferenceService* service) {
    addNode(findNode("body"), osg::Group::create(), "trim");
    addNode(findNode("dashboard"), osg::Group::create(), "gauge");
    pxdReferenceNode spare = service->createSmartReference(pxTypeConverter::convertNode(findNode("car")));
    spare.setName("spare");
    addNode(pxTypeConverter::convertNode(spare), osg::Group::create(), "spare part");
}

TEST_F(Editor, SaveProjectAlsoWritesTheChangedSmartReferences) {
    EXPECT_TRUE(window->unsavedWork().isEmpty()) << window->unsavedWork().join('\n').toStdString();
    editTheCar(service);
    // spare is not in this list although it has never been written: the column marks references
    // whose content differs from their file, and spare has none. The question on quitting names it
    // as new instead.
    EXPECT_EQ(changedRows(model()), (QStringList{"body", "dashboard"}));
    ASSERT_TRUE(window->saveProject(project)) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(changedRows(model()).isEmpty()) << changedRows(model()).join(',').toStdString();
    EXPECT_TRUE(window->unsavedWork().isEmpty()) << window->unsavedWork().join('\n').toStdString();
    // The save gave spare its first file, beside the project and named after the reference.
    EXPECT_TRUE(QFileInfo(folder.filePath("spare.xpb")).isFile());

    // Opened again, every edit is there, each in its own file.
    ASSERT_TRUE(window->openProject(project)) << window->lastError().toStdString();
    EXPECT_EQ(childNamesOf(findNode("body")), (QStringList{"shell", "dashboard", "trim"}));
    EXPECT_EQ(childNamesOf(findNode("dashboard")), (QStringList{"panel", "gauge"}));
    EXPECT_EQ(childNamesOf(findNode("spare")), QStringList{"spare part"});
    EXPECT_TRUE(changedRows(model()).isEmpty());
    // Node names stand readable in the file, so searching its bytes shows which file an edit went
    // into.
    EXPECT_TRUE(contentOf(part("dashboard.xpb")).contains("gauge"));
    // A smart file holds its whole sub-tree, the nested reference's content included.
    EXPECT_TRUE(contentOf(part("body.xpb")).contains("gauge"));
}

// A reference whose file the editor wrote and that was dropped again leaves
// no file behind once the project is saved; undo brings both back.
TEST_F(Editor, SaveProjectLeavesNoOrphanFiles) {
    // Looks in the project's own folder and not in parts/ below it. The sort goes by character
    // code, which puts the capital S of SmartReference.xpb before car.xpb.
    auto smartFilesBesideTheProject = [&] {
        QStringList names = QDir(folder.path()).entryList({"*.xpb"}, QDir::Files);
        names.sort();
        return names;
    };
    select({"car"});
    window->action(Window::CreateSmartAction)->trigger();
    // The name was chosen by the service. It is kept here because the reference is gone after the
    // undo and can then be looked for by name only.
    const QString name = window->selectedReferences().value(0).getName();
    addNode(pxTypeConverter::convertNode(window->selectedReferences().value(0)), osg::Group::create(),
            "part");
    ASSERT_TRUE(window->saveProject(project)) << errors.join('\n').toStdString();
    EXPECT_EQ(smartFilesBesideTheProject(), (QStringList{"SmartReference.xpb", "car.xpb"}));

    // The undo takes the reference out of the scene with its part. Its file is removed by the save
    // that follows, as the list of files after it shows.
    window->action(Window::UndoAction)->trigger();
    ASSERT_EQ(findNode(name.toStdString()), osg::NullFC);
    ASSERT_TRUE(window->saveProject(project)) << errors.join('\n').toStdString();
    EXPECT_EQ(smartFilesBesideTheProject(), QStringList{"car.xpb"});

    window->action(Window::RedoAction)->trigger();
    ASSERT_NE(findNode(name.toStdString()), osg::NullFC);
    // The file is back as soon as the redo is done, before anything is saved; the restored
    // reference would otherwise point to a file that is not there.
    EXPECT_EQ(smartFilesBesideTheProject(), (QStringList{"SmartReference.xpb", "car.xpb"}));
    ASSERT_TRUE(window->saveProject(project)) << errors.join('\n').toStdString();
    // Reading the project again proves that the restored file has its content and is not just an
    // empty file of the right name.
    ASSERT_TRUE(window->openProject(project));
    EXPECT_EQ(childNamesOf(findNode(name.toStdString())), QStringList{"part"});

    // A file that was there before the editor wrote it stays, whatever happens to its reference.
    select({"wheel front left", "wheel front right", "wheel rear left", "wheel rear right"});
    window->action(Window::RemoveSmartFileAction)->trigger();
    ASSERT_TRUE(window->saveProject(project)) << errors.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(part("wheel.xpb")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Quitting with unsaved work: the question names what would be lost, and
// each of its three answers does what it says.
TEST_F(Editor, QuitAsksBeforeUnsavedWorkIsLost) {
    // closes says whether the window goes away, and written whether the edits are on disk
    // afterwards. Cancel and Discard both write nothing and differ in closing only.
    struct Case {
        QMessageBox::StandardButton answer;
        bool closes;
        bool written;
    };
    for (const Case& c : {Case{QMessageBox::Cancel, false, false}, Case{QMessageBox::Discard, true, false},
                          Case{QMessageBox::SaveAll, true, true}}) {
        SCOPED_TRACE(int(c.answer));
        // Each answer starts from a freshly opened project, so that work left over from the answer
        // before it does not count as unsaved.
        ASSERT_TRUE(window->openProject(project));
        const QByteArray body = contentOf(part("body.xpb"));
        QStringList asked;
        // Set anew for each answer, because the handler refers to this pass's list and case.
        window->setQuestionHandler([&](const QString& title, const QString& text) {
            asked << title + ": " + text;
            return c.answer;
        });
        window->show();
        // Nothing unsaved: no question.
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(asked.isEmpty());
        // The close above only hid the window and left the object alive, so it can be shown again
        // for the real question.
        window->show();
        editTheCar(service);
        // close() returns false when the window refuses, which is how Cancel shows.
        EXPECT_EQ(window->close(), c.closes);
        ASSERT_EQ(asked.size(), 1);
        for (const char* named :
             {"body", "dashboard", "spare: new, never written to a file", "changed since it was saved"})
            EXPECT_TRUE(asked.first().contains(named)) << named << "\n" << asked.first().toStdString();
        EXPECT_EQ(window->isVisible(), !c.closes);
        // Comparing the bytes with those from before the edit catches a write in either direction:
        // none may happen on Cancel or Discard, and one must happen on Save All.
        EXPECT_EQ(contentOf(part("body.xpb")) != body, c.written);
        EXPECT_EQ(QFileInfo::exists(folder.filePath("spare.xpb")), c.written);
        // Discard closes the window but does not clean up the scene, so the work is still listed
        // as unsaved after it.
        EXPECT_EQ(window->unsavedWork().isEmpty(), c.written);
        // Save All changed the sample on disk. The new file is deleted and the sample written
        // over, so that a further pass would find the files as they were. For the other answers
        // there is nothing to delete, and the result is ignored.
        QFile::remove(folder.filePath("spare.xpb"));
        QString error;
        ASSERT_FALSE(pxhostWriteSample(folder.path(), error).isEmpty()) << error.toStdString();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A new scene asks too; Cancel keeps the scene as it is.
TEST_F(Editor, NewSceneAsksBeforeUnsavedWorkIsLost) {
    // The handler reads this variable at the time of the question, so the test can change the
    // answer later without setting a new handler.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    int asked = 0;
    window->setQuestionHandler([&](const QString&, const QString&) {
        ++asked;
        return answer;
    });
    addNode(findNode("body"), osg::Group::create(), "trim");
    window->action(Window::NewSceneAction)->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(findNode("trim"), osg::NullFC);
    // Opening another project asks before its file dialog comes up.
    window->action(Window::OpenProjectAction)->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(findNode("trim"), osg::NullFC);
    // The same edit is still in the scene, so the action asks once more; this time the scene may
    // go.
    answer = QMessageBox::Discard;
    window->action(Window::NewSceneAction)->trigger();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(findNode("body"), osg::NullFC);
    EXPECT_EQ(model().rowCount(), 0);
    // The host must forget the project's path too, or the next save could write the empty scene
    // over the old project.
    EXPECT_TRUE(pxFileIO::getFilename().isEmpty());
    // The empty scene has nothing to lose.
    window->action(Window::NewSceneAction)->trigger();
    EXPECT_EQ(asked, 3);
}

TEST_F(Editor, KeyboardShortcuts) {
    struct Expect {
        Window::ActionId action;
        QList<QKeySequence> keys;
    };
    const Expect expected[] = {
        {Window::OpenProjectAction, {QKeySequence("Ctrl+O")}},
        {Window::SaveProjectAction, {QKeySequence("Ctrl+S")}},
        {Window::SaveProjectAsAction, {QKeySequence("Ctrl+Shift+S")}},
        {Window::NewSceneAction, {QKeySequence("Ctrl+N")}},
        {Window::QuitAction, {QKeySequence("Ctrl+Q")}},
        {Window::UndoAction, {QKeySequence("Ctrl+Z")}},
        {Window::RedoAction, {QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}},
        {Window::ReloadAction, {QKeySequence("F5")}},
        {Window::RemoveSmartFileAction, {QKeySequence("Del")}},
    };
    // The lists are compared with their order. For redo, Ctrl+Shift+Z has to come first, and the
    // first shortcut is the one that a menu shows.
    for (const Expect& e : expected)
        EXPECT_EQ(window->action(e.action)->shortcuts(), e.keys)
            << window->action(e.action)->text().toStdString();

    // Pressed on the tree, as a person does: F5 reloads, Delete takes the
    // file away, Ctrl+Z and Ctrl+Y undo and redo that.
    window->show();
    // Shortcuts work in the active window only, so the key presses have to wait until the window
    // has become active.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    select({"body"});
    window->treeView()->setFocus();
    // The trigger is counted because a reload of unchanged files leaves no trace in the scene that
    // could be checked.
    QSignalSpy reloaded(window->action(Window::ReloadAction), &QAction::triggered);
    QTest::keyClick(window->treeView(), Qt::Key_F5);
    EXPECT_EQ(reloaded.count(), 1);
    QTest::keyClick(window->treeView(), Qt::Key_Delete);
    // Delete removes the file from the reference and not the reference from the scene, so body can
    // still be found by name here and after each of the next two keys.
    EXPECT_FALSE(reference("body").hasSmartReference());
    QTest::keyClick(window->treeView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(reference("body").hasSmartReference());
    QTest::keyClick(window->treeView(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(reference("body").hasSmartReference());
    // In the filter box, Delete edits the text and leaves the references alone.
    select({"wheel front left"});
    window->filterEdit()->setFocus();
    window->filterEdit()->setText("wheel");
    // setText leaves the cursor at the end, where Delete has nothing to remove. At the start it
    // takes the first letter, and "wheel" becomes "heel".
    window->filterEdit()->setCursorPosition(0);
    QTest::keyClick(window->filterEdit(), Qt::Key_Delete);
    EXPECT_EQ(window->filterEdit()->text(), "heel");
    EXPECT_TRUE(reference("wheel front left").hasSmartReference());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(Editor, FilterShowsTheMatchingRowsAndWhatHoldsThem) {
    // Lists the visible rows in the order of the view. A hidden row is skipped together with what
    // it holds, since a view does not show the children of a hidden row.
    auto shown = [&] {
        QStringList names;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model().rowCount(parent); ++row) {
                if (window->treeView()->isRowHidden(row, parent))
                    continue;
                const QModelIndex index = model().index(row, 0, parent);
                names << index.data().toString();
                walk(index);
            }
        };
        walk(QModelIndex());
        return names.join(',').toStdString();
    };
    const std::string all = "body,dashboard,wheel front left,wheel front right,wheel rear left,"
                            "wheel rear right,engine";
    EXPECT_EQ(shown(), all);
    struct Case {
        const char* text;
        const char* rows;
    };
    // The filter ignores case, looks at names and paths, and an empty text shows everything again.
    // The path of dashboard matches only the nested row, but body has to stay visible to hold it.
    for (const Case& c : {Case{"WHEEL FRONT", "wheel front left,wheel front right"},
                          // A path: the nested row and the row it lies in.
                          Case{"parts/dashboard", "body,dashboard"}, Case{"engine.obj", "engine"},
                          Case{"no such thing", ""}, Case{"", all.c_str()}}) {
        window->filterEdit()->setText(c.text);
        EXPECT_EQ(shown(), c.rows) << c.text;
    }

    // Only outdated or missing: as the checker finds them.
    window->problemsOnlyBox()->setChecked(true);
    // The sample has no problem yet, so the list is empty until the checker finds the removed
    // file.
    EXPECT_EQ(shown(), "");
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(QFile::remove(part("engine.obj")));
    EXPECT_TRUE(reftest::waitFor([&] { return shown() == "engine"; }, 15000)) << shown();
    // Both filters apply at once: the engine has a problem but not the name, the wheels have the
    // name but no problem. Without the box the four wheels return.
    window->filterEdit()->setText("wheel");
    EXPECT_EQ(shown(), "");
    window->problemsOnlyBox()->setChecked(false);
    EXPECT_EQ(shown(), "wheel front left,wheel front right,wheel rear left,wheel rear right");
}

// The window's size and the tree's column widths come back in the next
// window, from the test's own settings and not from the user's.
TEST_F(Editor, WindowGeometryAndColumnWidthsAreKept) {
    // A QSettings built without arguments takes its file from the application's names, as the
    // window's settings are expected to do, so its path shows where the test writes.
    const QString settingsFile = QSettings().fileName();
    EXPECT_TRUE(settingsFile.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
        << settingsFile.toStdString();
    EXPECT_FALSE(settingsFile.startsWith(QDir::homePath() + "/.config")) << settingsFile.toStdString();
    window->show();
    window->resize(900, 610);
    window->treeView()->setColumnWidth(Model::PathColumn, 123);
    ASSERT_TRUE(window->close());
    // The new window is built before the assignment destroys the old one. Size and widths must
    // therefore have been stored by close(); storing them in the destructor would come too late.
    window = std::make_unique<Window>(service);
    EXPECT_EQ(window->size(), QSize(900, 610));
    EXPECT_EQ(window->treeView()->columnWidth(Model::PathColumn), 123);
    EXPECT_TRUE(QFileInfo::exists(settingsFile));
}

// A smart file that cannot be read: the person's action (open, load) gets
// a message with the file and the reason, and the row stays marked until the
// file reads again.
TEST_F(Editor, UnreadableFileIsMarkedAndNamed) {
    // A second sample supplies an undamaged body.xpb, to put in place of the broken one later.
    QTemporaryDir spare;
    QString error;
    ASSERT_FALSE(pxhostWriteSample(spare.path(), error).isEmpty()) << error.toStdString();
    const QString goodBody = spare.filePath("parts/body.xpb");
    // Empties the file and writes the new content. The file closes when the lambda ends, so the
    // window reads the complete content afterwards.
    auto overwrite = [&](const QByteArray& content) {
        QFile file(part("body.xpb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // Looks the row up on each call, because opening and reloading can replace the rows and leave
    // an older index without meaning.
    auto bodyCell = [&](int column, int role = Qt::DisplayRole) {
        return rowNamed(model(), "body").siblingAtColumn(column).data(role);
    };

    overwrite("this is no project file");
    // The opening counts as a success, because the project itself could be read. The damaged part
    // is reported by one message and by the mark on its row.
    EXPECT_TRUE(window->openProject(project));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("Open Project: ")) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(part("body.xpb"))) << errors.first().toStdString();
    EXPECT_EQ(bodyCell(Model::FileStateColumn).toString(), "unreadable");
    EXPECT_EQ(bodyCell(Model::NameColumn, Qt::ForegroundRole).value<QColor>(),
              pxStyle::getReferenceMissingColor());
    const QString tip = bodyCell(Model::NameColumn, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("Cannot be read: ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains(part("body.xpb"))) << tip.toStdString();
    // An unreadable file counts as a problem for this filter, along with outdated and missing
    // ones.
    window->problemsOnlyBox()->setChecked(true);
    EXPECT_FALSE(window->treeView()->isRowHidden(rowNamed(model(), "body").row(), QModelIndex()));
    EXPECT_TRUE(window->treeView()->isRowHidden(rowNamed(model(), "wheel front left").row(), QModelIndex()));
    window->problemsOnlyBox()->setChecked(false);
    // The other rows are not marked.
    EXPECT_EQ(rowNamed(model(), "wheel front left").siblingAtColumn(Model::FileStateColumn).data().toString(),
              "up to date");

    // Readable again: a reload takes the mark away and brings the content.
    errors.clear();
    // QFile::copy does not overwrite, so the damaged file has to go first.
    ASSERT_TRUE(QFile::remove(part("body.xpb")));
    ASSERT_TRUE(QFile::copy(goodBody, part("body.xpb")));
    select({"body"});
    window->action(Window::ReloadAction)->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(bodyCell(Model::FileStateColumn).toString(), "up to date");
    // dashboard lies in body's content, so its row shows that the content was really read and not
    // just the mark removed.
    EXPECT_TRUE(rowNamed(model(), "dashboard").isValid());

    // A load that fails names the reference, the file and the reason.
    window->action(Window::UnloadAction)->trigger();
    overwrite("still no project file");
    select({"body"});
    window->action(Window::LoadAction)->trigger();
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("Load: body: could not be loaded from " + part("body.xpb") + ": "))
        << errors.first().toStdString();
    EXPECT_EQ(bodyCell(Model::FileStateColumn).toString(), "unreadable");
}

// A save that fails says so with the file and the reason, and the
// reference keeps its changes.
TEST_F(Editor, FailedSaveNamesTheFileAndTheReason) {
    addNode(findNode("dashboard"), osg::Group::create(), "gauge");
    ASSERT_TRUE(QFile::remove(part("dashboard.xpb")));
    // A folder in the place of the file makes the write fail for root as well, which a read-only
    // file would not.
    ASSERT_TRUE(QDir(folder.path()).mkpath("parts/dashboard.xpb"));
    select({"dashboard"});
    window->action(Window::SaveAction)->trigger();
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("Save: dashboard was not saved to " + part("dashboard.xpb") + ": "))
        << errors.first().toStdString();
    // The length is compared with that of the same sentence without a reason. Anything longer has
    // some text after the last colon, whatever the system's wording is.
    EXPECT_GT(errors.first().size(),
              QString("Save: dashboard was not saved to : ").size() + part("dashboard.xpb").size());
    // The edit exists in memory only, so the mark has to stay or the person would take the change
    // for saved.
    EXPECT_EQ(rowNamed(model(), "dashboard").siblingAtColumn(Model::ChangedColumn).data().toString(), "yes");

    // Save Project names it as well and keeps it changed.
    errors.clear();
    EXPECT_FALSE(window->saveProject(project));
    // Saving the project runs into the same folder and must report the reference with its path,
    // return false and go on listing the work as unsaved.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().contains("dashboard (" + part("dashboard.xpb") + "): "))
        << errors.first().toStdString();
    EXPECT_FALSE(window->unsavedWork().isEmpty());
}

} // namespace
