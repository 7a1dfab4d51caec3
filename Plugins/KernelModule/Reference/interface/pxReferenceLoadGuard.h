#pragma once
#include <QString>
#include <set>
#include <string>
#include <unordered_map>

#include "pxReferenceModel.h"

// Keeps a smart reference from being loaded inside content of its own file:
// a file that refers to itself, A -> B -> A, or a file that is the project
// under another name would otherwise grow the scene without end, whichever
// way the content arrives (read from the file, copied from a loaded twin,
// synchronised as a clone). Main thread only.
class pxReferenceLoadGuard {
public:
    // True when node's smart reference may be loaded now. False for a repeat
    // of a file it lies in: the repeat is left unloaded and empty, the chain
    // of files is recorded for it and said once (see pxReferenceLoadPass).
    // Either way the reference's earlier load problem is forgotten: this
    // attempt decides anew.
    static bool admit(NodePtr const& node);
    // Whether a node that uses core lies inside content of core's own file;
    // changes nothing.
    static bool isRepeat(ExtReferencePtr const& core);
};

// One pass over many references (opening a project, an import): each chain
// is said once in it, and each path is turned into the file it names once.
// Passes nest; the outermost one counts.
class pxReferenceLoadPass {
public:
    pxReferenceLoadPass();
    ~pxReferenceLoadPass();
    pxReferenceLoadPass(pxReferenceLoadPass const&) = delete;
    pxReferenceLoadPass& operator=(pxReferenceLoadPass const&) = delete;

    static pxReferenceLoadPass* current();
    // True the first time the chain is seen in this pass.
    bool firstReport(std::string const& chain);
    // The file that path names, links followed; empty when there is none.
    QString const& canonical(std::string const& path);

private:
    pxReferenceLoadPass* outer;
    std::set<std::string> reported;
    std::unordered_map<std::string, QString> canonicalPaths;
};
