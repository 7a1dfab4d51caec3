#pragma once
#include "OpenSG/OSGFieldContainerPtr.h"

namespace osg {

// An owning pointer that keeps its container alive; container pointers count
// already, so this is the same pointer under the name owners use.
template <class T> using RefPtr = FCPtr<T>;

} // namespace osg
