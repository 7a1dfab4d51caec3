#pragma once
// Scenes and plain-file baselines shared by the file benchmarks.
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "referenceBenchScene.h"

namespace filebench {

constexpr int geometryNodes = 10000;
constexpr std::size_t geometryBytes = std::size_t(256) << 20;
constexpr int plainNodes = 1000000;

// 10,000 geometry nodes under 100 groups, 256 MiB of arrays in all: two
// thirds positions, one third indices.
inline osg::NodePtr makeGeometryScene() {
    osg::NodePtr root = referencebench::makeNode(osg::NullFC, osg::Group::create());
    root->setName("Root");
    const std::size_t perNode = geometryBytes / geometryNodes;
    const std::size_t positions = perNode * 2 / 3 / sizeof(float) / 3 * 3;
    const std::size_t indices = (perNode - positions * sizeof(float)) / sizeof(osg::UInt32);
    std::uint32_t x = 99;
    osg::NodePtr group;
    for (int i = 0; i < geometryNodes; ++i) {
        if (i % 100 == 0)
            group = referencebench::makeNode(root, osg::Group::create());
        osg::GeometryPtr g = osg::Geometry::create();
        std::vector<float> p(positions);
        for (float& v : p)
            v = float((x = x * 1103515245u + 12345u) >> 8) * 1e-6f;
        std::vector<osg::UInt32> idx(indices);
        for (osg::UInt32& v : idx)
            v = (x = x * 1103515245u + 12345u) % osg::UInt32(positions / 3);
        g->setPositions(std::move(p));
        g->setIndices(std::move(idx));
        referencebench::makeNode(group, g)->setName("mesh " + std::to_string(i));
    }
    return root;
}

// 1,000,000 named nodes, each with its own group core: 1,000 groups of 999
// under one root.
inline osg::NodePtr makeNodeScene() {
    osg::NodePtr root = referencebench::makeNode(osg::NullFC, osg::Group::create());
    root->setName("Root");
    osg::NodePtr group;
    for (int i = 1; i < plainNodes; ++i) {
        if (i % 1000 == 1) {
            group = referencebench::makeNode(root, osg::Group::create());
            group->setName("assembly " + std::to_string(i / 1000));
            continue;
        }
        referencebench::makeNode(group, osg::Group::create())->setName("part " + std::to_string(i));
    }
    return root;
}

// The folder of path synced, as a save syncs it after its rename.
inline bool syncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The baseline of a save: the same bytes written to a file in the same folder
// as durably as the host's saver writes (its data synced before it counts,
// and its folder after it).
inline bool writePlain(const std::string& path, const char* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        ssize_t n = ::write(fd, data + done, std::min<std::size_t>(size - done, std::size_t(1) << 24));
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    return syncFolderOf(path) && ok;
}

// Gives the memory freed since to the system, so that the next load fills
// fresh pages as a load in a long-running host does, not pages a previous
// turn left behind.
inline void returnFreedMemory() {
    ::malloc_trim(0);
}

// The baseline of a load: the file's bytes read into memory of their own.
inline std::unique_ptr<char[]> readPlain(const std::string& path, std::size_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size = std::size_t(::lseek(fd, 0, SEEK_END));
    std::unique_ptr<char[]> bytes(new char[size]);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, bytes.get() + done, size - done, off_t(done));
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    return done == size ? std::move(bytes) : nullptr;
}

inline std::string readAll(const std::string& path) {
    std::size_t size = 0;
    std::unique_ptr<char[]> bytes = readPlain(path, size);
    return bytes ? std::string(bytes.get(), size) : std::string();
}

} // namespace filebench
