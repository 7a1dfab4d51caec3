#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "OpenSG/OSGFieldContainer.h"
#include "OpenSG/OSGNode.h"

// Tells whether anything in the sub-tree of one node has been edited since
// the last reset: the nodes, their cores and attachments, the file references
// of the cores and the materials the cores use.
//
// Edits are traced upwards from the edited container to the watched node, so
// one edit costs time in proportion to the depth of the edited node, whatever
// the size of the scene and however many monitors watch other nodes.
// Main thread only, like every scene edit.
class pxTreeChangeMonitor {
public:
    // The edit origin of the host's own bookkeeping (file states written back
    // by a background check, for instance): no edit of the content.
    static constexpr osg::UInt32 HostBookkeepingOrigin = 1;

    // With ignoreBookkeeping, edits made with HostBookkeepingOrigin do not count.
    explicit pxTreeChangeMonitor(bool ignoreBookkeeping = true);
    ~pxTreeChangeMonitor();
    pxTreeChangeMonitor(const pxTreeChangeMonitor&) = delete;
    pxTreeChangeMonitor& operator=(const pxTreeChangeMonitor&) = delete;

    // Called once each time the watched tree goes from unchanged to changed.
    void setChangedCB(std::function<void()> callback);

    // Edits of these fields do not count: on every container of the type (or
    // of a type derived from it), or on one container.
    void addSkipFields(osg::UInt32 typeId, osg::BitVector mask);
    void addSkipFields(const osg::FieldContainerPtr& container, osg::BitVector mask);

    // Below a nested reference node (a node with an ExtReference core) only
    // the node itself counts, not what hangs below it.
    void setSkipExtReferenceChildren(bool skip);
    // Showing or hiding the watched node itself (its traversal mask) does not count.
    void setSkipRootVisibility(bool skip);

    bool isChanged() const { return changed; }
    // Counts as an edit of the watched tree: for a change made with the
    // bookkeeping origin that still changes what a file of the tree holds.
    void markChanged();
    // Watches root from now on (null: nothing) and forgets earlier edits.
    void resetChanged(const osg::NodePtr& root);
    // The watched node; null when none is watched or it is gone.
    osg::NodePtr getRoot() const;

private:
    friend struct pxTreeChangeRegistry;

    // The fields of an edit of container that count for this monitor, when
    // the edit reaches its node from start (the node that carries container).
    // What hangs below nested references is left to the caller.
    osg::BitVector remainingFields(osg::FieldContainer* container, osg::BitVector mask, osg::UInt32 origin,
                                   osg::Node* start) const;

    bool ignoreBookkeeping;
    bool skipExtReferenceChildren = false;
    bool skipRootVisibility = false;
    bool changed = false;
    osg::UInt32 rootId = 0;
    osg::UInt64 serial;
    std::function<void()> changedCB;
    std::vector<std::pair<osg::UInt32, osg::BitVector>> skipByType;
    std::vector<std::pair<osg::UInt32, osg::BitVector>> skipByContainer;
    // The skip mask of the last edited type: edits come in runs of one type,
    // and resolving a type against the exclusions walks its parents.
    mutable const osg::FieldContainerType* lastType = nullptr;
    mutable osg::BitVector lastTypeSkip = 0;
};
