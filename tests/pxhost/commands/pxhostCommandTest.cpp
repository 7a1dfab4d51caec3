// pxhost as a user or a script runs it: refused arguments, the signals that
// end a watch, and plug-in folders that are not what they should be.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <string>

#include "pxTestSupport.h"

namespace {

// The defaults describe a run that never got going: not finished, exit code -1, CrashExit. A test
// that checks any of these fields therefore fails when pxhost could not be started, instead of
// passing on an empty result.
struct HostRun {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    std::string out, err;
};

// Runs pxhost to its end, or kills it after timeoutMs.
HostRun runHost(const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.start(hostBinary(), arguments);
    HostRun run;
    // A program that does not start leaves nothing to read, so the defaults go back and the caller
    // sees finished as false.
    if (!process.waitForStarted(10000))
        return run;
    // False here means that the time ran out. The flag stays false even though the process is
    // ended below, which lets a test tell a hang from an exit.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // kill() only asks for the end. Waiting for it means that the exit code, the status and
        // the output below belong to a process that is gone.
        process.waitForFinished(5000);
    }
    // The exit code means something only together with a NormalExit status, so both are handed on
    // and the caller can check them separately.
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PxhostTest : public testing::Test {
protected:
    void SetUp() override {
        // Without this check a wrong path to the program would show up in each test as an
        // unexplained failure to start.
        ASSERT_TRUE(QFile::exists(hostBinary())) << hostBinary().toStdString();
        ASSERT_TRUE(dir.isValid());
        // The text is no project content: the watch tests need a file that exists, nothing more.
        // The file object closes at the end of SetUp, which puts the bytes on disk before pxhost
        // is run.
        QFile file(dir.filePath("part.xpb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    QString filePath(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(PxhostTest, RefusesWatchArgumentsThatMakeNoSense) {
    struct Case {
        QStringList arguments;
        std::string message;
    };
    const QString file = filePath("part.xpb");
    const Case cases[] = {
        {{"watch", "--for", "nan", file}, "--for wants a positive number of seconds, not 'nan'"},
        {{"watch", "--for", "inf", file}, "--for wants a positive number of seconds, not 'inf'"},
        {{"watch", "--for", "-1", file}, "--for wants a positive number of seconds"},
        {{"watch", ""}, "argument 1 of 1 is an empty name, not a file"},
        {{"watch", "--for", "1", file, ""}, "argument 2 of 2 is an empty name, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // An argument that was accepted by mistake could start a watch without an end. The limit
        // turns that into the failure "still running" after 20 seconds.
        const HostRun run = runHost(c.arguments, 20000);
        ASSERT_TRUE(run.finished) << "still running";
        EXPECT_EQ(run.status, QProcess::NormalExit);
        // Wrong usage, as in every command.
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // The word "watching" is what a started watch prints, as the signal test below relies on.
        // Its absence shows that the refusal came before any watching began.
        EXPECT_FALSE(contains(run.out, "watching")) << run.out;
    }
}

TEST_F(PxhostTest, StopSignalsEndAWatchInOrder) {
    struct Case {
        int signal;
        const char* name;
        // Sent once this text is on the standard output.
        const char* after;
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", "watching"},
        {SIGHUP, "SIGHUP", "watching"},
        {SIGINT, "SIGINT", "watching"},
        // During the start-up, while it adds the reference nodes.
        {SIGTERM, "SIGTERM", "adding"},
    };
    // The same file 2000 times over makes the start-up long, so that the signal of the last case
    // has a phase of adding to land in.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << filePath("part.xpb");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after '" + c.after + "'");
        QProcess process;
        // There is no --for among the arguments, so the signal has to be what ends the watch.
        process.start(hostBinary(), QStringList{"watch", "--interval", "0"} + many);
        ASSERT_TRUE(process.waitForStarted(10000));
        QByteArray out;
        // waitForReadyRead returns false on a timeout and also when the process ends, so the loop
        // cannot spin on a pxhost that died early. The check after it then fails with what was
        // printed so far.
        while (!out.contains(c.after) && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        ASSERT_TRUE(out.contains(c.after)) << out.toStdString();
        ::kill(pid_t(process.processId()), c.signal);
        // The kill is for a watch that ignored the signal; finished keeps the result from before
        // it, so the assertion below still fails.
        const bool finished = process.waitForFinished(30000);
        if (!finished)
            process.kill();
        // The lines about the interruption come after the loop's last read, so the rest of the
        // output has to be fetched once the process has ended.
        out += process.readAllStandardOutput();
        ASSERT_TRUE(finished) << "still running";
        // A process ended by the signal's default action would count as CrashExit. NormalExit with
        // code 0 shows that pxhost caught the signal and left on its own.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const std::string text = out.toStdString();
        EXPECT_TRUE(contains(text, std::string("interrupted (") + c.name + ")")) << text;
        EXPECT_TRUE(contains(text, "done\n")) << text;
    }
}

TEST_F(PxhostTest, PluginFoldersThatAreNotWhatTheyShouldBe) {
    // A file in place of the folder.
    const HostRun onFile =
        runHost({"--plugin-dir", filePath("part.xpb"), "watch", "--for", "1", filePath("part.xpb")});
    ASSERT_TRUE(onFile.finished);
    // The module cannot be loaded: an input that cannot be read.
    EXPECT_EQ(onFile.exitCode, 3);
    EXPECT_TRUE(contains(onFile.err, "is a file, not a folder")) << onFile.err;
    EXPECT_FALSE(contains(onFile.err, "does not exist")) << onFile.err;

    // A broken library beside the module: reported with the loader's reason,
    // skipped, and the module still works.
    QTemporaryDir plugins;
    // The module's libraries are copied to a temporary folder, so the broken one can lie beside
    // them without touching the folder that the other tests load from.
    ASSERT_TRUE(plugins.isValid());
    const QDir source(QStringLiteral(PX_PLUGIN_DIR));
    for (const QString& name : source.entryList(QStringList("lib*.so"), QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), plugins.filePath(name))) << name.toStdString();
    QFile broken(plugins.filePath("libbroken.so"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared library\n");
    // Closing writes the buffered text out; pxhost, a separate process, would otherwise find an
    // empty file.
    broken.close();
    const HostRun withBroken = runHost({"--plugin-dir", plugins.path(), "watch", "--files", "--interval", "0",
                                        "--for", "1", filePath("part.xpb")});
    ASSERT_TRUE(withBroken.finished);
    EXPECT_EQ(withBroken.exitCode, 0) << withBroken.err;
    // The expected text stops after the colon, because what follows is the loader's own wording.
    // Only the path and the start of the message are fixed.
    const std::string reason =
        "couldn't load module '" + plugins.filePath("libbroken.so").toStdString() + "': ";
    EXPECT_TRUE(contains(withBroken.err, reason)) << withBroken.err;
    EXPECT_TRUE(contains(withBroken.out, "watching 1 file(s)")) << withBroken.out;
    EXPECT_TRUE(contains(withBroken.out, "done\n")) << withBroken.out;
}

} // namespace
