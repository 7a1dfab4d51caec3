// The update checker thread, its results on the main thread and the notifications.
#include <algorithm>

#include "model/pxReferenceInterface.h"
#include "pool/pxReferencePool.h"
#include "pxCheckerTestSupport.h"

namespace reftest {
namespace {

constexpr osg::UInt64 fileTime = 1600000000;

using UpdateCheckerTest = CheckerTest;

TEST_F(UpdateCheckerTest, ADeletedFileIsAnnouncedForEveryCloneWithAMissingNotification) {
    const std::string path = files.write("wheel.xpb", "wheel", fileTime);
    NodePtr wheel = addReference(root, "Wheel", path);
    NodePtr spare = addClone(root, wheel, "Spare");
    NodePtr other = addReference(root, "Other", files.write("other.xpb", "other", fileTime));
    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(waitFor([&] { return checkerRuns(); }));

    TempFiles::remove(path);
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(announced.size(), 1u);
    std::vector<NodePtr> nodes = lastAnnouncedNodes();
    std::sort(nodes.begin(), nodes.end());
    std::vector<NodePtr> clones{wheel, spare};
    std::sort(clones.begin(), clones.end());
    EXPECT_EQ(nodes, clones) << "every clone, and only the reference whose file changed";
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getState(), pxReferenceTypes::Missing);
    EXPECT_EQ(coreOf(wheel)->getSmartFile()->getLastModified(), 0u);
    EXPECT_EQ(coreOf(other)->getSmartFile()->getState(), pxReferenceTypes::UpToDate);

    ASSERT_EQ(shown.size(), 1u) << "one notification for one result";
    EXPECT_EQ(shown[0].kind, "tool");
    EXPECT_EQ(shown[0].text, missingText);
    const quint64 id = shown[0].id;
    EXPECT_TRUE(isActive(id)) << "shown until its time is up";
    ASSERT_TRUE(waitFor([&] { return wasRemoved(id); }, 10000));
    EXPECT_FALSE(isActive(id));

    // Still missing at the next checks: nothing new to tell.
    spinFor(2500);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(shown.size(), 1u);
}

struct NotificationCase {
    const char* name;
    bool deleteSmart;  // the smart file of the first reference goes
    bool editSource;   // the source file of the second reference changes
    bool touchOnly;    // the source file gets a new time, same content
    unsigned int mode; // notification mode
    std::vector<std::string> expectedTexts;
};

class NotificationTest : public CheckerTest, public testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTest, ShowsAtMostOneNotificationPerResult) {
    const NotificationCase& c = GetParam();
    const std::string smart = files.write("part.xpb", "smart", fileTime);
    const std::string source = files.write("part.obj", "source", fileTime);
    NodePtr first = addReference(root, "First", smart);
    NodePtr second = addReference(root, "Second", std::string(), source);
    service->setNotificationMode(pxReferenceTypes::NotificationMode(c.mode));

    // Both changes before the checker starts, so that its first check sees both.
    if (c.deleteSmart)
        TempFiles::remove(smart);
    if (c.editSource)
        files.write("part.obj", "new source", fileTime + 5);
    if (c.touchOnly)
        TempFiles::setTime(source, fileTime + 5);
    service->setUpdateMonitoringEnabled(true);

