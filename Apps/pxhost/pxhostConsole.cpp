/*
 * Holds what pxhost commands share when they write to a terminal: messages on the error stream,
 * colour sequences and the escaping of text. Log lines enter through logLine and the commands' own
 * errors through error; both end in writeLine, which drops repeats, adds the command name, escapes
 * the text and clears a progress bar. The state is kept in plain variables for the whole run and
 * has no lock, so calls from several threads need protection by the caller. The colour functions
 * work in two steps: colours() finds what standard output can show, and colourStart turns an RGB
 * value into the sequence for it.
 */
#include "pxhostConsole.h"

#include <QSet>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace pxhostConsole {

namespace {

QString commandName;
bool verboseOutput = false;
// Tells restoreLogSink which of two sinks to put back: logLine or the log's default.
bool sinkInstalled = false;
bool coloursRefused = false;
bool barShown = false;
// What was already said on the standard error stream.
QSet<QString> said;
// The host log's errors among it, as the log gave them.
QStringList loggedErrors;

void writeLine(const QString& text) {
    // The text is compared without the command prefix, so the same message is also dropped after
    // setCommand has changed the name.
    if (said.contains(text))
        return;
    said.insert(text);
    const QString prefix = commandName.isEmpty() ? QStringLiteral("pxhost") : "pxhost " + commandName;
    // The closing line break is added after the escaping; one inside the text comes out as the two
    // characters \n.
    const QByteArray line = (prefix + ": " + printable(text) + '\n').toUtf8();
    if (barShown) {
        // Returns to the start of the line and erases it. The mark is cleared with it, so whoever
        // draws the bar again must call setProgressBarShown(true) again.
        std::fputs("\r\033[2K", stderr);
        barShown = false;
    }
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

QByteArray environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is not set and one that is empty both give an array for which isEmpty() is
    // true.
    return value ? QByteArray(value) : QByteArray();
}

// The nearest of the 16 basic colours, as its SGR number.
int nearest16(int r, int g, int b) {
    static const int table[16][3] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                     {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                     {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // Takes the smallest squared distance; on a tie the lower index stays. Indexes 0 to 7 become
    // 30 to 37 and 8 to 15 become 90 to 97: 0xff0000 matches entry 9 exactly and gives 91.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = r - table[i][0], dg = g - table[i][1], db = b - table[i][2];
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best < 8 ? 30 + best : 90 + best - 8;
}

// The nearest colour of the 6x6x6 cube of the 256-colour palette.
int nearest256(int r, int g, int b) {
    // The cube's steps are 0, 95, 135, 175, 215 and 255, and the limits lie about halfway between
    // them. 0xff8000 has the levels 5, 2 and 0, which gives 16 + 180 + 12 = 208.
    auto level = [](int c) { return c < 48 ? 0 : c < 115 ? 1 : (c - 35) / 40; };
    return 16 + 36 * level(r) + 6 * level(g) + level(b);
}

} // namespace

// Works because the exit codes are numbered by rising severity; a new code must keep that order.
int worst(int a, int b) {
    return a > b ? a : b;
}

void setCommand(const QString& name) {
    commandName = name;
}

QString command() {
    return commandName;
}

void setVerbose(bool verbose) {
    verboseOutput = verbose;
}

bool verbose() {
    return verboseOutput;
}

void logLine(pxLog::Level level, const std::string& text) {
    if (level == pxLog::Level::Info && !verboseOutput)
        return;
    // Kept for error() to compare with. Trimmed, because a line break at the end of the log text
    // would keep it from being found inside a longer message.
    if (level == pxLog::Level::Error && !text.empty())
        loggedErrors << QString::fromStdString(text).trimmed();
    writeLine(QString::fromUtf8(pxLog::levelName(level)) + ": " + QString::fromStdString(text));
}

void installLogSink() {
    sinkInstalled = true;
    pxLog::setSink(logLine);
}

void restoreLogSink() {
    if (sinkInstalled)
        pxLog::setSink(logLine);
    else
        pxLog::resetSink();
}

void setProgressBarShown(bool shown) {
    barShown = shown;
}

// Works in one direction only: the log's error must come first. After a logged "cannot open
// a.osb", the text "check failed: cannot open a.osb" is dropped. Empty entries are skipped because
// every text contains the empty one.
void error(const QString& text) {
    // A report that only wraps an error the log has just shown says nothing new.
    for (const QString& logged : loggedErrors)
        if (!logged.isEmpty() && text.contains(logged))
            return;
    writeLine(text);
}

void setColoursRefused(bool refused) {
    coloursRefused = refused;
}

Colours coloursFor(bool refused, bool terminal, const QByteArray& noColor, const QByteArray& term,
                   const QByteArray& colorTerm) {
    // NO_COLOR counts when it is set to anything but the empty text.
    if (refused || !terminal || !noColor.isEmpty() || term == "dumb")
        return Colours::None;
    if (colorTerm == "truecolor" || colorTerm == "24bit")
        return Colours::TrueColour;
    if (term.contains("256color"))
        return Colours::Palette256;
    return Colours::Basic16;
}

Colours colours() {
    return coloursFor(coloursRefused, ::isatty(::fileno(stdout)) == 1, environment("NO_COLOR"),
                      environment("TERM"), environment("COLORTERM"));
}

QByteArray colourStart(Colours colours, unsigned int rgb) {
    // For 0xff8000 the results are code 33 with 16 colours, 38;5;208 with 256 and 38;2;255;128;0
    // with true colour. Bits above the lowest 24 are ignored.
    const int r = int((rgb >> 16) & 0xff), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
    switch (colours) {
    case Colours::None:
        return QByteArray();
    case Colours::Basic16:
        return "\033[" + QByteArray::number(nearest16(r, g, b)) + 'm';
    case Colours::Palette256:
        return "\033[38;5;" + QByteArray::number(nearest256(r, g, b)) + 'm';
    case Colours::TrueColour:
        return "\033[38;2;" + QByteArray::number(r) + ';' + QByteArray::number(g) + ';' +
               QByteArray::number(b) + 'm';
    }
    return QByteArray();
}

QString printable(const QString& text) {
    QString result;
    bool plain = true;
    // A first pass looks for control characters, so that ordinary text is returned as it is
    // without being rebuilt.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            result += QLatin1String("\\n");
        else if (u == '\r')
            result += QLatin1String("\\r");
        else if (u == '\t')
            result += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            result += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

bool isUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int length = 0;
        unsigned int code = 0, least = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            // least is the smallest value that needs this many bytes. The bytes C0 AF decode to
            // 0x2f, which is below 0x80 and so refused as over-long.
            length = 2, code = c & 0x1f, least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, code = c & 0x0f, least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to p[length - 1].
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20ac, the
            // euro sign.
            code = (code << 6) | (p[i] & 0x3f);
        }
        // Over-long forms, UTF-16 surrogates and values beyond Unicode are no UTF-8.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        p += length;
    }
    return true;
}

QString escapedBytes(const QByteArray& bytes) {
    QString result;
    for (const char b : bytes) {
        // char may be signed: without the cast the byte 0xe9 would be negative and come out as
        // \xffffffe9.
        const unsigned char u = static_cast<unsigned char>(b);
        if (u >= 0x20 && u < 0x7f)
            result += QChar(u);
        else
            result += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    }
    return result;
}

} // namespace pxhostConsole
