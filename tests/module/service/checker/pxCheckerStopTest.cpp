// The checker ends when asked, whatever stands at a watched path.
#include <sys/stat.h>

#include "pxCheckerTestSupport.h"

namespace reftest {
namespace {

using CheckerStopTest = CheckerTest;

// A named pipe has no writer here: reading it would wait for ever.
TEST_F(CheckerStopTest, AFileReplacedByANamedPipeIsMissingAndTheCheckerStillStops) {
    Watchdog watchdog("the checker with a named pipe at a watched path", 60);
    const std::string path = files.write("part.xpb", "content", 1600000000);
    NodePtr node = addReference(root, "Part", path);
    TempFiles::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);

    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(checkerRuns());
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>({node}));
    EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Missing));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, missingText);

    // Later checks look at the pipe again without opening it; the stop ends the thread.
    spinFor(1500);
    service->setUpdateMonitoringEnabled(false);
    EXPECT_TRUE(checkerStopped());
}

} // namespace
} // namespace reftest
