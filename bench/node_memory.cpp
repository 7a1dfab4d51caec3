// Memory of plain nodes: the 1,000,000 named group nodes of the node scene,
// counted as the growth of the process's resident memory while the scene is
// built, in bytes per node, over 280 bytes per node (the figure of a
// general-purpose scene graph library for the same scene). The same scene
// loaded from its file is printed beside it.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

#include "OSGSceneFileHandler.h"
#include "fileBenchScene.h"
#include "pxFastGeometryLoader.h"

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

// Bytes per node that making the scene adds to the resident memory. Memory
// freed before is handed back first, so that its reuse does not hide growth.
template <class Make> double bytesPerNode(Make make) {
    ::malloc_trim(0);
    const long before = residentBytes();
    osg::NodePtr scene = make();
    // What the making itself used and gave back is no part of the scene.
    ::malloc_trim(0);
    const long after = residentBytes();
    if (scene == osg::NullFC || before < 0 || after < 0)
        return -1;
    const double perNode = double(after - before) / filebench::plainNodes;
    scene = nullptr;
    return perNode;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string file = dir.path().toStdString() + "/nodes.osb";
    {
        osg::NodePtr scene = filebench::makeNodeScene();
        if (!osg::SceneFileHandler::the()->write(scene, file.c_str()))
            return 1;
    }
    // The largest of a few turns: a turn that reuses memory the allocator
    // kept from the one before shows less than the scene holds.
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
    std::printf("ratio node_memory %.3f\n", std::max(built, loaded) / peerBytesPerNode);
    return 0;
}
