#pragma once
#include <QString>
#include <utility>
#include <vector>

#include "model/pxReferenceModel.h"

// What the smart references at one place in the scene showed when an undo
// step was made there: the core id and content count
// (pxReferencePool::getContentEpoch) of each. An unload, a load, a reload or
// a copy refilled from a twin removes or replaces that content without an
// undo step of its own; a step that puts nodes back there is sound only
// while the counts stay where they were.
class pxReferenceContentRecord {
public:
    pxReferenceContentRecord() = default;
    // The smart references from node up to the root, node included.
    static pxReferenceContentRecord around(const NodePtr& node);
    // The smart reference node alone (nothing when it is none).
    static pxReferenceContentRecord of(const NodePtr& reference);

    // Whether each recorded reference is still there and shows the content
    // it showed; it may have been unloaded without a load since.
    bool sameContent() const;
    // The same, and each is loaded. When not, reason says of the first that
    // fails why ("S is unloaded").
    bool holds(QString& reason) const;

private:
    std::vector<std::pair<osg::UInt32, unsigned>> entries;
};
