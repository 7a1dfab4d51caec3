/*
 * Stores the selection before emitting it, so a slot calling getSelection() sees the new ids; an
 * unchanged selection is emitted again.
 */
#include "Kernel/pxTreeService.h"

pxTreeService::pxTreeService(QObject* parent) : pxBaseService(parent) {}

pxTreeService::~pxTreeService() = default;

void pxTreeService::announceScenegraphChanged() {
    emit scenegraphChanged();
}

void pxTreeService::select(const QList<unsigned int>& ids) {
    m_selection = ids;
    emit selectionChanged(m_selection);
}

QList<unsigned int> pxTreeService::getSelection() const {
    return m_selection;
}
