#pragma once

#include <string>
#include <typeinfo>

// Readable C++ type names for log lines and registry messages. The
// compiler's type_info names are mangled; users want to see "pxFoo".
class pxTypeName {
public:
    static std::string demangle(const char* mangled);
    static std::string of(const std::type_info& type) { return demangle(type.name()); }

    template <class T> static std::string of() { return of(typeid(T)); }
};
