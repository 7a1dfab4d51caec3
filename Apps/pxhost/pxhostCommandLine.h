#pragma once
#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The command line of one pxhost command, the same way for every command:
// --help prints its usage and ends it with 0; an unknown option, a missing
// option value, too few or too many arguments or an empty name as an
// argument or option value end it with 64 (wrong usage).
struct pxhostCommandSpec {
    const char* name;  // "status"
    const char* usage; // the text of pxhost NAME --help
    int minArguments;  // positional arguments
    int maxArguments;  // -1: no limit
    const char* what;  // what the positional arguments are, for the error: "one project file"
};

// Parses arguments with the options already added to parser. False when the
// command is done then, with exitCode set (0 for --help, 64 otherwise); a
// refusal is told on the standard error stream and, with --json among the
// arguments, as a JSON document on the standard output too.
bool pxhostParseArguments(QCommandLineParser& parser, const pxhostCommandSpec& spec,
                          const QStringList& arguments, int& exitCode);

// Tells a failure: on the standard error stream, and with json also as one
// JSON document on the standard output (fields, "error" and "exitCode").
// Returns exitCode.
int pxhostFail(bool json, int exitCode, const QString& error, QJsonObject fields = QJsonObject());

// Why path cannot be read as a file; empty when it can. Names symbolic link
// loops, dangling links, folders, FIFOs, sockets, devices and missing rights.
QString pxhostReadProblem(const QString& path);
// Why a file cannot be written at path, as far as can be told without
// writing: a symbolic link loop, a folder, a FIFO or another special file, a
// missing or read-only folder. Empty when nothing speaks against it.
QString pxhostWriteProblem(const QString& path);

// The command line of one project command ("pxhost NAME"): parses arguments
// with the options already added to parser, prints usage for --help and an
// error for wrong arguments or a count of positional arguments other than
// one. False when the command is done then, with exitCode set (0 for help,
// 64 for wrong arguments).
bool pxhostParseCommand(QCommandLineParser& parser, const char* name, const QStringList& arguments,
                        const char* usage, const char* oneArgument, int& exitCode);
