#pragma once
#include <vector>

#include "OpenSG/OSGNode.h"

// The host's answer to "reloadNodesFromFile": reads the source file of each
// node again and puts the new content in place of the old.
class pxGeometryReloader {
public:
    // Registers the handler with pxController: it reads the nodes from the
    // message's "nodes" and answers the reloaded ones in "reloadedNodes".
    static void registerMessageHandlers();

    // Reloads each node (once, in list order) from its source file: the
    // reference core's source file, else the file its FileInfo attachment
    // records. The node keeps its identity and core, its children are
    // replaced by the file's content, and its source file record is stamped
    // with the file that was read; other nodes that share the node's core
    // (clones) get copies of the new content. All nodes of one call are one
    // undo step.
    // A node that cannot be reloaded (null, locked, no source file, a file
    // that fails to import) is left as it was, with a log line naming it and
    // the reason. Returns the reloaded nodes.
    static std::vector<osg::NodePtr> reloadNodes(const std::vector<osg::NodePtr>& nodes);
};
