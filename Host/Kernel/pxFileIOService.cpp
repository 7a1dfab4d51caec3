#include "Kernel/pxFileIOService.h"

#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"

pxFileIOService::pxFileIOService(QObject* parent) : pxBaseService(parent) {}

pxFileIOService::~pxFileIOService() = default;

void pxFileIOService::announceNewScene() {
    // The history goes first: its commands hold nodes of the old scene, which
    // would otherwise stay alive (and stay references) behind the empty scene.
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    // A new scene has no file until it is saved.
    pxSceneDataManager::getSceneData(0)->setCurrentFile(std::string());
    emit newScene();
}

void pxFileIOService::announceProjectLoad(const QString& file, bool ok) {
    // Set before anyone hears of the load, so that paths stored relative to
    // the project resolve against its folder; a failed load keeps the old file.
    if (ok)
        pxSceneDataManager::getSceneData(0)->setCurrentFile(file.toUtf8().toStdString());
    emit projectLoad(file);
    if (ok)
        emit projectLoaded(file);
    emit projectLoadFinished(file, ok);
}

void pxFileIOService::announceProjectSave(const QString& file) {
    // Saving under a new name moves the project: relative paths follow the new file.
    pxSceneDataManager::getSceneData(0)->setCurrentFile(file.toUtf8().toStdString());
    emit projectSave(file);
    emit projectSaved(file);
}

void pxFileIOService::beginImport(quint64 id, unsigned int files) {
    emit startingImport(id, files);
}

void pxFileIOService::endImport(quint64 id, double seconds) {
    emit importFinished(id, seconds);
}

void pxFileIOService::announceSavedGeometry(const QString& file) {
    emit savedGeometry(file);
}
