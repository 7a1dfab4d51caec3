#pragma once
#include <vector>
#include <string>

#include "OpenSG/OSGNode.h"

// Helpers on scene nodes.
class pxNodeUtils {
public:
    // Node flag bits the host gives a meaning.
    enum Flags : unsigned int {
        UserLockFlag = 0x1,     // locked by the user
        UnselectableFlag = 0x2, // cannot be picked or selected
        AssetFlag = 0x4,
        EditedAssetFlag = 0x8,
    };

    static std::string getName(const osg::NodePtr& node);
    // Sets the name in one edit of the node (announce false: no edit notice).
    static void setName(const osg::NodePtr& node, const std::string& name, bool announce,
                        const osg::NodePtr& origin);
    // base when no node in the scene carries it, else base_1, base_2, ...
    static std::string getUniqueName(const std::string& base);

    static bool isSelectable(const osg::NodePtr& node);
    // Locked by the user, or below a node that is.
    static bool getLock(const osg::NodePtr& node);
    static bool getUserLock(const osg::NodePtr& node);
    static void setUserLock(const osg::NodePtr& node, bool locked);

    // Removes the node from its parent in one edit of the parent; false when it has none.
    static bool subFromParent(const osg::NodePtr& node);
    // Whether root is the node itself or one of its ancestors.
    static bool hasParent(const osg::NodePtr& node, const osg::NodePtr& root);
    // The imported file recorded in the node's FileInfo attachment; empty when none.
    static std::string getFileInfo(const osg::NodePtr& node);

    // Replaces target's children, in one edit of target, by a clone tree of
    // source's children: new nodes with the names, flags and traversal masks
    // of the originals that share the originals' cores. Target is remembered
    // as synchronised with source (see syncAllSynchronizedTrees). False, with
    // nothing changed, for null nodes, one node twice, or one node inside the
    // other's sub-tree.
    static bool syncCloneTree(const osg::NodePtr& source, const osg::NodePtr& target);
    // Gives every other node that shares node's core a clone tree of node's
    // children; with deep true the same for every node below node as well.
    static void syncAllCloneTrees(const osg::NodePtr& node, bool deep);
    // Gives every node that syncCloneTree made a copy of node a fresh copy of
    // node's children. Nodes that no longer exist are forgotten.
    static void syncAllSynchronizedTrees(const osg::NodePtr& node);
    // The nodes that syncCloneTree made copies of node and that still exist.
    static std::vector<osg::NodePtr> synchronizedTrees(const osg::NodePtr& node);
    // Forgets that target is a synchronised copy: its children stay, and
    // later syncs of its source leave it alone.
    static void unsyncTree(const osg::NodePtr& target);

    // Brings the host's shared pools (materials) in line with the scene after
    // content came or went: forgets synchronised copies whose nodes are gone.
    // Counted, so that callers' requests can be seen.
    static void validatePools();
    static unsigned long getValidatePoolsCount();
};
