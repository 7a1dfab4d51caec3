#pragma once
#include <QStringList>
#include <functional>
#include <string>

#include "OpenSG/OSGNode.h"

// Reads geometry and CAD files (every format the importer library knows:
// OBJ, STL, PLY, glTF, FBX, COLLADA, ...) into a new, unparented sub-tree:
// the file's hierarchy as transform nodes, each mesh as a Geometry core
// (positions, normals, triangle indices) with a UBRDFMaterial. Meshes that
// several nodes of the file use become clones of one core.
class pxGeometryImporter {
public:
    // The top node of the file's content: a Transform3D core named after the
    // file's base name, with a FileInfo attachment recording the path and the
    // time of the import. Null on failure, and then error says why (the file
    // is missing, truncated, not a model, of an unknown format, or holds no
    // triangles); nothing was created.
    // progress, when given, hears how far the reading is, from 0 to 1.
    static osg::NodePtr read(const std::string& utf8Path, std::string& error,
                             const std::function<void(float)>& progress = {});

    // The post-processing steps every import runs; a caller that measures the
    // library's own reading uses the same ones.
    static unsigned int readFlags();

    // The suffixes (lower case, without dot) the importer library reads.
    static QStringList supportedSuffixes();
};
