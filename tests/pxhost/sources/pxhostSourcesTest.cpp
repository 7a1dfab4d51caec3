// pxhost import and pxhost reload, run as the program a user runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

#include "pxModelFiles.h"
#include "pxReferenceTestSupport.h"

using reftest::TempFiles;

namespace {

// The outcome of one finished run. An exitCode of -1 means the program did not end normally, so a
// test that expects 0 or a positive code fails as well.
struct PxhostRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

// Starts the program with the test plugin folder ahead of the given arguments and blocks until it
// ends. Output and exit code are collected only after that, so this suits commands that finish by
// themselves; the watch test runs its own QProcess.
PxhostRun pxhost(const QStringList& arguments) {
    QProcess process;
    process.setProgram(hostBinary());
    process.setArguments(QStringList{"--plugin-dir", PX_PLUGIN_DIR} + arguments);
    process.start();
    PxhostRun run;
    // A program that cannot be started also ends up here, as does one still running after two
    // minutes. The failure is recorded without stopping the test, and the caller gets the default
    // PxhostRun.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "pxhost did not end normally: " << arguments.join(' ').toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    // The program runs with the sanitizers of the test build; their reports
    // fail the test and are passed on for the run's own check.
    if (run.errors.contains("Sanitizer") || run.errors.contains("runtime error:")) {
        std::fputs(qPrintable(run.errors), stderr);
        ADD_FAILURE() << "sanitizer report from pxhost " << arguments.join(' ').toStdString();
    }
    const QByteArray out = process.readAllStandardOutput();
    // Output that is not a JSON object gives an empty object, so runs without --json can use this
    // helper too. Looking up a key then yields an empty array, an empty string, 0 or false.
    run.json = QJsonDocument::fromJson(out).object();
    return run;
}

// Keeps the order of the list, so comparisons with it check the order too. An entry without a name
// adds an empty string instead of being dropped, which keeps the length honest.
QStringList names(const QJsonValue& list) {
    QStringList result;
    for (const QJsonValue& entry : list.toArray())
        result << entry.toObject()["name"].toString();
    return result;
}

// Each test gets its own fixture object and with it its own files and start time.
class PxhostSources : public ::testing::Test {
protected:
    QString path(const char* name) { return QString::fromStdString(files.path(name)); }
    TempFiles files;
    // Lies 1000 seconds in the past, so the later versions written with t0 + 10, t0 + 20 and t0 +
    // 30 carry distinct times that are still not in the future, however quickly the test runs.
    const osg::UInt64 t0 = osg::UInt64(QDateTime::currentSecsSinceEpoch()) - 1000;
};

// The steps build on each other: every run is a new process, and what one knows of the earlier
// ones comes from the saved bike.xpb. Moving or dropping a step changes what the later ones should
// report.
TEST_F(PxhostSources, ImportThenReloadOnlyWhatChanged) {
    files.write("wheel.obj", modelfiles::obj({2}), t0);
    files.write("frame.stl", modelfiles::binaryStl(3), t0);
    files.write("junk.obj", "not a model at all\n", t0);
    const QString project = path("bike.xpb");

    // One unreadable file does not undo the others: exit code 3 comes together with two imported
    // references and a saved project.
    PxhostRun imported =
        pxhost({"import", "--json", project, path("wheel.obj"), path("frame.stl"), path("junk.obj")});
    EXPECT_EQ(imported.exitCode, 3) << "one file could not be read";
    EXPECT_EQ(names(imported.json["imported"]), (QStringList{"wheel", "frame"}));
    // Asserted rather than expected, because at(0) on the next line needs an element.
    ASSERT_EQ(imported.json["failed"].toArray().size(), 1);
    const QJsonObject failure = imported.json["failed"].toArray().at(0).toObject();
    EXPECT_EQ(failure["file"].toString(), path("junk.obj"));
    EXPECT_TRUE(failure["error"].toString().startsWith("Can't import '" + path("junk.obj") + "': "))
        << failure["error"].toString().toStdString();
    EXPECT_TRUE(imported.json["saved"].toBool());

    PxhostRun unchanged = pxhost({"reload", "--outdated", "--json", project});
    EXPECT_EQ(unchanged.exitCode, 0) << unchanged.errors.toStdString();
    EXPECT_TRUE(unchanged.json["reloaded"].toArray().isEmpty());

    // The numbers are the triangles of the model's parts, so {4, 4} must be reported as 8 below,
    // where the first import had {2}.
    files.write("wheel.obj", modelfiles::obj({4, 4}), t0 + 10);
    PxhostRun changed = pxhost({"reload", "--outdated", "--json", project});
    EXPECT_EQ(changed.exitCode, 0) << changed.errors.toStdString();
    ASSERT_EQ(names(changed.json["reloaded"]), QStringList{"wheel"});
    EXPECT_EQ(changed.json["reloaded"].toArray().at(0).toObject()["triangles"].toInt(), 8);

    // The reload was saved: the project's references are up to date now.
    PxhostRun again = pxhost({"reload", "--outdated", "--json", project});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.json["reloaded"].toArray().isEmpty());

