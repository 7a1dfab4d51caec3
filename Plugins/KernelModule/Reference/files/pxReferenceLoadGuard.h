#pragma once
#include <QString>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/pxReferenceModel.h"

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
    // The same as admit for a walk that knows the files around node (see
    // pxReferenceFilesAround): chain is what lies around it, empty when its
    // file is none of them. Other nodes that use its core are looked at as
    // admit does. An admitted reference is not looked at again in the pass.
    static bool admit(NodePtr const& node, std::string const& chain);
};

// The smart files around the node a depth-first walk is at, outermost first
// (the project file at the bottom when the walk is in the scene), so that
// whether a reference's file is one of them costs no walk up the tree.
class pxReferenceFilesAround {
public:
    // Starts with the files around start, start's own not included.
    explicit pxReferenceFilesAround(NodePtr const& start);
    // After the walk has handled node: its file now lies around its children.
    void enter(NodePtr const& node);
    // When the walk leaves node.
    void leave(NodePtr const& node);
    // "a.xpb -> b.xpb -> a.xpb" from the innermost of the files around that
    // is path's file down to path; empty when none is.
    std::string chainTo(std::string const& path);

private:
    struct File {
        std::string path;
        QString key; // the file it names, or the path when there is none
        osg::UInt32 node;
    };
    QString keyOf(std::string const& path);
    void push(std::string const& path, osg::UInt32 node);

    std::vector<File> files;
    std::unordered_map<QString, std::vector<std::size_t>> at; // key -> positions in files
    std::unordered_map<std::string, QString> keys;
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
    // Cores whose references were admitted in this pass.
    void markAdmitted(osg::UInt32 core) { admitted.insert(core); }
    bool isAdmitted(osg::UInt32 core) const { return admitted.count(core) != 0; }
    // The file that path names, links followed, as a key that two paths
    // share exactly when they name one file; empty when there is none. Looked
    // at once in the pass: it also tells whether anything is there.
    QString const& fileKey(std::string const& path);

private:
    pxReferenceLoadPass* outer;
    std::set<std::string> reported;
    std::unordered_set<osg::UInt32> admitted;
    std::unordered_map<std::string, QString> fileKeys;
};
