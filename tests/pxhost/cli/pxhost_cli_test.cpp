// pxhost's project commands run as a user runs them: the program on real
// files, its exit codes, its JSON read back by a parser.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <utime.h>

#include "pxTestSupport.h"

namespace {

struct HostRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                         << out.toStdString();
        EXPECT_TRUE(document.isObject());
        // pxhost writes some documents itself: they must be what Qt would
        // write for the same content, byte for byte (key order, layout, escapes).
        EXPECT_EQ(document.toJson(QJsonDocument::Indented).toStdString(), out.toStdString());
        return document.object();
    }
};

HostRun pxhost(const QStringList& arguments) {
    QProcess process;
    process.setProgram(hostBinary());
    process.setArguments(QStringList{"--plugin-dir", PX_PLUGIN_DIR} + arguments);
    process.start();
    HostRun run;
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

// The references of a status document by name.
QJsonObject byName(const QJsonObject& status, const QString& name) {
    for (const QJsonValue& value : status.value("references").toArray())
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    ADD_FAILURE() << "no reference " << name.toStdString();
    return QJsonObject();
}

class PxhostProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A folder name that a careless format string or encoding would break.
        folder = dir.filePath("my car %s ü");
        const HostRun sample = pxhost({"sample", "--json", folder});
        ASSERT_EQ(sample.exitCode, 0) << sample.err.toStdString();
        project = sample.json().value("project").toString();
        ASSERT_EQ(project, QDir(folder).filePath("car.xpb"));
        for (const QJsonValue& file : sample.json().value("files").toArray())
            ASSERT_TRUE(QFileInfo(file.toString()).isFile()) << file.toString().toStdString();
    }
    // The engine's geometry file rewritten and dated later than its record.
    bool outdateEngine() {
        const QString engine = QDir(folder).filePath("parts/engine.obj");
        if (!writeFile(engine, "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n"))
            return false;
        struct utimbuf later {
            std::time(nullptr) + 100, std::time(nullptr) + 100
        };
        return ::utime(QFile::encodeName(engine).constData(), &later) == 0;
    }
    QTemporaryDir dir;
    QString folder;
    QString project;
};

