/*
 * Adds the module to the kernel before its derived part is constructed, and removes it after that
 * part is destroyed.
 */
#include "Kernel/pxModuleBase.h"

#include "Kernel/pxKernel.h"

pxModuleBase::pxModuleBase(const QString& name, const QString& group, quint64 messageMask,
                           const QPixmap* icon)
    : m_name(name), m_group(group), m_messageMask(messageMask) {
    (void)icon;
    pxKernel::addModule(this);
}

pxModuleBase::~pxModuleBase() {
    pxKernel::removeModule(this);
}
