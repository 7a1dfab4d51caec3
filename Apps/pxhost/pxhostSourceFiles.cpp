/*
 * Gives the import and reload commands their common ground: access to the module, a check of the
 * project path, and reports on source references. A reference is first described as a JSON object,
 * from which the text line is then made, so both forms show the same values. While an ErrorLines
 * object lives, it stands in as the log's sink and collects errors for such a report.
 */
#include "pxhostSourceFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxLog.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "model/pxReferenceInterface.h"
#include "pxhostConsole.h"

namespace pxhostSourceFiles {

pxReferenceInterface* referenceInterface(const char*) {
    return pxInterfaceFactory::the().get<pxReferenceInterface>();
}

bool checkProjectPath(const char*, const QString& project) {
    return pxFileIO::isProjectFile(project);
}

ErrorLines::ErrorLines() {
    // The sink holds this object's address, so the object must stay in place until its destructor
    // puts the host's sink back.
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        pxhostConsole::logLine(level, text);
        if (level == pxLog::Level::Error)
            m_lines.push_back(text);
    });
}

ErrorLines::~ErrorLines() {
    pxhostConsole::restoreLogSink();
}

// Two kept lines "a" and "b" come back as "a; b"; with none the text is empty.
QString ErrorLines::take() {
    QStringList texts;
    for (const std::string& line : m_lines)
        texts << QString::fromStdString(line);
    m_lines.clear();
    return texts.join("; ");
}

unsigned long long triangleCount(const osg::NodePtr& node) {
    unsigned long long count = 0;
    osg::traverse(node, [&](osg::NodePtr& n) {
        // Three indices make a triangle. Nodes whose core is not a geometry add nothing.
        if (auto* geometry = dynamic_cast<osg::Geometry*>(n->coreRaw()))
            count += geometry->getIndices().size() / 3;
        return osg::Action::Continue;
    });
    return count;
}

QString sourcePath(const osg::NodePtr& node) {
    auto* core = node == osg::NullFC ? nullptr : dynamic_cast<osg::ExtReference*>(node->coreRaw());
    if (!core || core->getSourceFile() == osg::NullFC)
        return QString();
    return QString::fromStdString(core->getSourceFile()->getPath());
}

QJsonObject describe(const osg::NodePtr& node) {
    return QJsonObject{{"name", QString::fromStdString(pxNodeUtils::getName(node))},
                       {"file", sourcePath(node)},
                       {"triangles", double(triangleCount(node))}};
}

QString describeLine(const QJsonObject& described) {
    return QString("%1 from %2: %3 triangles")
        .arg(described["name"].toString(), described["file"].toString())
        .arg(qint64(described["triangles"].toDouble()));
}

void printJson(const QJsonObject& report) {
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Indented).constData(), stdout);
    // Standard output may be buffered when it is not a terminal; the flush sends the report out at
    // once.
    std::fflush(stdout);
}

} // namespace pxhostSourceFiles
