#include "service/pxReferenceServiceMB.h"

#include "Kernel/pxLog.h"

namespace {
// The bits of the host messages this module listens to.
constexpr quint64 messageMask = 0x108080E130ULL;
pxReferenceServiceMB* theModule = nullptr;
} // namespace

pxReferenceServiceMB::pxReferenceServiceMB(pxReferenceServiceImpl* owner)
    : pxModuleBase("pxReferenceServiceMB", "Scene", messageMask, nullptr), service(owner) {
    theModule = this;
}

pxReferenceServiceMB::~pxReferenceServiceMB() {
    if (theModule == this)
        theModule = nullptr;
}

pxReferenceServiceMB* pxReferenceServiceMB::instance() {
    return theModule;
}

void pxReferenceServiceMB::setHandler(quint64 messageId, Handler handler) {
    handlers[messageId] = std::move(handler);
}

int pxReferenceServiceMB::receivedMessage(const pxMessage& message) {
    // The message boundary: nothing a handler throws may reach the host.
    try {
        auto it = handlers.find(message.id());
        if (it != handlers.end() && it->second)
            it->second(message);
    } catch (...) {
        pxLog::error("pxReferenceServiceMB::receivedMessage : An unknown exception occurred!");
    }
    return 0;
}
