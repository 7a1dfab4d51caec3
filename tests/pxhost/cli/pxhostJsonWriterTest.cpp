// pxhost's streaming JSON writer against QJsonDocument: the same document
// must come out byte for byte, whatever the strings hold.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "pxhostJsonWriter.h"

namespace {

// Builds documents with the streaming writer and compares them with what Qt's indented output
// gives for an equal QJsonObject. The tests go from single strings, through nested containers and
// numbers, to an array whose rows come from several writers. Whole texts are compared, so
// indentation, separators, escapes and the final line break must all agree. QJsonObject sorts its
// keys while the writer is fed them in call order, so the tests must write keys in sorted order.
std::string qtText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

TEST(PxhostJsonWriter, EscapesEveryStringAsQtDoes) {
    // Unpaired surrogates are given as UTF-16 units because valid UTF-8 cannot hold them. The
    // arrays have no terminating zero, so fromUtf16() below needs their exact lengths.
    const ushort loneHigh[] = {'a', 0xd83d, 'b'};
    const ushort loneLow[] = {0xde00, 'c'};
    const ushort highAtEnd[] = {'x', 0xd83d};
    // The null QString must come out as an empty string here, since QJsonValue makes a string of
    // it; valueOrNull() is the call that gives null.
    const QString cases[] = {
        QString(),
        QStringLiteral("plain name"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("tab\tnew line\ncarriage\rform\fback\b"),
        QString::fromLatin1("\x01\x1f\x7f", 3),
        QString(QChar(0)) + "nul",
        QString::fromUtf8("ü é ß"),                  // two bytes in UTF-8
        QString::fromUtf8("€ \u2028 \uffff"),        // three bytes, a line separator, a non-character
        QString::fromUtf8("\xf0\x9f\x98\x80 emoji"), // a surrogate pair
        QString::fromUtf16(loneHigh, 3),             // no valid character: Qt escapes the unit
        QString::fromUtf16(loneLow, 2),
        QString::fromUtf16(highAtEnd, 2),
        QStringLiteral("<font color=\"#ff0000\">part</font>"),
    };
    for (const QString& text : cases) {
        pxhostJsonWriter json;
        json.beginObject();
        json.key("text");
        json.value(text);
        json.endObject();
        EXPECT_EQ(json.document().toStdString(), qtText(QJsonObject{{"text", text}}))
            << "for " << text.toUtf8().toStdString();
    }
}

TEST(PxhostJsonWriter, LaysOutNestedValuesAsQtDoes) {
    pxhostJsonWriter json;
    json.beginObject();
    json.key("a empty array");
    json.beginArray();
    json.endArray();
    json.key("b empty object");
    json.beginObject();
    json.endObject();
    json.key("c rows");
    json.beginArray();
    // The two rows differ so that both branches get written: row 0 has true, -7 and null, row 1
    // has false, the largest int and a string.
    for (int i = 0; i < 2; ++i) {
        json.beginObject();
        json.key("flag");
        json.value(i == 0);
        json.key("nothing");
        json.nullValue();
        json.key("number");
        json.value(i == 0 ? -7 : 2147483647);
        json.key("optional");
        json.valueOrNull(i == 0 ? QString() : QStringLiteral("#00ff00"));
        json.key("values");
        json.beginArray();
        // The cast comes before the shift because 1 << 40 does not fit an int. The result,
        // 1099511627776, must be written in full digits.
        json.value(qint64(1) << 40);
        json.value(QStringLiteral("s"));
        json.beginArray();
        json.endArray();
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.key("d last");
    json.value(0);
    json.endObject();

    QJsonArray rows;
    for (int i = 0; i < 2; ++i)
        rows.append(QJsonObject{{"flag", i == 0},
                                {"nothing", QJsonValue()},
                                {"number", i == 0 ? -7 : 2147483647},
                                {"optional", i == 0 ? QJsonValue() : QJsonValue("#00ff00")},
                                {"values", QJsonArray{qint64(1) << 40, "s", QJsonArray()}}});
    EXPECT_EQ(json.document().toStdString(), qtText(QJsonObject{{"a empty array", QJsonArray()},
                                                                {"b empty object", QJsonObject()},
                                                                {"c rows", rows},
                                                                {"d last", 0}}));
}

// An array written in pieces by separate writers and joined in order is the
// document one writer writes, wherever the cuts fall.
TEST(PxhostJsonWriter, PiecesJoinIntoTheWholeDocument) {
    // Writes rows begin to end - 1 into an array that is already open, so the same code serves a
    // piece of any size.
    auto writeRows = [](pxhostJsonWriter& json, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            json.beginObject();
            json.key("name");
            json.value(QString::fromUtf8("row \"%1\" ü").arg(i));
            json.key("number");
            json.value(i - 2);
            json.key("state");
            json.asciiValue(i % 2 ? "up to date" : "missing");
            json.endObject();
        }
    };
    // Each cut is the end index of one piece, so cuts must ascend and finish at the row count: {3,
    // 4, 7} gives rows 0-2, row 3 and rows 4-6.
    auto document = [&](const std::vector<int>& cuts) {
        pxhostJsonWriter json;
        json.beginObject();
        json.key("a");
        json.value(-9000000000LL);
        json.key("rows");
        json.beginArray();
        // Takes the text up to the open array; json keeps its nesting and later writes only the
        // rest.
        QByteArray whole = json.takeWritten();
        int begin = 0;
        for (int cut : cuts) {
            pxhostJsonWriter piece;
            // The depth gives the piece the indentation of the open array. Only the piece starting
            // at row 0 is marked as first, as later ones must be separated from the row before.
            piece.startPiece(json.depth(), begin == 0);
            writeRows(piece, begin, cut);
            whole += piece.take();
            begin = cut;
        }
        // json has not seen the rows itself, so it must be told whether there were any before
        // endArray(): the closing bracket is laid out differently for an empty array.
        json.piecesWritten(begin > 0);
        json.endArray();
        json.key("z");
        json.value(true);
        json.endObject();
        whole += json.take();
        return whole.toStdString();
    };
    QJsonArray rows;
    for (int i = 0; i < 7; ++i)
        rows.append(QJsonObject{{"name", QString::fromUtf8("row \"%1\" ü").arg(i)},
                                {"number", i - 2},
                                {"state", i % 2 ? "up to date" : "missing"}});
    const std::string qt = qtText(QJsonObject{{"a", -9000000000LL}, {"rows", rows}, {"z", true}});
    // From one piece with all seven rows to seven pieces of one row each, with uneven cuts
    // between.
    for (const std::vector<int>& cuts : {std::vector<int>{7}, {1, 7}, {3, 4, 7}, {1, 2, 3, 4, 5, 6, 7}})
        EXPECT_EQ(document(cuts), qt) << "cuts " << cuts.size();
    // No piece at all: the array stays empty in Qt's layout.
    EXPECT_EQ(document({}), qtText(QJsonObject{{"a", -9000000000LL}, {"rows", QJsonArray()}, {"z", true}}));
}

} // namespace
