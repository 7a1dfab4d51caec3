/*
 * Shows the reference service's settings in a form and writes them back on OK or Apply. The
 * constructor builds the widgets, connects them and then fills them from the service. Edits stay
 * in the widgets until they are applied, and only settings that differ from the service's are set.
 * One validity check drives the message below the form, the state of the OK and Apply buttons and
 * the refusal to write, so the three cannot disagree.
 */
#include "pxReferenceSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Services/pxReferenceService.h"

// The service is kept as a plain pointer and not owned, so it has to outlive the dialog. The
// widgets start without a parent and get the dialog as theirs when their layouts are added to the
// main layout.
pxReferenceSettingsDialog::pxReferenceSettingsDialog(pxReferenceService* service, QWidget* parent)
    : QDialog(parent), m_service(service),
      m_monitoring(new QCheckBox(tr("Watch referenced files for changes"))), m_interval(new QSpinBox),
      m_notification(new QComboBox), m_exportLocation(new QComboBox), m_exportFolder(new QLineEdit),
      m_loadMode(new QComboBox), m_searchFolders(new QListWidget), m_problem(new QLabel),
      m_buttons(
          new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply)) {
    setWindowTitle(tr("Reference Settings"));

    // The interval is in milliseconds, from 0 to 86,400,000, which is one day. The minimum has to
    // stay 0, because a spin box shows its special text in place of its lowest value.
    m_interval->setRange(0, 24 * 60 * 60 * 1000);
    m_interval->setSingleStep(1000);
    m_interval->setSuffix(tr(" ms"));
    // The watcher wakes once a second; 0 lets it check on every wake-up.
    m_interval->setSpecialValueText(tr("every second"));
    // Each entry carries its enum value as item data. Loading and applying go by that data and not
    // by the row, so entries can be reordered or translated freely.
    m_notification->addItem(tr("No notifications"), int(pxReferenceTypes::NoNotifications));
    m_notification->addItem(tr("Show notifications"), int(pxReferenceTypes::ShowNotifications));
    m_exportLocation->addItem(tr("Next to the source file"), int(pxReferenceTypes::NextToSource));
    m_exportLocation->addItem(tr("Export folder"), int(pxReferenceTypes::CustomExportFolder));
    // The host gives the load modes their meaning; the module hands the number
    // on. This host knows one; a number set by another host is shown and kept.
    m_loadMode->addItem(tr("As stored in the project (load the smart references that were loaded)"),
                        int(pxReferenceTypes::DefaultLoadMode));

    auto* browse = new QPushButton(tr("Browse..."));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_exportFolder);
    folderRow->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, tr("Export Folder"), m_exportFolder->text());
        // A cancelled folder dialog returns an empty string, and the folder entered before is then
        // kept.
        if (!folder.isEmpty())
            m_exportFolder->setText(folder);
    });

    m_searchFolders->setToolTip(
        tr("Folders searched, in order, for a referenced file that is found neither at its "
           "path nor through its relative path"));
    auto* addFolder = new QPushButton(tr("Add..."));
    auto* removeFolder = new QPushButton(tr("Remove"));
    auto* folderButtons = new QVBoxLayout;
    folderButtons->addWidget(addFolder);
    folderButtons->addWidget(removeFolder);
    folderButtons->addStretch();
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_searchFolders);
    searchRow->addLayout(folderButtons);
    connect(addFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Search Folder"));
        if (!folder.isEmpty())
            m_searchFolders->addItem(folder);
    });
    // Deleting a list item also takes it out of the list widget. With no current row the pointer
    // is null, and the delete does nothing.
    connect(removeFolder, &QPushButton::clicked, this, [this] { delete m_searchFolders->currentItem(); });

    auto* form = new QFormLayout;
    form->addRow(m_monitoring);
    form->addRow(tr("Check interval:"), m_interval);
    form->addRow(tr("Notifications:"), m_notification);
    form->addRow(tr("Export location:"), m_exportLocation);
    form->addRow(tr("Export folder:"), folderRow);
    form->addRow(tr("Load mode:"), m_loadMode);
    form->addRow(tr("Search folders:"), searchRow);

    auto* buttons = m_buttons;
    // OK closes the dialog only after the settings were written; when apply refuses, the dialog
    // stays open with the entries as they are.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply())
            accept();
    });
    // Cancel drops only what was not applied yet: settings already written with Apply stay in the
    // service.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &pxReferenceSettingsDialog::apply);
    // These three widgets are the inputs of updateEnabled, so each change to them refreshes the
    // message and the buttons at once. A new widget that affects problem() needs a connection here
    // too.
    connect(m_monitoring, &QCheckBox::toggled, this, &pxReferenceSettingsDialog::updateEnabled);
    connect(m_exportLocation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &pxReferenceSettingsDialog::updateEnabled);
    connect(m_exportFolder, &QLineEdit::textChanged, this, &pxReferenceSettingsDialog::updateEnabled);
    m_problem->setStyleSheet(QStringLiteral("color: #c62828"));
    m_problem->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // Comes after the connections and the layout, since filling the widgets already fires the
    // signals that lead to updateEnabled.
    load();
}

