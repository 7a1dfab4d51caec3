#include "pxhostCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "pxFastGeometryLoader.h"
#include "pxLog.h"

namespace {

const char* const usage = "Usage: pxhost check [--json] FILE...\n"
                          "\n"
                          "Reads each scene (.osb) or project (.xpb) file completely and checks\n"
                          "its kind, version, section checksums and scene. Prints per file either\n"
                          "its counts of nodes, references, materials and geometry bytes or the\n"
                          "reason it is not valid. Exit code 0 when every file is valid, 1 otherwise.\n"
                          "\n"
                          "  --json    one JSON document on standard output instead of text\n";

QJsonObject checkFile(const QString& path) {
    QJsonObject result{{"file", path}};
    pxFastGeometryLoader loader;
    // The reason goes into the report; the log line would only repeat it.
    pxLog::setSink([](pxLog::Level, const std::string&) {});
    osg::NodePtr top = loader.load(path.toUtf8().toStdString());
    pxLog::resetSink();
    result["valid"] = top != osg::NullFC;
    if (top == osg::NullFC) {
        result["error"] = QString::fromStdString(loader.getError());
        return result;
    }
    const pxFastGeometryLoader::Summary& s = loader.getSummary();
    QJsonArray sections;
    for (const std::string& name : s.sections)
        sections.append(QString::fromStdString(name));
    result["kind"] = QString::fromStdString(s.kind);
    result["version"] = QStringLiteral("%1.%2").arg(s.versionMajor).arg(s.versionMinor);
    result["sections"] = sections;
    result["nodes"] = double(s.nodes);
    result["references"] = double(s.references);
    result["materials"] = double(s.materials);
    result["geometryBytes"] = double(s.geometryBytes);
    return result;
}

void printText(const QJsonObject& r) {
    const QByteArray file = r["file"].toString().toUtf8();
    if (!r["valid"].toBool()) {
        std::printf("%s: invalid: %s\n", file.constData(), qPrintable(r["error"].toString()));
        return;
    }
    QStringList sections;
    for (const QJsonValue& v : r["sections"].toArray())
        sections << v.toString();
    std::printf("%s: valid %s file, version %s, sections %s (checksums match), %.0f nodes, %.0f references, "
                "%.0f materials, %.0f geometry bytes\n",
                file.constData(), qPrintable(r["kind"].toString()), qPrintable(r["version"].toString()),
                qPrintable(sections.join(", ")), r["nodes"].toDouble(), r["references"].toDouble(),
                r["materials"].toDouble(), r["geometryBytes"].toDouble());
}

} // namespace

int runCheckCommand(const QStringList& arguments) {
    bool json = false;
    QStringList files;
    for (const QString& a : arguments) {
        if (a == "--json") {
            json = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a.startsWith("--")) {
            std::fprintf(stderr, "pxhost check: unknown option '%s'\n\n%s", qPrintable(a), usage);
            return 2;
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "pxhost check: no file given\n\n%s", usage);
        return 2;
    }
    bool allValid = true;
    QJsonArray results;
    for (const QString& file : files) {
        QJsonObject r = checkFile(file);
        allValid = allValid && r["valid"].toBool();
        if (json)
            results.append(r);
        else
            printText(r);
    }
    if (json) {
        QJsonObject doc{{"valid", allValid}, {"files", results}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    return allValid ? 0 : 1;
}
