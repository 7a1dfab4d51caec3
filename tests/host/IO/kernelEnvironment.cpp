/*
 * Registers a KernelEnvironment before main runs; googletest takes ownership of it.
 */
#include "pxTestSupport.h"

namespace {
testing::Environment* const kernel = testing::AddGlobalTestEnvironment(new KernelEnvironment);
} // namespace
