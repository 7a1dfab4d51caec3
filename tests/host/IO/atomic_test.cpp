#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "ioTestSupport.h"
#include "pxTestSupport.h"

using namespace osg;

namespace {

using iotest::topName;

bool saveProjectFile(const NodePtr& node, const QString& path) {
    return pxFileIO::saveSmartReference(node, path.toStdString(), pxSmartReferenceStash());
}

// Runs body in a child process and returns its exit code (or 128 + signal).
int inChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class AtomicWrite : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(name); }
};

// A failed write says why, in one line naming the file, and leaves the old file whole.
TEST_F(AtomicWrite, FailureKeepsTheOldFileAndSaysWhy) {
    const QString file = path("a.xpb");
    ASSERT_TRUE(saveProjectFile(iotest::makeFullScene("old"), file));
    const QByteArray old = iotest::readFile(file);
    NodePtr bigger = iotest::makeGeometryScene("new", 1 << 20);

    struct Case {
        const char* name;
        std::function<int()> attempt; // 0: refused with the expected line; 1: saved; 2: other line
        const char* reason;
    };
    auto expectRefusal = [&](const QString& target, const char* reason) {
        return [=]() {
            LogCapture log;
            const bool saved = saveProjectFile(bigger, target);
            const auto lines = log.texts(pxLog::Level::Error);
            if (saved)
                return 1;
            if (lines.size() == 1 && lines[0].find(target.toStdString()) != std::string::npos &&
                lines[0].find(reason) != std::string::npos)
                return 0;
            for (const std::string& line : lines)
                std::fprintf(stderr, "refused with: %s\n", line.c_str());
            return 2;
        };
    };
    const std::vector<Case> cases = {
        {"no such folder",
         [&] { return expectRefusal(dir.filePath("missing/a.xpb"), "No such file or directory")(); }, ""},
        {"read-only folder",
         [&] {
             // Root may write anywhere: the attempt runs as another user.
             ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
             ::chmod(QFile::encodeName(file).constData(), 0666); // the folder alone forbids it
             if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                 return 3;
             return expectRefusal(file, "Permission denied")();
         },
         ""},
        {"full file system",
         [&] {
             // The file size limit fails writes as a full disk does, at any size we choose.
             std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit limit = {64 * 1024, 64 * 1024};
             setrlimit(RLIMIT_FSIZE, &limit);
             return expectRefusal(file, "File too large")();
         },
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inChild(c.attempt), 0) << c.name;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        EXPECT_EQ(iotest::readFile(file), old) << c.name;
        EXPECT_EQ(topName(file.toStdString()), "old") << c.name;
    }
}

// A save killed at any moment leaves the old or the new file, never a broken one.
TEST_F(AtomicWrite, KilledSaveLeavesOldOrNewVersion) {
    const QString file = path("a.xpb");
    NodePtr versions[2] = {iotest::makeGeometryScene("A", 32 * 1024),
                           iotest::makeGeometryScene("B", 48 * 1024)};
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(saveProjectFile(versions[0], file));
    // Kills land anywhere within the first few saves of the child.
    const long window = std::min<long>(30000, std::max<long>(2000, long(clock.nsecsElapsed() / 1000) * 4));
    std::mt19937 random(11);
    int sawA = 0, sawB = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i)
                if (!saveProjectFile(versions[(i + 1) % 2], file))
                    _exit(1);
        }
        ::usleep(useconds_t(long(random()) % window));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself at attempt " << attempt;
        const std::string name = topName(file.toStdString());
        ASSERT_TRUE(name == "A" || name == "B") << "attempt " << attempt << " left " << name;
        (name == "A" ? sawA : sawB)++;
    }
    // Both versions were seen, so kills fell before, during and after saves.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
}

