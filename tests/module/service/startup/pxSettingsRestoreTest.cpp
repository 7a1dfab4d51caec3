#include <gtest/gtest.h>

#include "model/pxReferenceSettings.h"
#include "pxSettingsRestorer.h"

namespace {

pxSettingsSnapshot beforeTheChange;

// Every setting away from the value it had, the way a test that fails halfway
// leaves them.
void changeEverySetting(pxReferenceSettings& s) {
    s.setServiceFlag(!s.getServiceFlag());
    s.setLogLevel(s.getLogLevel() == pxReferenceSettings::VerboseLog ? pxReferenceSettings::NoLog
                                                                     : pxReferenceSettings::VerboseLog);
    s.setCustomExportPath(s.getCustomExportPath() + "/elsewhere");
    s.setSearchPaths(s.getSearchPaths() + QStringList{"/search/a", "/search/b"});
    s.setLoadMode(pxReferenceTypes::LoadMode(int(s.getLoadMode()) == 0 ? 1 : 0));
    s.setExportLocation(pxReferenceTypes::ExportLocation(int(s.getExportLocation()) == 0 ? 1 : 0));
    s.setNotificationMode(pxReferenceTypes::NotificationMode(int(s.getNotificationMode()) == 0 ? 1 : 0));
    s.setFileEventsEnabled(!s.getFileEventsEnabled());
    s.setFileWatchLimit(s.getFileWatchLimit() + 7);
    s.setReloadCleanReferences(!s.getReloadCleanReferences());
    s.setOverwriteChangedFiles(!s.getOverwriteChangedFiles());
}

} // namespace

TEST(SettingsRestore, ASnapshotPutsBackEverySetting) {
    pxReferenceSettings& s = pxReferenceSettings::instance();
    const pxSettingsSnapshot original = pxSettingsSnapshot::take();
    changeEverySetting(s);
    const pxSettingsSnapshot changed = pxSettingsSnapshot::take();
    // Each field on its own, so that a setting the snapshot misses shows by name.
    EXPECT_NE(changed.serviceFlag, original.serviceFlag);
    EXPECT_NE(changed.logLevel, original.logLevel);
    EXPECT_NE(changed.customExportPath, original.customExportPath);
    EXPECT_NE(changed.searchPaths, original.searchPaths);
    EXPECT_NE(changed.loadMode, original.loadMode);
    EXPECT_NE(changed.exportLocation, original.exportLocation);
    EXPECT_NE(changed.notificationMode, original.notificationMode);
    EXPECT_NE(changed.fileEventsEnabled, original.fileEventsEnabled);
    EXPECT_NE(changed.fileWatchLimit, original.fileWatchLimit);
    EXPECT_NE(changed.reloadCleanReferences, original.reloadCleanReferences);
    EXPECT_NE(changed.overwriteChangedFiles, original.overwriteChangedFiles);
    original.restore();
    EXPECT_TRUE(pxSettingsSnapshot::take() == original);
}

// The two tests below run in this order: the first changes every setting and
// puts nothing back, the second finds them as they were.
TEST(SettingsRestore, ATestLeavesEverySettingChanged) {
    beforeTheChange = pxSettingsSnapshot::take();
    changeEverySetting(pxReferenceSettings::instance());
    EXPECT_TRUE(pxSettingsSnapshot::take() != beforeTheChange);
}

TEST(SettingsRestore, TheNextTestFindsThemAsTheyWereBefore) {
    EXPECT_TRUE(pxSettingsSnapshot::take() == beforeTheChange);
    EXPECT_EQ(pxReferenceSettings::instance().getLogLevel(), beforeTheChange.logLevel);
    EXPECT_EQ(pxReferenceSettings::instance().getSearchPaths(), beforeTheChange.searchPaths);
}
