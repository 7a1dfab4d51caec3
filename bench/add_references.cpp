// Adding 10,000 reference nodes to the scene the way "pxhost watch" does (a
// file reference, a reference core that the pool takes in, a name no other
// node carries), against adding 10,000 plain group nodes with a fixed name.
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "OSGSceneNames.h"
#include "pxKernel.h"
#include "pxNodeUtils.h"
#include "pxScenegraph.h"
#include "referenceBenchScene.h"

namespace {

constexpr int nodeCount = 10000;

void addToRoot(const osg::NodePtr& node) {
    osg::NodePtr root = pxScenegraph::getRoot();
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    root->addChild(node);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);
}

void addPlainNodes(benchmark::State& state) {
    // The scene's name index as it was before any name was asked for: not
    // counting, so that a plain node joining the scene pays nothing for its
    // name. The reference turn asks for unique names, which leaves the index
    // counting; without this every later plain turn would count its 10,000 names.
    osg::SceneNames& names = osg::SceneNames::the();
    names.setRoot(names.getRoot());
    for (auto _ : state) {
        for (int i = 0; i < nodeCount; ++i) {
            osg::NodePtr node = osg::Node::create();
            node->setCore(osg::Group::create());
            pxNodeUtils::setName(node, "node", false, osg::NullFC);
            addToRoot(node);
        }
        state.PauseTiming();
        pxScenegraph::clear();
        state.ResumeTiming();
    }
}

void addReferenceNodes(benchmark::State& state) {
    for (auto _ : state) {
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
            pxNodeUtils::setName(node, pxNodeUtils::getUniqueName(name), false, osg::NullFC);
            addToRoot(node);
        }
        state.PauseTiming();
        pxScenegraph::clear();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(addPlainNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(addReferenceNodes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;

    benchmark::Initialize(&argc, argv);
    referencebench::FastestTimeReporter reporter;
    referencebench::runByTurns(reporter, "addPlainNodes", "addReferenceNodes", 5);
    const double baseline = reporter.time("addPlainNodes");
    const double measured = reporter.time("addReferenceNodes");

    pxKernel::shutdown();
    std::printf("ratio add_references %.3f\n", baseline > 0 ? measured / baseline : 0.0);
    return 0;
}
