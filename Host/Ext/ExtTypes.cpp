/*
 * Implements the type descriptors, creation and change reporting of the reference containers, and
 * the test for membership in the scene. The static setters fill one shared set of callbacks, which
 * create, changed and onDestroy call when set. Cores also enter and leave the user lists of their
 * files through replace.
 */
#include <algorithm>

#include "ExtReference.h"
#include "FileInfo.h"
#include "NodeUtils.h"
#include "pxScenegraph.h"

namespace osg {

namespace {
struct PoolCallbacks {
    ExtReference::Callback add, remove, update;
    FileReference::UpdateCallback fileUpdate;
};
// Built on first use, so a setter can be called at any point of program start.
PoolCallbacks& callbacks() {
    static PoolCallbacks* c = new PoolCallbacks; // used until the last core dies
    return *c;
}
} // namespace

FieldContainerType& FileReference::getClassType() {
    static FieldContainerType type("FileReference", &FieldContainer::getClassType());
    return type;
}

FieldContainerType& ExtReference::getClassType() {
    static FieldContainerType type("ExtReference", &Transform3D::getClassType());
    return type;
}

FieldContainerType& FileInfo::getClassType() {
    static FieldContainerType type("FileInfo", &Attachment::getClassType());
    return type;
}

FileReferencePtr FileReferenceBase::create() {
    return FileReferencePtr(new FileReference);
}

void FileReference::setUpdateInPoolCallback(UpdateCallback cb) {
    callbacks().fileUpdate = std::move(cb);
}

// The base class handles the change first; the pool is then told of each edit, whichever fields
// the mask names.
void FileReference::changed(BitVector whichField, UInt32 origin) {
    FieldContainer::changed(whichField, origin);
    if (callbacks().fileUpdate)
        callbacks().fileUpdate(FileReferencePtr(this));
}

ExtReferencePtr ExtReferenceBase::create() {
    ExtReferencePtr core(new ExtReference);
    if (callbacks().add)
        callbacks().add(core);
    return core;
}

void ExtReference::setAddToPoolCallback(Callback cb) {
    callbacks().add = std::move(cb);
}
void ExtReference::setRemoveFromPoolCallback(Callback cb) {
    callbacks().remove = std::move(cb);
}
void ExtReference::setUpdateInPoolCallback(Callback cb) {
    callbacks().update = std::move(cb);
}

void ExtReference::changed(BitVector whichField, UInt32 origin) {
    Transform3D::changed(whichField, origin);
    if (callbacks().update)
        callbacks().update(ExtReferencePtr(this));
}

// The pool is told before the base class cleans up and while both file fields are still set; the
// destructor clears them later.
void ExtReference::onDestroy() {
    if (callbacks().remove)
        callbacks().remove(ExtReferencePtr(this));
    Transform3D::onDestroy();
}

ExtReference::~ExtReference() {
    replace(_sourceFile, NullFC);
    replace(_smartFile, NullFC);
}

void ExtReference::replace(FileReferencePtr& field, const FileReferencePtr& value) {
    if (field == value)
        return;
    // The core leaves the old file's list before the field is overwritten, since the assignment
    // may release the last pointer to that file.
    if (field != NullFC) {
        auto& users = field->_users;
        auto it = std::find(users.begin(), users.end(), this);
        if (it != users.end())
            users.erase(it);
    }
    field = value;
    if (field != NullFC)
        field->_users.push_back(this);
}

// Climbs to the topmost ancestor and compares it with the scene's root. The root itself counts as
// in the scene; a node in a detached subtree ends at that subtree's top and does not.
bool NodeUtils::isScenegraphNode(const NodePtr& node) {
    if (node == NullFC)
        return false;
    Node* top = node.get();
    while (top->parentRaw())
        top = top->parentRaw();
    return top == pxScenegraph::getRoot().get();
}

} // namespace osg
