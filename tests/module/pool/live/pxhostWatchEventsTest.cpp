// pxhost watch --events as a user runs it: a change is printed at once, long
// before the interval check would see it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "pxTestSupport.h"

namespace {

struct WatchCase {
    const char* name;
    bool events;
    // Equal to events in both cases: with an interval far longer than the run, nothing but an
    // event can report the change.
    bool changeSeen;
};

class PxhostWatchEvents : public testing::TestWithParam<WatchCase> {};

// Runs the real program in three steps: wait until it says it is watching, change the file, then
// read its output until it ends by itself.
TEST_P(PxhostWatchEvents, AChangeIsPrintedAtOnceOnlyWithEvents) {
    const WatchCase& c = GetParam();
    ASSERT_TRUE(QFile::exists(hostBinary())) << hostBinary().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("part.xpb");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    // --for lets the process end on its own, so the exit code can be checked without killing it.
    QStringList arguments{"watch", "--files", "--interval", "3600000", "--for", "3"};
    if (c.events)
        arguments << "--events";
    QProcess process;
    process.start(hostBinary(), arguments << path);
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray out;
    // The file may only be changed once the program is watching, or the new content would be taken
    // as the starting state. The output is collected because a read can end in the middle of a
    // word.
    while (!out.contains("watching") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("watching")) << out.toStdString();
    EXPECT_EQ(out.contains("and on file events"), c.events) << out.toStdString();
    {
        // Other content of the same length, within the same second.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("CONTENT");
    }
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("references changed") && clock.elapsed() < 2000 && process.waitForReadyRead(200))
        out += process.readAllStandardOutput();
    EXPECT_EQ(out.contains("references changed"), c.changeSeen) << out.toStdString();
    // What is printed between the last read and the exit is fetched after the process has
    // finished, so the message below is looked for in the complete output.
    ASSERT_TRUE(process.waitForFinished(20000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0);
    if (c.changeSeen) {
        EXPECT_TRUE(out.contains("Reference update(s) available, see Reference Editor."))
            << out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PxhostWatchEvents,
                         testing::Values(WatchCase{"WithEvents", true, true},
                                         WatchCase{"PollingOnly", false, false}),
                         [](const testing::TestParamInfo<WatchCase>& info) { return info.param.name; });

} // namespace
