/*
 * Runs the reference editor's window. The actions work on the host's selection through the
 * reference nodes, the service or the module's interface, and then afterSceneChange() re-reads the
 * tree, the filter, the selected rows and the enabled states. The tree and the host's selection
 * follow each other, with m_syncingSelection stopping the echo. Work that may log errors runs
 * under a collector whose findings go to showError(). Saving a project writes the smart references
 * before the project file; files a save created are remembered, so that a later save can delete
 * unused ones and a move of the undo history can bring them back.
 */
#include "pxEditorMainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QUndoView>
#include <QVBoxLayout>

#include "Ext/ExtReference.h"
#include "Ext/FileReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/QPXSubProgress.h"
#include "Undo/pxUndoStack.h"
#include "model/pxReferenceInterface.h"
#include "pxEditorInterface.h"
#include "pxReferenceSettingsDialog.h"
#include "pxReferenceTreeModel.h"
#include "pxRichTextDelegate.h"
#include "pxToastOverlay.h"
#include "pxViewportDock.h"
#include "pxhostErrorCollector.h"
#include "pxhostProject.h"

namespace {

// May be null, and every caller checks for that: without the tree service the selection simply
// counts as empty.
pxTreeService* treeService() {
    return pxKernelServiceFactory::the().get<pxTreeService>();
}

// Needs something to load from: a smart file or, failing that, a source file.
bool canLoad(const pxdReferenceNode& node) {
    return !node.isLocked() && !node.isLoaded() &&
           (!node.getSmartPath().isEmpty() || node.hasSourceReference());
}

bool canUnload(const pxdReferenceNode& node) {
    // Without a file to load it from again, unloading would drop the content.
    return !node.isLocked() && node.isLoaded() && !node.isRootNode() &&
           (!node.getSmartPath().isEmpty() || node.hasSourceReference());
}

// Loaded, or new and never unloaded: content in the scene that can be written.
bool hasContent(const pxdReferenceNode& node) {
    // Compares the state instead of asking isLoaded(), because a reference that is new is not
    // NotLoaded either and its content still has to be written.
    return node.getState() != pxReferenceTypes::NotLoaded;
}

// A smart reference that has a file to write to now.
bool canSave(const pxdReferenceNode& node) {
    // An unloaded reference has nothing in the scene to write, and one without a path has to go
    // through Save As or the project's export first.
    return !node.isLocked() && hasContent(node) && !node.getSmartPath().isEmpty();
}

// Does not ask whether the content is loaded, so an unloaded reference qualifies too. A reference
// with only a source file is left to reloadSelectedFromSource().
bool canReload(const pxdReferenceNode& node) {
    return !node.isLocked() && !node.getSmartPath().isEmpty();
}

// Takes any node, not only references. A plain node qualifies unless it is the root, which has no
// parent. A reference qualifies when it is not smart yet and its content is in the scene, so a
// loaded source reference passes and the same one after unloading does not.
bool canConvertToSmart(const pxdNode& node) {
    if (node.isLocked())
        return false;
    const pxdReferenceNode reference(node);
    if (reference.isNull())
        return !node.getParent().isNull();
    return !reference.hasSmartReference() && reference.getState() != pxReferenceTypes::NotLoaded;
}

// Empty stays empty, which the callers read as "has no file". Other paths are made absolute
// against the current directory, so that they can be compared as strings and used as keys of
// m_createdFiles and m_removedFiles; links are not resolved.
QString absolutePath(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// Gives 0 for a node whose core is no ExtReference. The node itself must not be null.
quint32 coreIdOf(const osg::NodePtr& node) {
    const osg::ExtReferencePtr core = osg::ExtReferencePtr::dcast(node->getCore());
    return core == osg::NullFC ? 0 : core->getId();
}

// A smart reference of the scene, once per core (clones share one).
struct SmartEntry {
    pxdReferenceNode node;
    // Identifies the reference across its clones and across two walks of the scene; saveProject()
    // compares it from before the export to after it.
    quint32 core = 0;
    quint32 holder = 0; // the core of the smart reference it lies in; 0 for the project
    QString path;       // absolute; empty while it has none
};

// In scene order: a reference comes before the ones nested in it.
std::vector<SmartEntry> smartReferencesOfScene() {
    std::vector<SmartEntry> result;
    pxReferenceInterface* references = pxEditorInterface::get();
    // Without the module the list is empty, so the callers find nothing to save, remove or
    // restore.
    if (!references)
        return result;
    // Only the first node met for a core gets an entry: nodes A, B and C with the cores 7, 9 and 7
    // give the entries A and B.
    QSet<quint32> seen;
    for (const osg::NodePtr& node :
         references->findExtReferences(pxScenegraph::getRoot(), pxReferenceInterface::SmartOnly)) {
        SmartEntry entry;
        entry.core = coreIdOf(node);
        if (entry.core == 0 || seen.contains(entry.core))
            continue;
        seen.insert(entry.core);
        entry.node = pxdReferenceNode(pxTypeConverter::convertNode(node));
        entry.path = absolutePath(entry.node.getSmartPath());
        const std::vector<osg::NodePtr> above = references->findParentExtReferences(
            node, pxReferenceInterface::SmartOnly | pxReferenceInterface::FirstLevelOnly |
                      pxReferenceInterface::SkipStart);
        // Only the smart reference directly above counts as the holder. No answer means that the
        // reference hangs in the project itself, which is noted as 0.
        entry.holder = above.empty() ? 0 : coreIdOf(above.front());
        result.push_back(entry);
    }
    return result;
}

// Why a smart reference's content is not in its file after a save: the
// log's error that names the file, or what its state tells.
QString notWrittenReason(const pxdReferenceNode& node, const QString& path, const QStringList& errors) {
    // Compares by file name, so that an error matches however it spells the folder; the first
    // match wins. An empty name has to be ruled out, because contains() is true for an empty
    // string and would pick an unrelated error.
    const QString fileName = QFileInfo(path).fileName();
    for (const QString& error : errors)
        if (!fileName.isEmpty() && error.contains(fileName))
            return error;
    if (path.isEmpty())
        return QCoreApplication::translate("pxEditorMainWindow",
                                           "it has no file, and there is no folder to place one in");
    // Reached when no error names the file, so the state has to explain a save that was refused
    // without a word.
    switch (node.getSmartFileState()) {
    case pxReferenceTypes::Outdated:
        return QCoreApplication::translate("pxEditorMainWindow",
                                           "its file changed on disk since it was loaded; reload it, or save "
                                           "it under another name");
    case pxReferenceTypes::Missing:
        return QCoreApplication::translate("pxEditorMainWindow",
                                           "its file is missing; save it under another name");
    default:
        // Neither an error naming the file nor its state explains the failure, so the last error
        // logged is the best hint left.
        return errors.isEmpty() ? QCoreApplication::translate("pxEditorMainWindow", "it could not be written")
                                : errors.last();
    }
}

// Keeps the order and returns a list of its own. An action can therefore loop directly over
// filtered(selectedReferences(), ...): the temporary argument is gone by the first pass, but the
// result lives as long as the loop, and it stays fixed while the loop changes the scene.
template <class Predicate>
QList<pxdReferenceNode> filtered(const QList<pxdReferenceNode>& nodes, Predicate keep) {
    QList<pxdReferenceNode> result;
    for (const pxdReferenceNode& node : nodes)
        if (keep(node))
            result << node;
    return result;
}

} // namespace

// The order of the calls matters. createLayout() puts the actions into menus and toolbars, so they
// must exist; connectService() and the progress observer use widgets that createLayout() makes;
// afterSceneChange() fills the tree and the filter. restoreWindowSettings() follows resize(), so
// that a stored geometry wins over the 1280 by 720 default.
pxEditorMainWindow::pxEditorMainWindow(pxReferenceService* service, QWidget* parent)
    : QMainWindow(parent), m_service(service), m_model(new pxReferenceTreeModel(service, this)) {
    createActions();
    createLayout();
    connectService();
    installProgressObserver();
    m_toasts = new pxToastOverlay(this);
    afterSceneChange();
    updateTitle();
    resize(1280, 720);
    restoreWindowSettings();
    // Keyboard work starts in the tree: arrows select, Delete and F5 act on the selection.
    m_tree->setFocus();
}

pxEditorMainWindow::~pxEditorMainWindow() {
    // The observer's lambda holds this window's pointer, so it has to go before the window does;
    // later progress would otherwise draw on a deleted bar.
    QPXSubProgress::setObserver({});
}

void pxEditorMainWindow::createActions() {
    struct Entry {
        ActionId id;
        const char* text;
        const char* tip;
    };
    // Each entry carries its own id, so the order of this table is free. Undo and Redo are absent
    // because the undo stack makes them below.
    const Entry entries[] = {
        {LoadAction, "Load", "Load the content of the selected references from their files"},
        {UnloadAction, "Unload", "Unload the content of the selected references"},
        {SaveAction, "Save", "Save the selected smart references and the smart references inside them"},
        {SaveAsAction, "Save As...", "Save the selected smart reference to another file and use that file"},
        {ReloadAction, "Reload", "Read the selected smart references again from their files"},
        {ReloadFromSourceAction, "Reload from Source",
         "Import the selected references again from their source files"},
        {ExportAction, "Export", "Export the smart references of the selection to files"},
        {CreateSmartAction, "Create Smart Reference", "Create a new smart reference below the selected node"},
        {ConvertToSmartAction, "Convert to Smart", "Make the selected nodes smart references"},
        {ConvertToTransformAction, "Convert to Transform",
         "Make the selected references plain transform nodes"},
        {RemoveSmartFileAction, "Remove Smart File", "Take the smart file away from the selected references"},
        {RemoveSourceFileAction, "Remove Source File",
         "Take the source file away from the selected references"},
        {OpenProjectAction, "Open Project...", "Open a project file"},
        {SaveProjectAction, "Save Project", "Save the project"},
        {SaveProjectAsAction, "Save Project As...", "Save the project under another name"},
        {SettingsAction, "Settings...", "The reference settings"},
        {NewSceneAction, "New Scene", "Start an empty scene"},
        {QuitAction, "Quit", "Close the Reference Editor"},
    };
    for (const Entry& entry : entries) {
        m_actions[entry.id] = new QAction(tr(entry.text), this);
        m_actions[entry.id]->setToolTip(tr(entry.tip));
        m_actions[entry.id]->setStatusTip(tr(entry.tip));
    }
    QUndoStack* stack = pxUndoStack::get(0).stack();
    // Actions made by the stack follow the history by themselves, in their text and in whether
    // they are enabled, so updateActions() leaves them alone.
    m_actions[UndoAction] = stack->createUndoAction(this, tr("Undo"));
    m_actions[RedoAction] = stack->createRedoAction(this, tr("Redo"));
    m_actions[UndoAction]->setShortcut(QKeySequence::Undo);
    m_actions[RedoAction]->setShortcuts(
        {QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z), QKeySequence(Qt::CTRL + Qt::Key_Y)});
    m_actions[OpenProjectAction]->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_O));
    m_actions[SaveProjectAction]->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_S));
    m_actions[SaveProjectAsAction]->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    m_actions[NewSceneAction]->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_N));
    m_actions[QuitAction]->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    m_actions[ReloadAction]->setShortcut(QKeySequence(Qt::Key_F5));
    // Delete takes the reference's file away, undoably; the content stays.
    m_actions[RemoveSmartFileAction]->setShortcut(QKeySequence(QKeySequence::Delete));

    connect(m_actions[LoadAction], &QAction::triggered, this, &pxEditorMainWindow::loadSelected);
    connect(m_actions[UnloadAction], &QAction::triggered, this, &pxEditorMainWindow::unloadSelected);
    connect(m_actions[SaveAction], &QAction::triggered, this, &pxEditorMainWindow::saveSelected);
    connect(m_actions[SaveAsAction], &QAction::triggered, this,
            &pxEditorMainWindow::saveSelectedAsWithDialog);
    connect(m_actions[ReloadAction], &QAction::triggered, this, &pxEditorMainWindow::reloadSelected);
    connect(m_actions[ReloadFromSourceAction], &QAction::triggered, this,
            &pxEditorMainWindow::reloadSelectedFromSource);
    connect(m_actions[ExportAction], &QAction::triggered, this, &pxEditorMainWindow::exportSelected);
    connect(m_actions[CreateSmartAction], &QAction::triggered, this,
            &pxEditorMainWindow::createSmartReference);
    connect(m_actions[ConvertToSmartAction], &QAction::triggered, this,
            &pxEditorMainWindow::convertSelectedToSmart);
    connect(m_actions[ConvertToTransformAction], &QAction::triggered, this,
            &pxEditorMainWindow::convertSelectedToTransform);
    connect(m_actions[RemoveSmartFileAction], &QAction::triggered, this,
            &pxEditorMainWindow::removeSelectedSmartFiles);
    connect(m_actions[RemoveSourceFileAction], &QAction::triggered, this,
            &pxEditorMainWindow::removeSelectedSourceFiles);
    connect(m_actions[OpenProjectAction], &QAction::triggered, this,
            &pxEditorMainWindow::openProjectWithDialog);
    // Wrapped in a lambda because triggered() carries a checked flag, which a direct connection
    // would pass on as askForName.
    connect(m_actions[SaveProjectAction], &QAction::triggered, this,
            [this] { saveProjectWithDialog(false); });
    connect(m_actions[SaveProjectAsAction], &QAction::triggered, this,
            [this] { saveProjectWithDialog(true); });
    connect(m_actions[SettingsAction], &QAction::triggered, this, &pxEditorMainWindow::showSettings);
    connect(m_actions[NewSceneAction], &QAction::triggered, this, &pxEditorMainWindow::newScene);
    // Closing asks first when work would be lost (closeEvent).
    connect(m_actions[QuitAction], &QAction::triggered, this, &QWidget::close);
    // Undo and redo change the scene behind the service's back as far as the
    // tree is concerned: every move of the history re-reads it.
    connect(stack, &QUndoStack::indexChanged, this, [this] {
        // Files come back before the tree is read again, so that the refresh finds them on disk
        // and does not take a reference that undo just brought back for one with a missing file.
        restoreOrphanFiles();
        afterSceneChange();
    });
}

