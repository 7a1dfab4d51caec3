#pragma once
#include "OpenSG/OSGNode.h"

namespace osg {

// Writes scene files (".osb").
class SceneFileHandler {
public:
    static SceneFileHandler* the();

    // Writes node and its whole sub-tree as a scene file; compress stores the
    // bulk arrays compressed. False, with one host error log line naming the
    // file and the reason, on failure; the old file then stays as it was.
    bool write(const NodePtr& node, const char* utf8Path, bool compress = false);

private:
    SceneFileHandler() = default;
};

} // namespace osg
