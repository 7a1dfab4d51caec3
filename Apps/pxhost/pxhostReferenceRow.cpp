/*
 * Turns the facts stored in a reference row into what a reader sees: one state for its two files,
 * the word for that state, and an indented text. The text takes its word from stateWord(), which
 * in turn starts from worstState(), so a change in how states rank shows in all three.
 */
#include "pxhostReferenceRow.h"

#include "pxhostLabels.h"
#include "pxhostStatePresentation.h"

pxReferenceTypes::FileState pxhostReferenceRow::worstState() const {
    return pxhostStatePresentation::rowState(smart.state, source.state);
}

QString pxhostReferenceRow::stateWord() const {
    const pxReferenceTypes::FileState worst = worstState();
    // Missing outranks unreadable: with a missing smart file and an unreadable source file the
    // word is the one for missing.
    if (worst != pxReferenceTypes::Missing && !(smart.unreadable.isEmpty() && source.unreadable.isEmpty()))
        return QString::fromLatin1(pxhostStatePresentation::unreadableWord());
    return QString::fromLatin1(pxhostStatePresentation::word(worst));
}

QString pxhostReferenceRow::text(bool colour) const {
    // Two spaces per level, so depth 2 starts at column four; the file lines below reuse it.
    const QString indent(depth * 2, ' ');
    // "content" and "file" keep the two states apart: a loaded reference
    // whose file has gone shows what it read, and that is no contradiction.
    QString content = loaded ? "content loaded" : "content not loaded";
    if (!cycle.isEmpty())
        content += QString(" (reference cycle: %1)").arg(cycle);
    const bool both = smart.present && source.present;
    // All eight values go into one arg() call, so a "%1" inside a name or label is not taken for a
    // placeholder.
    QString line = QString("%1%2 %3  %4, %5, %6 %7%8")
                       .arg(indent, name, terminalText(richLabel, colour), kind, content,
                            both ? "files" : "file", stateWord(), changed ? ", changed *" : "");
    for (const pxhostFileRow* f : {&smart, &source}) {
        if (!f->present)
            continue;
        // "smart: " is padded to the length of "source:" so that the paths line up.
        line += QString("\n%1    %2 %3").arg(indent, f == &smart ? "smart: " : "source:", f->path);
        if (!f->relativePath.isEmpty())
            line += QString(" (%1)").arg(f->relativePath);
        if (!f->foundBy.isEmpty())
            line += QString("\n%1      found again by %2, was %3").arg(indent, f->foundBy, f->previousPath);
        if (!f->unreadable.isEmpty())
            line += QString("\n%1      cannot be read: %2").arg(indent, f->unreadable);
    }
    return line;
}
