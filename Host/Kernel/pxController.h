#pragma once

#include "Kernel/pxMessage.h"

#include <functional>
#include <string>

// Named requests between host modules: a module registers a handler for a
// name, others call it with a message that carries arguments and results.
class pxController {
public:
    using Handler = std::function<bool(pxMessage&)>;

    // The handler's result, or false when no handler is registered for name.
    static bool call(const char* name, pxMessage& message, int flags);

    // Replaces an earlier handler of the same name.
    static void registerHandler(const std::string& name, Handler handler);
    static void unregisterHandler(const std::string& name);
    static bool hasHandler(const std::string& name);
};
