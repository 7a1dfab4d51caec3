#pragma once
#include <QtGlobal>
#include <vector>

#include "Ext/ExtReference.h"
#include "OpenSG/OSGNode.h"

// A reference node of the scene as the walk after opening meets it.
struct pxhostReferenceEntry {
    osg::NodePtr node;
    int depth = 0; // number of references it lies in
    quint32 id = 0;
    // A loaded smart reference: the only kind whose content can have been
    // edited since it was loaded.
    bool mayBeChanged = false;
};

// The reference core of node, or null: the test the module's data object
// type is registered for (a core of ExtReference's type or one derived from it).
osg::ExtReference* pxhostReferenceCore(const osg::NodePtr& node);

// The reference nodes of the scene, depth first, each with the number of
// references it lies in.
std::vector<pxhostReferenceEntry> pxhostSceneReferences();