void pxEditorMainWindow::createLayout() {
    m_tree = new QTreeView;
    m_tree->setModel(m_model);
    // A view does not own its delegate, so the tree is given as the parent that deletes it.
    m_tree->setItemDelegateForColumn(pxReferenceTreeModel::NameColumn, new pxRichTextDelegate(m_tree));
    pxRichTextDelegate::applySelectionTint(m_tree);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setColumnWidth(pxReferenceTreeModel::NameColumn, 260);
    m_tree->setColumnWidth(pxReferenceTreeModel::KindColumn, 100);
    m_tree->setColumnWidth(pxReferenceTreeModel::LoadedColumn, 60);
    m_tree->setColumnWidth(pxReferenceTreeModel::FileStateColumn, 90);
    m_tree->setColumnWidth(pxReferenceTreeModel::ChangedColumn, 70);
    m_tree->setColumnWidth(pxReferenceTreeModel::PathColumn, 300);
    m_tree->setColumnWidth(pxReferenceTreeModel::RelativePathColumn, 150);
    m_tree->setColumnWidth(pxReferenceTreeModel::OwnerColumn, 80);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &pxEditorMainWindow::showContextMenu);
    // setModel() installs the selection model, so this connection has to come after it and would
    // be lost if the model were set again.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &pxEditorMainWindow::onTreeSelectionChanged);

    m_emptyLabel = new QLabel(tr("This scene has no references."));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setVisible(false);
    m_filterText = new QLineEdit;
    m_filterText->setObjectName("filter");
    m_filterText->setPlaceholderText(tr("Filter by name or path"));
    m_problemsOnly = new QCheckBox(tr("Only outdated or missing"));
    connect(m_filterText, &QLineEdit::textChanged, this, &pxEditorMainWindow::applyFilter);
    connect(m_problemsOnly, &QCheckBox::toggled, this, &pxEditorMainWindow::applyFilter);
    // Rows come and go and change their states with the service's signals;
    // the filter follows once per pass of the event loop, not once per row.
    auto filterLater = [this] {
        if (m_filterPending)
            return;
        m_filterPending = true;
        // applyFilter() clears the flag, so a direct call in the meantime, for example from
        // typing, makes the waiting one do nothing. Ten changed rows in one pass of the event loop
        // thus cost a single run. With this window as the timer's context, nothing fires after it
        // is deleted.
        QTimer::singleShot(0, this, [this] {
            if (m_filterPending)
                applyFilter();
        });
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, filterLater);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, filterLater);
    connect(m_model, &QAbstractItemModel::dataChanged, this, filterLater);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(6, 4, 6, 0);
    filterRow->addWidget(m_filterText, 1);
    filterRow->addWidget(m_problemsOnly);

    // The tree is the central widget's; the undo history and any other view
    // of the scene are docks around it.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(filterRow);
    layout->addWidget(m_emptyLabel);
    layout->addWidget(m_tree);
    setCentralWidget(central);

    auto* dock = new QDockWidget(tr("Undo History"), this);
    // saveState() and restoreState() recognise docks and toolbars by their object names, so
    // renaming one loses its stored place.
    dock->setObjectName("undoHistory");
    m_undoView = new QUndoView(pxUndoStack::get(0).stack(), dock);
    m_undoView->setEmptyLabel(tr("<no changes>"));
    dock->setWidget(m_undoView);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // The 3D view keeps its own link to the host's selection.
    auto* viewportDock = new pxViewportDock(this);
    addDockWidget(Qt::RightDockWidgetArea, viewportDock);
    // The 3D view must already be docked here, as it is its space that gets split, with the
    // history moving into the lower part. The sizes that follow are only a start, which
    // restoreWindowSettings() may replace.
    splitDockWidget(viewportDock, dock, Qt::Vertical);
    resizeDocks({viewportDock}, {520}, Qt::Horizontal);
    resizeDocks({viewportDock, dock}, {440, 160}, Qt::Vertical);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_actions[NewSceneAction]);
    file->addAction(m_actions[OpenProjectAction]);
    file->addAction(m_actions[SaveProjectAction]);
    file->addAction(m_actions[SaveProjectAsAction]);
    file->addSeparator();
    file->addAction(m_actions[SettingsAction]);
    file->addSeparator();
    file->addAction(m_actions[QuitAction]);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_actions[UndoAction]);
    edit->addAction(m_actions[RedoAction]);
    QMenu* reference = menuBar()->addMenu(tr("&Reference"));
    // Counts on the ActionId values running without a gap from LoadAction to
    // RemoveSourceFileAction, with an action created for each. The toolbar and the context menu
    // walk the same range, so an id added inside it appears in all three, and ExportAction marks
    // where the separator goes.
    for (int id = LoadAction; id <= RemoveSourceFileAction; ++id) {
        reference->addAction(m_actions[id]);
        if (id == ExportAction)
            reference->addSeparator();
    }
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(dock->toggleViewAction());
    view->addAction(viewportDock->toggleViewAction());

    QToolBar* project = addToolBar(tr("Project"));
    project->setObjectName("project");
    project->setToolButtonStyle(Qt::ToolButtonTextOnly);
    project->addAction(m_actions[OpenProjectAction]);
    project->addAction(m_actions[SaveProjectAction]);
    project->addSeparator();
    project->addAction(m_actions[UndoAction]);
    project->addAction(m_actions[RedoAction]);
    project->addSeparator();
    project->addAction(m_actions[SettingsAction]);
    // The reference actions get a row of their own, so that none of them
    // hides behind the overflow button of a narrow window.
    addToolBarBreak();
    QToolBar* tools = addToolBar(tr("References"));
    tools->setObjectName("references");
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (int id = LoadAction; id <= RemoveSourceFileAction; ++id) {
        tools->addAction(m_actions[id]);
        if (id == ExportAction)
            tools->addSeparator();
    }

    m_progress = new QProgressBar;
    m_progress->setMaximumWidth(360);
    m_progress->setVisible(false);
    // A permanent widget is not covered by the temporary messages that showError() puts into the
    // status bar.
    statusBar()->addPermanentWidget(m_progress);
}

