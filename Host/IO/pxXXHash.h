#pragma once
// xxHash as every file reader and writer of the host uses it: on x86 the
// library picks the widest vector unit of the machine at run time (the plain
// entry points stay at the oldest one); the values are the same either way.
#include <xxhash.h>
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif
