#include "pxEditorMainWindow.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSet>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>
#include <QUndoView>
#include <QVBoxLayout>

#include "QPXSubProgress.h"
#include "pxEditorInterface.h"
#include "pxFileIO.h"
#include "pxKernelServiceFactory.h"
#include "pxReferenceInterface.h"
#include "pxReferenceService.h"
#include "pxReferenceSettingsDialog.h"
#include "pxReferenceTreeModel.h"
#include "pxRichTextDelegate.h"
#include "pxToastOverlay.h"
#include "pxTreeService.h"
#include "pxTypeConverter.h"
#include "pxUndoStack.h"
#include "pxViewportDock.h"
#include "pxhostErrorCollector.h"
#include "pxhostProject.h"

namespace {

pxTreeService* treeService() {
    return pxKernelServiceFactory::the().get<pxTreeService>();
}

bool canLoad(const pxdReferenceNode& node) {
    return !node.isLocked() && !node.isLoaded() &&
           (!node.getSmartPath().isEmpty() || node.hasSourceReference());
}

bool canUnload(const pxdReferenceNode& node) {
    return !node.isLocked() && node.isLoaded() && !node.isRootNode();
}

bool canReload(const pxdReferenceNode& node) {
    return !node.isLocked() && !node.getSmartPath().isEmpty();
}

bool canConvertToSmart(const pxdNode& node) {
    if (node.isLocked())
        return false;
    const pxdReferenceNode reference(node);
    if (reference.isNull())
        return !node.getParent().isNull();
    return !reference.hasSmartReference() && reference.getState() != pxReferenceTypes::NotLoaded;
}

template <class Predicate>
QList<pxdReferenceNode> filtered(const QList<pxdReferenceNode>& nodes, Predicate keep) {
    QList<pxdReferenceNode> result;
    for (const pxdReferenceNode& node : nodes)
        if (keep(node))
            result << node;
    return result;
}

} // namespace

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
}

pxEditorMainWindow::~pxEditorMainWindow() {
    QPXSubProgress::setObserver({});
}

void pxEditorMainWindow::createActions() {
    struct Entry {
        ActionId id;
        const char* text;
        const char* tip;
    };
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
    };
    for (const Entry& entry : entries) {
        m_actions[entry.id] = new QAction(tr(entry.text), this);
        m_actions[entry.id]->setToolTip(tr(entry.tip));
        m_actions[entry.id]->setStatusTip(tr(entry.tip));
    }
    QUndoStack* stack = pxUndoStack::get(0).stack();
    m_actions[UndoAction] = stack->createUndoAction(this, tr("Undo"));
    m_actions[RedoAction] = stack->createRedoAction(this, tr("Redo"));
    m_actions[UndoAction]->setShortcut(QKeySequence::Undo);
    m_actions[RedoAction]->setShortcut(QKeySequence::Redo);
    m_actions[OpenProjectAction]->setShortcut(QKeySequence::Open);
    m_actions[SaveProjectAction]->setShortcut(QKeySequence::Save);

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
    connect(m_actions[SaveProjectAction], &QAction::triggered, this,
            [this] { saveProjectWithDialog(false); });
    connect(m_actions[SaveProjectAsAction], &QAction::triggered, this,
            [this] { saveProjectWithDialog(true); });
    connect(m_actions[SettingsAction], &QAction::triggered, this, &pxEditorMainWindow::showSettings);
    // Undo and redo change the scene behind the service's back as far as the
    // tree is concerned: every move of the history re-reads it.
    connect(stack, &QUndoStack::indexChanged, this, [this] { afterSceneChange(); });
}

