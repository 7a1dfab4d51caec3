/*
 * Creates file references and passes an edit on to the pool only if a setter stored a different
 * value since the last report.
 */
#include "Ext/FileReference.h"

#include "Ext/ExtPoolCallbacks.h"

namespace osg {

FieldContainerType& FileReference::getClassType() {
    static FieldContainerType type("FileReference", &FieldContainer::getClassType());
    return type;
}

FileReferencePtr FileReferenceBase::create() {
    return FileReferencePtr(new FileReference);
}

void FileReference::setUpdateInPoolCallback(UpdateCallback cb) {
    ExtPoolCallbacks::get().fileUpdate = std::move(cb);
}

void FileReference::changed(BitVector whichField, UInt32 origin) {
    FieldContainer::changed(whichField, origin);
    if (!_unannounced)
        return;
    // Cleared before the callback runs, so a new value set from inside it counts as unannounced
    // again.
    _unannounced = false;
    if (ExtPoolCallbacks::get().fileUpdate)
        ExtPoolCallbacks::get().fileUpdate(FileReferencePtr(this));
}

} // namespace osg
