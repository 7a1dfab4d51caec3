#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IO/pxFastGeometryLoader.h"
#include "Kernel/pxLog.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGSceneFileHandler.h"

using namespace osg;

namespace {

constexpr std::size_t arrayBytes = std::size_t(64) << 20;
constexpr rlim_t headroom = rlim_t(48) << 20;

// A small file whose one compressed array expands to 64 MiB: a little noise
// and then zeros, so that it stays within the format's expansion bound.
bool writeExpandingScene(const std::string& path) {
    NodePtr root = Node::create();
    root->setCore(Group::create());
    NodePtr mesh = Node::create();
    GeometryPtr geometry = Geometry::create();
    std::vector<Real32> positions(arrayBytes / sizeof(Real32), 0.0f);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < (std::size_t(1) << 20) / sizeof(Real32); ++i)
        positions[i] = Real32(random());
    geometry->setPositions(std::move(positions));
    mesh->setCore(geometry);
    root->addChild(mesh);
    return SceneFileHandler::the()->write(root, path.c_str(), true);
}

unsigned long long virtualSize() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    unsigned long long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb * 1024;
}

// Under an address-space limit that leaves less than the file declares, the
// load is refused with a reason instead of ending the process; without the
// limit the same file loads.
TEST(MemoryLimit, LoadBeyondWhatTheProcessMayHoldIsAnError) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("expands.osb").toStdString();
    ASSERT_TRUE(writeExpandingScene(file));
    {
        pxFastGeometryLoader loader;
        NodePtr top = loader.load(file);
        ASSERT_NE(top, NullFC) << loader.getError();
    }

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(virtualSize()) + headroom;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(10);
        std::string line;
        pxLog::setSink([&line](pxLog::Level, const std::string& text) { line = text; });
        pxFastGeometryLoader loader;
        const bool loaded = loader.load(file) != NullFC;
        const bool named = line.find(file) != std::string::npos &&
                           line.find("too large to load: needs ") != std::string::npos &&
                           loader.getError().find(" bytes") != std::string::npos;
        ::_exit(loaded ? 11 : named ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the loading process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11: loaded, 12: reason not given";
}

} // namespace