void pxEditorMainWindow::connectService() {
    // The service is optional. Without it the tree still follows the window's own actions and the
    // undo history through afterSceneChange(), but not changes made elsewhere.
    if (m_service) {
        connect(m_service, &pxReferenceService::referencesChanged, this,
                &pxEditorMainWindow::onReferencesChanged);
        connect(m_service, &pxReferenceService::sceneSelectionChanged, this,
                &pxEditorMainWindow::onSceneSelectionChanged);
        connect(m_service, &pxReferenceService::sceneHasReferences, this,
                [this](bool has) { m_emptyLabel->setVisible(!has); });
    }
    // The actions also apply to selected nodes that are no references (convert to smart).
    if (pxTreeService* tree = treeService())
        connect(tree, &pxTreeService::selectionChanged, this, &pxEditorMainWindow::updateActions);
}

void pxEditorMainWindow::installProgressObserver() {
    QPXSubProgress::setObserver([this](const QPXSubProgress& progress, QPXSubProgress::Event event) {
        // The maximum is at least 1, because Qt shows a range from 0 to 0 as a busy indicator
        // without a value.
        m_progress->setRange(0, qMax(progress.getSteps(), 1));
        m_progress->setValue(progress.getCurrent());
        m_progress->setFormat(progress.getText() + QStringLiteral("  %v/%m"));
        m_progress->setVisible(event != QPXSubProgress::Event::Removed);
        // Long work runs on this thread: draw now, not when it is over.
        m_progress->repaint();
    });
}

