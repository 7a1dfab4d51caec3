#pragma once
#include "OpenSG/OSGBase.h"

// How much memory a load may ask for at most: what the machine holds (its
// physical memory and swap), and no more than the process's own limits
// (RLIMIT_AS, RLIMIT_DATA) leave beside what it uses already. A file that
// declares more than this is refused before anything is allocated.
namespace pxMemoryLimit {

osg::UInt64 loadable();

} // namespace pxMemoryLimit
