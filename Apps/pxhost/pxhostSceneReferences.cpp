#include "pxhostSceneReferences.h"

#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceTypes.h"

using osg::NodePtr;

namespace {

// Whether the content of the reference may have been edited since it was
// loaded: only a loaded smart reference can be; asking the module about any
// other one costs a look-up for a known answer.
bool mayBeChanged(const osg::ExtReference* core) {
    return core->getState() == pxReferenceTypes::Loaded && core->getSmartFile() != osg::NullFC;
}

} // namespace

osg::ExtReference* pxhostReferenceCore(const NodePtr& node) {
    osg::NodeCore* core = node->coreRaw();
    return core && core->getType().isDerivedFrom(osg::ExtReference::getClassType())
               ? static_cast<osg::ExtReference*>(core)
               : nullptr;
}

// The reference nodes of the scene, depth first, each with the number of
// references it lies in: the references entered on the way down and not
// yet left. Nothing changes the scene during the walk, so it goes through the
// child lists as they are, without holding each node it passes.
std::vector<pxhostReferenceEntry> pxhostSceneReferences() {
    std::vector<pxhostReferenceEntry> found;
    const NodePtr root = pxScenegraph::getRoot();
    if (root == osg::NullFC)
        return found;
    struct Frame {
        const std::vector<NodePtr>* children;
        std::size_t next;
        bool reference; // the node whose children these are is a reference node
    };
    int enclosing = 0;
    auto enter = [&](const NodePtr& node) {
        const osg::ExtReference* core = pxhostReferenceCore(node);
        if (core)
            found.push_back({node, enclosing++, node->getId(), mayBeChanged(core)});
        return Frame{&node->children(), 0, core != nullptr};
    };
    std::vector<Frame> stack{enter(root)};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.children->size()) {
            const NodePtr& child = (*top.children)[top.next++];
            if (child != osg::NullFC)
                stack.push_back(enter(child));
            continue;
        }
        enclosing -= top.reference;
        stack.pop_back();
    }
    return found;
}
