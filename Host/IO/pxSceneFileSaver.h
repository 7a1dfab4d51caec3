#pragma once
#include <string>

#include "IO/pxSaveResult.h"
#include "IO/pxSectionFile.h"
#include "OpenSG/OSGNode.h"

class pxSmartReferenceStash;

// The one writer behind scene files and project files: encodes the node and
// its sub-tree, adds the metadata (project files) and the stashed sections,
// and writes the file atomically.
class pxSceneFileSaver {
public:
    // What it wrote; not ok, with one host error log line naming the file
    // and the reason, on failure.
    static pxSaveResult save(const osg::NodePtr& node, const std::string& utf8Path, pxSectionFile::Kind kind,
                             bool compress, const pxSmartReferenceStash* stash);
};
