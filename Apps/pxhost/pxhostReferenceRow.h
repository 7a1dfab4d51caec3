#pragma once
#include <QDateTime>
#include <QString>

#include "Services/pxReferenceTypes.h"

// One file of a reference as pxhost reports it.
struct pxhostFileRow {
    bool present = false; // the reference has a file of this kind
    QString path;         // absolute, as the scene holds it after opening
    QString relativePath; // as stored, relative to the project's folder
    QString previousPath; // the path before it was found again; empty when unchanged
    // How it was found again ("relative path", "next to the project", "search
    // folder 2"); empty when the stored path held.
    QString foundBy;
    // Why the file, which is there, cannot be read; empty when it can.
    QString unreadable;
    pxReferenceTypes::FileState state = pxReferenceTypes::NoFileReference;
};

// One reference node of the opened project: what the text status, the JSON
// document and the editor's tree show of it, read once from the module.
struct pxhostReferenceRow {
    int depth = 0; // number of references it lies in
    QString name;
    QString richLabel;  // the reference label as the module gives it
    QString label;      // the reference label without colour
    QString labelColor; // "#rrggbb" of the label, empty when it has none
    QString kind;       // "smart", "source" or "smart+source"
    bool loaded = false;
    bool changed = false;
    bool inProject = false; // stored in the project file itself, not in a smart file
    // The smart file that holds it as it is stored; empty when the project does.
    QString storedIn;
    // The chain of files that leads back into a file it lies in ("a.xpb ->
    // b.xpb -> a.xpb"); the reference is then left unloaded. Empty otherwise.
    QString cycle;
    pxhostFileRow smart;
    pxhostFileRow source;
    // The most severe state of its files: missing, then outdated, then up to date.
    pxReferenceTypes::FileState worstState() const;
    // What the row's state is called: the worst state's name, or "unreadable"
    // for a file that is there but cannot be read (unless another is missing).
    QString stateWord() const;
    // The row as a line of the tree (and one line per file below it); with
    // colour the label is shown in its colour.
    QString text(bool colour) const;
};

// What a row of the editor's tree shows of a reference beyond its row:
// read with it, in the same pass.
struct pxhostReferenceRowDetails {
    QString smartOwner;
    QString sourceOwner;
    QDateTime smartLastModified; // invalid when never recorded
    QDateTime sourceLastModified;
    bool changedInside = false; // a reference below it was changed
    // Why its last load left it unloaded, with the module's reason as it
    // gave it (the chain of files of a cycle).
    pxReferenceTypes::LoadProblem loadProblem = pxReferenceTypes::NoLoadProblem;
    QString loadReason;
};

// How many references of a project are in each state.
struct pxhostCounts {
    int upToDate = 0;
    int outdated = 0;
    int missing = 0;
    int unreadable = 0; // a file that is there but cannot be read
    int cycles = 0;     // left unloaded as a repeat of a file it lies in
};
