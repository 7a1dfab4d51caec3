// "pxhost status --json" and "pxhost check" on projects of 1,000, 10,000 and
// 100,000 smart references, each to a small file of its own and stored loaded:
// the time per reference at 100,000 over that at 1,000, which is 1 for work
// that grows linearly with the project. The peak memory of the largest status
// run is printed beside it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "benchMain.h"
#include "files/pxReferenceNode.h"
#include "referenceBenchScene.h"

extern char** environ;

namespace {

osg::NodePtr smartReference(const QDir& dir, int index) {
    const QString relative = QString("refs/ref%1.xpb").arg(index);
    osg::FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(dir.filePath(relative).toStdString());
    smart->setRelativePath(relative.toStdString());
    // Set before the pool hears of the core: an announced path to a file not
    // written yet would be found missing, and a missing file is not saved.
    osg::ExtReferencePtr core = osg::ExtReference::create();
    // The first one is saved, which marks it loaded; the others are loaded copies.
    core->setSmartFile(smart);
    if (index > 0)
        core->setState(pxReferenceTypes::Loaded);
    osg::NodePtr node = referencebench::makeNode(osg::NullFC, core);
    node->setName(QString("part %1").arg(index).toStdString());
    referencebench::makeNode(node, osg::Group::create())->setName("content");
    return node;
}

// A project of count smart references in groups of 100. The first file is
// written through the module; the others get its bytes (a smart file names no
// path of its own), written plainly, since 100,000 synced saves would take
// longer than everything measured; each record is stamped from its file.
bool writeProject(const QDir& dir, int count, QString& project) {
    pxScenegraph::clear();
    QDir().mkpath(dir.filePath("refs"));
    const osg::NodePtr root = pxScenegraph::getRoot();
    QByteArray bytes;
    osg::NodePtr assembly;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            assembly = referencebench::makeNode(root, osg::Group::create());
        osg::NodePtr node = smartReference(dir, i);
        osg::ExtReferencePtr core = osg::ExtReferencePtr::dcast(node->getCore());
        osg::beginEditCP(assembly, osg::Node::ChildrenFieldMask);
        assembly->addChild(node);
        osg::endEditCP(assembly, osg::Node::ChildrenFieldMask);
        if (i == 0) {
            if (!pxReferenceNode(node).saveSmartReference())
                return false;
            QFile first(dir.filePath("refs/ref0.xpb"));
            if (!first.open(QIODevice::ReadOnly))
                return false;
            bytes = first.readAll();
            continue;
        }
        QFile file(dir.filePath(QString("refs/ref%1.xpb").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        pxReferenceNode::stampFileReference(core->getSmartFile());
    }
    project = dir.filePath("project.xpb");
    const bool saved = pxFileIO::saveProject(project);
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    return saved;
}

struct Run {
    double seconds = -1;
    long peakKilobytes = 0;
};

// One run of pxhost with its output thrown away: its wall time and peak memory.
Run runPxhost(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = PX_PXHOST;
    argv.push_back(program.data());
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.peakKilobytes = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    struct Size {
        int references;
        int rounds;
        double perReference = std::numeric_limits<double>::max();
        long peakKilobytes = 0;
    };
    std::vector<Size> sizes{{1000, 5}, {10000, 3}, {100000, 1}};
    for (Size& size : sizes) {
        QTemporaryDir dir;
        QString project;
        if (!dir.isValid() || !writeProject(QDir(dir.path()), size.references, project)) {
            std::fprintf(stderr, "scale_references: cannot write the project of %d references\n",
                         size.references);
            return 1;
        }
        for (int round = 0; round < size.rounds; ++round) {
            const Run status = runPxhost({"status", "--json", project.toStdString()});
            const Run check = runPxhost({"check", project.toStdString()});
            if (status.seconds < 0 || check.seconds < 0) {
                std::fprintf(stderr, "scale_references: pxhost %s failed on %d references\n",
                             status.seconds < 0 ? "status" : "check", size.references);
                return 1;
            }
            size.perReference =
                std::min(size.perReference, (status.seconds + check.seconds) / size.references);
            size.peakKilobytes = std::max(size.peakKilobytes, status.peakKilobytes);
        }
        std::printf("%7d references: %8.1f us a reference, status peak %ld MB\n", size.references,
                    size.perReference * 1e6, size.peakKilobytes / 1024);
        std::fflush(stdout);
    }
    pxKernel::shutdown();
    std::printf("peak memory at %d references: %ld MB\n", sizes.back().references,
                sizes.back().peakKilobytes / 1024);
    benchmain::printRatio("scale_references", sizes.back().perReference, sizes.front().perReference);
    return 0;
}
