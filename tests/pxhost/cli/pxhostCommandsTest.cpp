// Every pxhost command as a script runs it: one exit code scheme, a quiet
// standard error stream, JSON for every failure, reports that say what was
// done, and names that cannot drive the terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "pxTestSupport.h"

namespace {

struct HostRun {
    int exitCode = -1;
    QByteArray out, err;
    QJsonObject json() const {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString() << err.toStdString();
        return document.object();
    }
};

// pxhost with arguments; environment entries NAME=VALUE are added to its
// environment (NAME= alone removes the variable), input goes to its
// standard input. A wrapper shell runs it when shell is given (for ulimit).
HostRun pxhost(const QStringList& arguments, const QStringList& environment = {},
               const QByteArray& input = {}, const QString& shell = QString()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        const QString name = entry.section('=', 0, 0), value = entry.section('=', 1);
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    process.setProcessEnvironment(env);
    const QStringList full = QStringList{"--plugin-dir", PX_PLUGIN_DIR} + arguments;
    if (shell.isEmpty()) {
        process.start(hostBinary(), full);
    } else {
        process.start("bash", QStringList{"-c", shell + "; exec \"$0\" \"$@\"", hostBinary()} + full);
    }
    HostRun run;
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "pxhost did not start";
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "pxhost did not finish: " << arguments.join(' ').toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// pxhost with its standard output and error on a pseudo terminal: what a
// person at a terminal sees.
HostRun onTerminal(const QStringList& arguments, const QStringList& environment) {
    HostRun run;
    int master = -1;
    const QByteArray program = QFile::encodeName(hostBinary());
    QList<QByteArray> args{program, "--plugin-dir", PX_PLUGIN_DIR};
    for (const QString& a : arguments)
        args << a.toUtf8();
    QList<QByteArray> env;
    for (const QString& e : environment)
        env << e.toUtf8();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo terminal";
        return run;
    }
    if (pid == 0) {
        std::vector<char*> argv, envp;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const QByteArray name = entry.left(entry.indexOf('='));
            if (name != "TERM" && name != "COLORTERM" && name != "NO_COLOR")
                envp.push_back(*e);
        }
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 120000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        run.out.append(buffer, int(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class PxhostCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath("car");
        const HostRun sample = pxhost({"sample", folder});
        ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
        project = QDir(folder).filePath("car.xpb");
        engine = QDir(folder).filePath("parts/engine.obj");
    }
    // The engine's geometry file rewritten and dated later than its record.
    bool outdateEngine() {
        if (!writeFile(engine, "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n"))
            return false;
        struct utimbuf later {
            std::time(nullptr) + 100, std::time(nullptr) + 100
        };
        return ::utime(QFile::encodeName(engine).constData(), &later) == 0;
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString folder, project, engine;
};

// The same failure gives the same code in every command: 0 done and up to
// date, 1 done with something to look at, 2 a referenced file missing, 3 the
// project or an input unreadable, 64 wrong usage.
TEST_F(PxhostCommands, OneExitCodeSchemeForEveryCommand) {
    const QString absent = path("absent.xpb");
    const QString notes = path("notes.xpb");
    ASSERT_TRUE(writeFile(notes, "notes, not a project\n"));
    const QString model = path("tri.obj");
    ASSERT_TRUE(writeFile(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    const QString empty;
    const Case usage[] = {
        {{}, 64},
        {{"bogus"}, 64},
        {{"demo", "extra"}, 64},
        {{"demo", "--bogus"}, 64},
        {{"check"}, 64},
        {{"check", empty}, 64},
        {{"check", "--bogus", model}, 64},
        {{"status", project, project}, 64},
        {{"status", empty}, 64},
        {{"repair", "--search", empty, project}, 64},
        {{"repair", project, "extra"}, 64},
        {{"reload", project, "extra"}, 64},
        {{"reload", empty}, 64},
        {{"export", project, "extra"}, 64},
        {{"export", project, "--to", empty}, 64},
        {{"import", project}, 64},
        {{"import", empty, model}, 64},
        {{"import", project, empty}, 64},
        {{"sample"}, 64},
        {{"sample", empty}, 64},
        {{"sample", path("a"), path("b")}, 64},
        {{"watch"}, 64},
        {{"watch", "--for", "0", project}, 64},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const HostRun run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // --help for each, without doing anything.
    for (const char* command :
         {"demo", "watch", "check", "export", "import", "reload", "status", "repair", "sample", "editor"}) {
        SCOPED_TRACE(command);
        const HostRun run = pxhost({command, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(QByteArray("Usage: pxhost ") + command)) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    // Unreadable projects and inputs: 3, in every command.
    const Case unreadable[] = {
        {{"status", absent}, 3},
        {{"status", notes}, 3},
        {{"repair", absent}, 3},
        {{"reload", absent}, 3},
        {{"export", absent}, 3},
        {{"import", notes, model}, 3},
        {{"import", project, path("none.obj")}, 3},
        {{"check", absent}, 3},
        {{"check", notes}, 3},
        {{"watch", "--for", "1", absent}, 3},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const HostRun run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // check reports on the standard output, the others on standard error.
        // The file that cannot be read is named.
        const QByteArray said = run.out + run.err;
        const QString unread = c.arguments.last().endsWith("tri.obj") ? c.arguments[1] : c.arguments.last();
        EXPECT_TRUE(said.contains(QFile::encodeName(unread))) << said.toStdString();
    }
    // Done and up to date: 0.
    for (const QStringList& arguments : {QStringList{"status", project},
                                         {"repair", "--dry-run", project},
                                         {"reload", "--outdated", project},
                                         {"export", project},
                                         {"check", project}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun run = pxhost(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    // Outdated: 1 where it is told, 0 once reload has brought it up to date.
    ASSERT_TRUE(outdateEngine());
    EXPECT_EQ(pxhost({"status", project}).exitCode, 1);
    EXPECT_EQ(pxhost({"repair", "--dry-run", project}).exitCode, 1);
    EXPECT_EQ(pxhost({"reload", "--outdated", project}).exitCode, 0);
    EXPECT_EQ(pxhost({"status", project}).exitCode, 0);
    // Missing: 2.
    ASSERT_TRUE(QFile::remove(engine));
    for (const QStringList& arguments : {QStringList{"status", project},
                                         {"repair", "--dry-run", project},
                                         {"reload", "--outdated", project},
                                         {"reload", project}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(pxhost(arguments).exitCode, 2);
    }
}

// Warnings and errors only, each once and in words; -v adds the module's
// information and the progress as lines.
TEST_F(PxhostCommands, QuietByDefaultAndVerboseOnRequest) {
    const QString model = path("tri.obj");
    ASSERT_TRUE(writeFile(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    HostRun run = pxhost({"import", project, model});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    run = pxhost({"status", project});
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    EXPECT_FALSE(run.err.contains("new material(s)"));
    run = pxhost({"-v", "status", project});
    EXPECT_EQ(run.exitCode, 0);
    // The sample's parts bring materials of their own; how many is not the point here.
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(
        QRegularExpression(R"(pxhost status: info: \[REFERENCE\] Imported \d+ new material\(s\)\.)")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("progress finished: ")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("[info]")) << run.err.toStdString();

    // A failure is said once, in words.
    const HostRun failed = pxhost({"import", project, path("none.obj")});
    EXPECT_EQ(failed.exitCode, 3);
    const QByteArray told = "Can't import '" + QFile::encodeName(path("none.obj")) + "'";
    EXPECT_EQ(failed.err.count(told), 1) << failed.err.toStdString();
    EXPECT_FALSE(failed.err.contains("[error]")) << failed.err.toStdString();
}

// Colours only on a terminal that wants them, in the depth it has; a
// progress bar only there, erased when it ends.
TEST_F(PxhostCommands, ColoursAndProgressOnATerminal) {
    struct Case {
        QStringList environment;
        QStringList options;
        const char* colour; // the start of a label's colour code, or null for none
    };
    const Case cases[] = {
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, {}, "\033[38;2;"},
        {{"TERM=xterm-256color"}, {}, "\033[38;5;"},
        {{"TERM=xterm"}, {}, "\033[3"},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"}, {}, nullptr},
        {{"TERM=dumb", "COLORTERM=truecolor"}, {}, nullptr},
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, {"--no-color"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.environment + c.options).join(' ').toStdString());
        const HostRun run = onTerminal(c.options + QStringList{"status", project}, c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("7 references: 7 up to date")) << run.out.toStdString();
        if (c.colour)
            EXPECT_TRUE(run.out.contains(c.colour)) << run.out.toStdString();
        else
            EXPECT_FALSE(run.out.contains("\033[3")) << run.out.toStdString();
        if (c.colour && QByteArray(c.colour) == "\033[3") {
            EXPECT_FALSE(run.out.contains("\033[38;")) << "16 colours only";
        }
        // The bar of the load was drawn and erased: nothing of it stays on a line.
        EXPECT_TRUE(run.out.contains("Loading car.xpb")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("\r\033[2K")) << run.out.toStdString();
        for (const QByteArray& line : run.out.split('\n'))
            EXPECT_FALSE(line.endsWith("Loading car.xpb") || line.endsWith("Loading car.xpb\r"))
                << "a bar left standing: " << line.toStdString();
    }
    // Not on a terminal: no bar, no progress lines.
    const HostRun piped = pxhost({"reload", project});
    EXPECT_FALSE(piped.err.contains("progress")) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains('\r')) << piped.err.toStdString();
}

// Names with line breaks and escape codes are shown escaped in text
// reports; the JSON document keeps them as they are.
TEST_F(PxhostCommands, NamesCannotDriveTheTerminal) {
    const QString strange = path(QString("red\x1b[31m\nline"));
    ASSERT_EQ(pxhost({"sample", strange}).exitCode, 0);
    const QString strangeProject = QDir(strange).filePath("car.xpb");
    const HostRun text = pxhost({"status", strangeProject});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_FALSE(text.out.contains('\033')) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains("<font")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("red\\x1b[31m\\nline/parts/body.xpb")) << text.out.toStdString();
    for (const QByteArray& line : text.out.split('\n'))
        EXPECT_FALSE(line.startsWith("line")) << "a name broke a line: " << text.out.toStdString();
    const HostRun json = pxhost({"status", "--json", strangeProject});
    EXPECT_EQ(json.json().value("project").toString(), strangeProject);

    const HostRun missing = pxhost({"status", path("gone\x1b]0;title\x07.xpb")});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_FALSE(missing.err.contains('\033')) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("gone\\x1b]0;title\\x07.xpb")) << missing.err.toStdString();
}

// A name that is no UTF-8 is refused where it enters, with the reason; a
// FIFO or a link loop is named as what it is.
TEST_F(PxhostCommands, UnusualFilesAreNamedAsWhatTheyAre) {
    // Bytes that are no UTF-8 cannot reach the module unchanged.
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/caf\xe9.obj";
    {
        const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "v 0 0 0\n", 8), 8);
        ::close(fd);
    }
    QProcess process;
    // QProcess would recode the argument: the bytes go through a shell variable.
    process.start(
        "bash", {"-c", "exec \"$0\" --plugin-dir \"$1\" import \"$2\" \"$(printf '%s/caf\\351.obj' \"$3\")\"",
                 hostBinary(), PX_PLUGIN_DIR, project, dir.path()});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("caf\\xe9.obj) is not valid UTF-8")) << err.toStdString();

    const QString fifo = path("pipe.xpb");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString loop = path("loop.xpb");
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString dangling = path("dangling.xpb");
    ASSERT_TRUE(QFile::link(path("nowhere.xpb"), dangling));
    struct Case {
        QStringList arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"status", fifo}, "it is a FIFO (named pipe), not a file"},
        {{"status", loop}, "symbolic link loop"},
        {{"status", dangling}, "which does not exist"},
        {{"status", dir.path() + "/"}, "it is a folder"},
        {{"check", fifo}, "it is a FIFO (named pipe), not a file"},
        {{"check", loop}, "symbolic link loop"},
        {{"import", project, fifo}, "it is a FIFO (named pipe), not a file"},
        {{"export", loop}, "symbolic link loop"},
        {{"reload", fifo}, "it is a FIFO (named pipe), not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const HostRun run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE((run.out + run.err).contains(c.reason)) << (run.out + run.err).toStdString();
    }
    // What the temporary folder cannot remove by its (UTF-8) names.
    ::unlink(latin1.constData());
    for (const QString& special : {fifo, loop, dangling})
        ::unlink(QFile::encodeName(special).constData());
}

// With --json a failure is a JSON document too, and what a command reports
// is what it did.
TEST_F(PxhostCommands, ReportsAreTrue) {
    for (const char* command : {"export", "reload", "status", "repair"}) {
        SCOPED_TRACE(command);
        const HostRun run = pxhost({command, "--json", path("absent.xpb")});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.json().value("exitCode").toInt(), 3);
        EXPECT_TRUE(run.json().value("error").toString().contains("no such file"));
    }
    for (const QStringList& arguments :
         {QStringList{"status", "--json", "--bogus", project}, {"bogus", "--json"}, {"--bogus", "--json"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun usage = pxhost(arguments);
        EXPECT_EQ(usage.exitCode, 64);
        EXPECT_EQ(usage.json().value("exitCode").toInt(), 64);
    }

    // Nothing to reload: nothing saved, and the project is not touched.
    const QFileInfo before(project);
    const QByteArray bytes = readFile(project);
    const HostRun reload = pxhost({"reload", "--outdated", "--json", project});
    EXPECT_EQ(reload.exitCode, 0);
    EXPECT_FALSE(reload.json().value("saved").toBool());

    // Export looks at every smart reference, the nested dashboard included,
    // and leaves an unchanged project as it is.
    const HostRun exported = pxhost({"export", "--json", project});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QStringList names;
    for (const QJsonValue& file : exported.json().value("files").toArray())
        names << file.toObject().value("name").toString();
    names.sort();
    EXPECT_EQ(names, QStringList({"body", "dashboard", "wheel front left", "wheel front right",
                                  "wheel rear left", "wheel rear right"}));
    EXPECT_FALSE(exported.json().value("saved").toBool());
    EXPECT_EQ(readFile(project), bytes);
    EXPECT_EQ(QFileInfo(project).lastModified(), before.lastModified());
    EXPECT_EQ(QFileInfo(project).fileTime(QFileDevice::FileMetadataChangeTime),
              before.fileTime(QFileDevice::FileMetadataChangeTime));
}

// watch's r either saves the watched project or says that nothing was saved.
TEST_F(PxhostCommands, WatchSavesWhatItReloads) {
    QProcess process;
    process.start(hostBinary(),
                  {"--plugin-dir", PX_PLUGIN_DIR, "watch", "--interval", "0", "--for", "60", project});
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray out;
    auto waitFor = [&](const QByteArray& text) {
        for (int i = 0; i < 300 && !out.contains(text) && process.state() == QProcess::Running; ++i) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor("watching 7 reference(s)")) << out.toStdString();
    process.write("r\n");
    EXPECT_TRUE(waitFor("nothing to reload: no source file changed; nothing was saved")) << out.toStdString();
    ASSERT_TRUE(outdateEngine());
    ASSERT_TRUE(waitFor("source file changed: engine")) << out.toStdString();
    process.write("r\n");
    EXPECT_TRUE(waitFor("saved " + QFile::encodeName(project))) << out.toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    // Saved: a new run finds the engine up to date.
    EXPECT_EQ(pxhost({"status", project}).exitCode, 0);
}

// A sample is not written over another without --force; a write that fails
// is a failure, and the geometry file is replaced whole, not rewritten in place.
TEST_F(PxhostCommands, SampleWritesOrSaysWhyNot) {
    const HostRun again = pxhost({"sample", folder});
    EXPECT_EQ(again.exitCode, 64);
    EXPECT_TRUE(again.err.contains("give --force")) << again.err.toStdString();

    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(engine).constData(), &first), 0);
    const HostRun forced = pxhost({"sample", "--force", folder});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(engine).constData(), &second), 0);
    EXPECT_NE(first.st_ino, second.st_ino) << "engine.obj was rewritten in place";
    EXPECT_EQ(readFile(engine).left(14), QByteArray("# engine block"));

    // Files beyond 1 KiB cannot be written: the old ones stay, and it says so.
    const QByteArray body = readFile(QDir(folder).filePath("parts/body.xpb"));
    ASSERT_GT(body.size(), 1024);
    const HostRun limited =
        pxhost({"sample", "--force", "--json", folder}, {}, {}, "ulimit -f 1; trap '' XFSZ");
    EXPECT_EQ(limited.exitCode, 3) << limited.out.toStdString();
    EXPECT_FALSE(limited.out.contains("wrote the sample"));
    EXPECT_TRUE(limited.json().value("error").toString().contains("parts/body.xpb"))
        << limited.out.toStdString();
    EXPECT_EQ(readFile(QDir(folder).filePath("parts/body.xpb")), body);
}

// One smart file that cannot be replaced (immutable) while the rest can:
// the sample is not reported written.
TEST_F(PxhostCommands, SampleWithAFileThatStaysIsAFailure) {
    const QString body = QDir(folder).filePath("parts/body.xpb");
    const QByteArray before = readFile(body);
    if (QProcess::execute("chattr", {"+i", body}) != 0)
        GTEST_SKIP() << "no immutable files here (chattr needs the right to set them)";
    const HostRun run = pxhost({"sample", "--force", folder});
    QProcess::execute("chattr", {"-i", body});
    EXPECT_EQ(run.exitCode, 3) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("wrote the sample")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("parts/body.xpb")) << run.err.toStdString();
    EXPECT_EQ(readFile(body), before);
}

// Two programs saving one project: each edit is either in the project or
// its program said that it was not saved.
TEST_F(PxhostCommands, TwoWritersLoseNoEdit) {
    QStringList models;
    for (int i = 0; i < 8; ++i) {
        models << path(QString("part%1.obj").arg(i));
        ASSERT_TRUE(writeFile(models.last(), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess a, b;
        const QString first = models[2 * round], second = models[2 * round + 1];
        a.start(hostBinary(), {"--plugin-dir", PX_PLUGIN_DIR, "import", "--json", project, first});
        b.start(hostBinary(), {"--plugin-dir", PX_PLUGIN_DIR, "import", "--json", project, second});
        ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
        const HostRun status = pxhost({"status", "--json", project});
        QStringList sources;
        for (const QJsonValue& reference : status.json().value("references").toArray())
            sources << reference.toObject().value("source").toObject().value("path").toString();
        for (auto* process : {&a, &b}) {
            const QString file = process == &a ? first : second;
            const QJsonObject report = QJsonDocument::fromJson(process->readAllStandardOutput()).object();
            const QByteArray err = process->readAllStandardError();
            if (report.value("saved").toBool()) {
                EXPECT_EQ(process->exitCode(), 0);
                EXPECT_TRUE(sources.contains(file))
                    << "said saved, but the edit is gone: " << file.toStdString();
            } else {
                EXPECT_EQ(process->exitCode(), 3) << err.toStdString();
                EXPECT_TRUE(err.contains("another program")) << err.toStdString();
            }
        }
    }
    // A writer that holds the lock is named.
    QLockFile lock(project + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    const HostRun blocked = pxhost({"import", project, models.first()});
    EXPECT_EQ(blocked.exitCode, 3);
    EXPECT_TRUE(blocked.err.contains(QString("process %1").arg(QCoreApplication::applicationPid()).toUtf8()))
        << blocked.err.toStdString();
}

} // namespace
