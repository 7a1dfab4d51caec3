#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QJsonObject>
#include <QString>
#include <vector>

// Writes a JSON document straight into one buffer, in the indented layout of
// QJsonDocument::toJson(QJsonDocument::Indented) byte for byte: four spaces a
// level, "key": value, a newline after the closing brace of the document.
// Building a QJsonObject per row first costs more than the rest of pxhost
// status on a large project. Qt writes the keys of an object sorted; callers
// give them in that order (a test holds the output to Qt's own).
class pxhostJsonWriter {
public:
    pxhostJsonWriter();
    // Room for roughly bytes of output.
    void reserve(int bytes);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value in the current object: plain ASCII, written
    // as it is (no character that JSON escapes).
    template <int N> void key(const char (&name)[N]) { key(name, N - 1); }

    void value(const QString& string);
    // A string known to need no escaping (plain printable ASCII without
    // quotes or backslashes), written as it is.
    void asciiValue(const char* string);
    void asciiValue(const char* string, int size);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool flag);
    void nullValue();
    // A string, or null when it is empty.
    void valueOrNull(const QString& string);

    // The document; complete once every object and array is closed.
    QByteArray document() const;
    // The same, handed over without a copy; the writer is empty after it.
    QByteArray take();

    // Pieces of one array written apart (by writers of their own) and put in
    // order between the bytes before the array and those after it give the
    // document one writer would have written. A piece's writer starts
    // inside the array at depth (the number of objects and arrays open
    // around its values), as its first value or after others.
    void startPiece(int depth, bool first);
    // The number of objects and arrays open.
    int depth() const { return int(levels.size()); }
    // Hands over the bytes written so far without a copy; the writer goes on
    // where it was, as if they were still in front of what comes next.
    QByteArray takeWritten();
    // Pieces were put after the bytes taken: hasValues tells whether they
    // held any value of the array open here.
    void piecesWritten(bool hasValues);

    // The bytes written so far, and those written since a count of them: a
    // run of keys and values inside an object, taken so that it can be
    // written again elsewhere.
    int written() const { return used; }
    QByteArray writtenSince(int from) const;
    // A run taken with writtenSince written again as it is: it must have been
    // written at the same depth, inside an object that already held a value
    // before it, and the same must hold here.
    void appendRun(const QByteArray& run);

private:
    void key(const char* name, int size);
    // Separator and indentation before a value or key at the current level.
    void next();
    void open(char bracket);
    void close(char bracket);
    // The string in quotes, escaped as Qt escapes it.
    void appendQuoted(const QString& string);
    // Makes bytes more room at the end and returns where it starts.
    char* grow(int bytes);
    void put(const char* bytes, int size);

    QByteArray text;
    int used = 0; // bytes of text written so far
    struct Level {
        bool empty = true;
    };
    std::vector<Level> levels;
    char* buffer = nullptr; // text's data, kept while text is not resized
    bool afterKey = false;
};

// Prints a JSON document on standard output, followed by a newline.
void pxhostPrintJson(const QJsonObject& document);
// Prints a document as it was written, whole or in pieces.
void pxhostPrintJson(const QByteArray& document);
void pxhostPrintJson(const QByteArrayList& document);
