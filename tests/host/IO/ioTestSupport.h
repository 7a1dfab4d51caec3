#pragma once
#include <QByteArray>
#include <QString>
#include <string>

#include "OpenSG/OSGNode.h"
#include "pxTestSupport.h"

namespace iotest {

// A scene that sets every stored field of every container type to a value
// other than its default, with one shared core (two clones), one material
// used by a material group and a geometry, and attachments on a node and a core.
osg::NodePtr makeFullScene(const std::string& rootName = "Root");
// Field-by-field comparison of two sub-trees, sharing included; the first
// difference as text, empty when they are equal.
std::string difference(const osg::NodePtr& expected, const osg::NodePtr& actual);
// A scene with geometry arrays of about the given size in bytes.
osg::NodePtr makeGeometryScene(const std::string& rootName, std::size_t bytes);
// count named group nodes ("part N"), in named groups of 100 under a root
// "Root": a scene section whose size grows with count.
osg::NodePtr makeNamedNodes(int count);

// The name of the file's top node as the fast loader reads it; "<unreadable>" when it cannot.
std::string topName(const std::string& path);
std::string topName(const QString& path);

using ::readFile;
using ::writeFile;

} // namespace iotest
