// Makes the reference service known to the host when the host runs its registrars.
#include <typeinfo>

#include "Kernel/pxKernelRegister.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "service/pxReferenceServiceImpl.h"

namespace {
pxKernelRegister serviceRegistrar([]() {
    auto* service = new pxReferenceServiceImpl; // the host destroys registered services
    pxKernelServiceFactory::the().set(typeid(pxReferenceService).hash_code(), service);
    pxKernelServiceFactory::the().registerType(service);
});
} // namespace