// Reads the host's selection and not the tree's rows, so nodes that have no row here count as
// well. Ids that no longer lead to a node are dropped.
QList<pxdNode> pxEditorMainWindow::selectedNodes() const {
    QList<pxdNode> nodes;
    if (pxTreeService* tree = treeService())
        for (unsigned int id : tree->getSelection()) {
            const pxdNode node = pxTypeConverter::convertNode(quint32(id));
            if (!node.isNull())
                nodes << node;
        }
    return nodes;
}

QList<pxdReferenceNode> pxEditorMainWindow::selectedReferences() const {
    QList<pxdReferenceNode> references;
    for (const pxdNode& node : selectedNodes()) {
        // A node that is no reference gives a null reference, which is how plain nodes fall out of
        // the list.
        const pxdReferenceNode reference(node);
        if (!reference.isNull())
            references << reference;
    }
    return references;
}

void pxEditorMainWindow::updateActions() {
    const QList<pxdNode> nodes = selectedNodes();
    const QList<pxdReferenceNode> references = selectedReferences();
    // One suitable reference is enough to enable an action that uses this test; its slot applies
    // the same condition to each reference and passes over the rest. With one loaded and one
    // unloaded reference selected, both unlocked, below the root and with a file, Load and Unload
    // are both enabled. A condition changed here has to change in the slot too.
    auto any = [&](auto test) { return std::any_of(references.begin(), references.end(), test); };
    m_actions[LoadAction]->setEnabled(any(canLoad));
    m_actions[UnloadAction]->setEnabled(any(canUnload));
    m_actions[SaveAction]->setEnabled(any(canSave));
    // Exactly one reference, since the dialog asks for a single path.
    m_actions[SaveAsAction]->setEnabled(references.size() == 1 && references.first().hasSmartReference() &&
                                        hasContent(references.first()) && !references.first().isLocked());
    m_actions[ReloadAction]->setEnabled(any(canReload));
    m_actions[ReloadFromSourceAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && n.hasSourceReference(); }));
    m_actions[ExportAction]->setEnabled(pxEditorInterface::get() &&
                                        any([](const pxdReferenceNode& n) { return n.hasSmartReference(); }));
    // An empty selection is allowed as well; createSmartReference() then hands the service a null
    // node.
    m_actions[CreateSmartAction]->setEnabled(m_service && nodes.size() <= 1);
    m_actions[ConvertToSmartAction]->setEnabled(m_service &&
                                                std::any_of(nodes.begin(), nodes.end(), canConvertToSmart));
    m_actions[ConvertToTransformAction]->setEnabled(
        m_service && any([](const pxdReferenceNode& n) { return !n.isLocked(); }));
    m_actions[RemoveSmartFileAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && !n.getSmartPath().isEmpty(); }));
    m_actions[RemoveSourceFileAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && n.hasSourceReference(); }));
}

void pxEditorMainWindow::onReferencesChanged(const QList<pxdReferenceNode>& nodes) {
    // An empty list is taken to mean that anything may have changed, so the whole tree is read
    // again. A list with nodes only refreshes their rows.
    if (nodes.isEmpty()) {
        afterSceneChange();
        return;
    }
    m_model->refresh(nodes);
    updateActions();
}

// Sets the visibility of a row and everything below it, and returns whether the row is shown. A
// row stays visible when it passes itself or when something below it does, since Qt hides the
// children along with their parent. With "Wheel" below "Car", the text "whe" shows both, while
// "car" hides Wheel unless one of its paths contains the text.
bool pxEditorMainWindow::filterRow(const QModelIndex& parent, int row) {
    const QModelIndex index = m_model->index(row, 0, parent);
    bool below = false;
    // The recursive call stands on the left of the || on purpose: the other way round, the first
    // visible child would end the calls and the later children would keep an old visibility.
    for (int child = 0; child < m_model->rowCount(index); ++child)
        below = filterRow(index, child) || below;
    // Both conditions have to hold. The text may be found in the name or in either path, ignoring
    // case, and text made only of blanks counts as no filter; the check box then also demands an
    // outdated or missing file.
    bool passes = true;
    const QString text = m_filterText->text().trimmed();
    if (!text.isEmpty()) {
        passes = false;
        for (int column : {int(pxReferenceTreeModel::NameColumn), int(pxReferenceTreeModel::PathColumn),
                           int(pxReferenceTreeModel::RelativePathColumn)})
            passes =
                passes || index.siblingAtColumn(column).data().toString().contains(text, Qt::CaseInsensitive);
    }
    if (passes && m_problemsOnly->isChecked()) {
        const int state = index.data(pxReferenceTreeModel::FileStateRole).toInt();
        passes = state == pxReferenceTypes::Outdated || state == pxReferenceTypes::Missing;
    }
    const bool shown = passes || below;
    m_tree->setRowHidden(row, parent, !shown);
    return shown;
}

void pxEditorMainWindow::applyFilter() {
    m_filterPending = false;
    for (int row = 0; row < m_model->rowCount(); ++row)
        filterRow(QModelIndex(), row);
}

// Each value is optional, so on a first start the sizes from the constructor and createLayout()
// stay. The group and the keys have to match those of saveWindowSettings(), and the docks and
// toolbars must exist before their state can be restored.
void pxEditorMainWindow::restoreWindowSettings() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("ReferenceEditor"));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state);
    const QByteArray columns = settings.value(QStringLiteral("treeColumns")).toByteArray();
    if (!columns.isEmpty())
        m_tree->header()->restoreState(columns);
}

