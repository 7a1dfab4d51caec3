/*
 * Hands a scene write to pxSceneFileSaver and reduces its result to a bool; a null path is passed
 * on as an empty string.
 */
#include "OpenSG/OSGSceneFileHandler.h"

#include "IO/pxSceneFileSaver.h"

namespace osg {

SceneFileHandler* SceneFileHandler::the() {
    static SceneFileHandler handler;
    return &handler;
}

bool SceneFileHandler::write(const NodePtr& node, const char* utf8Path, bool compress) {
    return pxSceneFileSaver::save(node, utf8Path ? utf8Path : "", pxSectionFile::Kind::Scene, compress,
                                  nullptr)
        .ok;
}

} // namespace osg
