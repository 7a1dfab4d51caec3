// Operations of the interface that change the scene.
// Not built yet: each is a declared placeholder that changes nothing and
// returns its neutral value.
#include "pxReferenceInterfaceImpl.h"

void pxReferenceInterfaceImpl::detachSubReferences(NodePtr const&) {}
void pxReferenceInterfaceImpl::reattachSubReferences(NodePtr const&) {}
bool pxReferenceInterfaceImpl::exportSmartReferences(NodePtr const&, char const*) {
    return false;
}
void pxReferenceInterfaceImpl::importReferences(NodePtr const&, ImportOptions const&) {}
void pxReferenceInterfaceImpl::updateReferences(NodePtr const&, unsigned int) {}
NodePtr pxReferenceInterfaceImpl::createSourceReferenceNode(std::string, NodePtr const&) {
    return osg::NullFC;
}
void pxReferenceInterfaceImpl::resetChanged(NodePtr const&) {}
void pxReferenceInterfaceImpl::synchronizeSmartReferences(std::vector<NodePtr> const&) {}
void pxReferenceInterfaceImpl::replaceFileInfosWithReferences(NodePtr const&) {}
void pxReferenceInterfaceImpl::stashSmartFileReferences() {}
void pxReferenceInterfaceImpl::restoreSmartFileReferences() {}
