#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "OpenSG/OSGNode.h"

class pxReferenceInterface;

// What "pxhost import" and "pxhost reload" share: the project they work on,
// the module's interface, the error lines of the host log, and how a source
// reference is described.
namespace pxhostSourceFiles {

// The module's interface; null when the module is not loaded (the caller says so).
pxReferenceInterface* referenceInterface(const char* command);

// False for a project path that is not a project file (the caller says so):
// a mistyped command line must not overwrite a model with a project.
bool checkProjectPath(const char* command, const QString& project);

// Keeps the host log's error lines (they still go to the standard error
// stream) so that a JSON report can give the reason of a failure.
class ErrorLines {
public:
    ErrorLines();
    ~ErrorLines();
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;
    // The lines since the last take, joined; empties the list.
    QString take();

private:
    std::vector<std::string> m_lines;
};

// Triangles shown below node.
unsigned long long triangleCount(const osg::NodePtr& node);
// The path of the node's source file; empty when it has none.
QString sourcePath(const osg::NodePtr& node);
// Name, source file and triangle count of a source reference.
QJsonObject describe(const osg::NodePtr& node);
// The same as one line of text.
QString describeLine(const QJsonObject& described);
// Prints the report as indented JSON on the standard output.
void printJson(const QJsonObject& report);

} // namespace pxhostSourceFiles
