// One frame of the editor's 3D view of the 10,000 geometry nodes of
// save_geometry, against the same buffers drawn by a bare loop of draw calls.
#include <QGuiApplication>

#include "Scene/pxScenegraph.h"
#include "benchMain.h"
#include "fileBenchScene.h"
#include "viewportBench.h"

namespace {
viewportbench::Target* target = nullptr;
pxViewportScene* scene = nullptr;
pxViewportRenderer* renderer = nullptr;
pxViewportCamera camera;

void bareLoop(benchmark::State& state) {
    const std::vector<pxViewportScene::Item>& items = scene->items();
    for (auto _ : state)
        viewportbench::bareFrame(*target, items, *renderer, camera);
}

void viewportFrame(benchmark::State& state) {
    for (auto _ : state)
        viewportbench::viewFrame(*target, *scene, *renderer, camera);
}
} // namespace

BENCHMARK(bareLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(viewportFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    viewportbench::Target gl;
    // A small frame: the draw calls and what the view adds to them are
    // measured, not the software renderer filling pixels.
    if (!gl.create(QSize(128, 128)))
        return 1;
    osg::NodePtr content = filebench::makeGeometryScene();
    osg::NodePtr root = pxScenegraph::getRoot();
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    root->addChild(content);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);

    pxViewportScene view;
    pxViewportRenderer draw;
    if (!draw.initialize()) {
        std::fprintf(stderr, "%s\n", qPrintable(draw.error()));
        return 1;
    }
    draw.sync(view);
    camera.setSceneBounds(view.bounds());
    camera.frame(view.bounds());
    target = &gl;
    scene = &view;
    renderer = &draw;
    std::printf("%zu items, %zu buffers\n", view.items().size(), draw.meshCount());

    benchmain::Turns turns(argc, argv);
    turns.byTurns("bareLoop", "viewportFrame", 3);
    const double baseline = turns.time("bareLoop");
    benchmain::printRatio("viewport_frame", turns.time("viewportFrame"), baseline);
    draw.release();
    content = osg::NullFC;
    pxScenegraph::clear();
    return 0;
}
