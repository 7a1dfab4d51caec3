// The peer side of bench_peer: the same workloads on OpenSceneGraph, one per
// process, so that its allocations and caches never meet ours. It prints one
// line, "seconds X" or "bytes X", that bench_peer reads.
//
//   peer_osg build_nodes | node_memory
//   peer_osg save_nodes | load_nodes | save_geometry | load_geometry | compressed_size FOLDER
//   peer_osg write_references | load_references FOLDER
#include <osg/Geometry>
#include <osg/Group>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "peerMeasure.h"

namespace {

// Runs the one workload its first argument names and prints a time or a size on stdout. The
// helpers make the scenes and write them, and main picks, times and checks. Files go through save,
// which adds syncFile to the library's writer, so timed saves include the syncs. The load
// workloads read what an earlier run with the same folder wrote, so save_nodes, save_geometry or
// write_references has to come first. Errors go to stderr with exit code 1.
constexpr int plainNodes = 1000000;
constexpr int geometryNodes = 10000;
constexpr std::size_t geometryBytes = std::size_t(256) << 20;
constexpr int outerReferences = 100;
constexpr int innerPerOuter = 9;
constexpr int nodesPerReference = 100;

using peermeasure::now;
using peermeasure::residentBytes;

// As durable as the host's saver: the file's data and the folder's entry synced.
bool syncFile(const std::string& path) {
    // fsync acts on the file, not just on the descriptor that wrote it, so opening it again for
    // reading is enough to flush what the library wrote.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    // The path must hold a slash, as the callers' paths do: /tmp/a/nodes.osgb gives /tmp/a.
    // Without one, substr returns the whole path and O_DIRECTORY makes the open fail.
    const std::string folder = path.substr(0, path.find_last_of('/'));
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync stands first so that the folder is synced even when the file's sync failed; the result
    // reports either failure.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

// 1,000,000 named group nodes: 1,000 groups of 999 under one root, as the host's scene.
osg::ref_ptr<osg::Group> makeNodeScene() {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setName("Root");
    osg::Group* group = nullptr;
    for (int i = 1; i < plainNodes; ++i) {
        // True at 1, 1001, 2001 and so on, so a group exists before its first part. The root,
        // 1,000 groups and 998,999 parts make 1,000,000 nodes; the last group has 998 parts, as
        // the root takes one of the number.
        if (i % 1000 == 1) {
            group = new osg::Group;
            group->setName("assembly " + std::to_string(i / 1000));
            root->addChild(group);
            continue;
        }
        osg::Group* part = new osg::Group;
        part->setName("part " + std::to_string(i));
        group->addChild(part);
    }
    return root;
}

// 10,000 meshes under 100 groups, 256 MiB of arrays: two thirds positions,
// one third indices, with the same numbers as the host's scene.
osg::ref_ptr<osg::Group> makeGeometryScene() {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setName("Root");
    // 268,435,456 / 10,000 gives 26,843 bytes a mesh. Two thirds of that are 17,895 bytes or 4,473
    // floats, rounded down to whole points: 1,491. The 8,951 bytes left hold 2,237 indices.
    const std::size_t perNode = geometryBytes / geometryNodes;
    const std::size_t positions = perNode * 2 / 3 / sizeof(float) / 3 * 3;
    const std::size_t indices = (perNode - positions * sizeof(float)) / sizeof(std::uint32_t);
    // One generator runs on through all meshes, so their contents differ from each other but
    // repeat in every run.
    std::uint32_t x = 99;
    osg::Group* group = nullptr;
    for (int i = 0; i < geometryNodes; ++i) {
        if (i % 100 == 0) {
            group = new osg::Group;
            root->addChild(group);
        }
        osg::ref_ptr<osg::Vec3Array> p = new osg::Vec3Array(unsigned(positions / 3));
        // The points lie back to back, three floats each, so they can be filled as one flat run.
        // The shift leaves 24 bits, which a float holds exactly; scaled, the values run from 0 to
        // about 16.8.
        float* f = &(*p)[0][0];
        for (std::size_t k = 0; k < positions; ++k)
            f[k] = float((x = x * 1103515245u + 12345u) >> 8) * 1e-6f;
        osg::ref_ptr<osg::DrawElementsUInt> idx = new osg::DrawElementsUInt(GL_TRIANGLES, unsigned(indices));
        // The remainder keeps each index between 0 and 1,490, inside the vertex array.
        for (std::size_t k = 0; k < indices; ++k)
            (*idx)[k] = (x = x * 1103515245u + 12345u) % std::uint32_t(positions / 3);
        osg::Geometry* g = new osg::Geometry;
        g->setUseDisplayList(false);
        g->setVertexArray(p.get());
        g->addPrimitiveSet(idx.get());
        g->setName("mesh " + std::to_string(i));
        group->addChild(g);
    }
    return root;
}

osg::ref_ptr<osgDB::Options> plain() {
    return new osgDB::Options;
}

osg::ref_ptr<osgDB::Options> compressed() {
    return new osgDB::Options("Compressor=zlib");
}

bool save(osg::Node& node, const std::string& path, const osgDB::Options* options) {
    return osgDB::writeNodeFile(node, path, options) && syncFile(path);
}

// Groups and proxies have no apply of their own here, so the base class passes them on to this
// one. TRAVERSE_ALL_CHILDREN is what lets traverse descend.
struct Counter : osg::NodeVisitor {
    Counter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override {
        ++nodes;
        traverse(node);
    }
    std::size_t nodes = 0;
};

// A file of nodesPerReference nodes; the outer ones also hold their nine inner
// files as proxies, so that reading the project reads all 1,000.
osg::ref_ptr<osg::Group> referenceContent(const std::string& folder, int outer, bool withInner) {
    osg::ref_ptr<osg::Group> content = new osg::Group;
    for (int i = 1; i < nodesPerReference; ++i)
        content->addChild(new osg::Group);
    if (withInner)
        for (int i = 0; i < innerPerOuter; ++i) {
            // Here the proxy only stores the name and reads nothing; the mode is saved with it and
            // makes a later reader fetch the file at once.
            osg::ProxyNode* proxy = new osg::ProxyNode;
            proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
            proxy->setFileName(0, folder + "/inner" + std::to_string(outer) + "_" + std::to_string(i) + ".osgb");
            content->addChild(proxy);
        }
    return content;
}

// Writes 1,001 files: for each of the 100 outer numbers its nine inner files, then the outer file
// that names them, and last the project, which names only the outer files. The first failed save
// ends it and leaves the earlier files in place.
bool writeReferences(const std::string& folder) {
    osg::ref_ptr<osg::Group> project = new osg::Group;
    for (int o = 0; o < outerReferences; ++o) {
        for (int i = 0; i < innerPerOuter; ++i)
            if (!save(*referenceContent(folder, o, false),
                      folder + "/inner" + std::to_string(o) + "_" + std::to_string(i) + ".osgb", plain()))
                return false;
        const std::string outerPath = folder + "/outer" + std::to_string(o) + ".osgb";
        if (!save(*referenceContent(folder, o, true), outerPath, plain()))
            return false;
        osg::ProxyNode* proxy = new osg::ProxyNode;
        proxy->setLoadingExternalReferenceMode(osg::ProxyNode::LOAD_IMMEDIATELY);
        proxy->setFileName(0, outerPath);
        project->addChild(proxy);
    }
    return save(*project, folder + "/project.osgb", plain());
}

int fail(const char* what) {
    std::fprintf(stderr, "peer_osg: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return fail("no workload");
    const std::string work = argv[1];
    const std::string folder = argc > 2 ? argv[2] : "";
    if (work == "build_nodes" || work == "node_memory") {
        const std::size_t before = residentBytes();
        const double start = now();
        osg::ref_ptr<osg::Group> scene = makeNodeScene();
        const double seconds = now() - start;
        // Read while scene still holds the nodes, so the growth since before is what they occupy.
        const std::size_t after = residentBytes();
        if (work == "build_nodes")
            std::printf("seconds %.6f\n", seconds);
        else
            std::printf("bytes %.1f\n", double(after - before) / plainNodes);
        return 0;
    }
    if (folder.empty())
        return fail("no folder");
    if (work == "save_nodes" || work == "save_geometry") {
        osg::ref_ptr<osg::Group> scene = work == "save_nodes" ? makeNodeScene() : makeGeometryScene();
        const std::string path = folder + (work == "save_nodes" ? "/nodes.osgb" : "/geometry.osgb");
        const double start = now();
        if (!save(*scene, path, plain().get()))
            return fail("save failed");
        std::printf("seconds %.6f\n", now() - start);
        return 0;
    }
    if (work == "load_nodes" || work == "load_geometry" || work == "load_references") {
        const std::string path = folder + (work == "load_nodes"      ? "/nodes.osgb"
                                           : work == "load_geometry" ? "/geometry.osgb"
                                                                     : "/project.osgb");
        const double start = now();
        osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path, plain().get());
        const double seconds = now() - start;
        if (!scene)
            return fail("load failed");
        // Counted after the clock has stopped. With everything read there are 101,001 nodes, the
        // root and the proxies included, against the 100,000 asked for below; without the inner
        // files there would be 11,001.
        Counter counter;
        scene->accept(counter);
        // Reading the project must have read every referenced file too.
        if (work == "load_references" &&
            counter.nodes < std::size_t(outerReferences * (1 + innerPerOuter) * nodesPerReference))
            return fail("the references were not loaded at read time");
        std::printf("seconds %.6f\n", seconds);
        return 0;
    }
    if (work == "compressed_size") {
        const std::string path = folder + "/nodes-compressed.osgb";
        if (!save(*makeNodeScene(), path, compressed().get()))
            return fail("save failed");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return fail("no file");
        std::printf("bytes %lld\n", static_cast<long long>(st.st_size));
        return 0;
    }
    if (work == "write_references") {
        // Unlike in the other save workloads, this time includes building the scenes, as each is
        // made just before its file is written.
        const double start = now();
        if (!writeReferences(folder))
            return fail("could not write the references");
        std::printf("seconds %.6f\n", now() - start);
        return 0;
    }
    return fail("unknown workload");
}
