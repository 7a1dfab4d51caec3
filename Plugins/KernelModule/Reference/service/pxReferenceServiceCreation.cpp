// Creating references and converting nodes to and from references.
// Not built yet: declared placeholders that create nothing and return null
// handles (or the node unchanged).
#include "pxReferenceServiceImpl.h"

pxdReferenceNode pxReferenceServiceImpl::createSmartReference(const pxdNode&) {
    return pxdReferenceNode();
}

pxdReferenceNode pxReferenceServiceImpl::createSourceReference(const QString&, const pxdNode&) {
    return pxdReferenceNode();
}

pxdNode pxReferenceServiceImpl::convertToSmart(const pxdNode& node) {
    return node;
}

pxdNode pxReferenceServiceImpl::convertToTransform(const pxdNode& node) {
    return node;
}
