// File events beside the polling checker, the reload of clean references and
// the refusal to save over a newer file.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "DataObjects/pxdReferenceNode.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"
#include "pxCheckerTestSupport.h"

namespace reftest {
namespace {

// One fixed modification time for all files lets a test decide what a rewrite gives away: writing
// with fileTime + 7 changes the time, writing with fileTime again leaves it as it was.
constexpr osg::UInt64 fileTime = 1600000000;
// Far longer than any wait below: whatever is seen, the events saw.
constexpr int noPolling = 3600 * 1000;
// An event reaches the pool on the next event-loop pass; this allows for a loaded machine.
constexpr int eventWait = 3000;

// The inotify watches of this process, as the kernel lists them.
int systemWatchCount() {
    int count = 0;
    const QDir fds("/proc/self/fdinfo");
    for (const QString& fd : fds.entryList(QDir::Files)) {
        // A descriptor can be closed between the listing and this open, for instance the one that
        // read the folder itself, so an entry that does not open is skipped.
        QFile info(fds.filePath(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        // The kernel prints one such line per watch, so the sum covers all inotify instances of
        // the process, whoever made them. That is why the tests compare with a count taken
        // beforehand and not with fixed numbers.
        for (const QByteArray& line : info.readAll().split('\n'))
            count += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return count;
}

// Takes the polling checker out of play and switches file events on. Monitoring itself stays with
// the test, which calls startMonitoring once the scene is as it wants it.
class LiveTest : public CheckerTest {
protected:
    void SetUp() override {
        CheckerTest::SetUp();
        service->setUpdateInterval(noPolling);
        settings().setFileEventsEnabled(true);
    }
    // The settings and the undo stack are reached through static access and outlive the fixture,
    // so whatever a test switched on or lowered is put back here before the next one starts.
    void TearDown() override {
        settings().setFileEventsEnabled(false);
        settings().setReloadCleanReferences(false);
        settings().setOverwriteChangedFiles(false);
        settings().setFileWatchLimit(65536);
        pxUndoStack::get(0).clear();
        CheckerTest::TearDown();
    }
    static pxReferenceSettings& settings() { return pxReferenceSettings::instance(); }

    // Monitoring on; what the start announces (the scene's change marks) is
    // let through and forgotten, so that only the file changes count.
    void startMonitoring() {
        service->setUpdateMonitoringEnabled(true);
        spinFor(100);
        announced.clear();
        shown.clear();
    }
    // The count runs from the last startMonitoring, not from the last call: a test asks for 1
    // after its first change and for 2 after its second. It returns as soon as the count is
    // reached, so the full wait is only spent on failure.
    bool announcedWithin(std::size_t count, int ms = eventWait) {
        return waitFor([&] { return announced.size() >= count; }, ms);
    }
};

// The ways a file changes under a reference. RenameOver puts another inode behind the path, which
// an inotify watch on the old file does not follow; SameSecond leaves length and time as they
// were.
enum class Change { PlainWrite, RenameOver, SameSecond };

struct ChangeCase {
    const char* name;
    Change change;
};

class FileEventTest : public LiveTest, public testing::WithParamInterface<ChangeCase> {};

// Two references are watched and one file is changed. The announcement has to name exactly the
// node of that file, and the other reference has to stay up to date.
TEST_P(FileEventTest, AChangeIsSeenWithoutWaitingForTheInterval) {
    const std::string path = files.write("wheel.xpb", "wheel", fileTime);
    NodePtr wheel = addReference(root, "Wheel", path);
    NodePtr other = addReference(root, "Other", files.write("other.xpb", "other", fileTime));
    startMonitoring();

    switch (GetParam().change) {
    case Change::PlainWrite:
        // Both time and length differ here: 7 seconds later, and 9 bytes in place of 5.
        files.write("wheel.xpb", "new wheel", fileTime + 7);
        break;
    case Change::RenameOver: {
        // As editors save: a new file, renamed over the old one.
        const std::string temp = files.write("wheel.xpb.tmp", "new wheel", fileTime + 7);
        // The rename stays within one folder, so the path switches from the old file to the
        // complete new one in a single step and is never absent.
        ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
        break;
    }
    case Change::SameSecond:
        // Same length and the time as recorded: only the content tells.
        files.write("wheel.xpb", "WHEEL", fileTime);
        break;
    }
    ASSERT_TRUE(announcedWithin(1));
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>{wheel});
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(coreOf(other)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
    // The message is waited for on its own, so the test does not rely on it arriving together with
    // the announcement.
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, eventWait));
    EXPECT_EQ(shown.back().text, updateText);

    // The watch follows the new file: the next write is seen as well.
    files.write("wheel.xpb", "wheel", fileTime);
    ASSERT_TRUE(announcedWithin(2));
    // The file has its first content and time back, so it matches what the reference recorded at
    // the start and the state returns from Outdated to UpToDate, in all three cases.
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
}

// The generator's result becomes part of the test name, so the names have to be unique and may not
// contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Changes, FileEventTest,
                         testing::Values(ChangeCase{"PlainWrite", Change::PlainWrite},
                                         ChangeCase{"RenameOver", Change::RenameOver},
                                         ChangeCase{"SameSecond", Change::SameSecond}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// An inotify watch ends when its file is deleted. With polling out of play, the return of the file
// can therefore only be noticed by something that outlasts it, such as the watch on its folder.
TEST_F(LiveTest, ADeletedAndRecreatedFileIsSeenBothTimes) {
    const std::string path = files.write("wheel.xpb", "wheel", fileTime);
    NodePtr wheel = addReference(root, "Wheel", path);
    startMonitoring();

    TempFiles::remove(path);
    ASSERT_TRUE(announcedWithin(1));
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, eventWait));
    EXPECT_EQ(shown.back().text, missingText);

    files.write("wheel.xpb", "new wheel", fileTime);
    ASSERT_TRUE(announcedWithin(2));
    // The new file carries the old time stamp but other content, so it counts as Outdated and not
    // as the former file come back.
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
}

TEST_F(LiveTest, EventsAreOffByDefaultAndWithMonitoringOff) {
    // The fixture has switched events on, so they are switched off again before the reference
    // exists and before the count is taken.
    settings().setFileEventsEnabled(false);
    const std::string path = files.write("wheel.xpb", "wheel", fileTime);
    addReference(root, "Wheel", path);
    const int before = systemWatchCount();
    startMonitoring();
    EXPECT_EQ(systemWatchCount(), before);
    files.write("wheel.xpb", "new wheel", fileTime + 7);
    // That nothing arrives can only be shown by giving the event loop time in which it could have
    // arrived.
    spinFor(500);
    EXPECT_TRUE(announced.empty());

    // On with monitoring off: still nothing watched.
    service->setUpdateMonitoringEnabled(false);
    // The reverse combination: events need the setting and the monitoring together, so the setting
    // alone must not add a watch.
    settings().setFileEventsEnabled(true);
    EXPECT_EQ(systemWatchCount(), before);
}

// Follows the watch count through its whole life: 2 for a.xpb and its folder, 4 with b.xpb and its
// subfolder, still 4 with a second user of a.xpb, then down to 0 as the nodes go. All counts are
// relative to the state before monitoring.
TEST_F(LiveTest, WatchesFollowTheReferencesAndAreReleasedWithTheLastUser) {
    // The subfolder gives b.xpb a folder of its own; beside a.xpb it would share the folder watch
    // and add only one.
    QDir(QString::fromStdString(files.path(""))).mkdir("sub");
    const std::string a = files.write("a.xpb", "a", fileTime);
    const std::string b = files.write("sub/b.xpb", "b", fileTime);
    const int before = systemWatchCount();
    startMonitoring();

    NodePtr first = addReference(root, "A", a);
    EXPECT_EQ(systemWatchCount(), before + 2) << "the file and its folder";
    NodePtr second = addReference(root, "B", b);
    NodePtr sharing = addReference(root, "A again", a);
    EXPECT_EQ(systemWatchCount(), before + 4) << "a shared file is watched once";

    // A reference leaves the pool with its last node.
    const auto drop = [](NodePtr& node) {
        // The node is taken by reference so that the test's own pointer is cleared too and no
        // handle to the deleted node stays behind.
        pxScenegraph::deleteNode(node, true);
        node = NodePtr();
    };
    drop(first);
    EXPECT_EQ(systemWatchCount(), before + 4) << "another reference still uses a.xpb";
    drop(sharing);
    EXPECT_EQ(systemWatchCount(), before + 2);
    drop(second);
    EXPECT_EQ(systemWatchCount(), before);

    // Starting again from zero shows that a released file can be watched anew; the reference then
    // stays in place while events are switched off.
    addReference(root, "B", b);
    EXPECT_EQ(systemWatchCount(), before + 2);
    settings().setFileEventsEnabled(false);
    EXPECT_EQ(systemWatchCount(), before) << "switched off, no watch is left";
}

TEST_F(LiveTest, BeyondTheWatchLimitThePollingCheckerCoversTheRest) {
    // The folder, a.xpb and b.xpb fill the three watches; sub and c.xpb get none.
    settings().setFileWatchLimit(3);
    QDir(QString::fromStdString(files.path(""))).mkdir("sub");
    const std::string a = files.write("a.xpb", "a", fileTime);
    const std::string b = files.write("b.xpb", "b", fileTime);
    const std::string c = files.write("sub/c.xpb", "c", fileTime);
    const int before = systemWatchCount();
    LogCapture log;
    startMonitoring(); // first, so that the files are watched in this order
    addReference(root, "A", a);
    addReference(root, "B", b);
    NodePtr third = addReference(root, "C", c);
    // Unlimited, three files in two folders would take five watches.
    EXPECT_EQ(systemWatchCount(), before + 3);
    const std::vector<std::string> warnings = log.texts(pxLog::Level::Warning);
    // Two watches are refused, the one for sub and the one for c.xpb, yet the warning appears
    // once.
    ASSERT_EQ(warnings.size(), 1u) << "one line, not one per file";
    EXPECT_NE(warnings[0].find("watch limit of 3 is reached"), std::string::npos) << warnings[0];

    // c.xpb is not watched: with polling back it is still seen.
    files.write("sub/c.xpb", "new c", fileTime + 7);
    spinFor(300);
    EXPECT_TRUE(announced.empty());
    // Only now does the interval allow a polling check, so the announcement that follows comes
    // from the checker and not from an event.
    service->setUpdateInterval(0);
    ASSERT_TRUE(announcedWithin(1, 5000));
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>{third});
}

// Smart references with real files: a reload, a changed reference, a save.
class LiveFileTest : public LiveTest {
protected:
    // The names of the direct children in their order. The tests compare this list to tell which
    // version of the file is loaded.
    static std::vector<std::string> partsOf(const NodePtr& node) {
        std::vector<std::string> names;
        for (unsigned int i = 0; i < node->getNChildren(); ++i)
            names.push_back(node->getChild(i)->getName());
        return names;
    }
    // A smart reference saved to its file with the given parts, loaded.
    NodePtr savedSmart(const std::string& name, const std::vector<std::string>& parts) {
        // The path has to be set before the save, and the parts have to be in before it to reach
        // the file. Saving last also leaves the reference without local changes, which the reload
        // test relies on.
        NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        pxdReferenceNode(pxTypeConverter::convertNode(node))
            .setSmartPath(QString::fromStdString(files.path(name)));
        for (const std::string& part : parts)
            addContent(node, part);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(pxReferenceNode(node).saveSmartReference());
        return node;
    }
    // Another program writes the file: saved elsewhere, renamed over it.
    void replaceOnDisk(const std::string& name, const std::vector<std::string>& parts) {
        // The writer goes through the normal save, so the replacement is a real smart reference
        // file. Its node is deleted before the rename, so that only the reference under test is
        // left to react.
        NodePtr writer = savedSmart("writer.xpb", parts);
        pxScenegraph::deleteNode(writer, true);
        ASSERT_EQ(std::rename(files.path("writer.xpb").c_str(), files.path(name).c_str()), 0);
    }
    static std::string fileContent(const std::string& path) {
        QFile file(QString::fromStdString(path));
        // A file that cannot be opened reads as empty, so a check for non-empty content also
        // proves that the file exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
};

TEST_F(LiveFileTest, ACleanReferenceIsReloadedInPlaceAsOneUndoStep) {
    settings().setReloadCleanReferences(true);
    NodePtr wheel = savedSmart("wheel.xpb", {"rim"});
    startMonitoring();

    replaceOnDisk("wheel.xpb", {"rim", "tyre"});
    // Taken after the replacement, whose own edits may touch the stack, and before the wait below
    // lets the event through, so that the difference is the reload alone.
    const int undoSteps = pxUndoStack::get(0).count();
    ASSERT_TRUE(waitFor([&] { return partsOf(wheel).size() == 2; }, eventWait));
    EXPECT_EQ(partsOf(wheel), (std::vector<std::string>{"rim", "tyre"}));
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
    // A reload swaps the children of the reference, which must not count as a local edit;
    // otherwise the next update on disk would no longer be loaded.
    EXPECT_FALSE(pxReferencePool::instance().isChanged(coreOf(wheel)));
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, eventWait));
    EXPECT_EQ(shown.back().text, "Reference(s) reloaded from disk, see Reference Editor.");
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>{wheel});

    ASSERT_EQ(pxUndoStack::get(0).count(), undoSteps + 1);
    EXPECT_EQ(pxUndoStack::get(0).undoText(), "Reload Reference");
    pxUndoStack::get(0).undo();
    EXPECT_EQ(partsOf(wheel), std::vector<std::string>{"rim"});
    // Undo brings back the old content but not the old file. The reference is still Loaded, yet
    // behind the disk again, hence Outdated until the redo.
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    EXPECT_EQ(coreOf(wheel)->getState(), unsigned(pxReferenceTypes::Loaded));
    pxUndoStack::get(0).redo();
    EXPECT_EQ(partsOf(wheel), (std::vector<std::string>{"rim", "tyre"}));
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::UpToDate));
}

