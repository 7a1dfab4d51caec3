/*
 * Copies the values of the settings singleton at the start of a gtest test and writes them back at
 * its end. Static initialization registers the listener that does this, so linking the file is
 * enough and neither main nor a fixture has to call it. The listener keeps one snapshot,
 * overwritten at each test start. A setting is covered only when take, restore and the comparison
 * all name it, so a new field belongs in all three.
 */
#include "pxSettingsRestorer.h"

#include <gtest/gtest.h>

#include "model/pxReferenceSettings.h"

pxSettingsSnapshot pxSettingsSnapshot::take() {
    const pxReferenceSettings& s = pxReferenceSettings::instance();
    pxSettingsSnapshot snapshot;
    snapshot.serviceFlag = s.getServiceFlag();
    snapshot.logLevel = s.getLogLevel();
    snapshot.customExportPath = s.getCustomExportPath();
    snapshot.searchPaths = s.getSearchPaths();
    snapshot.loadMode = s.getLoadMode();
    snapshot.exportLocation = s.getExportLocation();
    snapshot.notificationMode = s.getNotificationMode();
    snapshot.fileEventsEnabled = s.getFileEventsEnabled();
    snapshot.fileWatchLimit = s.getFileWatchLimit();
    snapshot.reloadCleanReferences = s.getReloadCleanReferences();
    snapshot.overwriteChangedFiles = s.getOverwriteChangedFiles();
    return snapshot;
}

// A test that changed only the log level causes a single setter call here, setLogLevel.
void pxSettingsSnapshot::restore() const {
    pxReferenceSettings& s = pxReferenceSettings::instance();
    if (s.getServiceFlag() != serviceFlag)
        s.setServiceFlag(serviceFlag);
    if (s.getLogLevel() != logLevel)
        s.setLogLevel(logLevel);
    if (s.getCustomExportPath() != customExportPath)
        s.setCustomExportPath(customExportPath);
    if (s.getSearchPaths() != searchPaths)
        s.setSearchPaths(searchPaths);
    if (s.getLoadMode() != loadMode)
        s.setLoadMode(loadMode);
    if (s.getExportLocation() != exportLocation)
        s.setExportLocation(exportLocation);
    if (s.getNotificationMode() != notificationMode)
        s.setNotificationMode(notificationMode);
    if (s.getFileWatchLimit() != fileWatchLimit)
        s.setFileWatchLimit(fileWatchLimit);
    // The watch limit is written before this switch, so code that reacts to the switch reads the
    // restored limit and not the test's.
    if (s.getFileEventsEnabled() != fileEventsEnabled)
        s.setFileEventsEnabled(fileEventsEnabled);
    if (s.getReloadCleanReferences() != reloadCleanReferences)
        s.setReloadCleanReferences(reloadCleanReferences);
    if (s.getOverwriteChangedFiles() != overwriteChangedFiles)
        s.setOverwriteChangedFiles(overwriteChangedFiles);
}

bool pxSettingsSnapshot::operator==(const pxSettingsSnapshot& o) const {
    return serviceFlag == o.serviceFlag && logLevel == o.logLevel && customExportPath == o.customExportPath &&
           searchPaths == o.searchPaths && loadMode == o.loadMode && exportLocation == o.exportLocation &&
           notificationMode == o.notificationMode && fileEventsEnabled == o.fileEventsEnabled &&
           fileWatchLimit == o.fileWatchLimit && reloadCleanReferences == o.reloadCleanReferences &&
           overwriteChangedFiles == o.overwriteChangedFiles;
}

namespace {

// Every program that links the module gets this listener: gtest calls
// OnTestEnd for a failed test too, after its fixture is gone.
class SettingsRestorer : public ::testing::EmptyTestEventListener {
    // gtest runs environments and SetUpTestSuite before this event, so settings made there are
    // part of the snapshot and survive the restore.
    void OnTestStart(const ::testing::TestInfo&) override { before = pxSettingsSnapshot::take(); }
    void OnTestEnd(const ::testing::TestInfo&) override { before.restore(); }

    pxSettingsSnapshot before;
};

// The constant exists only for its initializer, which runs before main. gtest's listener list
// takes ownership of the object, hence no delete here.
const bool settingsRestorerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsRestorer);
    return true;
}();

} // namespace
