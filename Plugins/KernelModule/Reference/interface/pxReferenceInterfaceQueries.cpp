// Read-only operations of the interface on sub-trees and labels.
// Not built yet: declared placeholders returning their neutral values.
#include "pxReferenceInterfaceImpl.h"

bool pxReferenceInterfaceImpl::isChanged(NodePtr const&) {
    return false;
}
int pxReferenceInterfaceImpl::getMissingSmartReferencesCount(NodePtr const&) {
    return 0;
}
void pxReferenceInterfaceImpl::collectSmartFileReferences(NodePtr const&, std::set<FileReferencePtr>&) {}
std::string pxReferenceInterfaceImpl::getReferenceLabel(NodePtr const&) {
    return std::string();
}
std::vector<NodePtr> pxReferenceInterfaceImpl::findExtReferences(NodePtr const&, unsigned int) const {
    return {};
}
std::vector<NodePtr> pxReferenceInterfaceImpl::findParentExtReferences(NodePtr const&, int) {
    return {};
}
