#include "model/pxReferenceInterface.h"

namespace {
// Set during the library's static initialisation, read on the main thread afterwards.
const std::type_info* ownType = nullptr;
} // namespace

void setOwnReferenceInterfaceType(std::type_info const& type) {
    ownType = &type;
}

bool isOwnReferenceInterface(pxReferenceInterface const& references) {
    return ownType && typeid(references) == *ownType;
}
