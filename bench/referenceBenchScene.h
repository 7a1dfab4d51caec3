#pragma once
// The scene both reference benchmarks walk, and the reporter that keeps the
// fastest time of each benchmark so that a program can print its ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGroup.h"
#include "model/pxReferenceInterface.h"

namespace referencebench {

// Starts the host kernel with the module's registrars; false when the module
// is missing. The call into the module also keeps the linker from dropping it.
inline bool startHost() {
    if (!referenceInterface())
        return false;
    pxKernel::start();
    return true;
}

constexpr int assemblies = 1000;
constexpr int referencesPerAssembly = 10;
constexpr int plainNodesPerAssembly = 889;

inline osg::NodePtr makeNode(const osg::NodePtr& parent, const osg::NodeCorePtr& core) {
    osg::NodePtr node = osg::Node::create();
    node->setCore(core);
    if (parent != osg::NullFC)
        parent->addChild(node);
    return node;
}

// 1000 assemblies, each a group with 10 reference nodes (every tenth of them
// a clone of an earlier reference) holding contentPerReference nodes each, and
// 889 plain nodes in groups of 30. With 10 nodes of content per reference the
// scene has exactly 1,000,000 nodes; the top node is not part of the host scene.
inline osg::NodePtr buildScene(int contentPerReference) {
    osg::NodePtr top = makeNode(osg::NullFC, osg::Group::create());
    std::vector<osg::ExtReferencePtr> originals;
    for (int a = 0; a < assemblies; ++a) {
        osg::NodePtr assembly = makeNode(top, osg::Group::create());
        for (int k = 0; k < referencesPerAssembly; ++k) {
            const int index = a * referencesPerAssembly + k;
            osg::ExtReferencePtr core;
            if (index % 10 == 9) {
                core = originals[std::size_t(index * 7919) % originals.size()];
            } else {
                core = osg::ExtReference::create();
                osg::FileReferencePtr smart = osg::FileReference::create();
                smart->setPath("/refs/part" + std::to_string(index) + ".xpb");
                core->setSmartFile(smart);
                originals.push_back(core);
            }
            osg::NodePtr reference = makeNode(assembly, core);
            osg::NodePtr content = makeNode(reference, osg::Group::create());
            for (int c = 1; c < contentPerReference; ++c)
                makeNode(content, osg::Group::create());
        }
        osg::NodePtr group;
        for (int p = 0; p < plainNodesPerAssembly; ++p) {
            if (p % 30 == 0)
                group = makeNode(assembly, osg::Group::create());
            else
                makeNode(group, osg::Group::create());
        }
    }
    return top;
}

// Prints like the console reporter and remembers, per benchmark, the fastest
// real time of its repetitions.
class FastestTimeReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so that the ratio line stays the plain last line.
    FastestTimeReporter() : ConsoleReporter(OO_Tabular) {}

    // The machine once, however many times benchmarks are run.
    bool ReportContext(const Context& context) override {
        if (contextShown)
            return true;
        contextShown = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            double& best =
                fastest.emplace(run.run_name.function_name, std::numeric_limits<double>::max()).first->second;
            best = std::min(best, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        auto it = fastest.find(name);
        return it == fastest.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> fastest;
    bool contextShown = false;
};

// Runs the benchmarks named baseline and measured by turns, rounds times
// each, so that both meet the machine in the same states: on a shared
// machine, running all of one side first lets a change in the machine's load
// between the two decide the ratio. The reporter keeps each one's fastest time.
inline void runByTurns(FastestTimeReporter& reporter, const std::string& baseline,
                       const std::string& measured, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (const std::string* name : {&baseline, &measured})
            benchmark::RunSpecifiedBenchmarks(&reporter, "^" + *name + "(/|$)");
}

} // namespace referencebench
