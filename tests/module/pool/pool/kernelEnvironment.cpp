/*
 * Registers the kernel environment with GoogleTest, which owns it, during static initialisation.
 */
#include "pxReferenceTestSupport.h"

namespace {
testing::Environment* const kernel = testing::AddGlobalTestEnvironment(new reftest::KernelEnvironment);
} // namespace
