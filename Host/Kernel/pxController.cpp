/*
 * Routes a request by name to the single handler stored for it, in a process-wide table whose
 * mutex guards lookups and changes but is released before a handler runs.
 */
#include "Kernel/pxController.h"

#include <map>
#include <mutex>

namespace {

struct HandlerTable {
    std::mutex mutex;
    std::map<std::string, pxController::Handler> handlers;
};

HandlerTable& handlerTable() {
    // Never destroyed: modules unregister from their static destructors.
    static HandlerTable* table = new HandlerTable;
    return *table;
}

} // namespace

bool pxController::call(const char* name, pxMessage& message, int flags) {
    // No flags change the routing yet.
    (void)flags;
    // A null name cannot be turned into the std::string key that find needs.
    if (!name)
        return false;
    Handler handler;
    {
        HandlerTable& table = handlerTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto it = table.handlers.find(name);
        if (it == table.handlers.end())
            return false;
        // The copy keeps the callable alive if the name is replaced or unregistered while the
        // handler runs.
        handler = it->second;
    }
    // Outside the lock: a handler may call other handlers.
    return handler ? handler(message) : false;
}

// An empty handler removes the name, so hasHandler then reports false for it.
void pxController::registerHandler(const std::string& name, Handler handler) {
    HandlerTable& table = handlerTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (handler)
        table.handlers[name] = std::move(handler);
    else
        table.handlers.erase(name);
}

void pxController::unregisterHandler(const std::string& name) {
    HandlerTable& table = handlerTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.handlers.erase(name);
}

bool pxController::hasHandler(const std::string& name) {
    HandlerTable& table = handlerTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.handlers.count(name) != 0;
}
