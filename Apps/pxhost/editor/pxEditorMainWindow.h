#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <functional>

#include "DataObjects/pxdNode.h"
#include "DataObjects/pxdReferenceNode.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeView;
class QUndoView;
class pxReferenceService;
class pxReferenceTreeModel;
class pxToastOverlay;

// The Reference Editor: the scene's references as a tree with their file
// states, the actions on the selected references, the undo history, the
// host's notifications as toasts, the reference settings and the project.
// Its selection is the host's selection: selecting rows selects the nodes in
// the host, and the host's selection of reference nodes selects their rows.
class pxEditorMainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum ActionId {
        LoadAction,
        UnloadAction,
        SaveAction,
        SaveAsAction,
        ReloadAction,
        ReloadFromSourceAction,
        ExportAction,
        CreateSmartAction,
        ConvertToSmartAction,
        ConvertToTransformAction,
        RemoveSmartFileAction,
        RemoveSourceFileAction,
        UndoAction,
        RedoAction,
        OpenProjectAction,
        SaveProjectAction,
        SaveProjectAsAction,
        SettingsAction,
        NewSceneAction,
        QuitAction,
        ActionCount
    };

    explicit pxEditorMainWindow(pxReferenceService* service, QWidget* parent = nullptr);
    ~pxEditorMainWindow() override;

    QAction* action(ActionId id) const { return m_actions[id]; }
    pxReferenceTreeModel* model() const { return m_model; }
    QTreeView* treeView() const { return m_tree; }
    pxToastOverlay* toasts() const { return m_toasts; }
    QProgressBar* progressBar() const { return m_progress; }
    QUndoView* undoView() const { return m_undoView; }
    // The filter over the tree: text in the name or a path, and only the
    // references whose files are outdated or missing.
    QLineEdit* filterEdit() const { return m_filterText; }
    QCheckBox* problemsOnlyBox() const { return m_problemsOnly; }
    // Hides the rows that do not pass the filter (a row stays when one below it passes).
    void applyFilter();

    // The host's selected nodes, and those of them that are references.
    QList<pxdNode> selectedNodes() const;
    QList<pxdReferenceNode> selectedReferences() const;

    // Project files, without dialogs; false (and the error shown) on failure.
    // Saving the project first writes the smart references that changed or
    // were never written, nested ones first, so that the project holds no
    // reference whose content lives only in memory.
    bool openProject(const QString& path);
    bool saveProject(const QString& path);

    // What closing the scene now would lose, one line each: changed smart
    // references, new ones never written, changes of the project itself.
    QStringList unsavedWork() const;
    // Asks before unsaved work is dropped by action ("Quit", "Open Project",
    // "New Scene"): Save All, Discard or Cancel. True when the action may go
    // on (nothing unsaved, discarded, or everything saved).
    bool confirmUnsavedWork(const QString& action);
    // Where questions go: a message box by default; tests answer them instead.
    using QuestionHandler =
        std::function<QMessageBox::StandardButton(const QString& title, const QString& text)>;
    void setQuestionHandler(QuestionHandler handler);
    // Writes the one selected smart reference to path and switches it to that file.
    bool saveSelectedAs(const QString& path);

    // The last error shown to the person; empty when none was.
    QString lastError() const { return m_lastError; }
    // Where errors go: a message box by default; tests take them instead.
    void setErrorHandler(std::function<void(const QString& title, const QString& text)> handler);

public slots:
    void loadSelected();
    void unloadSelected();
    void saveSelected();
    void reloadSelected();
    void reloadSelectedFromSource();
    void exportSelected();
    void createSmartReference();
    void convertSelectedToSmart();
    void convertSelectedToTransform();
    void removeSelectedSmartFiles();
    void removeSelectedSourceFiles();
    void newScene();
    void updateActions();

signals:
    void errorShown(const QString& title, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onReferencesChanged(const QList<pxdReferenceNode>& nodes);
    void onSceneSelectionChanged(const QList<pxdReferenceNode>& nodes);
    void onTreeSelectionChanged();

private:
    void createActions();
    void createLayout();
    void connectService();
    void installProgressObserver();
    void showContextMenu(const QPoint& position);
    void showError(const QString& title, const QString& text);
    // Runs the work and shows the host log's errors it caused, under title.
    bool runReporting(const QString& title, const std::function<void()>& work);
    void selectRowsOf(const QList<quint32>& ids);
    // Marks the rows of the files that the errors name as unreadable; the
    // files of the references read again (and of those below them) that no
    // error names lose their mark.
    void noteReadErrors(const QStringList& errors, const QList<pxdReferenceNode>& reread);
    void afterSceneChange();
    void updateTitle();
    void openProjectWithDialog();
    bool saveProjectWithDialog(bool askForName);
    // Files this window wrote for references that the project no longer
    // holds are taken away after a project save, and put back should undo or
    // redo bring their reference back.
    void removeOrphanFiles();
    void restoreOrphanFiles();
    void saveSelectedAsWithDialog();
    void showSettings();
    // Window geometry, tool bars and docks, and the tree's column widths,
    // kept between runs in the application's settings.
    void restoreWindowSettings();
    void saveWindowSettings() const;
    bool filterRow(const QModelIndex& parent, int row);

    pxReferenceService* m_service;
    pxReferenceTreeModel* m_model;
    QTreeView* m_tree = nullptr;
    QUndoView* m_undoView = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QLineEdit* m_filterText = nullptr;
    QCheckBox* m_problemsOnly = nullptr;
    bool m_filterPending = false;
    QProgressBar* m_progress = nullptr;
    pxToastOverlay* m_toasts = nullptr;
    QAction* m_actions[ActionCount] = {};
    QString m_lastError;
    std::function<void(const QString&, const QString&)> m_errorHandler;
    QuestionHandler m_questionHandler;
    // A smart file this window created (none was there before it wrote it),
    // with the smart reference it holds the content of and the smart
    // reference that reference lay in (0: the project itself).
    struct CreatedFile {
        quint32 core = 0;
        quint32 holder = 0;
    };
    QHash<QString, CreatedFile> m_createdFiles;
    // Such files taken away again, kept to be put back as they were.
    struct RemovedFile {
        QByteArray content;
        QDateTime modified;
    };
    QHash<QString, RemovedFile> m_removedFiles;
    // Set while the window itself changes one of the two selections, so that
    // the echo of the other one does not come back.
    bool m_syncingSelection = false;
};
