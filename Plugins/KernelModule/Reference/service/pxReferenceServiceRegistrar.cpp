// Makes the reference service known to the host when the host runs its registrars.
#include <typeinfo>

#include "pxKernelRegister.h"
#include "pxKernelServiceFactory.h"
#include "pxReferenceServiceImpl.h"

namespace {
pxKernelRegister serviceRegistrar([]() {
    auto* service = new pxReferenceServiceImpl; // the host destroys registered services
    pxKernelServiceFactory::the().set(typeid(pxReferenceService).hash_code(), service);
    pxKernelServiceFactory::the().registerType(service);
});
} // namespace