    // A broken source file fails by name and keeps the saved content.
    std::string broken = modelfiles::binaryStl(3);
    // A binary STL has 84 bytes of header and count, then 50 bytes for each triangle. Three
    // triangles make 234 bytes; cut to 214, the last triangle is incomplete while the count still
    // says 3.
    broken.resize(broken.size() - 20);
    files.write("frame.stl", broken, t0 + 20);
    // Without --outdated the unchanged wheel is reloaded as well, and it succeeds although frame
    // fails in the same run. The exit code is 1 here.
    PxhostRun all = pxhost({"reload", "--json", project});
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_EQ(names(all.json["reloaded"]), QStringList{"wheel"});
    ASSERT_EQ(all.json["failed"].toArray().size(), 1);
    const QJsonObject frame = all.json["failed"].toArray().at(0).toObject();
    EXPECT_EQ(frame["name"].toString(), "frame");
    EXPECT_EQ(frame["triangles"].toInt(), 3) << "the content read before stays";
    EXPECT_TRUE(frame["error"].toString().contains(path("frame.stl")));

    // A missing file is no change to reload, but it is named.
    TempFiles::remove(files.path("wheel.obj"));
    // Frame is whole again with a newer time, so this run has one reference to reload and one
    // missing file. Exit code 2 reports the missing file even though the reload of frame worked.
    files.write("frame.stl", modelfiles::binaryStl(5), t0 + 30);
    PxhostRun gone = pxhost({"reload", "--outdated", "--json", project});
    EXPECT_EQ(gone.exitCode, 2) << "a source file is missing: " << gone.errors.toStdString();
    EXPECT_EQ(names(gone.json["reloaded"]), QStringList{"frame"});
    EXPECT_EQ(names(gone.json["missing"]), QStringList{"wheel"});
    EXPECT_TRUE(gone.errors.contains("the source file of wheel is missing: " + path("wheel.obj")))
        << gone.errors.toStdString();
}

// Project and model lie in the same folder, which is renamed as a whole. The absolute path from
// the import no longer exists, so the reload has to find the model at its new place and report
// that path.
TEST_F(PxhostSources, AMovedProjectReloadsFromTheFilesThatMovedWithIt) {
    ASSERT_TRUE(QDir().mkpath(path("before")));
    files.write("before/hinge.stl", modelfiles::asciiStl(2), t0);
    ASSERT_EQ(pxhost({"import", path("before/door.xpb"), path("before/hinge.stl")}).exitCode, 0);
    ASSERT_TRUE(QDir().rename(path("before"), path("after")));
    // The model is changed after the move, since --outdated would otherwise have nothing to
    // reload.
    files.write("after/hinge.stl", modelfiles::asciiStl(6), t0 + 10);

    PxhostRun moved = pxhost({"reload", "--outdated", "--json", path("after/door.xpb")});
    EXPECT_EQ(moved.exitCode, 0) << moved.errors.toStdString();
    ASSERT_EQ(moved.json["reloaded"].toArray().size(), 1);
    const QJsonObject hinge = moved.json["reloaded"].toArray().at(0).toObject();
    EXPECT_EQ(hinge["file"].toString(), path("after/hinge.stl"));
    EXPECT_EQ(hinge["triangles"].toInt(), 6);
}

