// Reloading a source reference from a 1,000,000-triangle binary STL file,
// against the importer library reading the same file with the same steps.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "IO/pxGeometryImporter.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "benchMain.h"
#include "referenceBenchScene.h"

namespace {

// Writes a binary STL file, makes a source reference to it and times two ways of reading it:
// Assimp alone and the module's reimportReferences. path and reference are shared state that main
// fills before the benchmarks run. One reload has to succeed before the timing starts, and main
// returns 1 when a step of this preparation fails.
constexpr std::uint32_t triangles = 1000000;

std::string& path() {
    static std::string p;
    return p;
}

pxdReferenceNode& reference() {
    static pxdReferenceNode node;
    return node;
}

bool writeStl() {
    // 80 bytes of header, a 4-byte count and 50 bytes a triangle: 50,000,084 in all. The zero fill
    // supplies the rest of the header and the two attribute bytes that end each record.
    std::vector<char> data(84 + std::size_t(triangles) * 50, 0);
    std::memcpy(data.data(), "binary bench model", 18);
    std::memcpy(data.data() + 80, &triangles, 4);
    char* p = data.data() + 84;
    for (std::uint32_t i = 0; i < triangles; ++i, p += 50) {
        // Lays the triangles out on a grid 1,000 wide: number 2,345 has x 345 and y 2, so its
        // corners are (345, 2), (346, 2) and (345, 3). The first three values are the normal.
        const float x = float(i % 1000), y = float(i / 1000);
        const float values[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        std::memcpy(p, values, sizeof(values));
    }
    int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The return calls close first, so the descriptor is
    // released either way.
    const bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
    return ::close(fd) == 0 && ok;
}

void importerAlone(benchmark::State& state) {
    for (auto _ : state) {
        // The importer owns the scene and frees it at the end of each pass, inside the measured
        // time.
        Assimp::Importer importer;
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        const aiScene* scene = importer.ReadFile(path(), pxGeometryImporter::readFlags());
        if (!scene || scene->mNumMeshes == 0 || scene->mMeshes[0]->mNumFaces != triangles)
            state.SkipWithError("the importer did not read the file");
        benchmark::DoNotOptimize(scene);
    }
}

void reloadSource(benchmark::State& state) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    for (auto _ : state) {
        QList<pxdReferenceNode> reloaded = service->reimportReferences({reference()});
        if (reloaded.size() != 1)
            state.SkipWithError("the reference was not reloaded");
        // Clearing is not part of a reload, so the clock stands still for it.
        state.PauseTiming();
        // The undo step holds the content the reload replaced.
        pxUndoStack::get(0).clear();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(importerAlone)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(reloadSource)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    path() = dir.filePath("million.stl").toStdString();
    if (!writeStl())
        return 1;
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    reference() = service->createSourceReference(QString::fromStdString(path()), pxdNode());
    if (reference().isNull() || service->reimportReferences({reference()}).size() != 1)
        return 1;

    benchmain::Turns turns(argc, argv);
    turns.byTurns("importerAlone", "reloadSource", 5);
    const double baseline = turns.time("importerAlone");
    const double measured = turns.time("reloadSource");

    // Lets go of the static handle before the shutdown; otherwise it would be destroyed only after
    // main returns, when the kernel is already down.
    reference() = pxdReferenceNode();
    pxKernel::shutdown();
    benchmain::printRatio("reload_source", measured, baseline);
    return 0;
}
