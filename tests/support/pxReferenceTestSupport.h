#pragma once
// Helpers for the tests of the reference pool and the update checker: real
// files in a temporary folder, reference nodes in the host's scene, and
// waiting on the real event loop.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "Ext/ExtReference.h"
#include "IO/pxFile.h"
#include "Kernel/pxKernel.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceTypes.h"
#include "pxTestSupport.h"

namespace reftest {

using osg::ExtReferencePtr;
using osg::FileReferencePtr;
using osg::NodePtr;

using ::addNode;
using ::coreOf;
using ::KernelEnvironment;
using ::spinFor;
using ::waitFor;

// Ends the program with a message if a step hangs, instead of leaving the
// test run stuck until its global timeout.
class Watchdog {
public:
    Watchdog(const char* what, int seconds) : what(what) {
        thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return disarmed; })) {
                std::fprintf(stderr, "watchdog: '%s' hangs\n", this->what);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            disarmed = true;
        }
        cv.notify_all();
        thread.join();
    }

private:
    const char* what;
    std::mutex mutex;
    std::condition_variable cv;
    bool disarmed = false;
    std::thread thread;
};

// A temporary folder with files whose content and modification time the test sets.
class TempFiles {
public:
    TempFiles() { EXPECT_TRUE(dir.isValid()); }

    std::string path(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }

    std::string write(const std::string& name, const std::string& content) {
        const std::string p = path(name);
        QFile file(QString::fromStdString(p));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(content.data(), qint64(content.size())), qint64(content.size()));
        file.close();
        return p;
    }

    // Writes the content and gives the file the modification time t (seconds).
    std::string write(const std::string& name, const std::string& content, osg::UInt64 t) {
        const std::string p = write(name, content);
        setTime(p, t);
        return p;
    }

    static void setTime(const std::string& p, osg::UInt64 t) {
        struct timespec times[2];
        times[0].tv_sec = time_t(t);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
    }

    static void remove(const std::string& p) { EXPECT_TRUE(QFile::remove(QString::fromStdString(p))) << p; }

private:
    QTemporaryDir dir;
};

// A file reference as a stamp of the file would leave it: path, checksum,
// modification time and state from the disk (missing when there is no file).
inline FileReferencePtr makeFileReference(const std::string& path) {
    FileReferencePtr file = osg::FileReference::create();
    osg::beginEditCP(file);
    file->setPath(path);
    if (!path.empty() && pxFile::exists(path, false, false)) {
        file->setChecksum(pxFile::getChecksum(path, 0));
        file->setLastModified(
            osg::UInt64(QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch()));
        file->setOwner(pxFile::getOwner(path));
        file->setState(pxReferenceTypes::UpToDate);
    } else {
        file->setState(path.empty() ? 0 : 2);
    }
    osg::endEditCP(file);
    return file;
}

// A reference node under parent (none: a node outside the scene) with the
// given smart and source files (empty: none). state is the core's load state.
inline NodePtr addReference(const NodePtr& parent, const std::string& name, const std::string& smartPath,
                            const std::string& sourcePath = std::string(), osg::UInt32 state = 1) {
    ExtReferencePtr core = osg::ExtReference::create();
    osg::beginEditCP(core);
    if (!smartPath.empty())
        core->setSmartFile(makeFileReference(smartPath));
    if (!sourcePath.empty())
        core->setSourceFile(makeFileReference(sourcePath));
    core->setState(state);
    osg::endEditCP(core);
    return addNode(parent, core, name);
}

// A clone: another node with the same core.
inline NodePtr addClone(const NodePtr& parent, const NodePtr& original, const std::string& name) {
    return addNode(parent, original->getCore(), name);
}

} // namespace reftest
