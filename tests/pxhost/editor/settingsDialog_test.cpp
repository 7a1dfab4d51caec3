/*
 * Drives the reference settings dialog against the kernel's pxReferenceService and checks that
 * choosing the custom export folder is refused until a folder is entered. The dialog's fields feed
 * problem(), which goes together with the Ok and Apply buttons and the result of apply(). Only a
 * successful apply() may change the service. The service outlives the dialog, so the test sets its
 * starting values first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "Kernel/pxKernelServiceFactory.h"
#include "Services/pxReferenceService.h"
#include "pxReferenceSettingsDialog.h"

namespace {

// The export folder location without a folder would put new smart reference
// files at the file system's root: the dialog says so and writes nothing
// until a folder is chosen.
TEST(SettingsDialog, TheExportFolderLocationNeedsAFolder) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    ASSERT_NE(service, nullptr);
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
    pxReferenceSettingsDialog dialog(service);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(dialog.problem().isEmpty());

    dialog.exportLocationBox()->setCurrentIndex(
        dialog.exportLocationBox()->findData(int(pxReferenceTypes::CustomExportFolder)));
    // Spaces alone count as no folder, just like an empty text.
    for (const char* folder : {"", "   "}) {
        SCOPED_TRACE(std::string("folder '") + folder + "'");
        dialog.exportFolderEdit()->setText(folder);
        EXPECT_FALSE(dialog.problem().isEmpty());
        EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
        EXPECT_FALSE(buttons->button(QDialogButtonBox::Apply)->isEnabled());
        // Calling apply() directly matters because a disabled button only stops clicks; the
        // refusal has to hold in the dialog itself.
        EXPECT_FALSE(dialog.apply());
        EXPECT_EQ(service->getExportLocation(), pxReferenceTypes::NextToSource);
    }

    dialog.exportFolderEdit()->setText("/exports");
    EXPECT_TRUE(dialog.problem().isEmpty());
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(dialog.apply());
    EXPECT_EQ(service->getExportLocation(), pxReferenceTypes::CustomExportFolder);
    EXPECT_EQ(service->getCustomExportPath(), "/exports");
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
}

} // namespace
