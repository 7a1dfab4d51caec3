#pragma once
// The scene both reference benchmarks walk, and the host started with the
// module.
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

} // namespace referencebench
