/*
 * Repairs the file paths of a project and reports what was found, what is still missing and what
 * was written. The searching happens inside project.open, which gets the --search folders; the
 * rows from project.references() then show the outcome, with previousPath filled where a path
 * changed. The command turns these rows into text lines or JSON entries, then writes the smart
 * files and after them the project, unless --dry-run is given or nothing was repaired. Failed
 * writes collect in notWritten and decide the exit code and the closing message.
 */
#include "pxhostRepair.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>

#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostJsonWriter.h"
#include "pxhostProject.h"

namespace {

const char* const usage =
    "Usage: pxhost repair [--search DIR]... [--dry-run] [--json] [--no-color] PROJECT.xpb\n"
    "\n"
    "Finds every referenced file of the project again, nested references\n"
    "included: first through its path relative to the file that holds the\n"
    "reference, then by its name next to that file (then the same from the\n"
    "project's folder), then by its name in each --search folder in the order\n"
    "given. Prints each repaired path as OLD -> NEW with the rule that found it,\n"
    "and, unless --dry-run, writes each repaired path where it is stored: the\n"
    "smart files that hold repaired references and the project (each file\n"
    "stays whole if its save fails), naming every file written.\n"
    "\n"
    "  --search DIR   a folder to look in; may be given several times\n"
    "  --dry-run      report only, write nothing\n"
    "  --json         one JSON document on standard output instead of the text\n"
    "  --no-color     accepted for symmetry with status; repair prints no colours\n"
    "\n"
    "Exit codes: 0 every file was found and is up to date, 1 some are outdated,\n"
    "2 some are still missing, 3 the project cannot be read or written, 64 wrong\n"
    "arguments.\n";

// One entry for the repaired and missing lists. An empty storedIn means the path is stored in the
// project itself, so projectFile takes its place. previousPath and foundBy appear only when
// filled, so a reader of the JSON must treat both keys as optional.
QJsonObject entry(const pxhostReferenceRow& row, const char* kind, const pxhostFileRow& file,
                  const QString& projectFile) {
    QJsonObject object{{"name", row.name},
                       {"kind", kind},
                       {"path", file.path},
                       {"relativePath", file.relativePath},
                       {"storedIn", row.storedIn.isEmpty() ? projectFile : row.storedIn}};
    if (!file.previousPath.isEmpty())
        object.insert("previousPath", file.previousPath);
    if (!file.foundBy.isEmpty())
        object.insert("foundBy", file.foundBy);
    return object;
}

} // namespace

int runRepairCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption searchOption("search", "A folder to look in.", "DIR");
    QCommandLineOption dryRunOption("dry-run", "Write nothing.");
    QCommandLineOption jsonOption("json", "JSON output.");
    parser.addOptions({searchOption, dryRunOption, jsonOption});
    parser.addPositionalArgument("project", "The project file.");
    int parseResult = 0;
    if (!pxhostParseCommand(parser, "repair", arguments, usage, "project file", parseResult))
        return parseResult;
    const QStringList folders = parser.values(searchOption);
    // Checked before the project is opened, so a mistyped folder is an argument error and not a
    // search that quietly finds less.
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir()) {
            return pxhostFail(parser.isSet(jsonOption), pxhostConsole::Usage,
                              QString("--search %1: no such folder").arg(folder));
        }
    }
    const bool json = parser.isSet(jsonOption);
    const bool dryRun = parser.isSet(dryRunOption);
    pxhostProject project;
    QString reason;
    // By the time this returns true the found paths are in memory; a dry run therefore reports the
    // same repairs and leaves out just the writing.
    if (!project.open(parser.positionalArguments().first(), folders, reason))
        return pxhostFail(json, pxhostConsole::Unreadable,
                          QString("cannot read %1: %2").arg(project.file(), reason),
                          {{"project", project.file()}});

    QJsonArray repaired, missing;
    for (const pxhostReferenceRow& row : project.references()) {
        // Up to two files per row. make_pair turns both labels into const char*, so the two pairs
        // have one type and fit one initializer list; the pointers avoid copying the row's data.
        for (const auto& file :
             {std::make_pair("smart", &row.smart), std::make_pair("source", &row.source)}) {
            if (!file.second->present)
                continue;
            // A filled previousPath is the mark of a repair. This test and the one for Missing
            // below are independent.
            if (!file.second->previousPath.isEmpty()) {
                repaired.append(entry(row, file.first, *file.second, project.file()));
                if (!json) {
                    // The line is printed in parts, since the "stored in" piece appears just for
                    // references kept in a smart file; the closing bracket follows in either case.
                    std::printf("%s -> %s (%s of %s, found by %s",
                                qPrintable(pxhostConsole::printable(file.second->previousPath)),
                                qPrintable(pxhostConsole::printable(file.second->path)), file.first,
                                qPrintable(pxhostConsole::printable(row.name)),
                                qPrintable(file.second->foundBy.isEmpty() ? QString("its stored path")
                                                                          : file.second->foundBy));
                    if (!row.storedIn.isEmpty())
                        std::printf(", stored in %s", qPrintable(pxhostConsole::printable(row.storedIn)));
                    std::printf(")\n");
                }
            }
            if (file.second->state == pxReferenceTypes::Missing) {
                missing.append(entry(row, file.first, *file.second, project.file()));
                if (!json)
                    std::printf("still missing: %s (%s of %s)\n",
                                qPrintable(pxhostConsole::printable(file.second->path)), file.first,
                                qPrintable(pxhostConsole::printable(row.name)));
            }
        }
    }

    // Stays false for a dry run and when nothing needed repair, so it does not by itself mean a
    // failure; notWritten tells the cases apart.
    bool saved = false;
    QStringList written;
    QList<QPair<QString, QString>> notWritten; // file, why
    if (!dryRun && !repaired.isEmpty()) {
        // Each repaired path where it is stored: the smart files that hold
        // nested references first, then the project, which records them. A
        // file that cannot be written stops no other: the rest of the repair
        // is still worth having, and each file left is named.
        project.writeFoundAgainInSmartFiles(written, notWritten);
        // Runs before the project is added to written, so these lines name the smart files alone.
        for (const QString& file : written)
            if (!json)
                std::printf("wrote %s\n", qPrintable(pxhostConsole::printable(file)));
        // The project records only the links to its smart files, never their
        // content, so it says nothing about one that could not be written.
        saved = project.save(reason);
        // Added last, which keeps written in the order of writing and makes the project count in
        // the summary's total.
        if (saved)
            written << project.file();
        else
            notWritten << qMakePair(project.file(), reason);
    }
    QJsonArray notWrittenJson;
    for (const auto& file : notWritten) {
        notWrittenJson.append(QJsonObject{{"file", file.first}, {"reason", file.second}});
        pxhostConsole::error(QString("cannot write %1: %2").arg(file.first, file.second));
    }
    // As status would say after it: missing files first, then outdated ones;
    // a file left unwritten above all.
    const int exitCode = notWritten.isEmpty() ? project.exitCode() : int(pxhostConsole::Unreadable);
    if (json) {
        pxhostPrintJson(QJsonObject{{"project", project.file()},
                                    {"repaired", repaired},
                                    {"missing", missing},
                                    {"dryRun", dryRun},
                                    {"saved", saved},
                                    {"written", QJsonArray::fromStringList(written)},
                                    {"notWritten", notWrittenJson},
                                    {"exitCode", exitCode}});
        return exitCode;
    }
    // Example: 3 repaired paths, one smart file written, one refused and the project saved give 3
    // repaired, 2 written, 1 not written.
    if (!notWritten.isEmpty()) {
        std::printf("%d path(s) repaired; wrote %d file(s), %d file(s) could not be written\n",
                    int(repaired.size()), int(written.size()), int(notWritten.size()));
        return exitCode;
    }
    // From here on no write failed. The empty test comes first so that a dry run without repairs
    // says there is nothing to repair; in the last branch the project was saved and is the last
    // entry of written.
    if (repaired.isEmpty())
        std::printf("nothing to repair\n");
    else if (dryRun)
        std::printf("%d path(s) repaired; dry run, %s not written\n", int(repaired.size()),
                    qPrintable(pxhostConsole::printable(project.file())));
    else
        std::printf("%d path(s) repaired; wrote %d file(s), the project %s last\n", int(repaired.size()),
                    int(written.size()), qPrintable(pxhostConsole::printable(project.file())));
    return exitCode;
}
