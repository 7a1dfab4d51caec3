#pragma once
// One smart reference holding 100,000 nodes and 64 MiB of geometry, shared by
// the smart file benchmarks.
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFastGeometryLoader.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "benchMain.h"
#include "referenceBenchScene.h"

namespace smartbench {

constexpr int meshes = 1024;
constexpr int groupsPerMesh = 96; // with the mesh node and a few levels: 100,000 nodes in all
constexpr std::size_t floatsPerMesh = std::size_t(64) << 20 >> 2 >> 10; // 64 MiB in all

// 1024 assemblies of 96 groups in chains of 8 and one mesh of 64 KiB; with the
// extra groups the sub-tree has 100,000 nodes below the reference node.
inline void fillContent(const osg::NodePtr& reference) {
    int nodes = 0;
    for (int m = 0; m < meshes; ++m) {
        osg::NodePtr assembly = referencebench::makeNode(reference, osg::Group::create());
        ++nodes;
        osg::NodePtr chain = assembly;
        for (int g = 0; g < groupsPerMesh; ++g) {
            chain = referencebench::makeNode(g % 8 == 0 ? assembly : chain, osg::Group::create());
            chain->setName("g" + std::to_string(g));
            ++nodes;
        }
        osg::GeometryPtr mesh = osg::Geometry::create();
        std::vector<float> positions(floatsPerMesh);
        for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i] = float(i % 977) * 0.5f + float(m);
        mesh->setPositions(std::move(positions));
        referencebench::makeNode(assembly, mesh);
        ++nodes;
    }
    while (nodes < 100000) {
        referencebench::makeNode(reference, osg::Group::create());
        ++nodes;
    }
}

// A smart reference node under the scene root with the given path.
inline osg::NodePtr addSmartReference(const QString& path) {
    osg::ExtReferencePtr core = osg::ExtReference::create();
    osg::FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(path.toStdString());
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask);
    core->setSmartFile(smart);
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask);
    osg::NodePtr root = pxScenegraph::getRoot();
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    osg::NodePtr node = referencebench::makeNode(root, core);
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);
    return node;
}

// The host loader set up as a smart reference's load sets it up, so that the
// baseline reads exactly what the smart file reads.
inline osg::NodePtr loadLikeSmartFile(const QString& path) {
    pxFastGeometryLoader loader;
    loader.setShowProgress(false);
    loader.setShowImportOptions(false);
    loader.setAddFileInfo(false);
    loader.setMergeMaterials(true);
    loader.setMaterialPoolHandling(pxFastGeometryLoader::AddToMaterialPool);
    loader.setIgnoreEnvironmentUpdates(true);
    loader.setStashLoadedData(true);
    return loader.load(path.toStdString());
}

inline osg::ExtReferencePtr coreOf(const osg::NodePtr& node) {
    return osg::ExtReferencePtr::dcast(node->getCore());
}

// Runs baseline and measured by turns, rounds times each, and prints the
// ratio line of measured against baseline, the program's last line.
inline void runAndReport(int argc, char** argv, const char* baseline, const char* measured, const char* name,
                         int rounds) {
    benchmain::Turns turns(argc, argv);
    turns.byTurns(baseline, measured, rounds);
    benchmain::printRatio(name, turns.time(measured), turns.time(baseline));
}

} // namespace smartbench