// An imported file is stored with a path relative to the project too, so
// that it is found again when the project moves together with its parts.
TEST_F(PxhostSources, AnImportedFileIsFoundAgainAfterTheProjectMoved) {
    // The parts folder lies beside the project folder, not below it, so the stored relative path
    // has to climb with "..".
    ASSERT_TRUE(QDir().mkpath(path("site/proj")) && QDir().mkpath(path("site/parts")));
    files.write("site/parts/hinge.stl", modelfiles::asciiStl(2), t0);
    ASSERT_EQ(pxhost({"import", path("site/proj/door.xpb"), path("site/parts/hinge.stl")}).exitCode, 0);
    PxhostRun status = pxhost({"status", "--json", path("site/proj/door.xpb")});
    ASSERT_EQ(status.json["references"].toArray().size(), 1);
    const QJsonObject stored = status.json["references"].toArray().at(0).toObject()["source"].toObject();
    EXPECT_EQ(stored["relativePath"].toString(), "../parts/hinge.stl");

    // Renaming the common parent keeps the relative path valid while the absolute one breaks.
    ASSERT_TRUE(QDir().rename(path("site"), path("moved")));
    status = pxhost({"status", "--json", path("moved/proj/door.xpb")});
    EXPECT_EQ(status.exitCode, 0) << status.errors.toStdString();
    const QJsonObject found = status.json["references"].toArray().at(0).toObject()["source"].toObject();
    EXPECT_EQ(found["path"].toString(), path("moved/parts/hinge.stl"));
    EXPECT_EQ(found["foundBy"].toString(), "relative path");
    EXPECT_EQ(found["previousPath"].toString(), path("site/parts/hinge.stl"));
    // That there is still one reference to repair shows that the status run before only reported
    // the new place and did not save it.
    PxhostRun repaired = pxhost({"repair", "--json", path("moved/proj/door.xpb")});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.errors.toStdString();
    EXPECT_EQ(repaired.json["repaired"].toArray().size(), 1);
    EXPECT_TRUE(repaired.json["saved"].toBool());
}

