#pragma once
#include <string>

#include "IO/pxFileIdentity.h"
#include "IO/pxSectionFile.h"
#include "OpenSG/OSGNode.h"

class pxSmartReferenceStash;

// The one writer behind scene files and project files: encodes the node and
// its sub-tree, adds the metadata (project files) and the stashed sections,
// and writes the file atomically.
class pxSceneFileSaver {
public:
    // False with one host error log line naming the file and the reason.
    static bool save(const osg::NodePtr& node, const std::string& utf8Path, pxSectionFile::Kind kind,
                     bool compress, const pxSmartReferenceStash* stash);

    // The checksum (as pxFile::getChecksum gives it) and the version of the
    // file that the last successful save wrote to utf8Path; false when the
    // last save went elsewhere or its file could not be told apart.
    static bool lastWritten(const std::string& utf8Path, osg::UInt32& checksum, pxFileIdentity& version);
};
