#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <set>

#include "OpenSG/OSGBase.h"

class QSocketNotifier;
class pxReferenceService;

// Offers, while pxhost watches files, the reload of source references whose
// file changed: each one is announced once when it turns outdated, and a line
// "r" on the standard input reloads all outdated ones from their files.
class pxhostReloadOffer : public QObject {
    Q_OBJECT
public:
    using Print = std::function<void(const QString&)>;
    // Saves what was reloaded; false, with the reason, when it could not.
    using Save = std::function<bool(QString& saved, QString& reason)>;
    pxhostReloadOffer(pxReferenceService* service, Print print, QObject* parent = nullptr);
    ~pxhostReloadOffer() override;

    // Where a reload is saved (the watched project); without it a reload
    // says that nothing was saved.
    void setSave(Save save) { m_save = std::move(save); }

private:
    void lookForChanges();
    void readInput();
    void reloadOutdated();

    pxReferenceService* m_service;
    Print m_print;
    Save m_save;
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_pending;
    std::set<osg::UInt32> m_offered; // nodes announced since they turned outdated
};
