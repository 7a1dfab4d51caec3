/*
 * Exports projects with the real pxhost program and checks its exit code, its report and the files
 * on disk. Apart from the refusals, a test builds smart references in its own process, saves them
 * with pxFileIO::saveProject and gives the path to a separate pxhost process, so the saved project
 * is all that carries the scene across. The save therefore has to come before the run. The results
 * are read back from the JSON report or the text output and compared with what exists in the
 * test's folder.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "IO/pxFileIO.h"
#include "pxReferenceFileTestSupport.h"

using namespace filetest;

namespace {

// The call has to run before the tests start, and initialising a namespace variable does that.
// GoogleTest owns the environment from then on and deletes it, so nothing here may.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Outcome pxhost(const QStringList& arguments) {
    QProcess process;
    process.start(hostBinary(), QStringList{"--plugin-dir", PX_PLUGIN_DIR} + arguments);
    Outcome run;
    // A run that did not start or finish comes back with exit code -1, which none of the tests
    // expects. The process object kills a pxhost still running when it goes out of scope.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

using PxhostExport = FileTest;

TEST_F(PxhostExport, WritesNestedFilesFirstAndSavesTheProject) {
    // Inner lies in Outer, so its file has to be written first. Engine stands apart from both and
    // is given a path in cad/.
    NodePtr outer = smartReference("Outer");
    smartReference("Inner", outer);
    smartReference("Engine", NodePtr(), path("cad/engine.stp"));
    const QString project = QString::fromStdString(path("car.xpb"));
    ASSERT_TRUE(pxFileIO::saveProject(project));

    Outcome run = pxhost({"export", project, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(report.value("saved").toBool());
    const QJsonArray files = report.value("files").toArray();
    ASSERT_EQ(files.size(), 3) << run.out.toStdString();
    // The table fixes names, places and order. Engine, created with cad/engine.stp, gets
    // cad/engine.xpb beside that path; Inner and Outer have no such path and are written beside
    // car.xpb under their own names.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Engine", path("cad/engine.xpb")}, {"Inner", path("Inner.xpb")}, {"Outer", path("Outer.xpb")}};
    // The size was asserted to be 3 above, so i stays within the three expected entries.
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject file = files.at(i).toObject();
        EXPECT_EQ(file.value("name").toString().toStdString(), expected[i].first);
        EXPECT_EQ(file.value("path").toString().toStdString(), expected[i].second);
        EXPECT_TRUE(file.value("written").toBool()) << file.value("reason").toString().toStdString();
        EXPECT_TRUE(exists(expected[i].second));
    }

    // The saved project knows its files now: nothing is left to write.
    run = pxhost({"export", project});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count("unchanged since its last save"), 3) << run.out.toStdString();
    // These two characters begin a terminal colour sequence. The output goes to a pipe here, so
    // there must be none, although no option asks for plain text.
    EXPECT_EQ(run.out.count("\033["), 0) << "no colours when the output is no terminal";
    EXPECT_TRUE(run.out.contains("Inner [xpb]")) << run.out.toStdString();
}

TEST_F(PxhostExport, WrongArgumentsAndMissingProjectsAreRefused) {
    // No test step creates car.xpb here. The plain export therefore ends with 3, while the cases
    // with a wrong option end with 64 although they name the same absent file: usage is checked
    // first. The absent notes.txt is refused with 64 as well, by its ending.
    const QString project = QString::fromStdString(path("car.xpb"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        // Wrong usage is 64 and an unreadable project 3, as in every command.
        {{"export"}, 64, "give exactly one project file"},
        {{"export", project, "--location", "custom"}, 64, "--location custom needs --to DIR"},
        {{"export", project, "--location", "elsewhere"}, 64, "--location is source or custom"},
        {{"export", project}, 3, "car.xpb: no such file"},
        {{"export", QString::fromStdString(path("notes.txt"))}, 64, "is not a project file (.xpb)"},
    };
    for (const Case& c : cases) {
        const Outcome run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
}

TEST_F(PxhostExport, ACustomFolderTakesTheNewFiles) {
    smartReference("Wheel");
    const QString project = QString::fromStdString(path("car.xpb"));
    ASSERT_TRUE(pxFileIO::saveProject(project));
    // The folder is given without --location, and that alone is enough to send the new file there
    // instead of beside the project.
    const Outcome run = pxhost({"export", project, "--to", QString::fromStdString(path("out"))});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(exists(path("out/Wheel.xpb")));
    EXPECT_TRUE(run.out.contains("written")) << run.out.toStdString();
}

} // namespace

namespace {

// A file that cannot be written is named with the reason, also when the
// module's save gave none of its own.
TEST_F(PxhostExport, AFileThatCannotBeWrittenIsNamedWithItsReason) {
    smartReference("Wheel");
    const QString project = QString::fromStdString(path("car.xpb"));
    ASSERT_TRUE(pxFileIO::saveProject(project));
    // The folder the new file is to go into is a link to itself.
    const QString loop = QString::fromStdString(path("out"));
    // Following a link that points to itself fails in the system with a loop error. Unlike a
    // folder without write permission, this also stops a test that runs as root.
    ASSERT_TRUE(QFile::link(loop, loop));

    const Outcome run = pxhost({"export", project, "--json", "--to", loop});
    // The project was read and only the writing failed, so the code is 1 and not the 3 of an
    // unreadable project.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    ASSERT_EQ(report.value("files").toArray().size(), 1) << run.out.toStdString();
    const QJsonObject wheel = report.value("files").toArray().first().toObject();
    EXPECT_FALSE(wheel.value("written").toBool());
    // The three checks together ask for the system's own reason: the fixed start must be there, a
    // mere pointer to other messages must not, and the words about the link loop must be.
    const QString reason = wheel.value("reason").toString();
    EXPECT_TRUE(reason.startsWith("the save failed: ")) << reason.toStdString();
    EXPECT_FALSE(reason.contains("see the messages")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("symbolic link loop")) << reason.toStdString();
    // Nothing written, so the project stays as it was.
    EXPECT_FALSE(report.value("saved").toBool());
    QFile::remove(loop);
}

} // namespace