void pxEditorMainWindow::createLayout() {
    m_tree = new QTreeView;
    m_tree->setModel(m_model);
    m_tree->setItemDelegateForColumn(pxReferenceTreeModel::NameColumn, new pxRichTextDelegate(m_tree));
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
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &pxEditorMainWindow::onTreeSelectionChanged);

    m_emptyLabel = new QLabel(tr("This scene has no references."));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setVisible(false);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_emptyLabel);
    layout->addWidget(m_tree);
    setCentralWidget(central);

    auto* dock = new QDockWidget(tr("Undo History"), this);
    dock->setObjectName("undoHistory");
    m_undoView = new QUndoView(pxUndoStack::get(0).stack(), dock);
    m_undoView->setEmptyLabel(tr("<no changes>"));
    dock->setWidget(m_undoView);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // The 3D view keeps its own link to the host's selection.
    auto* viewportDock = new pxViewportDock(this);
    addDockWidget(Qt::RightDockWidgetArea, viewportDock);
    splitDockWidget(viewportDock, dock, Qt::Vertical);
    resizeDocks({viewportDock}, {520}, Qt::Horizontal);
    resizeDocks({viewportDock, dock}, {440, 160}, Qt::Vertical);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_actions[OpenProjectAction]);
    file->addAction(m_actions[SaveProjectAction]);
    file->addAction(m_actions[SaveProjectAsAction]);
    file->addSeparator();
    file->addAction(m_actions[SettingsAction]);
    file->addSeparator();
    file->addAction(tr("&Quit"), this, &QWidget::close, QKeySequence::Quit);
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_actions[UndoAction]);
    edit->addAction(m_actions[RedoAction]);
    QMenu* reference = menuBar()->addMenu(tr("&Reference"));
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
    statusBar()->addPermanentWidget(m_progress);
}

void pxEditorMainWindow::connectService() {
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
        m_progress->setRange(0, qMax(progress.getSteps(), 1));
        m_progress->setValue(progress.getCurrent());
        m_progress->setFormat(progress.getText() + QStringLiteral("  %v/%m"));
        m_progress->setVisible(event != QPXSubProgress::Event::Removed);
        // Long work runs on this thread: draw now, not when it is over.
        m_progress->repaint();
    });
}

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
        const pxdReferenceNode reference(node);
        if (!reference.isNull())
            references << reference;
    }
    return references;
}

void pxEditorMainWindow::updateActions() {
    const QList<pxdNode> nodes = selectedNodes();
    const QList<pxdReferenceNode> references = selectedReferences();
    auto any = [&](auto test) { return std::any_of(references.begin(), references.end(), test); };
    m_actions[LoadAction]->setEnabled(any(canLoad));
    m_actions[UnloadAction]->setEnabled(any(canUnload));
    m_actions[SaveAction]->setEnabled(any([](const pxdReferenceNode& n) { return n.hasSmartReference(); }));
    m_actions[SaveAsAction]->setEnabled(references.size() == 1 && references.first().hasSmartReference() &&
                                        !references.first().isLocked());
    m_actions[ReloadAction]->setEnabled(any(canReload));
    m_actions[ReloadFromSourceAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && n.hasSourceReference(); }));
    m_actions[ExportAction]->setEnabled(pxEditorInterface::get() &&
                                        any([](const pxdReferenceNode& n) { return n.hasSmartReference(); }));
    m_actions[CreateSmartAction]->setEnabled(m_service && nodes.size() <= 1);
    m_actions[ConvertToSmartAction]->setEnabled(m_service &&
                                                std::any_of(nodes.begin(), nodes.end(), canConvertToSmart));
    m_actions[ConvertToTransformAction]->setEnabled(
        m_service && any([](const pxdReferenceNode& n) { return !n.isLocked(); }));
    m_actions[RemoveSmartFileAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && n.hasSmartReference(); }));
    m_actions[RemoveSourceFileAction]->setEnabled(
        any([](const pxdReferenceNode& n) { return !n.isLocked() && n.hasSourceReference(); }));
}

void pxEditorMainWindow::onReferencesChanged(const QList<pxdReferenceNode>& nodes) {
    if (nodes.isEmpty()) {
        afterSceneChange();
        return;
    }
    m_model->refresh(nodes);
    updateActions();
}

void pxEditorMainWindow::afterSceneChange() {
    m_model->reload();
    m_tree->expandAll();
    m_emptyLabel->setVisible(m_model->rowCount() == 0);
    QList<quint32> ids;
    if (pxTreeService* tree = treeService())
        for (unsigned int id : tree->getSelection())
            ids << quint32(id);
    selectRowsOf(ids);
    updateActions();
}

