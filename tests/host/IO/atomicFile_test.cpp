#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/pxAtomicFile.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "ioTestSupport.h"

using namespace osg;

namespace {

using iotest::topName;

bool save(const std::string& rootName, const QString& path) {
    return pxFileIO::saveSmartReference(iotest::makeFullScene(rootName),
                                        path.toUtf8().toStdString(), pxSmartReferenceStash());
}

// What lies in the folder besides the files named.
QStringList othersIn(const QTemporaryDir& dir, const QStringList& known) {
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : known)
        names.removeAll(name);
    return names;
}

void age(const QString& path, int seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A child process that saves path and is stopped just before the rename:
// killed there (a crash), or kept waiting there until killed (a writer at work).
struct StoppedSave {
    pid_t pid = -1;
    int ready[2] = {-1, -1};

    static void killHere(const std::string&) { ::raise(SIGKILL); }
    static int readyFd;
    static void waitHere(const std::string&) {
        const char byte = 1;
        (void)!::write(readyFd, &byte, 1);
        for (;;)
            ::pause();
    }

    // Returns once the child has reached the rename (and, with crash, died there).
    bool start(const QString& path, bool crash) {
        if (::pipe(ready) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            readyFd = ready[1];
            pxAtomicFile::setBeforeRenameHook(crash ? &killHere : &waitHere);
            save("new", path);
            _exit(3); // the hook never returns
        }
        ::close(ready[1]);
        if (crash) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
            ::close(ready[0]);
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }
        char byte = 0;
        const bool reached = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return reached;
    }
    void stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~StoppedSave() { stop(); }
};
int StoppedSave::readyFd = -1;

// A save killed between writing its temporary file and the rename leaves the
// old file whole and its temporary file beside it; the next save of that
// file removes what the killed one left.
TEST(AtomicFile, ASaveKilledBeforeTheRenameIsCleanedUpByTheNextSave) {
    QTemporaryDir dir;
    const QString file = dir.filePath("car.xpb");
    ASSERT_TRUE(save("old", file));
    StoppedSave killed;
    ASSERT_TRUE(killed.start(file, true));
    EXPECT_EQ(topName(file), "old");
    const QStringList left = othersIn(dir, {"car.xpb"});
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(QRegExp("car\\.xpb\\.[A-Za-z0-9]{6}").exactMatch(left.first())) << left.first().toStdString();

    ASSERT_TRUE(save("newer", file));
    EXPECT_EQ(topName(file), "newer");
    EXPECT_EQ(othersIn(dir, {"car.xpb"}), QStringList());
}

// Only temporary files of this file that no writer holds are removed: one
// that a live save holds stays (and that save still goes through), and so do
// files of other names and a recent one of another program that does not lock.
TEST(AtomicFile, OnlyLeftoversThatNoWriterHoldsAreRemoved) {
    QTemporaryDir dir;
    const QString file = dir.filePath("car.xpb");
    const QStringList keep = {"car.xpb",          "car.xpb.backup1", "car.xpb.bak",   "car.xpbAbc123",
                              "wheel.xpb.Abc123", "car.xpb.Fresh1",  "car.xpb.Folder"};
    for (const QString& name : keep) {
        if (name != "car.xpb.Folder") {
            ASSERT_TRUE(iotest::writeFile(dir.filePath(name), "someone's"));
        }
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("car.xpb.Folder"));
    // Left by a killed writer of another kind (random name, no lock), long ago.
    ASSERT_TRUE(iotest::writeFile(dir.filePath("car.xpb.Xy12Zq"), "half a file"));
    age(dir.filePath("car.xpb.Xy12Zq"), pxAtomicFile::staleAfterSeconds + 5);
    age(dir.filePath("wheel.xpb.Abc123"), pxAtomicFile::staleAfterSeconds + 5);
    ASSERT_TRUE(save("old", file));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("car.xpb.Xy12Zq")));
    EXPECT_EQ(othersIn(dir, keep), QStringList());

    StoppedSave writer;
    ASSERT_TRUE(writer.start(file, false));
    const QStringList held = othersIn(dir, keep);
    ASSERT_EQ(held.size(), 1);
    ASSERT_TRUE(save("mine", file));
    EXPECT_EQ(othersIn(dir, keep), held) << "a held temporary file stays";
    writer.stop(); // the writer is killed now, so its file is left behind
    ASSERT_TRUE(save("again", file));
    EXPECT_EQ(othersIn(dir, keep), QStringList());
    EXPECT_EQ(topName(file), "again");
    for (const QString& name : keep)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
}

// A project with a name of 250 to 255 bytes can be saved and saved again:
// its temporary file stays within the name limit. Also for a name of
// multi-byte characters, which is never cut inside one.
TEST(AtomicFile, NamesUpToTheLimitCanBeSavedAgain) {
    QTemporaryDir dir;
    QStringList names;
    for (int length = 250; length <= 255; ++length)
        names << QString(length - 4, QChar('n')) + ".xpb";
    // 1 + 250 + 4 bytes in UTF-8: a cut at the limit would fall inside a character.
    names << "a" + QString(125, QChar(0x00E9)) + ".xpb";
    for (const QString& name : names) {
        const QString file = dir.filePath(name);
        SCOPED_TRACE(name.toUtf8().size());
        ASSERT_TRUE(save("first", file));
        ASSERT_TRUE(save("second", file));
        EXPECT_EQ(topName(file), "second");
        // The project itself, saved again under its own name.
        EXPECT_TRUE(pxFileIO::saveProject(file));
        EXPECT_TRUE(pxFileIO::saveProject(file));
        const std::string prefix = pxAtomicFile::temporaryPrefix(file.toUtf8().toStdString());
        EXPECT_LE(prefix.size() + 7, 255u);
        EXPECT_FALSE(QString::fromUtf8(prefix.c_str()).contains(QChar::ReplacementCharacter));
        ASSERT_EQ(::unlink(file.toUtf8().constData()), 0);
    }
    EXPECT_EQ(othersIn(dir, {}), QStringList());
}

// The new file keeps the old one's permissions; a new one gets the
// process's default; a symbolic link stays a link to the file it names.
TEST(AtomicFile, PermissionsAndLinksAreKept) {
    QTemporaryDir dir;
    const QString file = dir.filePath("car.xpb");
    ASSERT_TRUE(save("old", file));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(save("new", file));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const QString link = dir.filePath("link.xpb");
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(save("through the link", link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(topName(file), "through the link");
}

} // namespace
