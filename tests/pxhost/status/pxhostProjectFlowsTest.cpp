// Projects as people make them and as they go wrong: references that lead
// back to a file they lie in, smart files that cannot be read, nested
// references stored relative to the file that holds them, and repair.
// Each project is opened the way pxhost opens one.
#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "UI/pxStyle.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "pxReferenceFileTestSupport.h"
#include "pxReferenceTestSupport.h"
#include "pxhostProject.h"
#include "pxhostSample.h"

using namespace filetest;

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// What is written to the standard error stream while it lives (pxhost
// writes the module's warnings there).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved = ::dup(2);
        std::FILE* file = std::tmpfile();
        captured = ::dup(fileno(file));
        std::fclose(file);
        ::dup2(captured, 2);
    }
    ~StderrCapture() { restore(); }
    // Everything written so far; the stream goes back where it was.
    const std::string& text() {
        restore();
        return written;
    }
    int count(const std::string& part) {
        int n = 0;
        for (std::size_t at = text().find(part); at != std::string::npos; at = text().find(part, at + 1))
            ++n;
        return n;
    }

private:
    void restore() {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
        ::lseek(captured, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = ::read(captured, buffer, sizeof buffer)) > 0;)
            written.append(buffer, std::size_t(n));
        ::close(captured);
        std::fputs(written.c_str(), stderr);
    }
    int saved = -1;
    int captured = -1;
    std::string written;
};

// A reference node as a file holds it: a smart file path (and the relative
// path stored beside it), saved loaded, without its content (which lies in
// its own file).
NodePtr storedReference(const NodePtr& parent, const std::string& name, const std::string& path,
                        const std::string& relativePath = std::string(),
                        unsigned state = pxReferenceTypes::Loaded) {
    ExtReferencePtr core = osg::ExtReference::create();
    FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(path);
    smart->setRelativePath(relativePath);
    osg::beginEditCP(core);
    core->setSmartFile(smart);
    core->setState(state);
    osg::endEditCP(core);
    return addNode(parent, core, name);
}

class ProjectFlows : public FileTest {
protected:
    // Writes a smart file at file whose content fill makes under its top
    // node, outside the scene.
    void writeSmartFile(const std::string& file, const std::function<void(const NodePtr&)>& fill) {
        NodePtr top = storedReference(NodePtr(), "top", file);
        addContent(top, QFileInfo(QString::fromStdString(file)).baseName().toStdString() + "-content");
        fill(top);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath()));
        ASSERT_TRUE(pxFileIO::saveSmartReference(top, file, pxSmartReferenceStash())) << file;
    }
    // Writes the scene that fill makes under the root as the project file.
    void writeProject(const std::string& file, const std::function<void(const NodePtr&)>& fill) {
        pxScenegraph::clear();
        fill(pxScenegraph::getRoot());
        ASSERT_TRUE(pxFileIO::saveProject(QString::fromStdString(file)));
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    ::testing::AssertionResult open(pxhostProject& project, const std::string& file,
                                    const QStringList& search = {}) {
        pxScenegraph::clear();
        QString reason;
        reftest::Watchdog watchdog("opening a project", 60);
        if (!project.open(QString::fromStdString(file), search, reason, true))
            return ::testing::AssertionFailure() << reason.toStdString();
        return ::testing::AssertionSuccess();
    }
    static QJsonObject document(const pxhostProject& project) {
        return QJsonDocument::fromJson(project.statusJson()).object();
    }
    static const pxhostReferenceRow* row(const pxhostProject& project, const QString& name, int nth = 0) {
        for (const pxhostReferenceRow& r : project.references())
            if (r.name == name && nth-- == 0)
                return &r;
        return nullptr;
    }
};

// A project save leaves out the content that smart references keep in files
// of their own, and keeps the content that lies in no file: a reference
// without a path, or one whose file was never written.
TEST_F(ProjectFlows, AProjectSaveKeepsContentThatLiesInNoFile) {
    const std::string projectFile = path("project.xpb");
    writeSmartFile(path("written.xpb"), [](const NodePtr&) {});
    writeProject(projectFile, [&](const NodePtr& root) {
        addContent(storedReference(root, "spare", ""), "spare part");
        addContent(storedReference(root, "unwritten", path("never.xpb")), "unwritten part");
        storedReference(root, "written", path("written.xpb"));
    });
    for (int round = 0; round < 2; ++round) {
        pxhostProject project;
        ASSERT_TRUE(open(project, projectFile));
        EXPECT_NE(findByName(pxScenegraph::getRoot(), "spare part"), NodePtr()) << "round " << round;
        EXPECT_NE(findByName(pxScenegraph::getRoot(), "unwritten part"), NodePtr()) << "round " << round;
        const NodePtr written = findByName(pxScenegraph::getRoot(), "written");
        ASSERT_NE(written, NodePtr());
        EXPECT_EQ(written->getNChildren(), 1u) << "the written file's content, once";
        QString reason;
        ASSERT_TRUE(project.save(reason)) << reason.toStdString();
    }
}

