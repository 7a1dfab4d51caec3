/*
 * Walks a sub-tree in pre-order with a stack of frames, each holding a node, the index of its next
 * child and its enter result. The enter functor decides whether to descend, and the leave functor
 * can still stop the walk. Quit unwinds the open ancestors, while a skipped root ends in Continue.
 */
#include "OpenSG/OSGTraverse.h"

#include <vector>

namespace osg {

Action::ResultE traverse(const NodePtr& root, const TraverseEnterFunctor& enter) {
    return traverse(root, enter, TraverseLeaveFunctor());
}

Action::ResultE traverse(const NodePtr& root, const TraverseEnterFunctor& enter,
                         const TraverseLeaveFunctor& leave) {
    if (root == NullFC)
        return Action::Continue;
    struct Frame {
        NodePtr node; // holds the node while its children are visited
        UInt32 next;
        Action::ResultE result;
    };
    std::vector<Frame> stack;

    // Runs leave from the innermost open node out to the root; what it returns is ignored, as the
    // walk is already ending.
    auto leaveAll = [&](Action::ResultE result) {
        while (!stack.empty()) {
            if (leave)
                leave(stack.back().node, result);
            stack.pop_back();
        }
    };

    NodePtr start = root;
    Action::ResultE r = enter(start);
    if (r == Action::Quit) {
        if (leave)
            leave(start, r);
        return Action::Quit;
    }
    if (r == Action::Skip) {
        if (leave)
            r = leave(start, r);
        return r == Action::Quit ? Action::Quit : Action::Continue;
    }
    stack.push_back({start, 0, r});

    while (!stack.empty()) {
        Frame& top = stack.back();
        // The count is read afresh each time, so functors may change the list; but removing child
        // 2 while it is visited moves child 3 to index 2, and next is already 3.
        if (top.next < top.node->getNChildren()) {
            NodePtr child = top.node->getChild(top.next++);
            Action::ResultE cr = enter(child);
            if (cr == Action::Quit) {
                if (leave)
                    leave(child, cr);
                leaveAll(Action::Quit);
                return Action::Quit;
            }
            if (cr == Action::Continue) {
                // The push can move the frames, so top must not be used after it.
                stack.push_back({std::move(child), 0, cr});
            } else if (leave && leave(child, cr) == Action::Quit) {
                leaveAll(Action::Quit);
                return Action::Quit;
            }
        } else {
            // Popped before leave runs, so that a Quit from it does not make leaveAll leave this
            // node twice.
            Frame done = std::move(stack.back());
            stack.pop_back();
            if (leave && leave(done.node, done.result) == Action::Quit) {
                leaveAll(Action::Quit);
                return Action::Quit;
            }
        }
    }
    return Action::Continue;
}

} // namespace osg
