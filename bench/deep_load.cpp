// Deep and wide-shared scenes: a chain of nested nodes loaded from a scene
// file and released, and a chain whose nodes all share one core, at 20,000
// and 200,000 nodes. Each step of such a scene must cost the same however deep
// it lies, so the time per node at 200,000 over that at 20,000 stays near 1.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
std::string folder;
constexpr int smallDepth = 20000;
constexpr int largeDepth = 200000;

std::string chainFile(int depth, bool sharedCore) {
    return folder + "/chain" + std::to_string(depth) + (sharedCore ? "s" : "") + ".osb";
}

// Each node the only child of the one before; with sharedCore all of them
// are clones of one group.
osg::NodePtr makeChain(int depth, bool sharedCore) {
    osg::NodeCorePtr shared = osg::Group::create();
    osg::NodePtr top = referencebench::makeNode(osg::NullFC, shared);
    osg::NodePtr at = top;
    for (int i = 1; i < depth; ++i) {
        at = referencebench::makeNode(at, sharedCore ? shared : osg::NodeCorePtr(osg::Group::create()));
        at->setName("level " + std::to_string(i));
    }
    return top;
}

// Loads the chain and lets it go again: both halves walk the whole depth.
void loadChain(benchmark::State& state, int depth, bool shared) {
    for (auto _ : state) {
        pxFastGeometryLoader loader;
        osg::NodePtr top = loader.load(chainFile(depth, shared));
        if (top == osg::NullFC)
            state.SkipWithError("no scene");
        top = nullptr;
    }
}

// Builds the chain top down in code and releases it.
void buildChain(benchmark::State& state, int depth, bool shared) {
    for (auto _ : state) {
        osg::NodePtr top = makeChain(depth, shared);
        top = nullptr;
    }
}

std::string caseName(const char* kind, int depth, bool shared) {
    return std::string(kind) + (shared ? "Shared" : "") + "_" + std::to_string(depth);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    for (int depth : {smallDepth, largeDepth})
        for (bool shared : {false, true}) {
            osg::NodePtr chain = makeChain(depth, shared);
            if (!osg::SceneFileHandler::the()->write(chain, chainFile(depth, shared).c_str()))
                return 1;
        }

    for (int depth : {smallDepth, largeDepth})
        for (bool shared : {false, true}) {
            benchmark::RegisterBenchmark(caseName("loadChain", depth, shared).c_str(), loadChain, depth,
                                         shared)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(caseName("buildChain", depth, shared).c_str(), buildChain, depth,
                                         shared)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }

    benchmain::Turns turns(argc, argv);
    // Every case once per round, so that a change in the machine's load falls
    // on both depths alike.
    turns.all(3);
    // The cases weigh alike: each one's time per node, summed per depth.
    double small = 0, large = 0;
    for (const char* kind : {"loadChain", "buildChain"})
        for (bool shared : {false, true}) {
            small += turns.time(caseName(kind, smallDepth, shared)) / smallDepth;
            large += turns.time(caseName(kind, largeDepth, shared)) / largeDepth;
        }
    benchmain::printRatio("deep_load", large, small);
    return 0;
}
