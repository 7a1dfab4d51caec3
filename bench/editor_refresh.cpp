// The editor's reference tree read anew after an empty referencesChanged (any
// reference may have changed) on a scene of 1,000,000 nodes with 10,000
// reference nodes, against the service's getSceneReferences on the same scene.
#include <QCoreApplication>
#include <cstdio>

#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "benchMain.h"
#include "pxReferenceTreeModel.h"
#include "referenceBenchScene.h"

namespace {

// Sets the cost of bringing a tree model up to date against that of the bare service call, both on
// the scene main hangs below the scenegraph root. Both benchmarks use the same service object: one
// calls it directly, the other emits its signal and lets the connected model refresh.
void getSceneReferences(benchmark::State& state) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    int found = 0;
    for (auto _ : state) {
        QList<pxdReferenceNode> references = service->getSceneReferences();
        found = references.size();
        benchmark::DoNotOptimize(references);
    }
    state.counters["references"] = found;
}

void editorRefresh(benchmark::State& state) {
    pxReferenceService* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    // Made once per call, outside the timed loop. Its end also drops the connection, so a later
    // turn does not refresh the models of earlier ones.
    pxReferenceTreeModel model(service);
    QObject::connect(service, &pxReferenceService::referencesChanged, &model, &pxReferenceTreeModel::refresh);
    for (auto _ : state) {
        // Emitter and model live in the same thread, so the connection is direct and refresh has
        // returned before the row count is read.
        emit service->referencesChanged({});
        benchmark::DoNotOptimize(model.totalRows());
    }
    state.counters["rows"] = model.totalRows();
}

} // namespace

BENCHMARK(getSceneReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(editorRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    const osg::NodePtr root = pxScenegraph::getRoot();
    osg::NodePtr top = referencebench::buildScene(10);
    // getSceneReferences is given no node, so the scene has to be attached to the root to be
    // found.
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    root->addChild(top);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);

    benchmain::Turns turns(argc, argv);
    turns.byTurns("getSceneReferences", "editorRefresh", 5);
    const double baseline = turns.time("getSceneReferences");
    const double measured = turns.time("editorRefresh");

    // This handle would keep the built nodes alive past the clear and the shutdown.
    top = osg::NullFC;
    pxScenegraph::clear();
    pxKernel::shutdown();
    benchmain::printRatio("editor_refresh", measured, baseline);
    return 0;
}
