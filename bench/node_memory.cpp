// Memory of plain nodes: the 1,000,000 named group nodes of the node scene,
// counted as the growth of the process's resident memory while the scene is
// built, in bytes per node, over 280 bytes per node (the figure of a
// general-purpose scene graph library for the same scene). The same scene
// loaded from its file is printed beside it.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
constexpr double peerBytesPerNode = 280.0;

// Resident bytes of the process now.
long residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

// Bytes per node that making the scene adds to the resident memory, in a
// process of its own: memory that an earlier scene left to the allocators
// (the host keeps freed containers' memory for the next ones) would
// otherwise hide the growth.
template <class Make> double bytesPerNode(Make make) {
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::close(channel[0]);
        const long before = residentBytes();
        osg::NodePtr scene = make();
        // What the making itself used and gave back is no part of the scene.
        ::malloc_trim(0);
        const long after = residentBytes();
        double perNode = -1;
        if (scene != osg::NullFC && before >= 0 && after >= 0)
            perNode = double(after - before) / filebench::plainNodes;
        const bool sent = ::write(channel[1], &perNode, sizeof perNode) == sizeof perNode;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    double perNode = -1;
    if (::read(channel[0], &perNode, sizeof perNode) != sizeof perNode)
        perNode = -1;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? perNode : -1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string file = dir.path().toStdString() + "/nodes.osb";
    // The file is written by a process of its own too, so that this one
    // never holds a scene.
    const double written = bytesPerNode([&file] {
        osg::NodePtr scene = filebench::makeNodeScene();
        return osg::SceneFileHandler::the()->write(scene, file.c_str()) ? scene : osg::NodePtr();
    });
    if (written < 0)
        return 1;
    // The largest of a few turns, each in a fresh process.
    double built = -1, loaded = -1;
    for (int turn = 0; turn < 3; ++turn) {
        const double b = bytesPerNode([] { return filebench::makeNodeScene(); });
        const double l = bytesPerNode([&file] {
            pxFastGeometryLoader loader;
            return loader.load(file);
        });
        if (b < 0 || l < 0)
            return 1;
        built = std::max(built, b);
        loaded = std::max(loaded, l);
    }
    std::printf("built in code: %.1f bytes per node\n", built);
    std::printf("loaded from its file: %.1f bytes per node\n", loaded);
    benchmain::printRatio("node_memory", std::max(built, loaded), peerBytesPerNode);
    return 0;
}