TEST_F(PxhostProject, StatusReportsTheTreeFieldByField) {
    const HostRun run = pxhost({"status", "--json", project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject status = run.json();
    EXPECT_EQ(status.value("project").toString(), project);
    EXPECT_EQ(status.value("exitCode").toInt(), 0);

    QStringList names;
    for (const QJsonValue& value : status.value("references").toArray())
        names << value.toObject().value("name").toString();
    EXPECT_EQ(names, QStringList({"body", "dashboard", "wheel front left", "wheel front right",
                                  "wheel rear left", "wheel rear right", "engine"}));

    struct Expected {
        const char* name;
        int depth;
        const char* kind;
        const char* label;
        bool loaded;
        const char* file;
        const char* relative; // from the file that holds the reference
    };
    const Expected expected[] = {
        {"body", 0, "smart", "[xpb]", true, "parts/body.xpb", "parts/body.xpb"},
        {"dashboard", 1, "smart", "[xpb]", true, "parts/dashboard.xpb", "dashboard.xpb"},
        {"wheel rear left", 0, "smart", "[wheel.xpb]", true, "parts/wheel.xpb", "parts/wheel.xpb"},
        {"engine", 0, "source", "[obj]", false, "parts/engine.obj", "parts/engine.obj"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const QJsonObject reference = byName(status, e.name);
        EXPECT_EQ(reference.value("depth").toInt(), e.depth);
        EXPECT_EQ(reference.value("kind").toString(), e.kind);
        EXPECT_EQ(reference.value("label").toString(), e.label);
        EXPECT_TRUE(reference.value("labelColor").toString().startsWith('#'));
        EXPECT_EQ(reference.value("loaded").toBool(), e.loaded);
        EXPECT_FALSE(reference.value("changed").toBool());
        EXPECT_EQ(reference.value("state").toString(), "up to date");
        const QJsonObject file = reference.value(QString(e.kind)).toObject();
        EXPECT_EQ(file.value("path").toString(), QDir(folder).filePath(e.file));
        EXPECT_EQ(file.value("relativePath").toString(), e.relative);
        EXPECT_EQ(file.value("state").toString(), "up to date");
        EXPECT_FALSE(file.contains("previousPath"));
        EXPECT_TRUE(reference.value(QString(e.kind) == "smart" ? "source" : "smart").isNull());
    }
    const QJsonObject summary = status.value("summary").toObject();
    EXPECT_EQ(summary.value("references").toInt(), 7);
    EXPECT_EQ(summary.value("upToDate").toInt(), 7);

    // The text form: the tree, and a summary line; no colour without a terminal.
    const HostRun text = pxhost({"status", project});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_FALSE(text.out.contains('\033'));
    EXPECT_TRUE(text.out.contains("\n    dashboard [xpb]  smart, content loaded, file up to date\n"));
    EXPECT_TRUE(text.out.endsWith("7 references: 7 up to date, 0 outdated, 0 missing\n"));
}

// Exit codes follow the worst file state; the project itself unreadable is 3.
TEST_F(PxhostProject, StatusExitCodes) {
    // An outdated geometry file.
    ASSERT_TRUE(outdateEngine());
    HostRun run = pxhost({"status", "--json", project});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(byName(run.json(), "engine").value("state").toString(), "outdated");
    EXPECT_EQ(run.json().value("summary").toObject().value("outdated").toInt(), 1);

    // A missing smart file outweighs it.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("parts/wheel.xpb")));
    run = pxhost({"status", "--json", project});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(byName(run.json(), "wheel front left").value("smart").toObject().value("state").toString(),
              "missing");
    EXPECT_EQ(run.json().value("summary").toObject().value("missing").toInt(), 4);

    // Not a project, and no file at all.
    const QString text = dir.filePath("notes %s.xpb");
    ASSERT_TRUE(writeFile(text, "these are notes, not a project\n"));
    for (const QString& bad : {text, dir.filePath("absent.xpb")}) {
        SCOPED_TRACE(bad.toStdString());
        run = pxhost({"status", "--json", bad});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.json().value("project").toString(), bad);
        EXPECT_FALSE(run.json().value("error").toString().isEmpty());
        EXPECT_TRUE(run.err.contains(QFile::encodeName(bad))) << run.err.toStdString();
    }
}

// The whole text report of a project with an outdated and a missing file,
// line for line, and the colour each label has in the JSON document.
TEST_F(PxhostProject, StatusPrintsTheWholeTree) {
    ASSERT_TRUE(outdateEngine());
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("parts/wheel.xpb")));

    const HostRun text = pxhost({"status", project});
    EXPECT_EQ(text.exitCode, 2);
    QString expected = "@/car.xpb\n";
    for (const char* line : {"  body [xpb]  smart, content loaded, file up to date",
                             "      smart:  @/parts/body.xpb (parts/body.xpb)",
                             "    dashboard [xpb]  smart, content loaded, file up to date",
                             "        smart:  @/parts/dashboard.xpb (dashboard.xpb)"})
        expected += QString::fromUtf8(line) + "\n";
    for (const char* wheel : {"front left", "front right", "rear left", "rear right"})
        expected += QString("  wheel %1 [wheel.xpb]  smart, content loaded, file missing\n"
                            "      smart:  @/parts/wheel.xpb (parts/wheel.xpb)\n")
                        .arg(wheel);
    expected += "  engine [obj]  source, content not loaded, file outdated\n"
                "      source: @/parts/engine.obj (parts/engine.obj)\n"
                "7 references: 2 up to date, 1 outdated, 4 missing\n";
    EXPECT_EQ(QString::fromUtf8(text.out).toStdString(), expected.replace("@", folder).toStdString());

    const HostRun json = pxhost({"status", "--json", project});
    EXPECT_EQ(json.exitCode, 2);
    const QJsonObject status = json.json();
    const QString upToDate = byName(status, "body").value("labelColor").toString();
    const QString missing = byName(status, "wheel front left").value("labelColor").toString();
    const QString locked = byName(status, "engine").value("labelColor").toString();
    EXPECT_EQ(QSet<QString>({upToDate, missing, locked}).size(), 3) << "the states keep their colours apart";
    EXPECT_EQ(byName(status, "dashboard").value("labelColor").toString(), upToDate);
    EXPECT_EQ(byName(status, "wheel rear right").value("labelColor").toString(), missing);
}

