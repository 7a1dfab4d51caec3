#include "pxhostJsonWriter.h"

#include <cstring>

namespace {

char hexDigit(unsigned int value) {
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendIndent(QByteArray& text, int depth) {
    text.append(4 * depth, ' ');
}

} // namespace

char* pxhostJsonWriter::grow(int bytes) {
    const int start = text.size();
    text.resize(start + bytes);
    return text.data() + start;
}

pxhostJsonWriter::pxhostJsonWriter() {
    levels.reserve(8);
}

void pxhostJsonWriter::next() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (levels.isEmpty())
        return;
    Level& level = levels.last();
    const int indent = 4 * levels.size();
    char* out = grow((level.empty ? 0 : 2) + indent);
    if (!level.empty) {
        *out++ = ',';
        *out++ = '\n';
    }
    level.empty = false;
    std::memset(out, ' ', std::size_t(indent));
}

void pxhostJsonWriter::open(char bracket) {
    next();
    text.append(bracket);
    text.append('\n');
    levels.append(Level());
}

void pxhostJsonWriter::close(char bracket) {
    const bool empty = levels.last().empty;
    levels.removeLast();
    if (!empty)
        text.append('\n');
    appendIndent(text, levels.size());
    text.append(bracket);
    if (levels.isEmpty())
        text.append('\n');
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

void pxhostJsonWriter::key(const char* name) {
    next();
    const int size = int(std::strlen(name));
    char* out = grow(size + 4);
    *out++ = '"';
    std::memcpy(out, name, std::size_t(size));
    std::memcpy(out + size, "\": ", 3);
    afterKey = true;
}

void pxhostJsonWriter::value(const QString& string) {
    next();
    appendQuoted(string);
}

void pxhostJsonWriter::value(qint64 number) {
    next();
    text.append(QByteArray::number(number));
}

void pxhostJsonWriter::value(bool flag) {
    next();
    text.append(flag ? "true" : "false");
}

void pxhostJsonWriter::nullValue() {
    next();
    text.append("null");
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
    text.resize(int(out - text.constData()));
}
