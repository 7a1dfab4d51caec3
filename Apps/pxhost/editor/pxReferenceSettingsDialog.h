#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class pxReferenceService;

// The reference settings of the service: update monitoring and its check
// interval, notifications, where smart references are exported, the load
// mode, and the folders searched for missing files. It shows the service's
// values when it opens and writes them back on apply().
class pxReferenceSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit pxReferenceSettingsDialog(pxReferenceService* service, QWidget* parent = nullptr);

    // Reads the service's values into the fields.
    void load();
    // Writes the fields to the service; only values that differ are set, so
    // that the service's change signals mean a change. False, with nothing
    // written, while problem() names what is wrong.
    bool apply();
    // Why the fields cannot be applied (the export folder location without a
    // folder would put new files at the file system's root); empty when they can.
    QString problem() const;

    QCheckBox* monitoringBox() const { return m_monitoring; }
    QSpinBox* intervalBox() const { return m_interval; }
    QComboBox* notificationBox() const { return m_notification; }
    QComboBox* exportLocationBox() const { return m_exportLocation; }
    QLineEdit* exportFolderEdit() const { return m_exportFolder; }
    QComboBox* loadModeBox() const { return m_loadMode; }
    QListWidget* searchFolderList() const { return m_searchFolders; }
    QStringList searchFolders() const;

private:
    void updateEnabled();

    pxReferenceService* m_service;
    QCheckBox* m_monitoring;
    QSpinBox* m_interval;
    QComboBox* m_notification;
    QComboBox* m_exportLocation;
    QLineEdit* m_exportFolder;
    QComboBox* m_loadMode;
    QListWidget* m_searchFolders;
    QLabel* m_problem;
    QDialogButtonBox* m_buttons;
};
