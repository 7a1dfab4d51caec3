#include "Kernel/pxKernelRegister.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct RegisterList {
    std::recursive_mutex mutex;
    std::vector<pxKernelRegister*> registrars;
};

RegisterList& registerList() {
    // Never destroyed: registrars of libraries unloaded at process exit
    // remove themselves after other statics are gone.
    static RegisterList* list = new RegisterList;
    return *list;
}

} // namespace

pxKernelRegister::pxKernelRegister(std::function<void()> function) : m_function(std::move(function)) {
    RegisterList& list = registerList();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    list.registrars.push_back(this);
}

pxKernelRegister::~pxKernelRegister() {
    RegisterList& list = registerList();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    list.registrars.erase(std::remove(list.registrars.begin(), list.registrars.end(), this),
                          list.registrars.end());
}

bool pxKernelRegister::hasRun() const {
    std::lock_guard<std::recursive_mutex> lock(registerList().mutex);
    return m_run;
}

void pxKernelRegister::runAll() {
    RegisterList& list = registerList();
    for (;;) {
        std::function<void()> function;
        {
            std::lock_guard<std::recursive_mutex> lock(list.mutex);
            const auto next = std::find_if(list.registrars.begin(), list.registrars.end(),
                                           [](const pxKernelRegister* r) { return !r->m_run; });
            if (next == list.registrars.end())
                return;
            (*next)->m_run = true;
            function = (*next)->m_function;
        }
        // Called without the lock and on a copy: the function may load a
        // library (new registrars) or end its own registrar.
        if (function)
            function();
    }
}

void pxKernelRegister::resetRun() {
    RegisterList& list = registerList();
    std::lock_guard<std::recursive_mutex> lock(list.mutex);
    for (pxKernelRegister* registrar : list.registrars)
        registrar->m_run = false;
}
