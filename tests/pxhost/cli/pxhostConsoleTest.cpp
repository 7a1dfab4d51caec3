// How pxhost decides on colours and shows names on a terminal.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "pxhostConsole.h"
#include "pxhostLabels.h"

namespace {

using pxhostConsole::Colours;

// Checks the console helpers by tables of inputs and expected results, passing in the flags,
// environment strings and text so that no real terminal is needed. The first test covers the
// choice of a colour depth and the escape sequence that each depth gives. The second covers making
// control characters visible and dropping markup from a label. The last separates valid UTF-8 from
// other bytes and shows such bytes in hex.
TEST(PxhostConsole, ColoursFollowTheTerminalConventions) {
    struct Case {
        bool refused, terminal;
        const char *noColor, *term, *colorTerm;
        Colours expected;
    };
    const Case cases[] = {
        {false, true, "", "xterm-256color", "truecolor", Colours::TrueColour},
        {false, true, "", "xterm", "24bit", Colours::TrueColour},
        {false, true, "", "xterm-256color", "", Colours::Palette256},
        {false, true, "", "xterm", "", Colours::Basic16},
        {false, true, "", "linux", "yes", Colours::Basic16},
        // Any of these turns them off, whatever the terminal can do.
        {true, true, "", "xterm-256color", "truecolor", Colours::None},
        {false, false, "", "xterm-256color", "truecolor", Colours::None},
        {false, true, "1", "xterm-256color", "truecolor", Colours::None},
        {false, true, "", "dumb", "truecolor", Colours::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " COLORTERM=" + c.colorTerm + " NO_COLOR=" + c.noColor);
        EXPECT_EQ(pxhostConsole::coloursFor(c.refused, c.terminal, c.noColor, c.term, c.colorTerm),
                  c.expected);
    }
    // The same red in each depth.
    EXPECT_EQ(pxhostConsole::colourStart(Colours::TrueColour, 0xe01010), QByteArray("\033[38;2;224;16;16m"));
    EXPECT_EQ(pxhostConsole::colourStart(Colours::Palette256, 0xff0000), QByteArray("\033[38;5;196m"));
    EXPECT_EQ(pxhostConsole::colourStart(Colours::Basic16, 0xff0000), QByteArray("\033[91m"));
    EXPECT_EQ(pxhostConsole::colourStart(Colours::Basic16, 0x00cd00), QByteArray("\033[32m"));
    EXPECT_TRUE(pxhostConsole::colourStart(Colours::None, 0xff0000).isEmpty());
}

TEST(PxhostConsole, ControlCharactersAreShownEscaped) {
    // Line break, tab and carriage return get their short escapes, other controls two hex digits.
    // The controls above ASCII count too: 0x9b is escaped, while ü (0xfc) stays as it is.
    const struct {
        QString text, shown;
    } cases[] = {
        {"plain name ü", "plain name ü"},
        {"two\nlines", "two\\nlines"},
        {"tab\there\r", "tab\\there\\r"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {QString("bell") + QChar(7) + QChar(0x7f) + QChar(0x9b), "bell\\x07\\x7f\\x9b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pxhostConsole::printable(c.text).toStdString(), c.shown.toStdString());

    // A label whose file name holds a line break loses its markup all the same.
    const QString label = terminalText("[<font color=\"#ff0000\">en\ngine.obj</font>]", false);
    // With false the tags go but the line break stays raw, since escaping is left to printable().
    EXPECT_EQ(label.toStdString(), "[en\ngine.obj]");
}

TEST(PxhostConsole, Utf8IsToldFromOtherBytes) {
    // The literal for "müde" is split because a hex escape takes every hex digit that follows:
    // joined up, d and e would become part of \xbc.
    const struct {
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"m\xc3\xbc"
         "de",
         true},
        {"\xe2\x82\xac \xf0\x9f\x9a\x97", true},
        {"caf\xe9", false},          // Latin-1
        {"\xc3", false},             // cut short
        {"\xc0\xaf", false},         // over-long
        {"\xed\xa0\x80", false},     // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", false}, // beyond Unicode
        {"\xff", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pxhostConsole::isUtf8(c.bytes), c.valid)
            << pxhostConsole::escapedBytes(c.bytes).toStdString();
    // Unlike printable(), this works on bytes and gives the line break as \x0a, not \n.
    EXPECT_EQ(pxhostConsole::escapedBytes("caf\xe9\n").toStdString(), "caf\\xe9\\x0a");
}

} // namespace
