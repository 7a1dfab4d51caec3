/*
 * Checks scene and project files by loading each one completely and reports what was found.
 * runCheckCommand parses the arguments and hands each file to checkFile, which returns one JSON
 * object; printText turns that same object into a line of text, so both kinds of output rest on
 * the same keys and a key renamed in one place must be renamed in the other. An object holds
 * "error" when "valid" is false and the kind, version, sections and counts when it is true. The
 * log sink is replaced while the loader runs and put back right after it.
 */
#include "pxhostCheck.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "IO/pxFastGeometryLoader.h"
#include "Kernel/pxLog.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"

namespace {

// pxhostParseArguments prints this on standard output for --help and on the error stream after a
// refusal. The exit codes named here must agree with what runCheckCommand returns.
const char* const usage = "Usage: pxhost check [--json] FILE...\n"
                          "\n"
                          "Reads each scene (.osb) or project (.xpb) file completely and checks\n"
                          "its kind, version, section checksums and scene. Prints per file either\n"
                          "its counts of nodes, references, materials and geometry bytes or the\n"
                          "reason it is not valid.\n"
                          "\n"
                          "  --json    one JSON document on standard output instead of text\n"
                          "\n"
                          "Exit codes: 0 every file is valid, 3 some file cannot be read or is not\n"
                          "valid, 64 wrong arguments.\n";

QJsonObject checkFile(const QString& path) {
    QJsonObject result{{"file", path}};
    // A FIFO would block the read, a link loop or a folder has no content:
    // each is named before the loader tries.
    const QString problem = pxhostReadProblem(path);
    if (!problem.isEmpty()) {
        result["valid"] = false;
        result["error"] = problem;
        return result;
    }
    pxFastGeometryLoader loader;
    // The reason goes into the report; the log line would only repeat it.
    pxLog::setSink([](pxLog::Level, const std::string&) {});
    osg::NodePtr top = loader.load(path.toUtf8().toStdString());
    // This stands before both returns below, so that a failed load does not leave the log silent
    // for the files that follow.
    pxhostConsole::restoreLogSink();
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
    // JSON numbers are doubles, so the counts are exact up to 2^53. printText prints them with
    // %.0f for the same reason.
    result["nodes"] = double(s.nodes);
    result["references"] = double(s.references);
    result["materials"] = double(s.materials);
    result["geometryBytes"] = double(s.geometryBytes);
    return result;
}

void printText(const QJsonObject& r) {
    // Escaped first, so that a line break in a file name cannot split the report line.
    const QByteArray file = pxhostConsole::printable(r["file"].toString()).toUtf8();
    if (!r["valid"].toBool()) {
        std::printf("%s: invalid: %s\n", file.constData(),
                    qPrintable(pxhostConsole::printable(r["error"].toString())));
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
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "JSON output.");
    parser.addOption(jsonOption);
    parser.addPositionalArgument("files", "The files to check.", "FILE...");
    int parsed = 0;
    // A minimum of 1 and a maximum of -1 accept one file or more. On false, parsed holds 0 after
    // --help and 64 after a refusal.
    if (!pxhostParseArguments(parser, {"check", usage, 1, -1, "at least one file"}, arguments, parsed))
        return parsed;
    const bool json = parser.isSet(jsonOption);
    const QStringList files = parser.positionalArguments();
    bool allValid = true;
    QJsonArray results;
    for (const QString& file : files) {
        QJsonObject r = checkFile(file);
        // One invalid file makes the result false for good, but the loop goes on: valid, invalid,
        // valid checks all three and ends with exit code 3.
        allValid = allValid && r["valid"].toBool();
        if (json)
            results.append(r);
        else
            printText(r);
    }
    // Text goes out file by file, while JSON has to wait for the loop, because the output must be
    // a single document and "valid" depends on every file.
    if (json) {
        QJsonObject doc{{"valid", allValid},
                        {"files", results},
                        {"exitCode", allValid ? pxhostConsole::Done : pxhostConsole::Unreadable}};
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    return allValid ? pxhostConsole::Done : pxhostConsole::Unreadable;
}
