/*
 * Starts "pxhost editor" as a separate process and checks the answers that it gives without
 * opening a window. runEditor builds the process environment, so that the case and not the machine
 * decides whether there is a display, and returns the exit code with both outputs. The test runs a
 * table of arguments through it and looks for one telling text in either output.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "pxTestSupport.h"

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// pxhost editor as a person starts it, with the given display settings.
Outcome runEditor(const QStringList& arguments, bool display) {
    // The rest of the system's environment stays, since the program may need it to start. The
    // three display variables go, so that a desktop session of the person running the tests has no
    // influence.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    // Qt's offscreen platform draws into memory, so it stands for a display on a machine without
    // one.
    if (display)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(hostBinary(), QStringList{"--plugin-dir", PX_PLUGIN_DIR, "editor"} + arguments);
    Outcome run;
    // After a timeout the process is ended and waited for, and the untouched -1 matches none of
    // the expected codes. A crash gives -1 as well.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The command's answers before it opens a window: help, wrong arguments, no
// display, a project that cannot be read. None of them may hang or crash.
TEST(EditorCommand, ExitCodesBeforeTheWindowOpens) {
    QTemporaryDir folder;
    const QString missing = folder.filePath("no such project.xpb");
    struct Case {
        QStringList arguments;
        bool display;
        int exitCode;
        QString inOutput;
    };
    // The missing project stands here twice. Without a display the answer is about the display,
    // with one it names the file; both end with 3. Help needs no display at all.
    const Case cases[] = {
        {{"--help"}, false, 0, "Usage: pxhost editor"},
        {{"a.xpb", "b.xpb"}, true, 64, "expected one project file"},
        {{"--interval", "soon"}, true, 64, "--interval"},
        {{"--sample", folder.path(), "a.xpb"}, true, 64, "expected one project file"},
        {{missing}, false, 3, "no display"},
        {{missing}, true, 3, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome run = runEditor(c.arguments, c.display);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(c.inOutput)) << (run.out + run.err).toStdString();
    }
}

} // namespace
