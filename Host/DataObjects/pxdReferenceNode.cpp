/*
 * Forwards the operations of a reference node handle to the implementation that a module registers
 * for this class. Each call looks the implementation up, binds it to this handle's id and type,
 * runs the method of the same name on it and unbinds it on return. With no implementation
 * registered, queries give a neutral value and commands do nothing, so the host can use these
 * handles without the module.
 */
#include "DataObjects/pxdReferenceNode.h"

#include "DataObjects/pxdObjectManager.h"

// Converts a general handle. One that is null or of another type leaves this a null handle;
// otherwise id and data type are taken over, so a more derived type is kept.
pxdReferenceNode::pxdReferenceNode(const pxdObject& object) : pxdNode(0, &staticMetaObject) {
    if (!object.isNull() && object.is<pxdReferenceNode>())
        static_cast<pxdObject&>(*this) = object;
}

// Looked up on each call and not kept, since clearImplementations() may drop the object in
// between. The cast gives null when nothing is registered.
pxdReferenceNode* pxdReferenceNode::implementation() const {
    auto* impl = qobject_cast<pxdReferenceNode*>(pxdObjectManager::getImplementation(staticMetaObject));
    // The implementation itself only reaches these bodies for operations it
    // does not override; forwarding to itself would never end.
    return impl == this ? nullptr : impl;
}

// Each operation runs on the implementation, bound to this handle's id.
#define PXD_FORWARD(neutral, call)                                                                           \
    pxdReferenceNode* impl = implementation();                                                               \
    if (!impl)                                                                                               \
        return neutral;                                                                                      \
    pxdObjectManager::Binding binding(*impl, *this);                                                         \
    return impl->call

// For operations without a result. The binding is a local, so the implementation gets its former
// id back also when the call throws. Both macros declare impl and binding, so a function can use
// one of them once and must not have parameters of those names.
#define PXD_FORWARD_VOID(call)                                                                               \
    pxdReferenceNode* impl = implementation();                                                               \
    if (!impl)                                                                                               \
        return;                                                                                              \
    pxdObjectManager::Binding binding(*impl, *this);                                                         \
    impl->call

// If the implementation does not override this, the call arrives here again with this equal to the
// implementation, finds none to forward to and returns false.
bool pxdReferenceNode::hasSourceReference() const {
    PXD_FORWARD(false, hasSourceReference());
}
bool pxdReferenceNode::hasSmartReference() const {
    PXD_FORWARD(false, hasSmartReference());
}
bool pxdReferenceNode::isLoaded() const {
    PXD_FORWARD(false, isLoaded());
}
bool pxdReferenceNode::isChanged() const {
    PXD_FORWARD(false, isChanged());
}
bool pxdReferenceNode::isSubReferenceChanged() const {
    PXD_FORWARD(false, isSubReferenceChanged());
}
bool pxdReferenceNode::isSelfOrSubReferenceChanged() const {
    PXD_FORWARD(false, isSelfOrSubReferenceChanged());
}
bool pxdReferenceNode::isRootNode() const {
    PXD_FORWARD(false, isRootNode());
}
// Without an implementation this and the other commands return silently; the caller gets no sign
// that nothing was done.
void pxdReferenceNode::createSmartReference() {
    PXD_FORWARD_VOID(createSmartReference());
}
void pxdReferenceNode::createSourceReference() {
    PXD_FORWARD_VOID(createSourceReference());
}
void pxdReferenceNode::removeSmartReference() {
    PXD_FORWARD_VOID(removeSmartReference());
}
void pxdReferenceNode::removeSourceReference() {
    PXD_FORWARD_VOID(removeSourceReference());
}
void pxdReferenceNode::unload() {
    PXD_FORWARD_VOID(unload());
}
void pxdReferenceNode::load() {
    PXD_FORWARD_VOID(load());
}
void pxdReferenceNode::loadSourceReference() {
    PXD_FORWARD_VOID(loadSourceReference());
}
void pxdReferenceNode::loadSmartReference() {
    PXD_FORWARD_VOID(loadSmartReference());
}
// Unclassified also stands for a missing implementation, so it does not prove that the node was
// examined.
pxReferenceTypes::State pxdReferenceNode::getState() const {
    PXD_FORWARD(pxReferenceTypes::Unclassified, getState());
}
void pxdReferenceNode::saveSmartReference() {
    PXD_FORWARD_VOID(saveSmartReference());
}
void pxdReferenceNode::saveSmartReferenceAs(const QString& path, bool unshare) {
    PXD_FORWARD_VOID(saveSmartReferenceAs(path, unshare));
}
void pxdReferenceNode::setSourcePath(const QString& path) {
    PXD_FORWARD_VOID(setSourcePath(path));
}
QString pxdReferenceNode::getSourcePath() const {
    PXD_FORWARD(QString(), getSourcePath());
}
// Without an implementation the source file reads as not referenced, in line with
// hasSourceReference() returning false.
pxReferenceTypes::FileState pxdReferenceNode::getSourceFileState() const {
    PXD_FORWARD(pxReferenceTypes::NoFileReference, getSourceFileState());
}
QString pxdReferenceNode::getSourceOwner() const {
    PXD_FORWARD(QString(), getSourceOwner());
}
// The neutral value is a null QDateTime, so callers should test isValid() before they format it.
QDateTime pxdReferenceNode::getSourceLastModified() const {
    PXD_FORWARD(QDateTime(), getSourceLastModified());
}
QDateTime pxdReferenceNode::getSourceImportDate() const {
    PXD_FORWARD(QDateTime(), getSourceImportDate());
}
void pxdReferenceNode::setSmartPath(const QString& path) {
    PXD_FORWARD_VOID(setSmartPath(path));
}
QString pxdReferenceNode::getSmartPath() const {
    PXD_FORWARD(QString(), getSmartPath());
}
// The comma between the arguments lies inside parentheses, so the macro still takes the call as
// one argument. An empty result is also what a missing implementation gives.
QString pxdReferenceNode::createSmartPath(pxReferenceTypes::ExportLocation location, QString customPath) {
    PXD_FORWARD(QString(), createSmartPath(location, customPath));
}
pxReferenceTypes::FileState pxdReferenceNode::getSmartFileState() const {
    PXD_FORWARD(pxReferenceTypes::NoFileReference, getSmartFileState());
}
QString pxdReferenceNode::getSmartOwner() const {
    PXD_FORWARD(QString(), getSmartOwner());
}
QDateTime pxdReferenceNode::getSmartLastModified() const {
    PXD_FORWARD(QDateTime(), getSmartLastModified());
}
QDateTime pxdReferenceNode::getSmartCreationDate() const {
    PXD_FORWARD(QDateTime(), getSmartCreationDate());
}
