// Loading a smart reference of 100,000 nodes and 64 MiB of geometry, against
// the host's loader alone reading the same file.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "pool/pxReferencePool.h"
#include "smartBenchScene.h"

namespace {
osg::NodePtr reference;
QString target;

void hostLoader(benchmark::State& state) {
    for (auto _ : state) {
        osg::NodePtr top = smartbench::loadLikeSmartFile(target);
        if (top == osg::NullFC)
            state.SkipWithError("host loader failed");
        state.PauseTiming();
        top = osg::NullFC; // freeing the loaded tree is not part of the read
        state.ResumeTiming();
    }
}

void smartLoad(benchmark::State& state) {
    const osg::ExtReferencePtr core = smartbench::coreOf(reference);
    for (auto _ : state) {
        if (!pxSmartFileRegistry::instance().loadSmartFile(core))
            state.SkipWithError("smart load failed");
        state.PauseTiming();
        pxSmartFileRegistry::instance().unloadSmartFile(core);
        QCoreApplication::processEvents(); // the material update of the load
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(hostLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(smartLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    target = dir.filePath("big.xpb");
    reference = smartbench::addSmartReference(target);
    smartbench::fillContent(reference);
    if (!pxSmartFileRegistry::instance().saveSmartFile(smartbench::coreOf(reference)) ||
        !pxSmartFileRegistry::instance().unloadSmartFile(smartbench::coreOf(reference)))
        return 1;

    // Eleven turns a side: a load of 64 MiB into fresh memory varies with
    // what else the machine does, and more turns find the quiet ones.
    smartbench::runAndReport(argc, argv, "hostLoader", "smartLoad", "smart_load", 11);
    reference = osg::NullFC;
    pxScenegraph::clear();
    return 0;
}
