#include "Scene/pxSceneDataManager.h"

pxSceneData* pxSceneDataManager::getSceneData(int index) {
    // Never destroyed: modules may ask for the project file while the process winds down.
    static pxSceneData* const scene = new pxSceneData;
    return index == 0 ? scene : nullptr;
}