void pxEditorMainWindow::saveWindowSettings() const {
    QSettings settings;
    settings.beginGroup(QStringLiteral("ReferenceEditor"));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState());
    settings.setValue(QStringLiteral("treeColumns"), m_tree->header()->saveState());
}

// The full refresh after a change to the scene. The model goes first, because expansion, filter
// and selection all belong to its rows. The selection is then rebuilt from the host's node ids,
// which do not depend on rows. Everything is expanded again, including branches that were
// collapsed by hand.
void pxEditorMainWindow::afterSceneChange() {
    m_model->reload();
    m_tree->expandAll();
    applyFilter();
    m_emptyLabel->setVisible(m_model->rowCount() == 0);
    QList<quint32> ids;
    if (pxTreeService* tree = treeService())
        for (unsigned int id : tree->getSelection())
            ids << quint32(id);
    selectRowsOf(ids);
    updateActions();
}

void pxEditorMainWindow::onSceneSelectionChanged(const QList<pxdReferenceNode>& nodes) {
    // The tree is just passing its own selection to the host, so its rows are right already and
    // must not be selected anew from the answer.
    if (m_syncingSelection)
        return;
    QList<quint32> ids;
    for (const pxdReferenceNode& node : nodes)
        ids << node.getId();
    selectRowsOf(ids);
    updateActions();
}

