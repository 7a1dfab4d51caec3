/*
 * Reports the creation, edits and destruction of reference cores to the pool's callbacks, and
 * keeps each file reference's user list in step with the cores that hold it. The callbacks are
 * shared static state, and an unset one is skipped.
 */
#include "Ext/ExtReference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Ext/ExtPoolCallbacks.h"

namespace osg {

FieldContainerType& ExtReference::getClassType() {
    static FieldContainerType type("ExtReference", &Transform3D::getClassType());
    return type;
}

ExtReferencePtr ExtReferenceBase::create() {
    ExtReferencePtr core(new ExtReference);
    // The pool sees the core with default fields: no source file, no smart file, state 0.
    if (ExtPoolCallbacks::get().add)
        ExtPoolCallbacks::get().add(core);
    return core;
}

void ExtReference::setAddToPoolCallback(Callback cb) {
    ExtPoolCallbacks::get().add = std::move(cb);
}
void ExtReference::setRemoveFromPoolCallback(Callback cb) {
    ExtPoolCallbacks::get().remove = std::move(cb);
}
void ExtReference::setUpdateInPoolCallback(Callback cb) {
    ExtPoolCallbacks::get().update = std::move(cb);
}

void ExtReference::changed(BitVector whichField, UInt32 origin) {
    Transform3D::changed(whichField, origin);
    if (ExtPoolCallbacks::get().update)
        ExtPoolCallbacks::get().update(ExtReferencePtr(this));
}

void ExtReference::onDestroy() {
    if (ExtPoolCallbacks::get().remove) {
        {
            // The inner scope ends this pointer before the count is checked below, so it is not
            // counted as one the callback kept.
            ExtReferencePtr dying(this);
            ExtPoolCallbacks::get().remove(dying);
        }
#ifndef NDEBUG
        // The core is destroyed right after this call whatever the callback
        // did: a pointer that it kept would dangle.
        if (getRefCount() != 0) {
            std::fprintf(stderr,
                         "ExtReference: the pool's remove callback kept the dying core %u (%d references); "
                         "it must let go of it before it returns\n",
                         unsigned(getId()), int(getRefCount()));
            std::abort();
        }
#endif
    }
    Transform3D::onDestroy();
}

ExtReference::~ExtReference() {
    // The user lists hold raw pointers, so the core must leave both before its memory goes.
    replace(_sourceFile, NullFC);
    replace(_smartFile, NullFC);
}

void ExtReference::replace(FileReferencePtr& field, const FileReferencePtr& value) {
    if (field == value)
        return;
    if (field != NullFC) {
        auto& users = field->_users;
        auto it = std::find(users.begin(), users.end(), this);
        // Only one entry goes: a core with the same file as source and smart file is listed twice,
        // and clearing one field leaves it listed once for the other.
        if (it != users.end())
            users.erase(it);
    }
    field = value;
    if (field != NullFC)
        field->_users.push_back(this);
}

} // namespace osg
