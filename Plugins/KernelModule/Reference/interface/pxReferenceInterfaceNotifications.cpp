// The user notifications of the update checker, and the changed-reference count.
// Not built yet: declared placeholders.
#include "pxReferenceInterfaceImpl.h"

void pxReferenceInterfaceImpl::showMissingNotification() {}
void pxReferenceInterfaceImpl::showUpdateNotification() {}
unsigned int pxReferenceInterfaceImpl::countChangedSmartReferences() { return 0; }
