#include "Ext/ExtPoolCallbacks.h"

namespace osg {

ExtPoolCallbacks& ExtPoolCallbacks::get() {
    static ExtPoolCallbacks* c = new ExtPoolCallbacks; // used until the last core dies
    return *c;
}

} // namespace osg
