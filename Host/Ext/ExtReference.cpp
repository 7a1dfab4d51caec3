#include "ExtReference.h"

#include <algorithm>

#include "ExtPoolCallbacks.h"

namespace osg {

FieldContainerType& ExtReference::getClassType() {
    static FieldContainerType type("ExtReference", &Transform3D::getClassType());
    return type;
}

ExtReferencePtr ExtReferenceBase::create() {
    ExtReferencePtr core(new ExtReference);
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
    if (ExtPoolCallbacks::get().remove)
        ExtPoolCallbacks::get().remove(ExtReferencePtr(this));
    Transform3D::onDestroy();
}

ExtReference::~ExtReference() {
    replace(_sourceFile, NullFC);
    replace(_smartFile, NullFC);
}

void ExtReference::replace(FileReferencePtr& field, const FileReferencePtr& value) {
    if (field == value)
        return;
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

} // namespace osg
