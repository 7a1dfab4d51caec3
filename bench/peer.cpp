// Our host against OpenSceneGraph on the same scenes: 1,000,000 named group
// nodes under 1,000 groups, 10,000 meshes with 256 MiB of arrays, and a project
// of 1,000 nested references of 100 nodes. Both libraries call their namespace
// osg, so the peer is a program of its own (peer_osg); this program runs each
// workload by turns, one process a side and a turn, so that neither side's
// allocations or caches meet the other's, and prints ours over the peer's.
//
// Run as "bench_peer --ours WORKLOAD [FOLDER]" it is our side of one turn.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "IO/pxFastGeometryLoader.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"
#include "model/pxReferenceInterface.h"
#include "peer/peerMeasure.h"
#include "projectBenchScene.h"

namespace {

using peermeasure::now;
using peermeasure::residentBytes;

int fail(const char* what) {
    std::fprintf(stderr, "bench_peer: %s\n", what);
    return 1;
}

void importProject(const QString& project) {
    pxFileIO::loadProject(project);
    ImportOptions options;
    options.loadSmartReferences = true;
    options.fileName = project.toStdString();
    pxInterfaceFactory::the().get<pxReferenceInterface>()->importReferences(pxScenegraph::getRoot(), options);
}

// The references of the scene, counted after the load as the peer counts its
// nodes: outside the time.
std::size_t sceneReferences() {
    return pxInterfaceFactory::the()
        .get<pxReferenceInterface>()
        ->findExtReferences(pxScenegraph::getRoot(), pxReferenceInterface::AllReferences)
        .size();
}

// Our side of one turn: the same workloads and printed lines as peer_osg.
int ours(const std::string& work, const std::string& folder) {
    if (work == "build_nodes" || work == "node_memory") {
        const std::size_t before = residentBytes();
        const double start = now();
        osg::NodePtr scene = filebench::makeNodeScene();
        const double seconds = now() - start;
        const std::size_t after = residentBytes();
        if (work == "build_nodes")
            std::printf("seconds %.6f\n", seconds);
        else
            std::printf("bytes %.1f\n", double(after - before) / filebench::plainNodes);
        std::fflush(stdout);
        // The process ends here; tearing a million nodes down is no part of it.
        std::_Exit(0);
    }
    if (work == "save_nodes" || work == "save_geometry") {
        osg::NodePtr scene =
            work == "save_nodes" ? filebench::makeNodeScene() : filebench::makeGeometryScene();
        const std::string path = folder + (work == "save_nodes" ? "/nodes.osb" : "/geometry.osb");
        const double start = now();
        if (!osg::SceneFileHandler::the()->write(scene, path.c_str()))
            return fail("save failed");
        std::printf("seconds %.6f\n", now() - start);
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (work == "load_nodes" || work == "load_geometry") {
        pxFastGeometryLoader loader;
        const double start = now();
        osg::NodePtr scene = loader.load(folder + (work == "load_nodes" ? "/nodes.osb" : "/geometry.osb"));
        const double seconds = now() - start;
        if (scene == osg::NullFC)
            return fail("load failed");
        std::printf("seconds %.6f\n", seconds);
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (work == "compressed_size") {
        const std::string path = folder + "/nodes-compressed.osb";
        if (!osg::SceneFileHandler::the()->write(filebench::makeNodeScene(), path.c_str(), true))
            return fail("save failed");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return fail("no file");
        std::printf("bytes %lld\n", static_cast<long long>(st.st_size));
        return 0;
    }
    if (work == "write_references" || work == "load_references") {
        if (!referencebench::startHost())
            return fail("the module is missing");
        int rc = 0;
        if (work == "write_references") {
            const double start = now();
            if (projectbench::writeFiles(QString::fromStdString(folder)))
                std::printf("seconds %.6f\n", now() - start);
            else
                rc = fail("could not write the references");
        } else {
            const QString project = QString::fromStdString(folder + "/project.xpb");
            const double start = now();
            importProject(project);
            const double seconds = now() - start;
            if (sceneReferences() <
                std::size_t(projectbench::outerReferences * (1 + projectbench::innerPerOuter)))
                rc = fail("the references were not loaded");
            else
                std::printf("seconds %.6f\n", seconds);
        }
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        pxKernel::shutdown();
        return rc;
    }
    return fail("unknown workload");
}

// One turn of one side: the number the side printed, or a negative one.
double turn(const QString& program, QStringList arguments) {
    QProcess process;
    process.start(program, arguments);
    // A side's messages are shown only when its turn failed: the module's info
    // lines of a load would else bury the table.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s", process.readAllStandardError().constData());
        return -1;
    }
    const QStringList words =
        QString::fromUtf8(process.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    bool ok = false;
    const double value = words.size() == 2 ? words[1].trimmed().toDouble(&ok) : -1;
    return ok ? value : -1;
}

struct Sides {
    QString self, peer, ourFolder, peerFolder;
};

// Runs one workload on both sides by turns and prints ours over the peer's,
// each side's smallest value; false when a side failed.
bool compare(const Sides& sides, const char* work, const char* ratio, int rounds) {
    const char* failed = nullptr;
    auto side = [&](const QString& program, const QStringList& arguments, const char* whose) {
        const double value = turn(program, arguments);
        if (value < 0)
            failed = whose;
        return value;
    };
    benchmain::Fastest fastest;
    if (!benchmain::fastestByTurns(
            rounds,
            [&] {
                return side(sides.peer, {work, sides.peerFolder}, "the peer's");
            },
            [&] {
                return side(sides.self, {"--ours", work, sides.ourFolder}, "our");
            },
            fastest)) {
        std::fprintf(stderr, "bench_peer: %s failed on %s side\n", work, failed ? failed : "one");
        return false;
    }
    std::printf("%-16s ours %12.4f  peer %12.4f\n", work, fastest.measured, fastest.baseline);
    benchmain::printRatio(ratio, fastest.measured, fastest.baseline);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--ours")
        return ours(argv[2], argc > 3 ? argv[3] : "");
#ifndef PX_PEER_PROGRAM
    std::printf("bench_peer: OpenSceneGraph is not installed; no peer to compare with\n");
    return 0;
#else
    QTemporaryDir ourFolder, peerFolder;
    if (!ourFolder.isValid() || !peerFolder.isValid())
        return fail("no temporary folder");
    const Sides sides{QCoreApplication::applicationFilePath(), PX_PEER_PROGRAM, ourFolder.path(),
                      peerFolder.path()};
    std::printf("bench_peer: by turns against %s\n", PX_PEER_PROGRAM);
    bool ok = compare(sides, "build_nodes", "peer_build_nodes", 5);
    ok = compare(sides, "node_memory", "peer_node_memory", 3) && ok;
    ok = compare(sides, "save_nodes", "peer_save_nodes", 3) && ok;
    ok = compare(sides, "load_nodes", "peer_load_nodes", 5) && ok;
    ok = compare(sides, "save_geometry", "peer_save_geometry", 5) && ok;
    ok = compare(sides, "load_geometry", "peer_load_geometry", 5) && ok;
    if (turn(sides.self, {"--ours", "write_references", sides.ourFolder}) < 0 ||
        turn(sides.peer, {"write_references", sides.peerFolder}) < 0) {
        std::fprintf(stderr, "bench_peer: the reference files could not be written\n");
        ok = false;
    }
    ok = compare(sides, "load_references", "peer_load_references", 5) && ok;
    ok = compare(sides, "compressed_size", "compressed_size", 1) && ok;
    return ok ? 0 : 1;
#endif
}
