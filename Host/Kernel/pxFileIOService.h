#pragma once

#include "Kernel/pxBaseService.h"

#include <QString>
#include <QtGlobal>

// The host's file service. Its signals tell listeners about scene and
// project file events; the announce/begin/end methods are the host actions
// that emit them, in the order the host does.
class pxFileIOService : public pxBaseService {
    Q_OBJECT

public:
    explicit pxFileIOService(QObject* parent = nullptr);
    ~pxFileIOService() override;

    // The host's new-scene action: empties the scene and its undo history,
    // forgets the project file, then emits newScene.
    void announceNewScene();
    // projectLoad, projectLoaded (only when ok), projectLoadFinished.
    void announceProjectLoad(const QString& file, bool ok);
    // projectSave, projectSaved.
    void announceProjectSave(const QString& file);
    void beginImport(quint64 id, unsigned int files);
    void endImport(quint64 id, double seconds);
    void announceSavedGeometry(const QString& file);

signals:
    void newScene();
    void projectLoad(const QString& file);
    void projectLoaded(const QString& file);
    void projectLoadFinished(const QString& file, bool ok);
    void projectSave(const QString& file);
    void projectSaved(const QString& file);
    void startingImport(quint64 id, unsigned int files);
    void importFinished(quint64 id, double seconds);
    void savedGeometry(const QString& file);
};
