/*
 * Makes mangled type names readable with the C++ ABI's demangler, and returns the input unchanged
 * when that fails.
 */
#include "Kernel/pxTypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

std::string pxTypeName::demangle(const char* mangled) {
    if (!mangled)
        return std::string();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as deleter.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    if (status != 0 || !readable)
        return std::string(mangled);
    return std::string(readable.get());
}
