#pragma once
#include <functional>
#include <map>

#include "Kernel/pxModuleBase.h"

class pxReferenceServiceImpl;

// The kernel module of the reference service: receives host messages.
class pxReferenceServiceMB : public pxModuleBase {
public:
    using Handler = std::function<void(const pxMessage&)>;

    explicit pxReferenceServiceMB(pxReferenceServiceImpl* service);
    ~pxReferenceServiceMB() override;

    // Runs the handler of the message's id; an id without handler does nothing.
    int receivedMessage(const pxMessage& message) override;

    void setHandler(quint64 messageId, Handler handler);
    pxReferenceServiceImpl* getService() const { return service; }

    // The module object made at start-up, or null before.
    static pxReferenceServiceMB* instance();

private:
    friend class pxReferenceServiceImpl;
    pxReferenceServiceImpl* service; // not owned
    std::map<quint64, Handler> handlers;
};
