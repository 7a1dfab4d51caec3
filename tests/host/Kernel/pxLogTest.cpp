/*
 * Exercises the log from both ends: the exact text that the default sink writes to standard error,
 * and the level and text that a replacement sink receives. The tests log through the three level
 * functions and compare whole strings, so the prefix, the newline handling and the formatting are
 * all pinned. The current sink is shared by the whole process, so tests that install a lambda put
 * the default back before the locals it refers to are gone.
 */
#include "Kernel/pxLog.h"
#include "pxTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct StderrCase {
    pxLog::Level level;
    const char* text;
    const char* expected;
};

// Passes the text as an argument to "%s", so a percent sign in a case would be printed and not
// read as a format.
void writeAt(pxLog::Level level, const char* text) {
    switch (level) {
    case pxLog::Level::Info:
        pxLog::info("%s", text);
        break;
    case pxLog::Level::Warning:
        pxLog::warning("%s", text);
        break;
    case pxLog::Level::Error:
        pxLog::error("%s", text);
        break;
    }
}

TEST(pxLogTest, DefaultSinkWritesOneLinePerCallWithItsLevel) {
    const StderrCase cases[] = {
        {pxLog::Level::Info, "plain", "[info] plain\n"},
        {pxLog::Level::Warning, "ends with newline\n", "[warning] ends with newline\n"},
        // Only one trailing newline belongs to the call; the rest is content.
        {pxLog::Level::Error, "two newlines\n\n", "[error] two newlines\n\n"},
        {pxLog::Level::Info, "", "[info] \n"},
    };
    pxLog::resetSink();
    for (const StderrCase& c : cases) {
        testing::internal::CaptureStderr();
        writeAt(c.level, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.text;
    }
}

TEST(pxLogTest, FormatsPrintfStyle) {
    LogCapture capture;
    pxLog::warning("%s has %d item(s) of %.1f kB\n", "scene", 3, 1.5);
    // The value is 2 to the power of 36, so an argument cut to 32 bits would print 0.
    pxLog::error("%llu", 0x1000000000ULL);
    const std::vector<LogCapture::Line> expected = {
        {pxLog::Level::Warning, "scene has 3 item(s) of 1.5 kB"},
        {pxLog::Level::Error, "68719476736"},
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST(pxLogTest, LongTextIsNotCut) {
    LogCapture capture;
    const std::string longText(10000, 'x');
    pxLog::info("<%s>", longText.c_str());
    // Must be an ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].second, "<" + longText + ">");
}

TEST(pxLogTest, EmptySinkRestoresStandardError) {
    std::vector<std::string> seen;
    pxLog::setSink([&seen](pxLog::Level, const std::string& text) { seen.push_back(text); });
    pxLog::info("to the sink");
    pxLog::setSink(pxLog::Sink());
    testing::internal::CaptureStderr();
    pxLog::info("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[info] to stderr\n");
    EXPECT_EQ(seen, std::vector<std::string>{"to the sink"});
}

TEST(pxLogTest, SinkMayReplaceItselfWhileItRuns) {
    std::vector<std::string> seen;
    pxLog::setSink([&seen](pxLog::Level, const std::string& text) {
        seen.push_back(text);
        // Replaces the callable that is still executing, so it stays the last statement and
        // touches no capture afterwards. The log must not hold a lock here that resetSink would
        // wait for.
        pxLog::resetSink();
    });
    testing::internal::CaptureStderr();
    pxLog::info("first");
    pxLog::info("second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[info] second\n");
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST(pxLogTest, CallsFromSeveralThreadsReachTheSinkOneAtATime) {
    // The sink itself is not thread-safe; the log must serialise the calls.
    std::vector<std::string> seen;
    pxLog::setSink([&seen](pxLog::Level, const std::string& text) { seen.push_back(text); });
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Copies t, since the loop changes it while the thread runs.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                pxLog::info("%d:%d", t, i);
        });
    }
    // Joining comes before the reset; a worker still logging would otherwise write to stderr and
    // race with the reads of seen.
    for (std::thread& worker : workers)
        worker.join();
    pxLog::resetSink();
    // 4 threads times 500 calls gives 2000 entries; a lost or doubled call changes the count.
    ASSERT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
    for (const std::string& text : seen)
        EXPECT_NE(text.find(':'), std::string::npos);
}

} // namespace