TEST_F(LiveFileTest, AChangedReferenceIsNotReloadedAndItsSaveIsRefused) {
    settings().setReloadCleanReferences(true);
    NodePtr wheel = savedSmart("wheel.xpb", {"rim"});
    // The edit is made before the file changes, so the reference already has something to lose
    // when the event arrives.
    addContent(wheel, "local edit");
    ASSERT_TRUE(pxReferencePool::instance().isChanged(coreOf(wheel)));
    startMonitoring();

    replaceOnDisk("wheel.xpb", {"rim", "tyre"});
    ASSERT_TRUE(announcedWithin(1));
    EXPECT_EQ(partsOf(wheel), (std::vector<std::string>{"rim", "local edit"})) << "the local change stays";
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }, eventWait));
    EXPECT_EQ(shown.back().text,
              "Reference(s) with local changes have an update on disk, see Reference Editor.");

    // The newer file is not overwritten by the save.
    const std::string path = files.path("wheel.xpb");
    const std::string newer = fileContent(path);
    LogCapture log;
    // The refusal has three parts, checked in turn: the save returns false, the file keeps its
    // bytes, and one error names the path and the ways out.
    EXPECT_FALSE(pxReferenceNode(wheel).saveSmartReference());
    EXPECT_TRUE(fileContent(path) == newer) << "the newer file is intact";
    const std::vector<std::string> errors = log.texts(pxLog::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("changed on disk since it was loaded; reload it or save it under another name"),
              std::string::npos)
        << errors[0];
    // Were the mark cleared by a refused save, the local edit would pass for saved and could be
    // lost to the next reload.
    EXPECT_TRUE(pxReferencePool::instance().isChanged(coreOf(wheel))) << "still unsaved";

    // Save as to another file is not affected.
    EXPECT_TRUE(pxSmartFileRegistry::instance().saveSmartFileAs(
        coreOf(wheel), QString::fromStdString(files.path("copy.xpb"))));
    EXPECT_FALSE(fileContent(files.path("copy.xpb")).empty());

    // Asked to overwrite, it does.
    settings().setOverwriteChangedFiles(true);
    // This also shows that the copy left the reference on wheel.xpb, since the save lands there
    // and not in copy.xpb.
    EXPECT_TRUE(pxReferenceNode(wheel).saveSmartReference());
    EXPECT_TRUE(fileContent(path) != newer) << "overwritten";
}

// The check before a save must tell a foreign change from a mere touch and from the program's own
// last save.
TEST_F(LiveFileTest, ASaveOverItsOwnUnchangedFileGoesThrough) {
    NodePtr wheel = savedSmart("wheel.xpb", {"rim"});
    // Only touched: same content, new time.
    TempFiles::setTime(files.path("wheel.xpb"), fileTime);
    addContent(wheel, "tyre");
    LogCapture log;
    EXPECT_TRUE(pxReferenceNode(wheel).saveSmartReference());
    EXPECT_TRUE(log.texts(pxLog::Level::Error).empty());
    // And again right away, within the same second as the first save.
    addContent(wheel, "valve");
    // The first save rewrote the file, so this one passes only if that save also renewed what is
    // recorded about the file; otherwise the program's own write would look like a foreign one.
    EXPECT_TRUE(pxReferenceNode(wheel).saveSmartReference());
}

} // namespace
} // namespace reftest
