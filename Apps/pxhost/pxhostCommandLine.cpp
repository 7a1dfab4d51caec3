/*
 * Parses the command line of a pxhost command and explains in words why a path cannot be read or
 * written. pxhostParseCommand is the one-argument case of pxhostParseArguments, which sends each
 * wrong use through refuse: message and usage on the error stream, plus a JSON document if --json
 * was given. pxhostFail reports later failures in the same JSON form. The two path checks return a
 * phrase to put into a message, and an empty string means no problem was found. They describe the
 * moment of the call only, so the file operation that follows can still fail and needs its own
 * error handling.
 */
#include "pxhostCommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "pxhostConsole.h"

namespace {

void printDocument(const QJsonObject& document) {
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
}

int refuse(const QStringList& arguments, const QString& error, const char* usage) {
    pxhostConsole::error(error);
    std::fprintf(stderr, "\n%s", usage);
    // Looks at the raw arguments and not at the parser, because the parser may have failed before
    // it came to --json.
    if (arguments.contains(QStringLiteral("--json")))
        printDocument(QJsonObject{{"error", error}, {"exitCode", int(pxhostConsole::Usage)}});
    return pxhostConsole::Usage;
}

QString errnoText(int error) {
    switch (error) {
    case ELOOP:
        return QStringLiteral("it is a symbolic link loop (or too many links in its path)");
    case ENOENT:
        return QStringLiteral("no such file");
    case EACCES:
        return QStringLiteral("permission denied");
    case ENOTDIR:
        return QStringLiteral("a part of its path is not a folder");
    case ENAMETOOLONG:
        return QStringLiteral("its name is too long");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// What kind of thing other than a plain file or folder st is; empty for those.
QString specialKind(const struct stat& st) {
    // The callers fill st with stat, which follows symbolic links, so a link to a FIFO is reported
    // as a FIFO.
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("it is a FIFO (named pipe), not a file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("it is a socket, not a file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("it is a device, not a file");
    return QString();
}

} // namespace

bool pxhostParseArguments(QCommandLineParser& parser, const pxhostCommandSpec& spec,
                          const QStringList& arguments, int& exitCode) {
    // The code stays 64 even when the function returns true, so a caller may use it only after
    // false.
    exitCode = pxhostConsole::Usage;
    const QCommandLineOption helpOption({"h", "help"}, "Show help.");
    parser.addOption(helpOption);
    // Options after the arguments count as options, as the usage lines show them.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The parser takes the first entry for the program name, hence the "pxhost NAME" put in front.
    // parse() returns false on an error, where process() would end the program itself.
    if (!parser.parse(QStringList(QString("pxhost ") + spec.name) + arguments)) {
        exitCode = refuse(arguments, parser.errorText(), spec.usage);
        return false;
    }
    // Help comes before the checks of values and counts, so that "--help" alone works for a
    // command that needs a file.
    if (parser.isSet(helpOption)) {
        std::fputs(spec.usage, stdout);
        exitCode = pxhostConsole::Done;
        return false;
    }
    // optionNames lists only the options that were given, and values yields every value of a
    // repeated one. An empty value comes from "--name=" or from an empty shell variable in quotes.
    for (const QString& name : parser.optionNames()) {
        for (const QString& value : parser.values(name)) {
            if (value.isEmpty()) {
                exitCode =
                    refuse(arguments, QString("--%1 wants a value, not an empty text").arg(name), spec.usage);
                return false;
            }
        }
    }
    const QStringList positional = parser.positionalArguments();
    const int count = positional.size();
    // With a maximum of 1 and the arguments a, b and c, value(1) is b, so the message names the
    // first surplus argument. Below the minimum it only says what to give.
    if (count < spec.minArguments || (spec.maxArguments >= 0 && count > spec.maxArguments)) {
        const QString error =
            spec.maxArguments >= 0 && count > spec.maxArguments && count > 0
                ? QString("give %1; '%2' is one too many").arg(spec.what, positional.value(spec.maxArguments))
                : QString("give %1").arg(spec.what);
        exitCode = refuse(arguments, error, spec.usage);
        return false;
    }
    // Positions are told from 1: the arguments "a" and "" give "argument 2 of 2".
    for (int i = 0; i < count; ++i) {
        if (positional[i].isEmpty()) {
            exitCode = refuse(
                arguments,
                QString("argument %1 of %2 is an empty name, not a file or folder").arg(i + 1).arg(count),
                spec.usage);
            return false;
        }
    }
    return true;
}

// fields is a copy, so the caller's object stays unchanged. An "error" or "exitCode" already in it
// is overwritten.
int pxhostFail(bool json, int exitCode, const QString& error, QJsonObject fields) {
    pxhostConsole::error(error);
    if (json) {
        fields.insert("error", error);
        fields.insert("exitCode", exitCode);
        printDocument(fields);
    }
    return exitCode;
}

QString pxhostReadProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        // Kept before lstat, which may set errno itself.
        const int error = errno;
        struct stat link {};
        // stat follows a link and lstat looks at the link itself. ENOENT from the first and
        // success from the second therefore mean that the link exists and its target does not.
        if (error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("it is a symbolic link to %1, which does not exist")
                .arg(QFileInfo(path).symLinkTarget());
        return errnoText(error);
    }
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder, not a file");
    const QString special = specialKind(st);
    if (!special.isEmpty())
        return special;
    // Asked last, since a folder can be readable too and would pass this test.
    if (::access(name.constData(), R_OK) != 0)
        return errnoText(errno);
    return QString();
}

QString pxhostWriteProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // An existing plain file and a missing one both go on to the folder check; everything else
    // returns here.
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("it is a folder, not a file");
        const QString special = specialKind(st);
        if (!special.isEmpty())
            return special;
    } else if (errno != ENOENT) {
        return errnoText(errno);
    } else {
        struct stat link {};
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("it is a symbolic link to %1, which does not exist")
                .arg(QFileInfo(path).symLinkTarget());
    }
    // absolutePath completes a bare name such as "a.xpb" with the current folder, so there is
    // always a folder to test.
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat dir {};
    // For /tmp/x/a.xpb without a folder x this gives "its folder /tmp/x cannot be used: no such
    // file".
    if (::stat(folderName.constData(), &dir) != 0)
        return QStringLiteral("its folder %1 cannot be used: %2").arg(folder, errnoText(errno));
    if (!S_ISDIR(dir.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    // Creating an entry in a folder takes both the right to write and the right to search it.
    if (::access(folderName.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("its folder %1 cannot be written: %2").arg(folder, errnoText(errno));
    return QString();
}

bool pxhostParseCommand(QCommandLineParser& parser, const char* name, const QStringList& arguments,
                        const char* usage, const char* oneArgument, int& exitCode) {
    // The spec holds only a pointer to this text, so the array must outlive the call below.
    // "project file" becomes "give exactly one project file" in the error.
    const QByteArray what = QByteArray("exactly one ") + oneArgument;
    return pxhostParseArguments(parser, {name, usage, 1, 1, what.constData()}, arguments, exitCode);
}
