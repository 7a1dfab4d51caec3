// One field edit deep below one of 1,000 loaded smart references in a scene of
// depth 20, with every reference watched by its change monitor, against the
// same edit while no monitor exists.
//
// The baseline edit runs with the host's change notification in use (its
// listener in place, as in every session once a monitor has existed) but no
// monitor: the ratio is what the monitors add. The edit of a host that never
// made a monitor, without any listener, is printed for comparison.
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "benchMain.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferencePool.h"
#include "referenceBenchScene.h"

namespace {

constexpr int levelsAbove = 7;  // a chain of groups below the scene root
constexpr int fanOut = 10;      // three levels of ten: 1,000 references
constexpr int levelsBelow = 10; // content below each reference, down to depth 20

struct Scene {
    std::vector<osg::ExtReferencePtr> references;
    osg::NodePtr edited; // the deepest node below a reference in the middle
};

Scene& scene() {
    static Scene s;
    return s;
}

osg::NodePtr addNode(const osg::NodePtr& parent, const osg::NodeCorePtr& core) {
    osg::NodePtr node = osg::Node::create();
    node->setCore(core);
    parent->addChild(node);
    return node;
}

void buildScene() {
    osg::NodePtr top = pxScenegraph::getRoot();
    for (int i = 0; i < levelsAbove; ++i)
        top = addNode(top, osg::Group::create());
    for (int a = 0; a < fanOut; ++a) {
        osg::NodePtr assembly = addNode(top, osg::Group::create());
        for (int b = 0; b < fanOut; ++b) {
            osg::NodePtr group = addNode(assembly, osg::Group::create());
            for (int c = 0; c < fanOut; ++c) {
                osg::ExtReferencePtr core = osg::ExtReference::create();
                osg::FileReferencePtr smart = osg::FileReference::create();
                smart->setPath("/refs/part" + std::to_string(scene().references.size()) + ".xpb");
                core->setSmartFile(smart);
                core->setState(2); // loaded
                osg::NodePtr node = addNode(group, core);
                for (int d = 0; d < levelsBelow; ++d)
                    node = addNode(node, osg::Group::create());
                if (scene().references.size() == 555)
                    scene().edited = node;
                scene().references.push_back(core);
            }
        }
    }
}

// Node flags are excluded by every reference's monitor, so the edit is traced
// and judged in full each time instead of stopping at a monitor that is
// already marked changed.
void editFlags(benchmark::State& state) {
    osg::NodePtr node = scene().edited;
    osg::UInt32 flags = 0;
    for (auto _ : state) {
        osg::beginEditCP(node, osg::Node::FlagsFieldMask);
        node->setFlags(++flags & 0xFFF);
        osg::endEditCP(node, osg::Node::FlagsFieldMask);
    }
}

void editWithoutMonitor(benchmark::State& state) {
    editFlags(state);
}

void editWithoutMonitorAfterMonitors(benchmark::State& state) {
    static bool once = [] {
        // A monitor that comes and goes leaves the host's change listener in place.
        pxTreeChangeMonitor passing(true);
        return true;
    }();
    (void)once;
    editFlags(state);
}

void editMonitored(benchmark::State& state) {
    static bool once = [] {
        for (const osg::ExtReferencePtr& core : scene().references)
            pxReferencePool::instance().resetChanged(core);
        return true;
    }();
    (void)once;
    editFlags(state);
}

// A counted field: the first edit marks the reference changed, the rest find it so.
void renameMonitored(benchmark::State& state) {
    osg::NodePtr node = scene().edited;
    for (auto _ : state) {
        osg::beginEditCP(node, osg::Node::NameFieldMask);
        node->setName("edited");
        osg::endEditCP(node, osg::Node::NameFieldMask);
    }
}

} // namespace

// In this order: the monitors are made by the third.
BENCHMARK(editWithoutMonitor)->Repetitions(5);
BENCHMARK(editWithoutMonitorAfterMonitors)->Repetitions(5);
BENCHMARK(editMonitored)->Repetitions(5);
BENCHMARK(renameMonitored)->Repetitions(5);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    buildScene();

    benchmain::Turns turns(argc, argv);
    turns.all();
    const double bare = turns.time("editWithoutMonitor");
    const double baseline = turns.time("editWithoutMonitorAfterMonitors");
    const double measured = turns.time("editMonitored");
    if (!pxReferencePool::instance().isChanged(scene().references[555]))
        return 1;

    scene() = Scene();
    pxKernel::shutdown();
    std::printf(
        "monitored edit %.1f ns, without monitor %.1f ns, without any change listener %.1f ns (%.2f times)\n",
        measured, baseline, bare, bare > 0 ? measured / bare : 0.0);
    benchmain::printRatio("edit_monitored", measured, baseline);
    return 0;
}
