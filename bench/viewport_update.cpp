// The editor's 3D view after one of 100 smart references (100 meshes each,
// 10,000 in all) is reloaded: the next frame, against a frame with nothing
// changed. Only the reloaded content is uploaded; the rest keeps its buffers.
#include <QGuiApplication>
#include <QTemporaryDir>

#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "benchMain.h"
#include "files/pxSmartFileRegistry.h"
#include "pool/pxReferencePool.h"
#include "smartBenchScene.h"
#include "viewportBench.h"

namespace {
constexpr int references = 100;
constexpr int meshesPerReference = 100;

viewportbench::Target* target = nullptr;
pxViewportScene* scene = nullptr;
pxViewportRenderer* renderer = nullptr;
pxViewportCamera camera;
// Filled by main before the turns start. Being global, it holds its nodes until main clears it.
std::vector<osg::NodePtr> referenceNodes;

// A box of 12 triangles at (x, y, z).
osg::GeometryPtr box(float x, float y, float z) {
    osg::GeometryPtr g = osg::Geometry::create();
    std::vector<osg::Real32> p;
    // The bits of corner pick the side on each axis: 1 for x, 2 for y, 4 for z. Corner 5 is thus
    // (x + 0.8, y, z + 0.8), and the indices below rely on this numbering.
    for (int corner = 0; corner < 8; ++corner)
        p.insert(p.end(), {x + (corner & 1 ? 0.8f : 0.0f), y + (corner & 2 ? 0.8f : 0.0f),
                           z + (corner & 4 ? 0.8f : 0.0f)});
    g->setPositions(std::move(p));
    g->setIndices({0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
    return g;
}

void unchangedFrame(benchmark::State& state) {
    // The sync inside viewFrame runs here too, so both sides of the ratio include it.
    for (auto _ : state)
        viewportbench::viewFrame(*target, *scene, *renderer, camera);
}

void frameAfterReload(benchmark::State& state) {
    // Starts at zero on each call and wraps after the last reference, so successive frames reload
    // different ones.
    std::size_t next = 0;
    for (auto _ : state) {
        // The reload itself stays off the clock; only the frame that follows it is timed.
        state.PauseTiming();
        const osg::ExtReferencePtr core = smartbench::coreOf(referenceNodes[next++ % referenceNodes.size()]);
        if (!pxSmartFileRegistry::instance().unloadSmartFile(core) ||
            !pxSmartFileRegistry::instance().loadSmartFile(core))
            state.SkipWithError("reload failed");
        state.ResumeTiming();
        viewportbench::viewFrame(*target, *scene, *renderer, camera);
    }
}
} // namespace

BENCHMARK(unchangedFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(frameAfterReload)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Holds the reference files, which every reload reads again, so it has to outlive the turns.
    QTemporaryDir dir;
    if (!dir.isValid() || !referencebench::startHost())
        return 1;
    viewportbench::Target gl;
    if (!gl.create(QSize(256, 256)))
        return 1;
    for (int r = 0; r < references; ++r) {
        osg::NodePtr reference = smartbench::addSmartReference(dir.filePath(QString("part%1.xpb").arg(r)));
        // Each box gets a place of its own on a unit grid, and its 0.8 edge leaves a gap to the
        // next. For r = 37 and m = 42 the integer divisions give x = 7, y = 2, z = 30 + 4 = 34.
        for (int m = 0; m < meshesPerReference; ++m)
            referencebench::makeNode(reference,
                                     box(float(r % 10), float(m % 10), float(r / 10 * 10 + m / 10)));
        if (!pxSmartFileRegistry::instance().saveSmartFile(smartbench::coreOf(reference)))
            return 1;
        referenceNodes.push_back(reference);
    }
    QCoreApplication::processEvents();

    pxViewportScene view;
    pxViewportRenderer draw;
    if (!draw.initialize()) {
        std::fprintf(stderr, "%s\n", qPrintable(draw.error()));
        return 1;
    }
    // Comes before the camera is set up, which needs the bounds, and before the upload count is
    // taken, which leaves out this first fill.
    draw.sync(view);
    camera.setSceneBounds(view.bounds());
    camera.frame(view.bounds());
    // The benchmarks reach main's locals through these pointers, so they must be set before the
    // turns run.
    target = &gl;
    scene = &view;
    renderer = &draw;
    const quint64 uploads = draw.uploads();
    std::printf("%zu items, %zu buffers\n", view.items().size(), draw.meshCount());

    benchmain::Turns turns(argc, argv);
    turns.byTurns("unchangedFrame", "frameAfterReload", 3);
    std::printf("%llu buffers uploaded after the first frame\n",
                (unsigned long long)(draw.uploads() - uploads));
    const double baseline = turns.time("unchangedFrame");
    benchmain::printRatio("viewport_update", turns.time("frameAfterReload"), baseline);
    // Done while the context in gl still exists.
    draw.release();
    referenceNodes.clear();
    pxScenegraph::clear();
    return 0;
}
