// Saving a smart reference of 100,000 nodes and 64 MiB of geometry, against
// the host's project writer alone on the same sub-tree.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "pool/pxReferencePool.h"
#include "smartBenchScene.h"

namespace {
osg::NodePtr reference;
QString target;

void hostWriter(benchmark::State& state) {
    const pxSmartReferenceStash stash;
    for (auto _ : state) {
        if (!pxFileIO::saveSmartReference(reference, (target + ".host.xpb").toStdString(), stash))
            state.SkipWithError("host writer failed");
    }
}

void smartSave(benchmark::State& state) {
    pxSmartFile* smartFile = pxSmartFileRegistry::instance().getSmartFile(smartbench::coreOf(reference));
    for (auto _ : state) {
        // The smart file's own save: the pool's wrapper skips an unchanged one.
        if (!smartFile->save())
            state.SkipWithError("smart save failed");
    }
}
} // namespace

BENCHMARK(hostWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(smartSave)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    target = dir.filePath("big.xpb");
    reference = smartbench::addSmartReference(target);
    smartbench::fillContent(reference);

    // Eleven turns a side: a durable write of 64 MiB varies with what else
    // the disk does, and more turns find the quiet ones on both sides.
    smartbench::runAndReport(argc, argv, "hostWriter", "smartSave", "smart_save", 11);
    reference = osg::NullFC;
    pxScenegraph::clear();
    return 0;
}