// Each structure leads back into a file it lies in; opening it ends, with
// the repeat left unloaded, said once with its chain, and counted.
TEST_F(ProjectFlows, ReferenceCyclesEndWithTheRepeatUnloaded) {
    struct Case {
        const char* what;
        std::function<void()> write; // writes project.xpb and its files
        int rows;                    // references the opened project shows
        int cycles;                  // repeats left unloaded
        const char* chain;           // a part of the one message
    };
    const std::string project = path("project.xpb");
    const std::string a = path("a.xpb"), b = path("b.xpb"), f = path("f.xpb");
    const Case cases[] = {
        {"a file that holds a reference to itself",
         [&] {
             writeSmartFile(a, [&](const NodePtr& top) { storedReference(top, "again", a); });
             writeProject(project, [&](const NodePtr& root) { storedReference(root, "A", a); });
         },
         2, 1, "a.xpb -> a.xpb"},
        {"A -> B -> A",
         [&] {
             writeSmartFile(a, [&](const NodePtr& top) { storedReference(top, "B", b); });
             writeSmartFile(b, [&](const NodePtr& top) { storedReference(top, "A again", a); });
             writeProject(project, [&](const NodePtr& root) { storedReference(root, "A", a); });
         },
         3, 1, "a.xpb -> b.xpb -> a.xpb"},
        {"two references to a file whose root refers to that file",
         [&] {
             writeSmartFile(f, [&](const NodePtr& top) { storedReference(top, "again", f); });
             writeProject(project, [&](const NodePtr& root) {
                 storedReference(root, "F1", f);
                 storedReference(root, "F2", f);
             });
         },
         4, 2, "f.xpb -> f.xpb"},
        {"a smart file that is a symbolic link to the project",
         [&] {
             const std::string link = path("link.xpb");
             writeProject(project, [&](const NodePtr& root) { storedReference(root, "L", link); });
             QFile::remove(QString::fromStdString(link));
             ASSERT_TRUE(QFile::link(QString::fromStdString(project), QString::fromStdString(link)));
         },
         1, 1, "project.xpb -> link.xpb"},
        {"a smart file that is a hard link to the project",
         [&] {
             const std::string hard = path("hard.xpb");
             writeProject(project, [&](const NodePtr& root) { storedReference(root, "H", hard); });
             QFile::remove(QString::fromStdString(hard));
             ASSERT_EQ(::link(project.c_str(), hard.c_str()), 0);
         },
         1, 1, "project.xpb -> hard.xpb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        StderrCapture log;
        pxhostProject opened;
        ASSERT_TRUE(open(opened, project));
        EXPECT_EQ(opened.references().size(), c.rows);
        int cut = 0;
        for (const pxhostReferenceRow& r : opened.references()) {
            if (r.cycle.isEmpty())
                continue;
            ++cut;
            EXPECT_FALSE(r.loaded) << r.name.toStdString();
        }
        EXPECT_EQ(cut, c.cycles);
        EXPECT_EQ(log.count("Reference cycle"), 1) << log.text();
        EXPECT_EQ(log.count(c.chain), 1) << log.text();
        EXPECT_EQ(document(opened).value("summary").toObject().value("cycles").toInt(), c.cycles);
        pxScenegraph::clear();
    }
}

// After opening, a load of the repeat by hand and a synchronisation of all
// references that share the file still put no file inside itself.
TEST_F(ProjectFlows, ARepeatStaysEmptyWhenLoadedOrSynchronisedLater) {
    const std::string project = path("project.xpb"), f = path("f.xpb");
    writeSmartFile(f, [&](const NodePtr& top) { storedReference(top, "again", f); });
    writeProject(project, [&](const NodePtr& root) {
        storedReference(root, "F1", f);
        storedReference(root, "F2", f);
    });
    pxhostProject opened;
    ASSERT_TRUE(open(opened, project));
    const NodePtr root = pxScenegraph::getRoot();
    auto countReferences = [&] {
        int n = 0;
        osg::traverse(root, [&](NodePtr& node) {
            n += referenceInterface()->isReferenceNode(node);
            return osg::Action::Continue;
        });
        return n;
    };
    ASSERT_EQ(countReferences(), 4);
    reftest::Watchdog watchdog("loading a repeat", 60);
    const NodePtr again = findByName(findByName(root, "F2"), "again");
    ASSERT_NE(again, osg::NullFC);
    EXPECT_FALSE(pxReferenceNode(again).loadSmartReference());
    EXPECT_EQ(again->getNChildren(), 0u);
    EXPECT_EQ(coreOf(again)->getState(), unsigned(pxReferenceTypes::NotLoaded));
    std::string chain;
    EXPECT_EQ(referenceInterface()->getLoadProblem(again, chain), pxReferenceTypes::ReferenceCycle);
    EXPECT_EQ(chain, "f.xpb -> f.xpb");

    std::vector<NodePtr> all;
    osg::traverse(root, [&](NodePtr& node) {
        if (referenceInterface()->isReferenceNode(node))
            all.push_back(node);
        return osg::Action::Continue;
    });
    referenceInterface()->synchronizeSmartReferences(all);
    EXPECT_EQ(countReferences(), 4);
    for (const NodePtr& node : all)
        if (node->getName() == "again") {
            EXPECT_EQ(node->getNChildren(), 0u);
        }
}

// Every command that opens a project ends on the structure that once made
// them grow without end, and none of them crashes.
TEST_F(ProjectFlows, EveryCommandEndsOnAReferenceCycle) {
    const std::string project = path("project.xpb"), f = path("f.xpb");
    writeSmartFile(f, [&](const NodePtr& top) { storedReference(top, "again", f); });
    writeProject(project, [&](const NodePtr& root) {
        storedReference(root, "F1", f);
        storedReference(root, "F2", f);
    });
    const QString obj = QString::fromStdString(path("part.obj"));
    QFile part(obj);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    part.close();
    const QString file = QString::fromStdString(project);
    const QString host = QDir(QStringLiteral(PX_PLUGIN_DIR "/../bin")).absoluteFilePath("pxhost");
    ASSERT_TRUE(QFileInfo::exists(host)) << host.toStdString();
    const QStringList commands[] = {
        {"status", file}, {"status", "--json", file}, {"repair", "--dry-run", file}, {"repair", file},
        {"reload", file}, {"import", file, obj},      {"watch", "--for", "1", file},
    };
    for (const QStringList& arguments : commands) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(host, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_FALSE(err.contains("Sanitizer")) << err.toStdString();
        if (arguments.first() == "status") {
            EXPECT_EQ(err.count("Reference cycle"), 1) << err.toStdString();
        }
    }
}

// A smart file that is there but cannot be read is not shown as loaded and
// up to date: its row says why, and the exit code says a file needs a look.
TEST_F(ProjectFlows, AnUnreadableSmartFileIsNotLoadedAndItsRowSaysWhy) {
    const std::string project = path("project.xpb"), file = path("part.xpb");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool needsNonRoot;
    };
    const Case cases[] = {
        {"trailing bytes",
         [&] {
             QFile f(QString::fromStdString(file));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("trailing");
         },
         false},
        {"not a project file",
         [&] {
             QFile f(QString::fromStdString(file));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("solid cube\nendsolid cube\n");
         },
         false},
        {"permission denied",
         [&] { ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(file), QFileDevice::WriteOwner)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue; // the super-user reads every file
        QFile::remove(QString::fromStdString(file));
        writeSmartFile(file, [](const NodePtr&) {});
        writeProject(project, [&](const NodePtr& root) { storedReference(root, "part", file); });
        c.spoil();
        pxhostProject opened;
        ASSERT_TRUE(open(opened, project));
        const pxhostReferenceRow* part = row(opened, "part");
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(part->loaded) << pxhostProject::formatRow(*part, false).toStdString();
        EXPECT_FALSE(part->smart.unreadable.isEmpty());
        EXPECT_EQ(part->stateWord(), "unreadable");
        EXPECT_EQ(part->labelColor, pxStyle::getReferenceMissingColor().name()) << "red, as a missing file";
        EXPECT_EQ(opened.exitCode(), 2);
        EXPECT_TRUE(
            pxhostProject::formatRow(*part, false).contains("cannot be read: " + part->smart.unreadable))
            << pxhostProject::formatRow(*part, false).toStdString();
        const QJsonObject json = document(opened);
        const QJsonObject smart =
            json.value("references").toArray().at(0).toObject().value("smart").toObject();
        EXPECT_EQ(smart.value("state").toString(), "unreadable");
        EXPECT_EQ(smart.value("reason").toString(), part->smart.unreadable);
        EXPECT_EQ(json.value("summary").toObject().value("unreadable").toInt(), 1);
        EXPECT_EQ(json.value("summary").toObject().value("upToDate").toInt(), 0);
        EXPECT_EQ(json.value("exitCode").toInt(), 2);
        QFile::setPermissions(QString::fromStdString(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        pxScenegraph::clear();
    }
}

// Shared sub-assemblies: the project uses f1 twice, f1 uses f2 twice, and
// so on. Every use shows the whole content below it, loaded and up to date,
// however it got there (read once, copied for the other uses).
TEST_F(ProjectFlows, SharedSubAssembliesShowEveryUseWhole) {
    constexpr int levels = 6;
    for (int level = levels; level >= 1; --level) {
        const std::string next = path("f" + std::to_string(level + 1) + ".xpb");
        writeSmartFile(path("f" + std::to_string(level) + ".xpb"), [&](const NodePtr& top) {
            if (level < levels)
                for (int use = 0; use < 2; ++use)
                    storedReference(top, "f" + std::to_string(level + 1), next);
        });
    }
    const std::string project = path("shared.xpb");
    writeProject(project, [&](const NodePtr& root) {
        storedReference(root, "f1", path("f1.xpb"));
        storedReference(root, "f1", path("f1.xpb"));
    });
    pxhostProject opened;
    ASSERT_TRUE(open(opened, project));
    EXPECT_EQ(opened.references().size(), (1 << (levels + 1)) - 2);
    std::vector<int> perDepth(levels, 0);
    for (const pxhostReferenceRow& r : opened.references()) {
        ASSERT_LT(r.depth, levels);
        ++perDepth[std::size_t(r.depth)];
        EXPECT_EQ(r.name, QString("f%1").arg(r.depth + 1));
        EXPECT_TRUE(r.loaded) << r.name.toStdString();
        EXPECT_EQ(r.smart.state, pxReferenceTypes::UpToDate) << r.name.toStdString();
    }
    for (int depth = 0; depth < levels; ++depth)
        EXPECT_EQ(perDepth[std::size_t(depth)], 2 << depth) << depth;
    // Each use holds its own content once: its mesh group and two uses of the next level.
    osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& node) {
        if (!referenceInterface()->isReferenceNode(node))
            return osg::Action::Continue;
        const std::string name = node->getName();
        const int level = std::stoi(name.substr(1));
        int content = 0, uses = 0;
        for (const NodePtr& child : node->children()) {
            content += child->getName() == name + "-content";
            uses += referenceInterface()->isReferenceNode(child);
        }
        EXPECT_EQ(content, 1) << name;
        EXPECT_EQ(uses, level < levels ? 2 : 0) << name;
        return osg::Action::Continue;
    });
    EXPECT_EQ(opened.exitCode(), 0);
}

// What pxhost prints and how it ends.
struct HostRun {
    int exitCode = -1;
    QString out, err;
};

HostRun runHost(const QStringList& arguments) {
    const QString host = QDir(QStringLiteral(PX_PLUGIN_DIR "/../bin")).absoluteFilePath("pxhost");
    QProcess process;
    process.start(host, arguments);
    HostRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject rowNamed(const QJsonObject& status, const QString& name) {
    for (const QJsonValue& value : status.value("references").toArray())
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    return QJsonObject();
}

// A library smart file with a nested part, used from a project in another
// folder: the part is stored relative to the library file, so that when the
// library moves and is found again, its part is found with it; repair writes
// the part's new path into the library file and the library's into the
// project, and after that the whole tree can move again.
TEST_F(ProjectFlows, ANestedReferenceFollowsTheFileThatHoldsIt) {
    const QString root = QString::fromStdString(path("site"));
    const std::string lib = (root + "/lib").toStdString(), project = (root + "/proj/car.xpb").toStdString();
    ASSERT_TRUE(QDir().mkpath(root + "/lib/sub") && QDir().mkpath(root + "/proj"));
    {
        // New references, made here and not yet written.
        NodePtr body = storedReference(pxScenegraph::getRoot(), "body", lib + "/body.xpb", "", 0);
        addContent(body, "body-content");
        NodePtr dash = storedReference(body, "dash", lib + "/sub/dash.xpb", "", 0);
        addContent(dash, "dash-content");
        ASSERT_TRUE(pxReferenceNode(dash).saveSmartReference());
        ASSERT_TRUE(pxReferenceNode(body).saveSmartReference());
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    writeProject(project,
                 [&](const NodePtr& r) { storedReference(r, "body", lib + "/body.xpb", "../lib/body.xpb"); });
    ASSERT_TRUE(QDir().rename(root + "/lib", root + "/library"));
    const QString library = root + "/library";

    pxhostProject opened;
    ASSERT_TRUE(open(opened, project, {library}));
    const pxhostReferenceRow* body = row(opened, "body");
    const pxhostReferenceRow* dash = row(opened, "dash");
    ASSERT_TRUE(body && dash);
    EXPECT_EQ(body->smart.foundBy, "search folder 1");
    EXPECT_EQ(dash->smart.path, library + "/sub/dash.xpb");
    EXPECT_EQ(dash->smart.foundBy, "relative path");
    EXPECT_EQ(dash->smart.previousPath, QString::fromStdString(lib + "/sub/dash.xpb"));
    EXPECT_EQ(dash->smart.state, pxReferenceTypes::UpToDate);
    EXPECT_TRUE(dash->loaded);
    EXPECT_EQ(body->smart.relativePath, "../library/body.xpb") << "a repaired path gets a new relative path";
    const QJsonObject json = document(opened);
    const QJsonObject dashSmart = rowNamed(json, "dash").value("smart").toObject();
    EXPECT_EQ(dashSmart.value("previousPath").toString(), dash->smart.previousPath);
    EXPECT_EQ(dashSmart.value("foundBy").toString(), "relative path");
    EXPECT_TRUE(pxhostProject::formatRow(*body, false).contains("found again by search folder 1"));
    pxScenegraph::clear();

    // The dry run writes nothing; the repair writes the library file, then the project.
    const QByteArray libraryBefore = [&] {
        QFile f(library + "/body.xpb");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    HostRun run =
        runHost({"repair", "--dry-run", "--json", "--search", library, QString::fromStdString(project)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(report.value("repaired").toArray().size(), 2) << run.out.toStdString();
    EXPECT_TRUE(report.value("written").toArray().isEmpty());
    QFile f(library + "/body.xpb");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), libraryBefore);
    f.close();

    run = runHost({"repair", "--search", library, QString::fromStdString(project)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromStdString(lib) + "/sub/dash.xpb -> " + library +
                                 "/sub/dash.xpb (smart of dash, found by relative path, stored in " +
                                 library + "/body.xpb)"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("wrote " + library + "/body.xpb\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("wrote 2 file(s), the project")) << run.out.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_NE(f.readAll(), libraryBefore) << "the library file records its part's new path";
    f.close();

    // Without search folders now, and after the whole site moved.
    ASSERT_TRUE(QDir().rename(root, root + "-moved"));
    run = runHost({"status", "--json", root + "-moved/proj/car.xpb"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(status.value("summary").toObject().value("upToDate").toInt(), 2) << run.out.toStdString();
    EXPECT_EQ(rowNamed(status, "body").value("smart").toObject().value("foundBy").toString(),
              "relative path");
    EXPECT_EQ(rowNamed(status, "dash").value("smart").toObject().value("foundBy").toString(),
              "relative path");
}

// A repair that cannot write one holding file (damaged, so that writing it
// would put the repaired path over content nobody can read any more) still
// writes every other file, names each one it left with the reason, and ends
// with 3. The file around the damaged one is left too: written, it would
// carry the damaged file's content with the repaired path and say the inner
// file was repaired, which on disk it is not.
TEST_F(ProjectFlows, ARepairWritesEveryFileItCanAndNamesTheRest) {
    const QString root = QString::fromStdString(path("yard"));
    const std::string lib = (root + "/lib").toStdString(), project = (root + "/car.xpb").toStdString();
    ASSERT_TRUE(QDir().mkpath(root + "/lib") && QDir().mkpath(root + "/library"));
    {
        NodePtr body = storedReference(pxScenegraph::getRoot(), "body", lib + "/body.xpb", "", 0);
        addContent(body, "body-content");
        NodePtr badge = storedReference(body, "badge", lib + "/badge.xpb", "", 0);
        addContent(badge, "badge-content");
        NodePtr dash = storedReference(body, "dash", lib + "/dash.xpb", "", 0);
        addContent(dash, "dash-content");
        NodePtr gauge = storedReference(dash, "gauge", lib + "/gauge.xpb", "", 0);
        addContent(gauge, "gauge-content");
        NodePtr door = storedReference(pxScenegraph::getRoot(), "door", lib + "/door.xpb", "", 0);
        addContent(door, "door-content");
        NodePtr knob = storedReference(door, "knob", lib + "/knob.xpb", "", 0);
        addContent(knob, "knob-content");
        for (const NodePtr& n : {gauge, dash, badge, body, knob, door})
            ASSERT_TRUE(pxReferenceNode(n).saveSmartReference()) << n->getName();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    writeProject(project, [&](const NodePtr& r) {
        storedReference(r, "body", lib + "/body.xpb", "lib/body.xpb");
        storedReference(r, "door", lib + "/door.xpb", "lib/door.xpb");
    });
    // The dash file is damaged (its copy inside the body file still shows
    // the gauge), and the inner parts move to the library.
    {
        QFile damaged(root + "/lib/dash.xpb");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("this is no project file\n");
    }
    ASSERT_TRUE(QDir().rename(root + "/lib/gauge.xpb", root + "/library/gauge.xpb"));
    ASSERT_TRUE(QDir().rename(root + "/lib/knob.xpb", root + "/library/knob.xpb"));
    ASSERT_TRUE(QDir().rename(root + "/lib/badge.xpb", root + "/library/badge.xpb"));
    auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray bodyBefore = bytes(root + "/lib/body.xpb"), dashBefore = bytes(root + "/lib/dash.xpb"),
                     doorBefore = bytes(root + "/lib/door.xpb");

    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "text");
        QStringList arguments{"repair", "--search", root + "/library", QString::fromStdString(project)};
        if (json)
            arguments.insert(1, "--json");
        const HostRun run = runHost(arguments);
        const std::string said = run.out.toStdString() + run.err.toStdString();
        EXPECT_EQ(run.exitCode, 3) << said;
        EXPECT_EQ(bytes(root + "/lib/dash.xpb"), dashBefore) << "a damaged file is not written over";
        EXPECT_EQ(bytes(root + "/lib/body.xpb"), bodyBefore) << "the file around it is not written: " << said;
        if (json) {
            const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
            EXPECT_EQ(report.value("exitCode").toInt(), 3) << said;
            QStringList written;
            for (const QJsonValue& value : report.value("written").toArray())
                written << value.toString();
            EXPECT_EQ(written, QStringList({root + "/lib/door.xpb", QString::fromStdString(project)})) << said;
            QMap<QString, QString> notWritten;
            for (const QJsonValue& value : report.value("notWritten").toArray())
                notWritten.insert(value.toObject().value("file").toString(),
                                  value.toObject().value("reason").toString());
            EXPECT_EQ(notWritten.keys(), QStringList({root + "/lib/body.xpb", root + "/lib/dash.xpb"})) << said;
            EXPECT_FALSE(notWritten.value(root + "/lib/dash.xpb").isEmpty()) << said;
            EXPECT_TRUE(notWritten.value(root + "/lib/body.xpb").contains(root + "/lib/dash.xpb")) << said;
            EXPECT_NE(bytes(root + "/lib/door.xpb"), doorBefore) << "the door file records its knob's new path";
        } else {
            // The first run wrote the door file and the project already.
            EXPECT_TRUE(run.err.contains("cannot write " + root + "/lib/dash.xpb: ")) << said;
            EXPECT_TRUE(run.err.contains("cannot write " + root + "/lib/body.xpb: it holds " + root +
                                         "/lib/dash.xpb, which could not be written"))
                << said;
            EXPECT_TRUE(run.out.contains("could not be written")) << said;
        }
    }
    // The knob is found from the door file now, without a search folder.
    const HostRun status = runHost({"status", "--json", QString::fromStdString(project)});
    const QJsonObject knob = rowNamed(QJsonDocument::fromJson(status.out.toUtf8()).object(), "knob");
    EXPECT_EQ(knob.value("smart").toObject().value("path").toString(), root + "/library/knob.xpb")
        << status.out.toStdString();
}

// A smart file written when nested references were stored relative to the
// project still opens after the project moved: that folder is looked in next.
TEST_F(ProjectFlows, NestedPathsStoredFromTheProjectStillOpen) {
    const QString root = QString::fromStdString(path("old"));
    const std::string body = (root + "/parts/body.xpb").toStdString(),
                      dash = (root + "/other/dash.xpb").toStdString();
    writeSmartFile(dash, [](const NodePtr&) {});
    writeSmartFile(body, [&](const NodePtr& top) { storedReference(top, "dash", dash, "other/dash.xpb"); });
    writeProject((root + "/car.xpb").toStdString(),
                 [&](const NodePtr& r) { storedReference(r, "body", body, "parts/body.xpb"); });
    ASSERT_TRUE(QDir().rename(root, root + "-moved"));

    pxhostProject opened;
    ASSERT_TRUE(open(opened, (root + "-moved/car.xpb").toStdString()));
    const pxhostReferenceRow* nested = row(opened, "dash");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->smart.path, root + "-moved/other/dash.xpb");
    EXPECT_EQ(nested->smart.foundBy, "relative path from the project");
    EXPECT_TRUE(nested->loaded);
    EXPECT_EQ(opened.exitCode(), 0);
}

} // namespace

namespace {

// The first steps with a part three references deep (car, body, dashboard,
// gauge): status, the whole folder moved, one part moved away and repaired
// from a search folder; every step ends with every file found and up to date.
TEST_F(ProjectFlows, TheMovedProjectStoryThreeReferencesDeep) {
    const QString cars = QString::fromStdString(path("cars"));
    QString reason;
    const QString sample = pxhostWriteSample(cars, reason);
    ASSERT_FALSE(sample.isEmpty()) << reason.toStdString();
    {
        pxhostProject project;
        ASSERT_TRUE(open(project, sample.toStdString()));
        const NodePtr dashboard = findByName(pxScenegraph::getRoot(), "dashboard");
        ASSERT_NE(dashboard, NodePtr());
        const NodePtr gauge = storedReference(dashboard, "gauge", (cars + "/parts/gauge.xpb").toStdString(), "",
                                              pxReferenceTypes::Unclassified);
        addContent(gauge, "gauge-content");
        for (const char* name : {"gauge", "dashboard", "body"})
            ASSERT_TRUE(pxReferenceNode(findByName(pxScenegraph::getRoot(), name)).saveSmartReference()) << name;
        ASSERT_TRUE(project.save(reason)) << reason.toStdString();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
    auto expectAllFound = [](const QString& project, const char* when) {
        SCOPED_TRACE(when);
        const HostRun run = runHost({"status", "--json", project});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
        const QJsonObject summary = status.value("summary").toObject();
        EXPECT_EQ(summary.value("missing").toInt(), 0) << run.out.toStdString();
        EXPECT_EQ(summary.value("outdated").toInt(), 0) << run.out.toStdString();
        const QJsonObject gauge = rowNamed(status, "gauge");
        EXPECT_TRUE(gauge.value("loaded").toBool()) << run.out.toStdString();
    };
    expectAllFound(sample, "as written");

    const QString garage = QString::fromStdString(path("garage"));
    ASSERT_TRUE(QDir().rename(cars, garage));
    const QString moved = garage + "/car.xpb";
    expectAllFound(moved, "the folder moved");

    const QString library = QString::fromStdString(path("library"));
    ASSERT_TRUE(QDir().mkpath(library));
    ASSERT_TRUE(QDir().rename(garage + "/parts/gauge.xpb", library + "/gauge.xpb"));
    const HostRun missing = runHost({"status", moved});
    EXPECT_EQ(missing.exitCode, 2) << missing.out.toStdString();
    const HostRun repair = runHost({"repair", "--search", library, moved});
    EXPECT_EQ(repair.exitCode, 0) << repair.out.toStdString() << repair.err.toStdString();
    EXPECT_TRUE(repair.out.contains("wrote " + garage + "/parts/dashboard.xpb")) << repair.out.toStdString();
    expectAllFound(moved, "repaired");
}

} // namespace

// Names whose bytes are no UTF-8 (written by another program, or a file
// renamed so on disk): a source file under such a name is checked through
// its bytes and found up to date, not missing; its stored bytes survive a
// save; repair finds it by its bytes in a search folder; a smart file under
// such a name is refused with the reason, never called missing.
TEST_F(ProjectFlows, NamesThatAreNoUtf8AreKeptOrRefusedWithTheReason) {
    const std::string project = path("project.xpb");
    // Put together as bytes: a QString on the way would put U+FFFD in place of the byte.
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string model = folder + "/caf\xe9.obj", smartFile = folder + "/caf\xe9.xpb";
    auto writeBytes = [](const std::string& file, const std::string& content) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    };
    // QTemporaryDir cannot remove names that are no UTF-8 itself.
    struct Remove {
        std::vector<std::string> files;
        ~Remove() {
            for (const std::string& file : files)
                ::unlink(file.c_str());
        }
    } remove{{model, smartFile}};
    writeBytes(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string validName = path("valid.xpb");
    writeSmartFile(validName, [](const NodePtr&) {});
    ASSERT_EQ(std::rename(validName.c_str(), smartFile.c_str()), 0);

    auto sourceReference = [](const NodePtr& parent, const std::string& name, const std::string& file,
                              const std::string& relative) {
        ExtReferencePtr core = osg::ExtReference::create();
        FileReferencePtr source = osg::FileReference::create();
        source->setPath(file);
        source->setRelativePath(relative);
        osg::beginEditCP(core);
        core->setSourceFile(source);
        core->setState(pxReferenceTypes::Loaded);
        osg::endEditCP(core);
        addNode(parent, core, name);
    };
    writeProject(project, [&](const NodePtr& root) {
        sourceReference(root, "model", model, "caf\xe9.obj");
        storedReference(root, "part", smartFile, "caf\xe9.xpb");
    });
    // As a user sees it.
    const HostRun status = runHost({"status", "--json", QString::fromStdString(project)});
    const QJsonObject statusJson = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(rowNamed(statusJson, "model").value("state").toString(), "up to date")
        << status.out.toStdString();
    const QJsonObject partSmart = rowNamed(statusJson, "part").value("smart").toObject();
    EXPECT_EQ(partSmart.value("state").toString(), "unreadable");
    EXPECT_TRUE(partSmart.value("reason").toString().contains("not valid UTF-8")) << status.out.toStdString();
    EXPECT_EQ(statusJson.value("summary").toObject().value("missing").toInt(), 0);

    {
        pxhostProject opened;
        ASSERT_TRUE(open(opened, project));
        const pxhostReferenceRow* modelRow = row(opened, "model");
        ASSERT_NE(modelRow, nullptr);
        EXPECT_EQ(modelRow->source.state, pxReferenceTypes::UpToDate) << "the file is there under its bytes";
        EXPECT_EQ(modelRow->stateWord(), "up to date");
        const pxhostReferenceRow* part = row(opened, "part");
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(part->loaded) << pxhostProject::formatRow(*part, false).toStdString();
        EXPECT_NE(part->stateWord(), "missing");
        EXPECT_TRUE(part->smart.unreadable.contains("not valid UTF-8"))
            << part->smart.unreadable.toStdString();
        EXPECT_TRUE(part->smart.unreadable.contains("caf\\xe9.xpb")) << part->smart.unreadable.toStdString();
        // Saved again, the project still holds the very bytes.
        QString reason;
        ASSERT_TRUE(opened.save(reason)) << reason.toStdString();
    }
    {
        pxhostProject reopened;
        ASSERT_TRUE(open(reopened, project));
        const NodePtr n = findByName(pxScenegraph::getRoot(), "model");
        ASSERT_NE(n, osg::NullFC);
        EXPECT_EQ(coreOf(n)->getSourceFile()->getPath(), model);
        EXPECT_EQ(coreOf(n)->getSourceFile()->getRelativePath(), "caf\xe9.obj");
    }

    // Content under such a name is not written to the name with U+FFFD and
    // called saved.
    {
        pxScenegraph::clear();
        const NodePtr held = storedReference(pxScenegraph::getRoot(), "held", smartFile);
        addContent(held, "held-content");
        StderrCapture err;
        EXPECT_FALSE(referenceInterface()->saveSmartReference(held));
        EXPECT_NE(err.text().find("caf\\xe9.xpb. Its path is not valid UTF-8"), std::string::npos)
            << err.text();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(smartFile))) << "the name with U+FFFD";
        pxScenegraph::clear();
    }

    // The project moved away from the file; a search folder holds it.
    const std::string moved = path("moved/project.xpb");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(moved)).absolutePath()));
    writeProject(moved, [&](const NodePtr& root) {
        sourceReference(root, "model", folder + "/gone/caf\xe9.obj", "../gone/caf\xe9.obj");
        storedReference(root, "part", folder + "/gone/caf\xe9.xpb", "../gone/caf\xe9.xpb");
    });
    pxhostProject repaired;
    ASSERT_TRUE(open(repaired, moved, {dir.path()}));
    const pxhostReferenceRow* modelRow = row(repaired, "model");
    ASSERT_NE(modelRow, nullptr);
    EXPECT_EQ(modelRow->source.state, pxReferenceTypes::UpToDate);
    EXPECT_EQ(modelRow->source.foundBy, "search folder 1");
    const pxhostReferenceRow* part = row(repaired, "part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->smart.foundBy, "search folder 1");
    EXPECT_EQ(part->stateWord(), "unreadable") << "found, and refused with the reason";
    EXPECT_TRUE(part->smart.unreadable.contains("not valid UTF-8")) << part->smart.unreadable.toStdString();
    EXPECT_EQ(repaired.exitCode(), 2);
    const NodePtr found = findByName(pxScenegraph::getRoot(), "model");
    ASSERT_NE(found, osg::NullFC);
    EXPECT_EQ(coreOf(found)->getSourceFile()->getPath(), model) << "the found file's bytes";
    EXPECT_EQ(coreOf(found)->getSourceFile()->getRelativePath(), "../caf\xe9.obj")
        << "from where it was found";
    EXPECT_EQ(coreOf(findByName(pxScenegraph::getRoot(), "part"))->getSmartFile()->getRelativePath(),
              "../caf\xe9.xpb");
    EXPECT_EQ(smartPathOf(findByName(pxScenegraph::getRoot(), "part")), smartFile);
    pxScenegraph::clear();

    // Repair with the search folder, as a user runs it, saves the found bytes.
    const HostRun repair =
        runHost({"repair", "--json", "--search", dir.path(), QString::fromStdString(moved)});
    const QJsonObject repairJson = QJsonDocument::fromJson(repair.out.toUtf8()).object();
    EXPECT_EQ(repairJson.value("repaired").toArray().size(), 2) << repair.out.toStdString();
    EXPECT_TRUE(repairJson.value("missing").toArray().isEmpty()) << repair.out.toStdString();
    EXPECT_TRUE(repairJson.value("saved").toBool()) << repair.out.toStdString() << repair.err.toStdString();
    EXPECT_EQ(repair.exitCode, 2) << "the smart file is found and refused";
    pxhostProject afterRepair;
    ASSERT_TRUE(open(afterRepair, moved));
    const NodePtr stored = findByName(pxScenegraph::getRoot(), "model");
    ASSERT_NE(stored, osg::NullFC);
    EXPECT_EQ(coreOf(stored)->getSourceFile()->getPath(), model) << "saved as the bytes found";
    EXPECT_EQ(smartPathOf(findByName(pxScenegraph::getRoot(), "part")), smartFile);
    EXPECT_TRUE(afterRepair.references().front().source.foundBy.isEmpty()) << "found where it was saved";
    pxScenegraph::clear();
}
