// A project save does not write over what another program saved since the
// project was opened, and writers of one machine take turns.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "Undo/pxUndoStack.h"
#include "pxTestSupport.h"
#include "pxhostProject.h"
#include "pxhostSample.h"

namespace {

// The kernel runs for the whole program (pxhostStatusDocumentTest.cpp starts it).

// Another program's save: a new file renamed over the project, with the same
// bytes or new ones.
bool saveFromElsewhere(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

class PxhostProjectSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString reason;
        project = pxhostWriteSample(dir.filePath("car"), reason);
        ASSERT_FALSE(project.isEmpty()) << reason.toStdString();
    }
    void TearDown() override { pxUndoStack::get(0).clear(); }
    QTemporaryDir dir;
    QString project;
};

TEST_F(PxhostProjectSave, RefusesAProjectChangedSinceItWasOpened) {
    pxhostProject opened;
    QString reason;
    ASSERT_TRUE(opened.open(project, {}, reason)) << reason.toStdString();
    // Saving again what was opened is fine, and so is a second save after it.
    ASSERT_TRUE(opened.save(reason)) << reason.toStdString();
    ASSERT_TRUE(opened.save(reason)) << reason.toStdString();

    // Another program saves: the same bytes in a new file, then other bytes.
    const QByteArray valid = readFile(project);
    const QByteArray theirs = valid + QByteArray(16, '\0');
    for (const QByteArray& bytes : {valid, theirs}) {
        ASSERT_TRUE(saveFromElsewhere(project, bytes));
        EXPECT_FALSE(opened.save(reason));
        EXPECT_TRUE(reason.contains("changed on disk by another program since it was opened"))
            << reason.toStdString();
        EXPECT_EQ(readFile(project), bytes) << "the other program's save was written over";
    }
    // Removed meanwhile: nothing of anybody's is lost by writing it again.
    ASSERT_TRUE(QFile::remove(project));
    EXPECT_TRUE(opened.save(reason)) << reason.toStdString();
    EXPECT_TRUE(QFile::exists(project));

    // Opened again, the project can be saved.
    ASSERT_TRUE(saveFromElsewhere(project, valid));
    ASSERT_TRUE(opened.open(project, {}, reason)) << reason.toStdString();
    EXPECT_TRUE(opened.save(reason)) << reason.toStdString();

    // Save as to another file writes it whatever was there.
    const QString copy = dir.filePath("copy.xpb");
    ASSERT_TRUE(saveFromElsewhere(copy, "old"));
    EXPECT_TRUE(opened.saveAs(copy, reason)) << reason.toStdString();
    EXPECT_NE(readFile(copy), QByteArray("old"));
}

TEST_F(PxhostProjectSave, ANewProjectIsNotWrittenOverOneMadeMeanwhile) {
    const QString fresh = dir.filePath("fresh.xpb");
    pxhostProject made;
    made.startNew(fresh);
    ASSERT_TRUE(saveFromElsewhere(fresh, "someone else's project"));
    QString reason;
    EXPECT_FALSE(made.saveAs(fresh, reason));
    EXPECT_TRUE(reason.contains("made by another program meanwhile")) << reason.toStdString();
    EXPECT_EQ(readFile(fresh), QByteArray("someone else's project"));
}

TEST_F(PxhostProjectSave, WaitsForTheLockAndNamesItsHolder) {
    pxhostProject opened;
    QString reason;
    ASSERT_TRUE(opened.open(project, {}, reason)) << reason.toStdString();
    const QByteArray before = readFile(project);
    QLockFile lock(project + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    EXPECT_FALSE(opened.save(reason));
    EXPECT_TRUE(reason.contains(QString("process %1 on ").arg(QCoreApplication::applicationPid())))
        << reason.toStdString();
    EXPECT_EQ(readFile(project), before);
    lock.unlock();
    EXPECT_TRUE(opened.save(reason)) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(project + ".lock")) << "the lock file stays only while a save runs";

    // A lock left by a program that ended (killed in its save) is taken over.
    QFile stale(project + ".lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999999\npxhost\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_TRUE(opened.save(reason)) << reason.toStdString();
}

// A project whose name is at the folder's limit still has a lock, which its
// writers share, and still saves.
TEST_F(PxhostProjectSave, ALongProjectNameStillTakesTurns) {
    auto nameOfLength = [](int length) { return QString(length - 4, QChar(u'a')) + ".xpb"; };
    // Up to the limit with ".lock" the name is the usual one.
    const QString fits = dir.filePath(nameOfLength(250));
    EXPECT_EQ(pxhostProject::lockFileFor(fits), fits + ".lock");

    const QString renamed = dir.filePath("car/" + nameOfLength(255));
    ASSERT_TRUE(QFile::copy(project, renamed));
    const QString lockFile = pxhostProject::lockFileFor(renamed);
    EXPECT_LE(QFile::encodeName(QFileInfo(lockFile).fileName()).size(), 255);
    EXPECT_EQ(QFileInfo(lockFile).absolutePath(), QFileInfo(renamed).absolutePath());
    EXPECT_NE(lockFile, pxhostProject::lockFileFor(dir.filePath("car/" + nameOfLength(254))));
    pxhostProject opened;
    QString reason;
    ASSERT_TRUE(opened.open(renamed, {}, reason)) << reason.toStdString();
    QLockFile lock(lockFile);
    ASSERT_TRUE(lock.tryLock(0));
    EXPECT_FALSE(opened.save(reason)) << "a writer that holds the lock is waited for";
    lock.unlock();
    EXPECT_TRUE(opened.save(reason)) << reason.toStdString();
}

} // namespace