// A smart file holds its reference node itself; opened as a project it
// shows that node referring to its own file. An import there, saved as a
// project, would make the file refer to itself and drop the content of the
// reference: it is refused before anything is imported, and no file changes.
TEST_F(PxhostSources, AnImportIntoASmartFileIsRefusedAndWritesNothing) {
    ASSERT_EQ(pxhost({"sample", path("car")}).exitCode, 0);
    files.write("part.obj", modelfiles::obj({1}), t0);
    // The link gives the same file a second name outside the car folder, to check that the refusal
    // does not depend on the path that was typed.
    ASSERT_TRUE(QFile::link(path("car/parts/body.xpb"), path("alias.xpb")));
    QFile body(path("car/parts/body.xpb"));
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    // The bytes before the first attempt; each case is compared with them, so a change made by any
    // of the runs shows up.
    const QByteArray before = body.readAll();
    body.close();
    struct Case {
        const char* name;
        QString target;
        bool json;
    };
    const Case cases[] = {
        {"the smart file", path("car/parts/body.xpb"), false},
        {"the smart file, as JSON", path("car/parts/body.xpb"), true},
        {"a link to it", path("alias.xpb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments{"import"};
        if (c.json)
            arguments << "--json";
        arguments << c.target << path("part.obj");
        const PxhostRun run = pxhost(arguments);
        EXPECT_EQ(run.exitCode, 3) << run.errors.toStdString();
        // The message names the target as it was given, so for the link it contains alias.xpb and
        // not the file behind it.
        const QString told = "Can't import into " + c.target + ": it is the smart file of \"body\"";
        EXPECT_TRUE(run.errors.contains(told)) << run.errors.toStdString();
        if (c.json) {
            EXPECT_TRUE(run.json["error"].toString().startsWith(told))
                << run.json["error"].toString().toStdString();
            EXPECT_EQ(run.json["exitCode"].toInt(), 3);
            // The default of true makes a missing "saved" key fail the check; with the usual
            // default of false it would pass unnoticed.
            EXPECT_FALSE(run.json["saved"].toBool(true));
        }
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        EXPECT_EQ(body.readAll(), before);
        body.close();
        // Saving by replacing the file could leave a regular file where the link was, which
        // comparing the contents of body.xpb would not reveal.
        EXPECT_TRUE(QFileInfo(path("alias.xpb")).isSymLink());
    }
    // The project that uses the file shows the body whole, and takes imports.
    PxhostRun status = pxhost({"status", "--json", path("car/car.xpb")});
    EXPECT_EQ(status.exitCode, 0) << status.errors.toStdString();
    EXPECT_EQ(status.json["references"].toArray().size(), 7);
    EXPECT_EQ(pxhost({"import", path("car/car.xpb"), path("part.obj")}).exitCode, 0);
}

// Reads the program's output until a line contains text; false after the timeout.
bool waitForLine(QProcess& process, QString& seen, const QString& text, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    // The text is searched in everything seen so far, so it may have arrived during an earlier
    // call. It is tested before the process state, so output read in the last pass still counts
    // when the program has ended meanwhile.
    while (!seen.contains(text)) {
        if (timer.elapsed() > timeoutMs || process.state() != QProcess::Running)
            return false;
        // The short wait brings the loop back to the timeout check even when the program prints
        // nothing.
        process.waitForReadyRead(200);
        seen += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

// Holds a conversation with a running program: wait for its line, change the file, wait for the
// offer, answer it, wait for the result. The text in seen grows through all three waits.
TEST_F(PxhostSources, WatchOffersTheReloadOfAChangedSourceFile) {
    files.write("lever.obj", modelfiles::obj({1}), t0);
    QProcess process;
    process.setProgram(hostBinary());
    process.setArguments({"--plugin-dir", PX_PLUGIN_DIR, "--no-color", "watch", "--interval", "0", "--for",
                          "60", path("lever.obj")});
    process.start();
    ASSERT_TRUE(process.waitForStarted(30000));
    QString seen;
    // The file may change only after this line has appeared; an earlier write could be taken for
    // the starting state, and no change would be offered.
    ASSERT_TRUE(waitForLine(process, seen, "watching 1 file(s)")) << seen.toStdString();

    files.write("lever.obj", modelfiles::obj({3}), t0 + 10);
    ASSERT_TRUE(waitForLine(process, seen, "source file changed: lever.obj (" + path("lever.obj") + ")"))
        << seen.toStdString();
    // Accepts the offer; the line break completes the input line.
    process.write("r\n");
    EXPECT_TRUE(waitForLine(process, seen, "reloaded lever.obj from " + path("lever.obj") + ": 3 triangles"))
        << seen.toStdString();
    // Counts over the whole output up to the reload message, so a repeated offer in between would
    // be noticed.
    EXPECT_EQ(seen.count("source file changed"), 1) << "offered once";

    process.closeWriteChannel();
    process.terminate();
    // The program was asked to terminate, so its exit code is not checked, only that it ends in
    // time. The sanitizer check follows here because this test does not go through pxhost().
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error:")) << errors.toStdString();
}

TEST_F(PxhostSources, WrongCommandLinesChangeNoFile) {
    const std::string model = modelfiles::obj({1});
    files.write("part.obj", model, t0);
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    // Code 64 stands for command lines that are refused as such: a model in the project's place,
    // no file to import, an unknown option. The last case is well formed and fails with 3 because
    // its project does not exist.
    const Case cases[] = {
        // A model where the project belongs must not be overwritten.
        {{"import", path("part.obj"), path("part.obj")}, 64},
        {{"import", path("new.xpb")}, 64},
        {{"reload", path("part.obj")}, 64},
        {{"reload", "--sometimes", path("new.xpb")}, 64},
        {{"reload", path("new.xpb")}, 3}, // no such project
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        PxhostRun run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.isEmpty());
        QFile file(path("part.obj"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), model);
        // Three of the cases name new.xpb, and none of them may create it on the way to its error.
        EXPECT_FALSE(QFileInfo::exists(path("new.xpb")));
    }
}

} // namespace
