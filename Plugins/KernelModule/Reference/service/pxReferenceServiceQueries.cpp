// Listing and reloading references, and the coalesced change announcement.
// Not built yet: declared placeholders returning empty results.
#include "pxReferenceServiceImpl.h"

QList<pxdReferenceNode> pxReferenceServiceImpl::getSceneReferences() { return {}; }
QList<pxdReferenceNode> pxReferenceServiceImpl::getReferences(const pxdNode&) const { return {}; }
QList<pxdReferenceNode> pxReferenceServiceImpl::getChildReferences(const pxdNode&) const { return {}; }
QList<pxdReferenceNode> pxReferenceServiceImpl::reimportReferences(const QList<pxdReferenceNode>&) { return {}; }
void pxReferenceServiceImpl::reloadSmartReferences(const QList<pxdReferenceNode>&) {}
QStringList pxReferenceServiceImpl::getReferencedFileSuffixes() { return {}; }
void pxReferenceServiceImpl::updateModifiedState() {}
