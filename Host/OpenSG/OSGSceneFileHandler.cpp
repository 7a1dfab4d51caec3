#include "OSGSceneFileHandler.h"

#include "pxLog.h"

namespace osg {

SceneFileHandler* SceneFileHandler::the() {
    static SceneFileHandler handler;
    return &handler;
}

bool SceneFileHandler::write(const NodePtr& node, const char* utf8Path, bool compress) {
    (void)node;
    (void)compress;
    pxLog::error("Save: can't write '%s': not implemented yet", utf8Path ? utf8Path : "");
    return false;
}

} // namespace osg
