/*
 * Maps the state of a file to its word, rank and colour through switches whose default covers
 * every code not listed. The rank carries the comparisons: worse() picks the higher one, and
 * rowState() builds on that to merge a reference's two files into one state.
 */
#include "pxhostStatePresentation.h"

#include "UI/pxStyle.h"

namespace pxhostStatePresentation {

const char* word(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::UpToDate:
        return "up to date";
    case pxReferenceTypes::Outdated:
        return "outdated";
    case pxReferenceTypes::Missing:
        return "missing";
    case pxReferenceTypes::Ignored:
        return "not checked";
    default:
        return "none";
    }
}

// Lists the same states as word(); a state added to one must be added to the other.
bool hasWord(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::UpToDate:
    case pxReferenceTypes::Outdated:
    case pxReferenceTypes::Missing:
    case pxReferenceTypes::Ignored:
        return true;
    default:
        return false;
    }
}

const char* unreadableWord() {
    return "unreadable";
}

int severity(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::Missing:
        return 3;
    case pxReferenceTypes::Outdated:
        return 2;
    case pxReferenceTypes::UpToDate:
    case pxReferenceTypes::Ignored:
        return 1;
    default:
        return 0;
    }
}

pxReferenceTypes::FileState worse(pxReferenceTypes::FileState first, pxReferenceTypes::FileState second) {
    return severity(second) > severity(first) ? second : first;
}

pxReferenceTypes::FileState rowState(pxReferenceTypes::FileState smart, pxReferenceTypes::FileState source) {
    // Missing with outdated gives missing. Not checked with no file has rank 1 at most, which is
    // not above up to date, so the row shows up to date.
    const pxReferenceTypes::FileState worst = worse(smart, source);
    return severity(worst) > severity(pxReferenceTypes::UpToDate) ? worst : pxReferenceTypes::UpToDate;
}

QColor colour(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::Missing:
        return pxStyle::getReferenceMissingColor();
    case pxReferenceTypes::Outdated:
        return pxStyle::getReferenceOutOfDateColor();
    default:
        return QColor();
    }
}

} // namespace pxhostStatePresentation