// A moved project finds every file again through its relative path.
TEST_F(PxhostProject, MovedProjectIsFoundAgain) {
    const QString moved = dir.filePath("elsewhere/ünder %d");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
    ASSERT_TRUE(QDir().rename(folder, moved));
    const HostRun run = pxhost({"status", "--json", QDir(moved).filePath("car.xpb")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* name : {"body", "dashboard", "wheel front right", "engine"}) {
        SCOPED_TRACE(name);
        const QJsonObject reference = byName(run.json(), name);
        const QJsonObject file = reference.value(reference.value("kind").toString()).toObject();
        EXPECT_TRUE(file.value("path").toString().startsWith(moved + "/parts/"));
        // A nested reference is repaired inside its smart file's content, which
        // the project does not hold; only the project's own report where they were.
        if (reference.value("depth").toInt() == 0) {
            EXPECT_TRUE(file.value("previousPath").toString().startsWith(folder + "/parts/"));
        }
        EXPECT_EQ(file.value("state").toString(), "up to date");
    }
}

// Repair finds files through the search folders in order, saves the project
// unless it is a dry run, and says what is still missing.
TEST_F(PxhostProject, RepairFindsSavesAndReports) {
    const QString library = dir.filePath("library ü");
    const QString spare = dir.filePath("spare");
    ASSERT_TRUE(QDir().mkpath(library));
    ASSERT_TRUE(QDir().mkpath(spare));
    ASSERT_TRUE(QFile::copy(QDir(folder).filePath("parts/engine.obj"), QDir(spare).filePath("engine.obj")));
    ASSERT_TRUE(
        QFile::rename(QDir(folder).filePath("parts/engine.obj"), QDir(library).filePath("engine.obj")));

    // Without the folder the engine stays missing.
    HostRun run = pxhost({"repair", "--json", "--dry-run", project});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.json().value("missing").toArray().size(), 1);
    EXPECT_EQ(run.json().value("missing").toArray().first().toObject().value("name").toString(), "engine");

    // A dry run writes nothing.
    QFile before(project);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    run = pxhost({"repair", "--json", "--dry-run", "--search", library, "--search", spare, project});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.json().value("saved").toBool());
    QFile after(project);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);

    // The first search folder that has the file wins; the text shows old -> new.
    run = pxhost({"repair", "--search", library, "--search", spare, project});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString line =
        QDir(folder).filePath("parts/engine.obj") + " -> " + QDir(library).filePath("engine.obj");
    EXPECT_TRUE(run.out.contains(line.toUtf8())) << run.out.toStdString();

    // Saved: a plain status now finds it where repair put it.
    run = pxhost({"status", "--json", project});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(byName(run.json(), "engine").value("source").toObject().value("path").toString(),
              QDir(library).filePath("engine.obj"));
    EXPECT_EQ(byName(run.json(), "body").value("smart").toObject().value("state").toString(), "up to date");
}

// Watching a project watches every reference in it: a file that goes away
// is reported, with the notification, while pxhost runs.
TEST_F(PxhostProject, WatchProjectSeesAMissingFile) {
    QProcess process;
    process.setProgram(hostBinary());
    process.setArguments({"--plugin-dir", PX_PLUGIN_DIR, "watch", "--interval", "0", "--for", "6", project});
    process.start();
    QByteArray out;
    while (!out.contains("  engine [obj]") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("watching 7 reference(s) of the project")) << out.toStdString();
    ASSERT_TRUE(out.contains("  dashboard [xpb]  smart, content loaded, file up to date"))
        << out.toStdString();
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("parts/wheel.xpb")));
    ASSERT_TRUE(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(out.contains("wheel rear left [wheel.xpb] (smart missing)")) << out.toStdString();
    EXPECT_TRUE(out.contains("notification shown   [tool] Reference(s) missing, see Reference Editor."));
}

TEST(Pxhost, HelpAndWrongArguments) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {{"--help"}, 0, "status [--json] [--no-color] PROJECT.xpb"},
        {{"status", "--help"}, 0, "2 some are missing or cannot be read"},
        {{"repair", "--help"}, 0, "0 every file was found and is up to date, 1 some are outdated"},
        {{"sample", "--help"}, 0, "Usage: pxhost sample"},
        {{"status"}, 64, "give exactly one project file"},
        {{"status", "--bogus", "a.xpb"}, 64, "Unknown option"},
        {{"repair", "--search", "/no/such/folder", "a.xpb"}, 64, "no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const HostRun run = pxhost(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE((run.out + run.err).contains(c.text)) << (run.out + run.err).toStdString();
    }
}

} // namespace
