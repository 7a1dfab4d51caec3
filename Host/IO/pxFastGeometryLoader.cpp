#include "pxFastGeometryLoader.h"

#include "pxLog.h"

pxFastGeometryLoader::pxFastGeometryLoader() = default;

void pxFastGeometryLoader::setShowProgress(bool show) {
    showProgress = show;
}
void pxFastGeometryLoader::setShowImportOptions(bool show) {
    showImportOptions = show;
}
void pxFastGeometryLoader::setAddFileInfo(bool add) {
    addFileInfo = add;
}
void pxFastGeometryLoader::setMergeMaterials(bool merge) {
    mergeMaterials = merge;
}
void pxFastGeometryLoader::setMaterialPoolHandling(MaterialPoolHandling handling) {
    poolHandling = handling;
}
void pxFastGeometryLoader::setIgnoreEnvironmentUpdates(bool ignore) {
    ignoreEnvironmentUpdates = ignore;
}
void pxFastGeometryLoader::setStashLoadedData(bool on) {
    stashLoadedData = on;
}

osg::NodePtr pxFastGeometryLoader::load(const std::string& utf8Path) {
    stash.clear();
    pxLog::error("Load: can't read '%s': not implemented yet", utf8Path.c_str());
    return osg::NodePtr();
}

const pxSmartReferenceStash& pxFastGeometryLoader::getStash() const {
    return stash;
}
