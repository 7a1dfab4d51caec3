#include "pxhostLabels.h"

#include <QColor>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

#include "pxInterfaceFactory.h"
#include "pxReferenceInterface.h"

namespace {

bool coloursWanted = true;

} // namespace

void setLabelColoursWanted(bool wanted) {
    coloursWanted = wanted;
}

bool labelColours() {
    return coloursWanted && ::isatty(::fileno(stdout));
}

QString terminalText(const QString& richText, bool colour) {
    static const QRegularExpression font(QStringLiteral("<font color=\"(#[0-9a-fA-F]{6})\">(.*?)</font>"));
    QString result;
    int last = 0;
    QRegularExpressionMatchIterator it = font.globalMatch(richText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += richText.mid(last, match.capturedStart() - last);
        if (colour) {
            const QColor c(match.captured(1));
            result += QStringLiteral("\033[38;2;%1;%2;%3m%4\033[0m")
                          .arg(c.red())
                          .arg(c.green())
                          .arg(c.blue())
                          .arg(match.captured(2));
        } else {
            result += match.captured(2);
        }
        last = match.capturedEnd();
    }
    result += richText.mid(last);
    return result;
}

QString paddedLabel(const QString& terminalLabel, int width) {
    static const QRegularExpression colourCode(QStringLiteral("\033\\[[0-9;]*m"));
    const int visible = QString(terminalLabel).remove(colourCode).length();
    return terminalLabel + QString(qMax(0, width - visible), QChar(' '));
}

QString referenceLabel(const osg::NodePtr& node) {
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    if (references == nullptr || node == osg::NullFC)
        return QString();
    return terminalText(QString::fromStdString(references->getReferenceLabel(node)), labelColours());
}