// Copies the service's current settings into the widgets. Without a service the widgets keep their
// initial state.
void pxReferenceSettingsDialog::load() {
    if (!m_service)
        return;
    m_monitoring->setChecked(m_service->getUpdateMonitoringEnabled());
    m_interval->setValue(m_service->getUpdateInterval());
    // findData returns -1 for a value that has no entry, and the first entry is selected then.
    const int notification = m_notification->findData(int(m_service->getNotificationMode()));
    m_notification->setCurrentIndex(notification < 0 ? 0 : notification);
    const int location = m_exportLocation->findData(int(m_service->getExportLocation()));
    m_exportLocation->setCurrentIndex(location < 0 ? 0 : location);
    m_exportFolder->setText(m_service->getCustomExportPath());
    const int mode = int(m_service->getLoadMode());
    // An unknown mode gets an entry of its own, so that applying does not change it. If the
    // service holds 7 and no entry carries it, "Mode 7, set by another host" is added as row 1 and
    // selected, and apply later reads 7 back and finds nothing to set.
    if (m_loadMode->findData(mode) < 0)
        m_loadMode->addItem(tr("Mode %1, set by another host").arg(mode), mode);
    m_loadMode->setCurrentIndex(m_loadMode->findData(mode));
    m_searchFolders->clear();
    m_searchFolders->addItems(m_service->getSearchPaths());
    // Called explicitly because Qt's change signals stay silent when a widget is set to the value
    // it already has.
    updateEnabled();
}

// Gives the reason why the current entries cannot be applied, or an empty string when they can. A
// folder name made only of spaces counts as missing, and the folder is required only while the
// export folder is the chosen location.
QString pxReferenceSettingsDialog::problem() const {
    if (m_exportLocation->currentData().toInt() == int(pxReferenceTypes::CustomExportFolder) &&
        m_exportFolder->text().trimmed().isEmpty())
        return tr("Choose an export folder: the export location \"Export folder\" puts new smart "
                  "reference files into it.");
    return QString();
}

// Returns true when the service holds the settings shown. The check runs before the first setter,
// so a refused apply changes nothing at all. Each setter is called only for a real difference, so
// pressing Apply twice sets nothing the second time.
bool pxReferenceSettingsDialog::apply() {
    if (!m_service || !problem().isEmpty())
        return false;
    if (m_service->getUpdateInterval() != m_interval->value())
        m_service->setUpdateInterval(m_interval->value());
    const auto notification = pxReferenceTypes::NotificationMode(m_notification->currentData().toInt());
    if (m_service->getNotificationMode() != notification)
        m_service->setNotificationMode(notification);
    const auto location = pxReferenceTypes::ExportLocation(m_exportLocation->currentData().toInt());
    if (m_service->getExportLocation() != location)
        m_service->setExportLocation(location);
    // Written whichever location is chosen, so a folder entered earlier is kept while its field is
    // disabled.
    if (m_service->getCustomExportPath() != m_exportFolder->text())
        m_service->setCustomExportPath(m_exportFolder->text());
    const auto loadMode = pxReferenceTypes::LoadMode(m_loadMode->currentData().toUInt());
    if (m_service->getLoadMode() != loadMode)
        m_service->setLoadMode(loadMode);
    // The lists are compared in order, so the same folders in a different order count as a change,
    // which matters because they are searched in that order.
    if (m_service->getSearchPaths() != searchFolders())
        m_service->setSearchPaths(searchFolders());
    // Last, so that a checker started by it already runs with the new interval.
    if (m_service->getUpdateMonitoringEnabled() != m_monitoring->isChecked())
        m_service->setUpdateMonitoringEnabled(m_monitoring->isChecked());
    return true;
}

// Brings the dependent widgets in line with the entries: the interval is editable only while
// watching is on, the folder only while it is the export location. The message label is hidden
// when there is no problem, so it takes up no room in the layout.
void pxReferenceSettingsDialog::updateEnabled() {
    m_interval->setEnabled(m_monitoring->isChecked());
    m_exportFolder->setEnabled(m_exportLocation->currentData().toInt() ==
                               int(pxReferenceTypes::CustomExportFolder));
    const QString why = problem();
    m_problem->setText(why);
    m_problem->setVisible(!why.isEmpty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(why.isEmpty());
}

// Reads the folders from top to bottom, so the row order becomes the search order.
QStringList pxReferenceSettingsDialog::searchFolders() const {
    QStringList folders;
    for (int row = 0; row < m_searchFolders->count(); ++row)
        folders << m_searchFolders->item(row)->text();
    return folders;
}
