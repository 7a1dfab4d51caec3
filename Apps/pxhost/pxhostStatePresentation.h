#pragma once
#include <QColor>

#include "Services/pxReferenceTypes.h"

// How pxhost presents the state of a referenced file, in the text and JSON
// of its commands and in the editor's tree alike: the words, which state is
// worse than which, and the colour of a listed row.
namespace pxhostStatePresentation {

// The words of a file state ("up to date", "outdated", "missing", "not
// checked"); "none" for no file and for a code that names no state. Scripts
// read these in the JSON documents.
const char* word(pxReferenceTypes::FileState state);
// Whether state is one of the four that word() has words of its own for.
bool hasWord(pxReferenceTypes::FileState state);
// The word of a file that is there but cannot be read.
const char* unreadableWord();

// Higher is worse: missing, then outdated, then up to date and not checked;
// 0 for no file.
int severity(pxReferenceTypes::FileState state);
// The worse of two states; the first on a tie.
pxReferenceTypes::FileState worse(pxReferenceTypes::FileState first, pxReferenceTypes::FileState second);
// The state that a reference's row shows for its two files: missing, then
// outdated, else up to date (a file not checked or no file has nothing to warn of).
pxReferenceTypes::FileState rowState(pxReferenceTypes::FileState smart, pxReferenceTypes::FileState source);

// The colour of a listed row in state, in the host's style colours (those
// the module's labels are drawn in); invalid for no colour.
QColor colour(pxReferenceTypes::FileState state);

} // namespace pxhostStatePresentation