    const std::size_t expectedNodes = std::size_t(c.deleteSmart) + std::size_t(c.editSource || c.touchOnly);
    ASSERT_TRUE(waitFor([&] {
        std::size_t n = 0;
        for (const auto& list : announced)
            n += std::size_t(list.size());
        return n >= expectedNodes;
    }));
    // Notifications are made in the same turn as the announcement.
    std::vector<std::string> texts;
    for (const Shown& s : shown)
        texts.push_back(s.text);
    EXPECT_EQ(texts, c.expectedTexts);
    if (c.touchOnly) {
        EXPECT_EQ(coreOf(second)->getSourceFile()->getState(), pxReferenceTypes::UpToDate);
    }
    if (c.editSource) {
        EXPECT_EQ(coreOf(second)->getSourceFile()->getState(), pxReferenceTypes::Outdated);
    }
    if (c.deleteSmart) {
        EXPECT_EQ(coreOf(first)->getSmartFile()->getState(), pxReferenceTypes::Missing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationTest,
    testing::Values(NotificationCase{"missingWinsOverUpdate", true, true, false, 1, {missingText}},
                    NotificationCase{"updateAvailable", false, true, false, 1, {updateText}},
                    NotificationCase{"touchedButUnchanged", false, false, true, 1, {}},
                    NotificationCase{"modeOff", true, true, false, 0, {}},
                    NotificationCase{"modeOther", false, true, false, 2, {}}),
    [](const testing::TestParamInfo<NotificationCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckerTest, EachCallShowsANotificationOfItsOwn) {
    NodePtr node = addReference(root, "Part", files.write("part.xpb", "p"));
    pxReferenceInterface* ri = referenceInterface();
    ASSERT_TRUE(ri);
    ri->showUpdateNotification();
    ri->showUpdateNotification();
    ri->showMissingNotification();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, updateText);
    EXPECT_EQ(shown[1].text, updateText);
    EXPECT_EQ(shown[2].text, missingText);
    EXPECT_TRUE(isActive(shown[0].id) && isActive(shown[1].id) && isActive(shown[2].id));
    ASSERT_TRUE(
        waitFor([&] { return wasRemoved(shown[0].id) && wasRemoved(shown[1].id) && wasRemoved(shown[2].id); },
                10000));
}

TEST_F(UpdateCheckerTest, APausedCheckerChecksNothingUntilResumed) {
    const std::string path = files.write("part.xpb", "p", fileTime);
    NodePtr node = addReference(root, "Part", path);
    // Paused before the start: the check a new thread makes at once could
    // otherwise already be under way, and see the file go.
    service->setUpdateCheckerPaused(true);
    service->setUpdateMonitoringEnabled(true);
    TempFiles::remove(path);
    spinFor(2500);
    EXPECT_TRUE(announced.empty()) << "paused: the thread wakes but does not check";
    EXPECT_TRUE(checkerRuns());
    service->setUpdateCheckerPaused(false);
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>({node}));
}

TEST_F(UpdateCheckerTest, AResultWhoseReferenceIsGoneAnnouncesNothing) {
    const std::string path = files.write("gone.xpb", "g", fileTime);
    NodePtr gone = addReference(root, "Gone", path);
    NodePtr stays = addReference(root, "Stays", files.write("stays.xpb", "s", fileTime));
    TempFiles::remove(path);
    service->setUpdateMonitoringEnabled(true);
    // No event processing: the checker's result waits in the queue while the
    // reference goes. The checker records the missing state just before it
    // sends the result, so once the record says missing the result is queued.
    const osg::UInt32 goneCore = coreOf(gone)->getId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pxFileReferenceStatus smart, source;
    while (!(pxReferencePool::instance().getFileStatus(goneCore, smart, source) &&
             smart.state == pxReferenceTypes::Missing) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(smart.state, pxReferenceTypes::Missing) << "the checker found the file missing";
    pxScenegraph::deleteNode(gone, true);
    gone = osg::NullFC;
    spinFor(1500);
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(shown.empty());
}

// With a long interval the first check waits one interval after the start.
TEST_F(UpdateCheckerTest, TheFirstCheckComesOneIntervalAfterTheStart) {
    const std::string path = files.write("part.xpb", "p", fileTime);
    NodePtr node = addReference(root, "Part", path);
    TempFiles::remove(path);
    service->setUpdateInterval(60000);
    service->setUpdateMonitoringEnabled(true);
    spinFor(2500);
    EXPECT_TRUE(announced.empty());
    // A shorter interval takes effect at the next tick.
    service->setUpdateInterval(0);
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
}

} // namespace
} // namespace reftest
