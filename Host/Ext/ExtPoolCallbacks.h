#pragma once
#include "Ext/ExtReference.h"

namespace osg {

// The reference pool's hooks on reference cores and file references, shared
// by both types' sources.
struct ExtPoolCallbacks {
    ExtReference::Callback add, remove, update;
    FileReference::UpdateCallback fileUpdate;

    static ExtPoolCallbacks& get();
};

} // namespace osg