void pxEditorMainWindow::onSceneSelectionChanged(const QList<pxdReferenceNode>& nodes) {
    if (m_syncingSelection)
        return;
    QList<quint32> ids;
    for (const pxdReferenceNode& node : nodes)
        ids << node.getId();
    selectRowsOf(ids);
    updateActions();
}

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
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    m_syncingSelection = true;
    if (pxTreeService* tree = treeService())
        tree->select(ids);
    m_syncingSelection = false;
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
    menu.exec(m_tree->viewport()->mapToGlobal(position));
}

void pxEditorMainWindow::setErrorHandler(std::function<void(const QString&, const QString&)> handler) {
    m_errorHandler = std::move(handler);
}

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

void pxEditorMainWindow::loadSelected() {
    QStringList problems;
    for (pxdReferenceNode node : filtered(selectedReferences(), canLoad)) {
        // A file known to be missing cannot be loaded; say so instead of
        // leaving the person with a reference that silently stays empty.
        const bool smart = !node.getSmartPath().isEmpty();
        const QString path = smart ? node.getSmartPath() : node.getSourcePath();
        if ((smart ? node.getSmartFileState() : node.getSourceFileState()) == pxReferenceTypes::Missing ||
            !QFileInfo::exists(path)) {
            problems << tr("%1: the file %2 is missing.").arg(node.getName(), path);
            continue;
        }
        runReporting(tr("Load"), [&] { node.load(); });
        if (!node.isLoaded())
            problems << tr("%1: could not be loaded from %2.").arg(node.getName(), path);
    }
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
    runReporting(tr("Save"), [&] {
        for (pxdReferenceNode node :
             filtered(selectedReferences(), [](const pxdReferenceNode& n) { return n.hasSmartReference(); }))
            node.saveSmartReference();
    });
    afterSceneChange();
}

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
    if (m_service && !nodes.isEmpty())
        runReporting(tr("Reload"), [&] { m_service->reloadSmartReferences(nodes); });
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
    const QByteArray project = pxFileIO::getFilename().toUtf8();
    QStringList failed;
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
    afterSceneChange();
    if (!created.isNull())
        if (pxTreeService* tree = treeService())
            tree->select({created.getId()});
}

void pxEditorMainWindow::convertSelectedToSmart() {
    if (!m_service)
        return;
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
        if (!node.isLocked() && node.hasSmartReference())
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
    const bool loaded = project.open(path, searchFolders, reason);
    if (!loaded)
        showError(tr("Open Project"), tr("Could not open %1: %2").arg(path, reason));
    else
        // The history speaks of the nodes of the scene that was replaced.
        pxUndoStack::get(0).clear();
    afterSceneChange();
    updateTitle();
    return loaded;
}

bool pxEditorMainWindow::saveProject(const QString& path) {
    pxhostProject project;
    QString reason;
    const bool saved = project.saveAs(path, reason);
    if (!saved)
        showError(tr("Save Project"), tr("Could not save %1: %2").arg(path, reason));
    updateTitle();
    return saved;
}

void pxEditorMainWindow::updateTitle() {
    const QString project = pxFileIO::getFilename();
    setWindowTitle(project.isEmpty() ? tr("Reference Editor")
                                     : tr("%1 - Reference Editor").arg(QFileInfo(project).fileName()));
}

void pxEditorMainWindow::openProjectWithDialog() {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Project"), QFileInfo(pxFileIO::getFilename()).path(), tr("Projects (*.xpb)"));
    if (!path.isEmpty())
        openProject(path);
}

void pxEditorMainWindow::saveProjectWithDialog(bool askForName) {
    QString path = pxFileIO::getFilename();
    if (askForName || path.isEmpty())
        path = QFileDialog::getSaveFileName(this, tr("Save Project"), path, tr("Projects (*.xpb)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xpb");
    saveProject(path);
}

void pxEditorMainWindow::saveSelectedAsWithDialog() {
    const QList<pxdReferenceNode> references = selectedReferences();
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
