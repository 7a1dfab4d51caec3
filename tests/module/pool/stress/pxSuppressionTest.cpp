// The thread checker's suppressions must not hide a race of ours whose other
// side runs inside QtCore: a program that races on a shared QString on purpose
// is reported, under the same options and suppressions as this program.
#include <QProcess>

#include <gtest/gtest.h>

#ifdef PX_SHARED_STRING_RACE
TEST(Suppressions, ARaceOnASharedQStringThatQtCopiesIsReported) {
    QProcess race;
    race.setProcessChannelMode(QProcess::MergedChannels);
    race.start(QStringLiteral(PX_SHARED_STRING_RACE), QStringList());
    ASSERT_TRUE(race.waitForFinished(120000)) << "the race program did not end";
    const QString out = QString::fromLocal8Bit(race.readAll());
    ASSERT_TRUE(qEnvironmentVariable("TSAN_OPTIONS").contains("suppressions="));
    EXPECT_NE(race.exitCode(), 0) << "a reported race fails the program";
    // Checked without printing the report, which would fail this run.
    EXPECT_TRUE(out.contains("ThreadSanitizer: data race")) << "no race report";
    EXPECT_TRUE(out.contains("QString::QString(QChar const*, int)"))
        << "the copy inside QtCore is not in the report";
}
#endif
