#pragma once
#include <QByteArray>
#include <QString>

#include "Kernel/pxLog.h"

// How pxhost talks to a terminal or a script: its exit codes, what reaches the
// standard error stream, colours and the escaping of names.
namespace pxhostConsole {

// The exit codes of every command. When several apply, the highest one is
// the command's code (usage errors end a command before it does anything).
enum ExitCode : int {
    Done = 0,       // done, and everything is up to date
    Attention = 1,  // done, but something needs attention: outdated files, or a part that failed
    Missing = 2,    // a referenced file is missing or cannot be read
    Unreadable = 3, // the project or an input cannot be read, or the project cannot be written
    Usage = 64,     // wrong arguments; nothing was done
};

// The worse of two exit codes.
int worst(int a, int b);

// The command whose messages follow ("import"); empty before one is chosen.
void setCommand(const QString& name);
QString command();

// -v/--verbose: the module's information lines and progress steps as lines.
void setVerbose(bool verbose);
bool verbose();

// Routes the host log to the standard error stream: warnings and errors
// always, each distinct one once; information lines only when verbose.
void installLogSink();
// The console sink again after a temporary one (the default sink when it was
// never installed).
void restoreLogSink();
// Writes one log line as the console sink does.
void logLine(pxLog::Level level, const std::string& text);

// Whether a progress bar stands on the terminal's last line: a message
// erases it first, so that the message is not written into the bar.
void setProgressBarShown(bool shown);

// "pxhost COMMAND: text" on the standard error stream, with control
// characters escaped. Each distinct text once per run; a text that holds an
// error the host log has already shown is not shown again.
void error(const QString& text);

// Colours on standard output. Off with --no-color, the NO_COLOR variable,
// TERM=dumb and when standard output is no terminal; 24-bit only where
// COLORTERM says the terminal has it, else 256 or 16 colours by TERM.
enum class Colours { None, Basic16, Palette256, TrueColour };
void setColoursRefused(bool refused);
Colours colours();
// The colours the rules give for these conditions (no environment read).
Colours coloursFor(bool refused, bool terminal, const QByteArray& noColor, const QByteArray& term,
                   const QByteArray& colorTerm);
// The escape sequence that starts text in colour rgb (0xrrggbb) with the
// given colours; empty for None.
QByteArray colourStart(Colours colours, unsigned int rgb);

// Text for a terminal: control characters (C0, DEL and C1) are shown
// escaped, \n, \r, \t and \x1b style, so that a name cannot move the cursor,
// change colours or break a line of the report.
QString printable(const QString& text);
// Whether bytes are valid UTF-8 (names that are not cannot go through
// pxhost's text paths unchanged).
bool isUtf8(const QByteArray& bytes);
// The bytes with every byte outside printable ASCII shown as \xNN.
QString escapedBytes(const QByteArray& bytes);

} // namespace pxhostConsole
