// Adding 10,000 reference nodes to the scene the way "pxhost watch" does (a
// file reference, a reference core that the pool takes in, a name no other
// node carries), against the same nodes and containers with the same edits
// built by the host alone: a process of its own in which the module was
// never started, so that the ratio is the module's own cost (its pool entry,
// its records and the unique name).
//
// Run as "bench_add_references --host-only" it is one turn of the baseline.
#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <string>

#include "Kernel/pxKernel.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "benchMain.h"
#include "referenceBenchScene.h"

namespace {

constexpr int nodeCount = 10000;
constexpr int rounds = 31;

void addToRoot(const osg::NodePtr& node) {
    osg::NodePtr root = pxScenegraph::getRoot();
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    root->addChild(node);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);
}

// One turn: the seconds it took to add the nodes; the scene is cleared after,
// untimed. Without the module the name is the file's name as it is.
double addReferenceNodes(bool uniqueNames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < nodeCount; ++i) {
        const std::string name = "part" + std::to_string(i) + ".xpb";
        osg::FileReferencePtr file = osg::FileReference::create();
        osg::beginEditCP(file);
        file->setPath("/refs/" + name);
        file->setState(2);
        osg::endEditCP(file);
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
        core->setSmartFile(file);
        osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
        osg::NodePtr node = osg::Node::create();
        node->setCore(core);
        pxNodeUtils::setName(node, uniqueNames ? pxNodeUtils::getUniqueName(name) : name, false, osg::NullFC);
        addToRoot(node);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pxScenegraph::clear();
    return seconds;
}

// The baseline's turn in a fresh process; negative when it failed.
double hostOnlyTurn() {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {"--host-only"});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--host-only") {
        // The first turn of a process pays for its first allocations; the
        // module's side has the same warm-up below.
        addReferenceNodes(false);
        std::printf("%.9f\n", addReferenceNodes(false));
        return 0;
    }
    if (!referencebench::startHost())
        return 1;
    addReferenceNodes(true);

    benchmain::Fastest fastest;
    if (!benchmain::fastestByTurns(
            rounds, hostOnlyTurn, [] { return addReferenceNodes(true); }, fastest)) {
        std::fprintf(stderr, "add_references: the host-only turn failed\n");
        return 1;
    }
    std::printf("host alone          %8.3f ms\nwith the module     %8.3f ms\n", fastest.baseline * 1e3,
                fastest.measured * 1e3);
    pxKernel::shutdown();
    benchmain::printRatio("add_references", fastest.measured, fastest.baseline);
    return 0;
}
