#pragma once
#include <functional>

#include "OpenSG/OSGNode.h"

namespace osg {

struct Action {
    // Continue: visit the children; Skip: not this node's children; Quit: stop.
    enum ResultE { Continue = 0, Skip = 1, Quit = 2 };
};

using TraverseEnterFunctor = std::function<Action::ResultE(NodePtr&)>;
using TraverseLeaveFunctor = std::function<Action::ResultE(NodePtr&, Action::ResultE)>;

// Visits root first, then its sub-tree depth first in child order. The leave
// function, if any, runs after a node's children with the node's result.
// Iterative, so deep trees cannot overflow the stack.
Action::ResultE traverse(const NodePtr& root, const TraverseEnterFunctor& enter);
Action::ResultE traverse(const NodePtr& root, const TraverseEnterFunctor& enter,
                         const TraverseLeaveFunctor& leave);

} // namespace osg
