/*
 * Runs the status command: it parses the arguments, opens the project and prints the references
 * either as one JSON document or as an indented text tree with a summary. The exit code comes from
 * the opened project and is the same for both forms. Arguments that do not parse, or a project
 * that does not open, end the command before any of the tree is printed.
 */
#include "pxhostStatus.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <cstdio>

#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostJsonWriter.h"
#include "pxhostLabels.h"
#include "pxhostProject.h"

namespace {

const char* const usage = "Usage: pxhost status [--json] [--no-color] PROJECT.xpb\n"
                          "\n"
                          "Opens the project as the host does (references found again through their\n"
                          "relative paths, smart references loaded as the load mode says) and prints\n"
                          "its reference tree: nesting, name, label, kind, whether the content is\n"
                          "loaded, file state, changed mark, absolute and relative path, how a file\n"
                          "was found again, why a file cannot be read; then one summary line. A\n"
                          "reference that would lie inside content of its own file (a reference\n"
                          "cycle) is left unloaded and named with its chain of files.\n"
                          "\n"
                          "  --json       one JSON document on standard output instead of the text\n"
                          "  --no-color   no colours in the text (also off when standard output is\n"
                          "               not a terminal)\n"
                          "\n"
                          "Exit codes: 0 every referenced file is up to date, 1 some are outdated or\n"
                          "a reference cycle was left unloaded, 2 some are missing or cannot be read,\n"
                          "3 the project cannot be read, 64 wrong arguments.\n"
                          "(pxhost --help: the codes of every command.)\n";

// The row with its names and paths escaped for a terminal: a name cannot
// break the tree's lines or send the terminal codes.
pxhostReferenceRow printableRow(const pxhostReferenceRow& row) {
    // Works on a copy, so the project's own rows keep their real names and paths. The escaping has
    // to come before formatRow, whose own line breaks and colours must reach the terminal as they
    // are.
    pxhostReferenceRow shown = row;
    shown.name = pxhostConsole::printable(row.name);
    shown.richLabel = pxhostConsole::printable(row.richLabel);
    for (pxhostFileRow* file : {&shown.smart, &shown.source}) {
        file->path = pxhostConsole::printable(file->path);
        file->relativePath = pxhostConsole::printable(file->relativePath);
        file->previousPath = pxhostConsole::printable(file->previousPath);
    }
    return shown;
}

} // namespace

int runStatusCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "JSON output.");
    parser.addOptions({jsonOption});
    parser.addPositionalArgument("project", "The project file.");
    int parseResult = 0;
    // On false the command is over, and parseResult holds the code to exit with.
    if (!pxhostParseCommand(parser, "status", arguments, usage, "project file", parseResult))
        return parseResult;
    const bool json = parser.isSet(jsonOption);
    pxhostProject project;
    QString reason;
    if (!project.open(parser.positionalArguments().first(), {}, reason, json))
        return pxhostFail(json, pxhostConsole::Unreadable,
                          QString("cannot read %1: %2").arg(project.file(), reason),
                          {{"project", project.file()}});
    const int exitCode = project.exitCode();
    if (json) {
        // The document is made from the project itself, not from the rows escaped for the
        // terminal.
        pxhostPrintJson(project.statusDocument());
        return exitCode;
    }
    const pxhostCounts counted = project.counts();
    const bool colour = labelColours();
    // The text is passed as an argument to "%s", so a percent sign in a path is not read as a
    // format.
    std::printf("%s\n", qPrintable(pxhostConsole::printable(project.file())));
    // A row may take several lines. Each line break gets two spaces after it, so "a", break, "b"
    // prints with both lines indented alike below the project's path.
    for (const pxhostReferenceRow& row : project.references())
        std::printf("  %s\n", qPrintable(pxhostProject::formatRow(printableRow(row), colour).replace("\n", "\n  ")));
    QString summary = QString("%1 references: %2 up to date, %3 outdated, %4 missing")
                          .arg(project.references().size())
                          .arg(counted.upToDate)
                          .arg(counted.outdated)
                          .arg(counted.missing);
    // Unreadable files and cycles are named only when there are some: with 2 unreadable and no
    // cycle, the line ends in ", 2 unreadable".
    if (counted.unreadable > 0)
        summary += QString(", %1 unreadable").arg(counted.unreadable);
    if (counted.cycles > 0)
        summary += QString(", %1 left unloaded as a reference cycle").arg(counted.cycles);
    std::printf("%s\n", qPrintable(summary));
    return exitCode;
}