// One node can have several rows, and all of them get selected, each across its full width up to
// the last column. The flag keeps this from returning through onTreeSelectionChanged(), which
// would set the host's selection from the rows alone and so drop selected nodes that have no row.
void pxEditorMainWindow::selectRowsOf(const QList<quint32>& ids) {
    m_syncingSelection = true;
    QItemSelection selection;
    for (quint32 id : ids)
        for (const QModelIndex& index : m_model->indexesOf(id))
            selection.select(index, index.siblingAtColumn(pxReferenceTreeModel::ColumnCount - 1));
    m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

void pxEditorMainWindow::onTreeSelectionChanged() {
    if (m_syncingSelection)
        return;
    QList<unsigned int> ids;
    QSet<unsigned int> seen;
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows()) {
        const unsigned int id = m_model->nodeIdOf(index);
        // Several selected rows can stand for the same node; the host gets its id once.
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    m_syncingSelection = true;
    if (pxTreeService* tree = treeService())
        tree->select(ids);
    m_syncingSelection = false;
    // Needed here because onSceneSelectionChanged() returned early while the flag was set.
    updateActions();
}

void pxEditorMainWindow::showContextMenu(const QPoint& position) {
    QMenu menu(this);
    for (int id = LoadAction; id <= RemoveSourceFileAction; ++id) {
        menu.addAction(m_actions[id]);
        if (id == ExportAction)
            menu.addSeparator();
    }
    menu.addSeparator();
    menu.addAction(m_actions[UndoAction]);
    menu.addAction(m_actions[RedoAction]);
    // For a scroll area such as the tree, the requested position is in the coordinates of its
    // viewport, so it is the viewport that has to map it to the screen.
    menu.exec(m_tree->viewport()->mapToGlobal(position));
}

void pxEditorMainWindow::setErrorHandler(std::function<void(const QString&, const QString&)> handler) {
    m_errorHandler = std::move(handler);
}

// Keeps the full text in m_lastError, shows its first line in the status bar for 10000 ms and
// emits errorShown(). After that a handler, if one is set, takes the place of the message box
// only. The box is opened without waiting for an answer, so callers go on at once and can still
// refresh the tree after reporting.
void pxEditorMainWindow::showError(const QString& title, const QString& text) {
    m_lastError = text;
    statusBar()->showMessage(title + QStringLiteral(": ") + text.section('\n', 0, 0), 10000);
    emit errorShown(title, text);
    if (m_errorHandler) {
        m_errorHandler(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// True means only that the work logged no error, not that it reached its goal; a caller that needs
// to know that checks for itself, as saveSelectedAs() does. The inner block ends the collector
// before showError() runs, so nothing logged while reporting is collected.
bool pxEditorMainWindow::runReporting(const QString& title, const std::function<void()>& work) {
    QStringList errors;
    {
        pxhostErrorCollector collector;
        work();
        errors = collector.errors();
    }
    if (errors.isEmpty())
        return true;
    showError(title, errors.join('\n'));
    return false;
}

// Works in two passes: first the marks of everything at and below the reread references are
// cleared, then each path that an error mentions is marked. The order matters, since a file that
// failed again would otherwise lose its new mark. The first pass runs without errors too, as that
// is how a repaired file gets rid of its mark.
void pxEditorMainWindow::noteReadErrors(const QStringList& errors, const QList<pxdReferenceNode>& reread) {
    pxReferenceInterface* references = pxEditorInterface::get();
    if (!references)
        return;
    auto pathsOf = [](const osg::NodePtr& node) {
        const pxdReferenceNode reference(pxTypeConverter::convertNode(node));
        QStringList paths;
        // A reference can have a smart file and a source file, and an error may name either.
        for (const QString& path : {reference.getSmartPath(), reference.getSourcePath()})
            if (!path.isEmpty())
                paths << QFileInfo(path).absoluteFilePath();
        return paths;
    };
    // What was read again and said nothing is readable now.
    for (const pxdReferenceNode& node : reread)
        for (const osg::NodePtr& below : references->findExtReferences(pxTypeConverter::convertNode(node), pxReferenceInterface::AllReferences))
            for (const QString& path : pathsOf(below))
                m_model->setUnreadable(path, QString());
    if (errors.isEmpty())
        return;
    // Looks through the whole scene and not only the reread part, because an error can concern a
    // file used elsewhere. Each path is tried with forward slashes and with the platform's own
    // separators, as the log may use either.
    for (const osg::NodePtr& node : references->findExtReferences(pxScenegraph::getRoot(), pxReferenceInterface::AllReferences))
        for (const QString& path : pathsOf(node))
            for (const QString& error : errors)
                if (error.contains(path) || error.contains(QDir::toNativeSeparators(path)))
                    m_model->setUnreadable(path, error);
}

void pxEditorMainWindow::loadSelected() {
    QStringList problems;
    QStringList errors;
    QList<pxdReferenceNode> tried;
    {
        pxhostErrorCollector collector(false);
        for (pxdReferenceNode node : filtered(selectedReferences(), canLoad)) {
            // A file known to be missing cannot be loaded; say so instead of
            // leaving the person with a reference that silently stays empty.
            const bool smart = !node.getSmartPath().isEmpty();
            // The smart file goes first; the source file is used only when there is no smart path.
            // The same choice decides below which state is asked.
            const QString path = smart ? node.getSmartPath() : node.getSourcePath();
            if ((smart ? node.getSmartFileState() : node.getSourceFileState()) == pxReferenceTypes::Missing ||
                !QFileInfo::exists(path)) {
                problems << tr("%1: the file %2 is missing.").arg(node.getName(), path);
                continue;
            }
            // Remembers how many errors there were, so that mid() returns only those of this load:
            // with 2 collected before and 3 after it, said holds just the third.
            const int before = collector.errors().size();
            node.load();
            tried << node;
            const QStringList said = collector.errors().mid(before);
            // A reference can count as loaded and still have logged errors, and it can stay empty
            // without logging one, so either sign is reported.
            if (!node.isLoaded() || !said.isEmpty())
                problems << tr("%1: could not be loaded from %2: %3")
                                .arg(node.getName(), path,
                                     said.isEmpty() ? tr("the file gave no content") : said.join(' '));
        }
        errors = collector.errors();
    }
    // Only references whose load was really tried are passed on; those skipped for a missing file
    // keep the marks they had.
    noteReadErrors(errors, tried);
    if (!problems.isEmpty())
        showError(tr("Load"), problems.join('\n'));
    afterSceneChange();
}

void pxEditorMainWindow::unloadSelected() {
    for (pxdReferenceNode node : filtered(selectedReferences(), canUnload))
        node.unload();
    afterSceneChange();
}

void pxEditorMainWindow::saveSelected() {
    QStringList errors;
    // Chosen once before saving, so that the check afterwards looks at the same references
    // whatever the saves did to their states.
    const QList<pxdReferenceNode> nodes = filtered(selectedReferences(), canSave);
    {
        pxhostErrorCollector collector(false);
        for (pxdReferenceNode node : nodes)
            node.saveSmartReference();
        errors = collector.errors();
    }
    // The module refuses some saves without a word (a file that changed on
    // disk, a missing one); every reference still not written is named.
    QStringList problems;
    for (const pxdReferenceNode& node : nodes) {
        const QString path = absolutePath(node.getSmartPath());
        // Both signs are needed. When a save is refused because the file changed on disk, the file
        // exists but the reference still counts as changed.
        if (QFileInfo::exists(path) && !node.isChanged())
            continue;
        problems << tr("%1 was not saved to %2: %3")
                        .arg(node.getName(), QDir::toNativeSeparators(path),
                             notWrittenReason(node, path, errors));
    }
    // Selected nodes with the same name and file produce the same line.
    problems.removeDuplicates();
    if (!problems.isEmpty())
        showError(tr("Save"), problems.join('\n'));
    afterSceneChange();
}

// Returns false without a message when the selection is not exactly one smart reference; other
// failures are shown. The file is looked for only when nothing was logged, so a silent refusal is
// reported and a logged one is not reported twice.
bool pxEditorMainWindow::saveSelectedAs(const QString& path) {
    const QList<pxdReferenceNode> references = selectedReferences();
    if (references.size() != 1 || !references.first().hasSmartReference())
        return false;
    pxdReferenceNode node = references.first();
    const QString name = node.getName();
    bool ok = runReporting(tr("Save As"), [&] { node.saveSmartReferenceAs(path, true); });
    if (ok && !QFileInfo::exists(path)) {
        showError(tr("Save As"), tr("%1 was not saved to %2.").arg(name, path));
        ok = false;
    }
    afterSceneChange();
    return ok;
}

void pxEditorMainWindow::reloadSelected() {
    const QList<pxdReferenceNode> nodes = filtered(selectedReferences(), canReload);
    if (m_service && !nodes.isEmpty()) {
        QStringList errors;
        {
            pxhostErrorCollector collector(false);
            m_service->reloadSmartReferences(nodes);
            errors = collector.errors();
        }
        // Called even when there are no errors, since this is what clears the marks of files that
        // can be read again.
        noteReadErrors(errors, nodes);
        if (!errors.isEmpty())
            showError(tr("Reload"), errors.join('\n'));
    }
    afterSceneChange();
}

void pxEditorMainWindow::reloadSelectedFromSource() {
    const QList<pxdReferenceNode> nodes = filtered(selectedReferences(), [](const pxdReferenceNode& n) {
        return !n.isLocked() && n.hasSourceReference();
    });
    if (!m_service || nodes.isEmpty())
        return;
    QList<pxdReferenceNode> reloaded;
    runReporting(tr("Reload from Source"), [&] { reloaded = m_service->reimportReferences(nodes); });
    // The service returns the references it managed to import again, and the others are named. If
    // A, B and C were asked for and A and C came back, the message names B with its source path.
    if (reloaded.size() < nodes.size()) {
        QStringList names;
        for (const pxdReferenceNode& node : nodes)
            if (!reloaded.contains(node))
                names << tr("%1 (%2)").arg(node.getName(), node.getSourcePath());
        showError(tr("Reload from Source"),
                  tr("Not reloaded from the source file: %1").arg(names.join(", ")));
    }
    afterSceneChange();
}

void pxEditorMainWindow::exportSelected() {
    pxReferenceInterface* referenceInterface = pxEditorInterface::get();
    if (!referenceInterface)
        return;
    // Held in a variable because constData() points into it and has to stay valid through all the
    // exports below. It is empty for a scene that has no project file yet.
    const QByteArray project = pxFileIO::getFilename().toUtf8();
    QStringList failed;
    // A failure can show in the log, in the return value or in both, so the names of refused
    // references are gathered next to the collected errors.
    runReporting(tr("Export"), [&] {
        for (const pxdReferenceNode& node :
             filtered(selectedReferences(), [](const pxdReferenceNode& n) { return n.hasSmartReference(); }))
            if (!referenceInterface->exportSmartReferences(pxTypeConverter::convertNode(node),
                                                           project.constData()))
                failed << node.getName();
    });
    if (!failed.isEmpty())
        showError(tr("Export"), tr("Not exported: %1").arg(failed.join(", ")));
    afterSceneChange();
}

void pxEditorMainWindow::createSmartReference() {
    if (!m_service)
        return;
    const QList<pxdNode> nodes = selectedNodes();
    const pxdReferenceNode created =
        m_service->createSmartReference(nodes.size() == 1 ? nodes.first() : pxdNode());
    // The new row has to be in the model before the node is selected, or the tree would find no
    // row to mark for it.
    afterSceneChange();
    if (!created.isNull())
        if (pxTreeService* tree = treeService())
            tree->select({created.getId()});
}

void pxEditorMainWindow::convertSelectedToSmart() {
    if (!m_service)
        return;
    // The condition is tested right before each conversion and not for the whole list in advance,
    // so it sees what the earlier conversions changed.
    for (const pxdNode& node : selectedNodes())
        if (canConvertToSmart(node))
            m_service->convertToSmart(node);
    afterSceneChange();
}

void pxEditorMainWindow::convertSelectedToTransform() {
    if (!m_service)
        return;
    for (const pxdReferenceNode& node : selectedReferences())
        if (!node.isLocked())
            m_service->convertToTransform(node);
    afterSceneChange();
}

void pxEditorMainWindow::removeSelectedSmartFiles() {
    for (pxdReferenceNode node : selectedReferences())
        if (!node.isLocked() && !node.getSmartPath().isEmpty())
            node.removeSmartReference();
    afterSceneChange();
}

void pxEditorMainWindow::removeSelectedSourceFiles() {
    for (pxdReferenceNode node : selectedReferences())
        if (!node.isLocked() && node.hasSourceReference())
            node.removeSourceReference();
    afterSceneChange();
}

bool pxEditorMainWindow::openProject(const QString& path) {
    // Opened as the host opens a project: references brought up to date,
    // files found again through their relative paths and the search folders.
    pxhostProject project;
    QString reason;
    const QStringList searchFolders = m_service ? m_service->getSearchPaths() : QStringList();
    QStringList errors;
    bool loaded = false;
    {
        pxhostErrorCollector collector(false);
        loaded = project.open(path, searchFolders, reason);
        errors = collector.errors();
    }
    if (loaded) {
        // The history speaks of the nodes of the scene that was replaced,
        // and nothing can bring back what the old scene dropped.
        pxUndoStack::get(0).clear();
        m_createdFiles.clear();
        m_removedFiles.clear();
        // Has to come before noteReadErrors(), which with an empty reread list clears no marks
        // itself and only adds those of this opening.
        m_model->clearUnreadable();
        noteReadErrors(errors, {});
    }
    afterSceneChange();
    updateTitle();
    // Reported last, when the tree and the title already show the state the message speaks of.
    if (!loaded)
        showError(tr("Open Project"), tr("Could not open %1: %2").arg(path, reason));
    else if (!errors.isEmpty())
        // Opened, but with parts that could not be read: their rows are marked.
        showError(
            tr("Open Project"),
            tr("%1 was opened, but not all of its files could be read:\n%2").arg(path, errors.join('\n')));
    return loaded;
}

void pxEditorMainWindow::newScene() {
    if (!confirmUnsavedWork(tr("New Scene")))
        return;
    if (auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>())
        fileIO->announceNewScene();
    // The history and the records of created and removed files belong to the scene that was just
    // replaced.
    pxUndoStack::get(0).clear();
    m_createdFiles.clear();
    m_removedFiles.clear();
    afterSceneChange();
    updateTitle();
}

// Writes the smart references, checks each of them, then writes the project, and only after that
// deletes files no longer used. The references go first because the export may give them new
// files, which the project should be saved with. False means that something is still only in
// memory, even if the project file itself was written; confirmUnsavedWork() relies on this.
bool pxEditorMainWindow::saveProject(const QString& path) {
    const QString projectFile = QFileInfo(path).absoluteFilePath();
    QStringList notWritten;
    if (pxReferenceInterface* references = pxEditorInterface::get()) {
        // Remembers cores and not paths, because the path may be empty now and filled in by the
        // export.
        QSet<quint32> withoutFile;
        for (const SmartEntry& entry : smartReferencesOfScene())
            if (entry.path.isEmpty() || !QFileInfo::exists(entry.path))
                withoutFile.insert(entry.core);
        // The exporter writes what changed or has no file yet, nested
        // references first, and gives a reference without a file one beside
        // the project (or where the export settings say).
        QStringList errors;
        {
            pxhostErrorCollector collector(false);
            references->exportSmartReferences(pxScenegraph::getRoot(), projectFile.toUtf8().constData());
            errors = collector.errors();
        }
        // The scene is walked again, since the entries from before the export hold the old paths.
        for (const SmartEntry& entry : smartReferencesOfScene()) {
            // An unloaded reference has no content here that could have failed to reach its file.
            if (entry.node.getState() == pxReferenceTypes::NotLoaded)
                continue;
            const bool exists = !entry.path.isEmpty() && QFileInfo::exists(entry.path);
            if (exists && !entry.node.isChanged()) {
                // A file that was absent before the export and is there now was made by this save.
                // If core 12 had no path and now has wheel.osb, that path is recorded with its
                // core and holder, and may be deleted once unused. A file that was on disk before
                // is not added, which keeps it out of reach of removeOrphanFiles(). Content kept
                // for the path from an earlier removal is outdated now and dropped.
                if (withoutFile.contains(entry.core)) {
                    m_createdFiles.insert(entry.path, {entry.core, entry.holder});
                    m_removedFiles.remove(entry.path);
                }
                continue;
            }
            const QString reason = notWrittenReason(entry.node, entry.path, errors);
            notWritten << tr("%1 (%2): %3")
                              .arg(entry.node.getName(),
                                   entry.path.isEmpty() ? tr("no file")
                                                        : QDir::toNativeSeparators(entry.path),
                                   reason);
        }
    }

    pxhostProject project;
    QString reason;
    const bool saved = project.saveAs(projectFile, reason);
    // Only a written project moves the clean mark that unsavedWork() reads. Unused files also wait
    // for it, because until then the old project file on disk may still name them.
    if (saved) {
        pxUndoStack::get(0).stack()->setClean();
        removeOrphanFiles();
    }
    afterSceneChange();
    updateTitle();
    if (!saved) {
        showError(tr("Save Project"), tr("Could not save %1: %2").arg(path, reason));
        return false;
    }
    if (!notWritten.isEmpty()) {
        showError(tr("Save Project"),
                  tr("%1 was saved, but these smart references were not written; their changes are "
                     "only in this window:\n%2")
                      .arg(QDir::toNativeSeparators(projectFile), notWritten.join('\n')));
        return false;
    }
    return true;
}

// Deletes files that earlier saves created and that no reference uses any more, for instance
// because undo took the reference away. Only paths in m_createdFiles are candidates. The content
// and time are kept in memory, so that restoreOrphanFiles() can write a file back when the history
// returns to its reference.
void pxEditorMainWindow::removeOrphanFiles() {
    QSet<QString> used;
    QHash<quint32, pxdReferenceNode> byCore;
    for (const SmartEntry& entry : smartReferencesOfScene()) {
        // Unloaded references count as users too, as their content exists only in the file.
        used.insert(entry.path);
        byCore.insert(entry.core, entry.node);
    }
    for (auto it = m_createdFiles.begin(); it != m_createdFiles.end();) {
        const QString& path = it.key();
        bool orphan = !used.contains(path);
        // A holder of 0 is the project, which was just written without the file, so nothing more
        // needs checking. For a file created inside core 5, that reference must be in the scene,
        // loaded and unchanged; if it is unloaded, the file stays and is looked at again after the
        // next save.
        if (orphan && it->holder != 0) {
            // Inside another smart reference the file is only known to be
            // unused when that reference's file was just written without it;
            // an unloaded or vanished holder may still name it.
            const pxdReferenceNode holder = byCore.value(it->holder);
            orphan =
                !holder.isNull() && holder.getState() != pxReferenceTypes::NotLoaded && !holder.isChanged();
        }
        if (!orphan) {
            ++it;
            continue;
        }
        QFile file(path);
        RemovedFile removed;
        removed.modified = QFileInfo(path).lastModified();
        // The content is taken before the file is removed, and a file that cannot be opened is
        // left on disk.
        if (file.open(QIODevice::ReadOnly)) {
            removed.content = file.readAll();
            file.close();
            if (file.remove())
                m_removedFiles.insert(path, removed);
        }
        // path refers to the key inside this container, so erasing the entry has to come after its
        // last use.
        it = m_createdFiles.erase(it);
    }
}

// Runs on every move of the undo history, so it returns at once when nothing was removed.
// Otherwise each smart reference now in the scene whose file was removed gets it written again
// from memory.
void pxEditorMainWindow::restoreOrphanFiles() {
    if (m_removedFiles.isEmpty())
        return;
    for (const SmartEntry& entry : smartReferencesOfScene()) {
        auto found = m_removedFiles.find(entry.path);
        // A file that exists again at this path is left as it is, so that newer content is not
        // overwritten.
        if (found == m_removedFiles.end() || QFileInfo::exists(entry.path))
            continue;
        // Back as it was written, time included, so that the file reads as
        // up to date for its reference and not as changed on disk.
        QFile file(entry.path);
        if (file.open(QIODevice::WriteOnly) && file.write(found->content) == found->content.size()) {
            file.setFileTime(found->modified, QFileDevice::FileModificationTime);
            file.close();
            // Counts as created by the editor again, so if redo takes the reference away once
            // more, the next save can remove the file again.
            m_createdFiles.insert(entry.path, {entry.core, entry.holder});
            m_removedFiles.erase(found);
        }
    }
}

// Gives one line for each thing that would be lost, and confirmUnsavedWork() takes an empty list
// as leave to go on. Each reference gets at most one line, because the checks run in order: no
// path, then a path without a file, then a file that lacks the latest changes.
QStringList pxEditorMainWindow::unsavedWork() const {
    QStringList lines;
    for (const SmartEntry& entry : smartReferencesOfScene()) {
        // Nothing of an unloaded reference is held in the window, so nothing of it can be lost.
        if (entry.node.getState() == pxReferenceTypes::NotLoaded)
            continue;
        const QString name = entry.node.getName();
        const QString file = QDir::toNativeSeparators(entry.path);
        if (entry.path.isEmpty())
            lines << tr("%1: new, never written to a file").arg(name);
        else if (!QFileInfo::exists(entry.path))
            lines << tr("%1: its file %2 is missing; the content is only here").arg(name, file);
        else if (entry.node.isChanged())
            lines << tr("%1: changed since %2 was saved").arg(name, file);
    }
    // Goes by the clean mark that saveProject() sets. A change that was made and then undone leads
    // back to the mark and is not reported.
    if (!pxUndoStack::get(0).stack()->isClean()) {
        const QString project = pxFileIO::getFilename();
        lines << (project.isEmpty() ? tr("the scene: never saved as a project")
                                    : tr("the project %1: changed since it was saved")
                                          .arg(QDir::toNativeSeparators(project)));
    }
    return lines;
}

// The handler answers in place of the message box, so that the window can be driven without
// waiting for a person; an empty one brings the box back.
void pxEditorMainWindow::setQuestionHandler(QuestionHandler handler) {
    m_questionHandler = std::move(handler);
}

// True lets the caller drop the scene. Nobody is asked when nothing is unsaved; otherwise the
// answer decides, and Cancel stands until another one is given.
bool pxEditorMainWindow::confirmUnsavedWork(const QString& action) {
    const QStringList lost = unsavedWork();
    if (lost.isEmpty())
        return true;
    const QString text =
        tr("%1: these changes are not saved and would be lost:\n\n%2\n\nSave all of them first?")
            .arg(action, QStringLiteral("\u2022 ") + lost.join(QStringLiteral("\n\u2022 ")));
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    if (m_questionHandler) {
        answer = m_questionHandler(action, text);
    } else {
        QMessageBox box(QMessageBox::Warning, action, text,
                        QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::SaveAll);
        // Makes Escape and closing the box count as Cancel, which keeps the scene.
        box.setEscapeButton(QMessageBox::Cancel);
        answer = QMessageBox::StandardButton(box.exec());
    }
    switch (answer) {
    case QMessageBox::SaveAll:
        // Only when everything was written may the action drop the scene.
        return saveProjectWithDialog(false) && unsavedWork().isEmpty();
    case QMessageBox::Discard:
        return true;
    // Cancel and any other value that a question handler may return keep the scene.
    default:
        return false;
    }
}

void pxEditorMainWindow::closeEvent(QCloseEvent* event) {
    if (!confirmUnsavedWork(tr("Quit"))) {
        event->ignore();
        return;
    }
    // Stored only when the close is certain, so a cancelled one leaves the settings untouched.
    saveWindowSettings();
    event->accept();
}

void pxEditorMainWindow::updateTitle() {
    const QString project = pxFileIO::getFilename();
    setWindowTitle(project.isEmpty() ? tr("Reference Editor")
                                     : tr("%1 - Reference Editor").arg(QFileInfo(project).fileName()));
}

void pxEditorMainWindow::openProjectWithDialog() {
    // openProject() replaces the scene without asking, so the question belongs here, and it comes
    // before the person has to pick a file.
    if (!confirmUnsavedWork(tr("Open Project")))
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Project"), QFileInfo(pxFileIO::getFilename()).path(), tr("Projects (*.xpb)"));
    if (!path.isEmpty())
        openProject(path);
}

// Opens the dialog when told to or when the scene has no project file yet. A cancelled dialog
// gives an empty path and so false, which in turn makes confirmUnsavedWork() call off the action
// that asked for the save.
bool pxEditorMainWindow::saveProjectWithDialog(bool askForName) {
    QString path = pxFileIO::getFilename();
    if (askForName || path.isEmpty())
        path = QFileDialog::getSaveFileName(this, tr("Save Project"), path, tr("Projects (*.xpb)"));
    if (path.isEmpty())
        return false;
    // Adds the extension only where there is none: "car" becomes "car.xpb", while "car.osb" and
    // "car.v2" stay as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xpb");
    return saveProject(path);
}

void pxEditorMainWindow::saveSelectedAsWithDialog() {
    const QList<pxdReferenceNode> references = selectedReferences();
    // Only the count is tested here, because the dialog starts from the path of that one
    // reference. saveSelectedAs() reads the selection again and checks that the reference is
    // smart.
    if (references.size() != 1)
        return;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save Smart Reference As"), references.first().getSmartPath(),
                                     tr("Projects (*.xpb);;Scene files (*.osb)"));
    if (!path.isEmpty())
        saveSelectedAs(path);
}

void pxEditorMainWindow::showSettings() {
    pxReferenceSettingsDialog dialog(m_service, this);
    dialog.exec();
}
