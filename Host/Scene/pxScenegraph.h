#pragma once
#include <string>

#include "OpenSG/OSGNode.h"

// The node pointer that the host's scene operations take.
using pxNodePtr = osg::NodePtr;

// The host's scene: one root node with a group core.
class pxScenegraph {
public:
    static osg::NodePtr getRoot();
    // Asks the views to redraw; counted so that callers' refreshes can be seen.
    static void update(bool force);
    static unsigned long getUpdateCount();
    // Removes every node below the root (a new, empty scene).
    // clear, convertCore and deleteNode announce a change of the scene through
    // the tree service's scenegraphChanged, when they changed something.
    static void clear();

    // Gives the node a new core of the named type ("Group", "Transform",
    // "Transform3D", "ExtReference"). Every node that shares the old core gets
    // the new one, so clones stay clones; nodes keep their identity, children,
    // names and attachments, and the new core takes over as much of the old
    // core's transformation as both types hold (the old core's own fields and
    // attachments go with it).
    // False, with nothing changed, for a null node, a node without core or a
    // type name the host cannot create. Converting to the core's own type
    // changes nothing and succeeds.
    static bool convertCore(const pxNodePtr& node, const std::string& coreType);

    // Takes the node out of its parent, in one edit of the parent. With
    // withChildren false the node's children take its place at the parent, in
    // order; with true they leave with it. False for a null node, the scene
    // root or a node without parent.
    static bool deleteNode(const osg::NodePtr& node, bool withChildren);

    // Gives node a core of its own when its core is shared with other nodes
    // (clones). Duplicate behaviour 1 copies the core with its fields and
    // gives it copies of the file references it holds, so that later changes
    // to either copy leave the other alone; node keeps its children. With
    // deep true the nodes below node are unshared the same way; withUndo is
    // accepted for callers of the host's interface, the change is not an
    // undo step here. Returns node when it got a new core, null otherwise
    // (a null node, no core, a core used by node alone, another behaviour).
    static osg::NodePtr unshareNode(const osg::NodePtr& node, int duplicateBehaviour, bool deep,
                                    bool withUndo);
};
