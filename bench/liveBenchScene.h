#pragma once
// Watched reference files for the file-event benchmarks: real files in a
// temporary folder, each the smart file of one reference node in the scene,
// stamped as a load leaves it.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFile.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "referenceBenchScene.h"

namespace livebench {

constexpr long long baseTime = 1600000000;

inline void setTime(const std::string& path, long long t) {
    struct timespec times[2];
    times[0].tv_sec = time_t(t);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// count files with references to them under the scene root; their paths.
inline std::vector<std::string> addWatchedReferences(const QTemporaryDir& dir, int count) {
    std::vector<std::string> paths;
    const osg::NodePtr root = pxScenegraph::getRoot();
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.filePath(QString("part%1.xpb").arg(i)).toStdString();
        std::ofstream(path) << "content of part " << i << '\n';
        setTime(path, baseTime);
        paths.push_back(path);
        osg::FileReferencePtr file = osg::FileReference::create();
        file->setPath(path);
        file->setChecksum(pxFile::getChecksum(path, 0));
        file->setLastModified(osg::UInt64(baseTime));
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
        core->setSmartFile(file);
        osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
        osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
        referencebench::makeNode(root, core);
        osg::endEditCP(root, osg::Node::ChildrenFieldMask);
    }
    return paths;
}

inline void setFileEvents(bool on) {
    pxMessage settings;
    settings.set("fileEvents", boost::any(on));
    pxController::call("referenceLiveSettings", settings, 0);
}

// Runs the event loop for the given time.
inline void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace livebench
