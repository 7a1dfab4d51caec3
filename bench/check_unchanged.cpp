// The background check over 10,000 references whose files did not change,
// against a plain loop that stats the same 10,000 paths.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFile.h"
#include "Kernel/pxKernel.h"
#include "benchMain.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferencePool.h"
#include "referenceBenchScene.h"

namespace {

// Builds one reference node per small file, stamped so that the pool has nothing to report, then
// times the pool's check in turns with a bare stat loop. The loop reads its paths from paths(),
// which main fills while it makes the nodes; checkForChanges takes no argument, so the nodes have
// to stay alive in main for the whole run. The host must be started before the first node is
// created, and the nodes released before the kernel shuts down.
constexpr int referenceCount = 10000;

std::vector<std::string>& paths() {
    static std::vector<std::string> all;
    return all;
}

void statPaths(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the files of one pass and not a sum over the
        // iterations.
        found = 0;
        for (const std::string& path : paths()) {
            struct stat info;
            if (::stat(path.c_str(), &info) == 0)
                found += std::size_t(info.st_mtime != 0);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["files"] = double(found);
}

void checkUnchanged(benchmark::State& state) {
    std::size_t changed = 0;
    for (auto _ : state) {
        QList<unsigned int> ids = pxReferencePool::instance().checkForChanges();
        changed = std::size_t(ids.size());
        benchmark::DoNotOptimize(ids);
    }
    state.counters["changed"] = double(changed);
}

} // namespace

BENCHMARK(statPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(checkUnchanged)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::vector<osg::NodePtr> nodes;
    for (int i = 0; i < referenceCount; ++i) {
        const std::string path = dir.filePath(QString("part%1.xpb").arg(i)).toStdString();
        // The stream is a temporary, closed at the end of this statement, so the checksum and the
        // time below are taken from the finished file.
        std::ofstream(path) << "content of part " << i << '\n';
        paths().push_back(path);

        // Stamped as a load or save leaves it: the file is unchanged since.
        osg::FileReferencePtr file = osg::FileReference::create();
        file->setPath(path);
        file->setChecksum(pxFile::getChecksum(path, 0));
        struct stat info;
        ::stat(path.c_str(), &info);
        file->setLastModified(osg::UInt64(info.st_mtime));
        osg::ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
        core->setSmartFile(file);
        osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
        osg::NodePtr node = osg::Node::create();
        node->setCore(core);
        nodes.push_back(node);
    }
    // One reported id would mean that a stamp does not match its file and that the benchmark would
    // time something else, so the run ends here.
    if (!pxReferencePool::instance().checkForChanges().isEmpty())
        return 1;

    benchmain::Turns turns(argc, argv);
    turns.byTurns("statPaths", "checkUnchanged", 5);
    const double baseline = turns.time("statPaths");
    const double measured = turns.time("checkUnchanged");

    // These handles would otherwise last until main returns, after the shutdown.
    nodes.clear();
    pxKernel::shutdown();
    benchmain::printRatio("check_unchanged", measured, baseline);
    return 0;
}
