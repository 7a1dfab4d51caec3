// The memory a load of the 1,000,000-node scene file needs at its peak, over
// what the loaded scene itself keeps: the resident memory's growth to its
// high-water mark during the load, over its growth from before the load to
// after it (scene alive, freed memory given back). 1.0 means the load holds
// nothing beside the scene it builds.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {

// A field of /proc/self/status in bytes; 0 when it cannot be read.
double statusBytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && std::sscanf(line + n, ": %llu kB", &kb) == 1)
            break;
    std::fclose(f);
    return double(kb) * 1024.0;
}

// Sets the high-water mark of resident memory back to what is resident now.
bool resetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

struct Peak {
    double peak = 0;  // growth to the high-water mark
    double scene = 0; // growth kept by the loaded scene
};

bool measure(const std::string& path, Peak& result) {
    filebench::returnFreedMemory();
    const double before = statusBytes("VmRSS");
    if (!resetPeak())
        return false;
    osg::NodePtr top;
    {
        pxFastGeometryLoader loader;
        top = loader.load(path);
    }
    const double high = statusBytes("VmHWM");
    filebench::returnFreedMemory();
    const double after = statusBytes("VmRSS");
    if (top == osg::NullFC || after <= before)
        return false;
    result.peak = high - before;
    result.scene = after - before;
    top = nullptr;
    filebench::returnFreedMemory();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string plain = dir.filePath("nodes.osb").toStdString();
    const std::string packed = dir.filePath("packed.osb").toStdString();
    {
        osg::NodePtr scene = filebench::makeNodeScene();
        if (!osg::SceneFileHandler::the()->write(scene, plain.c_str()) ||
            !osg::SceneFileHandler::the()->write(scene, packed.c_str(), true))
            return 1;
    }
    // The fewest bytes over a few loads: other programs on the machine only add.
    Peak best{1e300, 1};
    Peak bestPacked{1e300, 1};
    for (int turn = 0; turn < 3; ++turn) {
        Peak p, q;
        if (!measure(plain, p) || !measure(packed, q)) {
            std::fprintf(stderr, "load_peak: the scene did not load or its memory cannot be read\n");
            return 1;
        }
        if (p.peak / p.scene < best.peak / best.scene)
            best = p;
        if (q.peak / q.scene < bestPacked.peak / bestPacked.scene)
            bestPacked = q;
    }
    std::printf("load_peak: scene %.1f MB, peak %.1f MB; compressed file: scene %.1f MB, peak %.1f MB\n",
                best.scene / 1e6, best.peak / 1e6, bestPacked.scene / 1e6, bestPacked.peak / 1e6);
    benchmain::printRatio("load_peak", best.peak, best.scene);
    return 0;
}
