#pragma once

#include "Kernel/pxBaseService.h"

#include <QList>

// The host's scene tree service: tells listeners that the tree changed and
// which nodes (by container id) are selected.
class pxTreeService : public pxBaseService {
    Q_OBJECT

public:
    explicit pxTreeService(QObject* parent = nullptr);
    ~pxTreeService() override;

    void announceScenegraphChanged();
    void select(const QList<unsigned int>& ids);
    QList<unsigned int> getSelection() const;

signals:
    void scenegraphChanged();
    void selectionChanged(const QList<unsigned int>& ids);

private:
    QList<unsigned int> m_selection;
};
