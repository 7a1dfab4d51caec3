/*
 * Turns rich-text labels into terminal text and measures them for columns. referenceLabel takes
 * the label from the reference module, passes it through pxhostConsole::printable and only then
 * lets terminalText replace the font tags, so the escape codes added last are not escaped
 * themselves. The colour choice is held by pxhostConsole, not here.
 */
#include "pxhostLabels.h"

#include <QColor>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

#include "Kernel/pxInterfaceFactory.h"
#include "model/pxReferenceInterface.h"
#include "pxhostConsole.h"

namespace {} // namespace

void setLabelColoursWanted(bool wanted) {
    pxhostConsole::setColoursRefused(!wanted);
}

bool labelColours() {
    return pxhostConsole::colours() != pxhostConsole::Colours::None;
}

QString terminalText(const QString& richText, bool colour) {
    // A file name may hold a line break: the colour spans it too.
    static const QRegularExpression font(QStringLiteral("<font color=\"(#[0-9a-fA-F]{6})\">(.*?)</font>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const pxhostConsole::Colours colours = colour ? pxhostConsole::colours() : pxhostConsole::Colours::None;
    QString result;
    int last = 0;
    QRegularExpressionMatchIterator it = font.globalMatch(richText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // last is the end of the previous tag, so text between tags is copied unchanged: "a <font
        // ...>b</font> c" gives "a ", the b, then " c" after the loop.
        result += richText.mid(last, match.capturedStart() - last);
        if (colours != pxhostConsole::Colours::None) {
            // rgb() carries alpha in its top byte; the mask drops it, so "#ff8000" goes from
            // 0xffff8000 to 0xff8000.
            const QColor c(match.captured(1));
            result += QString::fromLatin1(pxhostConsole::colourStart(colours, c.rgb() & 0xffffff)) +
                      match.captured(2) + QStringLiteral("\033[0m");
        } else {
            result += match.captured(2);
        }
        last = match.capturedEnd();
    }
    result += richText.mid(last);
    return result;
}

QString labelColour(const QString& richText) {
    static const QRegularExpression font("<font color=\"(#[0-9a-fA-F]{6})\">");
    const QRegularExpressionMatch match = font.match(richText);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString paddedLabel(const QString& terminalLabel, int width) {
    static const QRegularExpression colourCode(QStringLiteral("\033\\[[0-9;]*m"));
    // Codes are removed from a copy only to count: "\033[31mab\033[0m" has 2 visible characters,
    // so width 5 adds 3 blanks. A label wider than width is returned uncut.
    const int visible = QString(terminalLabel).remove(colourCode).length();
    return terminalLabel + QString(qMax(0, width - visible), QChar(' '));
}

QString referenceLabel(const osg::NodePtr& node) {
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    if (references == nullptr || node == osg::NullFC)
        return QString();
    // The file names in it are shown escaped; the colour codes come after.
    return terminalText(pxhostConsole::printable(QString::fromStdString(references->getReferenceLabel(node))),
                        labelColours());
}