TEST_F(AtomicWrite, IncrementKeptAndPutBack) {
    const QString file = path("plan.xpb");
    QString previous;
    EXPECT_FALSE(pxFileIO::incrementalSave(file, previous)); // nothing to keep yet
    EXPECT_TRUE(previous.isEmpty());

    ASSERT_TRUE(saveProjectFile(iotest::makeFullScene("v1"), file));
    const QByteArray v1 = iotest::readFile(file);
    ASSERT_TRUE(pxFileIO::incrementalSave(file, previous));
    EXPECT_EQ(previous, path("plan_1.xpb"));
    EXPECT_EQ(iotest::readFile(previous), v1);

    // A save that fails after the increment was kept: put back, no increment left.
    EXPECT_FALSE(pxFileIO::saveSmartReference(NodePtr(), file.toStdString(), pxSmartReferenceStash()));
    EXPECT_TRUE(pxFileIO::renameLastIncrementToOriginal(file, previous));
    EXPECT_FALSE(QFileInfo::exists(previous));
    EXPECT_EQ(iotest::readFile(file), v1);

    // A save that went through and is then undone brings v1 back.
    ASSERT_TRUE(pxFileIO::incrementalSave(file, previous));
    ASSERT_TRUE(saveProjectFile(iotest::makeFullScene("v2"), file));
    QString second;
    ASSERT_TRUE(pxFileIO::incrementalSave(file, second));
    EXPECT_EQ(second, path("plan_2.xpb"));
    EXPECT_EQ(topName(second.toStdString()), "v2");
    EXPECT_TRUE(pxFileIO::renameLastIncrementToOriginal(file, previous));
    EXPECT_EQ(iotest::readFile(file), v1);
    EXPECT_FALSE(QFileInfo::exists(previous));
    EXPECT_FALSE(pxFileIO::renameLastIncrementToOriginal(file, previous)); // gone now
}

TEST_F(AtomicWrite, IncrementalSaveIsOffByDefaultAndASetting) {
    EXPECT_FALSE(pxFileIO::isIncrementalSaveEnabled());
    pxFileIO::setIncrementalSaveEnabled(true);
    EXPECT_TRUE(pxFileIO::isIncrementalSaveEnabled());
    const QString file = path("p.xpb");
    NodePtr root = pxScenegraph::getRoot();
    ASSERT_TRUE(pxFileIO::saveProject(file));
    ASSERT_TRUE(pxFileIO::saveProject(file));
    EXPECT_TRUE(QFileInfo::exists(path("p_1.xpb")));
    pxFileIO::setIncrementalSaveEnabled(false);
}

// A project load replaces the scene, sets the current file and tells the
// file IO service's listeners; a failed one keeps the scene and the file.
TEST_F(AtomicWrite, ProjectSaveAndLoad) {
    pxScenegraph::clear();
    NodePtr root = pxScenegraph::getRoot();
    NodePtr content = iotest::makeFullScene("content");
    root->addChild(content);
    auto* service = pxKernelServiceFactory::the().get<pxFileIOService>();
    ASSERT_NE(service, nullptr);
    QSignalSpy saved(service, &pxFileIOService::projectSaved);
    const QString file = path("scene.xpb");
    ASSERT_TRUE(pxFileIO::saveProject(file));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(pxFileIO::getFilename(), QFileInfo(file).absoluteFilePath());

    pxScenegraph::clear();
    pxSceneDataManager::getSceneData(0)->setCurrentFile("/elsewhere.xpb");
    QSignalSpy load(service, &pxFileIOService::projectLoad);
    QSignalSpy loaded(service, &pxFileIOService::projectLoaded);
    QSignalSpy finished(service, &pxFileIOService::projectLoadFinished);
    ASSERT_TRUE(pxFileIO::loadProject(file));
    EXPECT_EQ(load.count(), 1);
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_EQ(pxFileIO::getFilename(), QFileInfo(file).absoluteFilePath());
    ASSERT_EQ(root->getNChildren(), 1u);
    EXPECT_EQ(iotest::difference(content, root->getChild(0)), "");

    LogCapture log;
    EXPECT_FALSE(pxFileIO::loadProject(path("missing.xpb")));
    EXPECT_EQ(log.texts(pxLog::Level::Error).size(), 1u);
    EXPECT_EQ(root->getNChildren(), 1u);
    EXPECT_EQ(pxFileIO::getFilename(), QFileInfo(file).absoluteFilePath());
    ASSERT_EQ(finished.count(), 2);
    EXPECT_FALSE(finished.at(1).at(1).toBool());
    EXPECT_EQ(loaded.count(), 1);
    pxScenegraph::clear();
}

} // namespace
