#include "pxhostJsonWriter.h"

#include <QJsonDocument>
#include <cstdio>
#include <cstring>

namespace {

char hexDigit(unsigned int value) {
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

// The buffer is kept larger than what is written (used), so that most writes
// are a pointer and a copy; document() hands out the written part.
char* pxhostJsonWriter::grow(int bytes) {
    if (used + bytes > text.size()) {
        text.resize(qMax(2 * text.size(), used + bytes));
        buffer = text.data();
    }
    char* at = buffer + used;
    used += bytes;
    return at;
}

void pxhostJsonWriter::put(const char* bytes, int size) {
    std::memcpy(grow(size), bytes, std::size_t(size));
}

QByteArray pxhostJsonWriter::document() const {
    return text.left(used);
}

void pxhostJsonWriter::reserve(int bytes) {
    if (bytes > text.size()) {
        text.resize(bytes);
        buffer = text.data();
    }
}

QByteArray pxhostJsonWriter::take() {
    levels.clear();
    afterKey = false;
    return takeWritten();
}

void pxhostJsonWriter::startPiece(int depth, bool first) {
    levels.assign(std::size_t(depth), Level());
    if (!levels.empty())
        levels.back().empty = first;
    afterKey = false;
}

QByteArray pxhostJsonWriter::takeWritten() {
    // Shrinking keeps the buffer: no copy of what was written.
    text.resize(used);
    used = 0;
    buffer = nullptr;
    return std::move(text);
}

void pxhostJsonWriter::piecesWritten(bool hasValues) {
    if (hasValues && !levels.empty())
        levels.back().empty = false;
}

QByteArray pxhostJsonWriter::writtenSince(int from) const {
    return QByteArray(buffer + from, used - from);
}

void pxhostJsonWriter::appendRun(const QByteArray& run) {
    put(run.constData(), run.size());
}

pxhostJsonWriter::pxhostJsonWriter() {
    levels.reserve(8);
}

// Indentation is a few blanks at a time: a loop beats a call into memset.
void pxhostJsonWriter::next() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (levels.empty())
        return;
    Level& level = levels.back();
    const int indent = 4 * int(levels.size());
    char* out = grow((level.empty ? 0 : 2) + indent);
    if (!level.empty) {
        *out++ = ',';
        *out++ = '\n';
    }
    level.empty = false;
    for (int i = 0; i < indent; ++i)
        out[i] = ' ';
}

void pxhostJsonWriter::open(char bracket) {
    next();
    char* out = grow(2);
    out[0] = bracket;
    out[1] = '\n';
    levels.push_back(Level());
}

void pxhostJsonWriter::close(char bracket) {
    const bool empty = levels.back().empty;
    levels.pop_back();
    const int indent = 4 * int(levels.size());
    const bool last = levels.empty();
    char* out = grow((empty ? 0 : 1) + indent + 1 + (last ? 1 : 0));
    if (!empty)
        *out++ = '\n';
    std::memset(out, ' ', std::size_t(indent));
    out += indent;
    *out++ = bracket;
    if (last)
        *out = '\n';
}

void pxhostJsonWriter::beginObject() {
    open('{');
}

void pxhostJsonWriter::endObject() {
    close('}');
}

void pxhostJsonWriter::beginArray() {
    open('[');
}

void pxhostJsonWriter::endArray() {
    close(']');
}

void pxhostJsonWriter::key(const char* name, int size) {
    next();
    char* out = grow(size + 4);
    *out++ = '"';
    std::memcpy(out, name, std::size_t(size));
    out[size] = '"';
    out[size + 1] = ':';
    out[size + 2] = ' ';
    afterKey = true;
}

void pxhostJsonWriter::value(const QString& string) {
    next();
    appendQuoted(string);
}

void pxhostJsonWriter::asciiValue(const char* string) {
    asciiValue(string, int(std::strlen(string)));
}

void pxhostJsonWriter::asciiValue(const char* string, int size) {
    next();
    char* out = grow(size + 2);
    *out++ = '"';
    std::memcpy(out, string, std::size_t(size));
    out[size] = '"';
}

void pxhostJsonWriter::value(qint64 number) {
    next();
    // Digits written backwards into a small buffer: no text object per number.
    char digits[24];
    char* end = digits + sizeof digits;
    char* at = end;
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--at = '-';
    put(at, int(end - at));
}

void pxhostJsonWriter::value(bool flag) {
    next();
    if (flag)
        put("true", 4);
    else
        put("false", 5);
}

void pxhostJsonWriter::nullValue() {
    next();
    put("null", 4);
}

void pxhostJsonWriter::valueOrNull(const QString& string) {
    if (string.isEmpty())
        nullValue();
    else
        value(string);
}

// Qt's escaping: the two JSON specials and control characters escaped (the
// short forms where JSON has them), everything else as UTF-8, and a UTF-16
// unit that is no valid character (a lone surrogate) as \uXXXX. Written
// through a pointer into room made once: one unit takes at most six bytes.
void pxhostJsonWriter::appendQuoted(const QString& string) {
    const int size = string.size();
    char* out = grow(6 * size + 2);
    *out++ = '"';
    const QChar* chars = string.constData();
    // Most texts are printable ASCII without quotes or backslashes: one pass
    // that tells so and one that narrows them, both without a branch per
    // character, so that the compiler can do many at a time.
    const ushort* units = reinterpret_cast<const ushort*>(chars);
    bool special = false;
    for (int i = 0; i < size; ++i) {
        const ushort u = units[i];
        special |= (u >= 0x80) | (u < 0x20) | (u == '"') | (u == '\\');
    }
    if (!special) {
        for (int i = 0; i < size; ++i)
            out[i] = char(units[i]);
        out[size] = '"';
        used = int(out + size + 1 - buffer);
        return;
    }
    for (int i = 0; i < size; ++i) {
        const ushort u = chars[i].unicode();
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *out++ = char(u);
                continue;
            }
            *out++ = '\\';
            switch (u) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hexDigit(u >> 4);
                *out++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size &&
                   QChar::isLowSurrogate(chars[i + 1].unicode())) {
            const uint c = QChar::surrogateToUcs4(u, chars[i + 1].unicode());
            ++i;
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            *out++ = '\\';
            *out++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *out++ = hexDigit((u >> shift) & 0xf);
        } else {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        }
    }
    *out++ = '"';
    // Give back the room the escapes did not take.
    used = int(out - buffer);
}

void pxhostPrintJson(const QJsonObject& document) {
    pxhostPrintJson(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

void pxhostPrintJson(const QByteArray& document) {
    pxhostPrintJson(QByteArrayList{document});
}

void pxhostPrintJson(const QByteArrayList& document) {
    for (const QByteArray& piece : document)
        std::fwrite(piece.constData(), 1, std::size_t(piece.size()), stdout);
    std::fflush(stdout);
}
