#pragma once
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "IO/pxFileIdentity.h"
#include "model/pxReferenceModel.h"

class pxFileLookCache;

// Sets one file reference of node's core as one undo step on the host's undo
// stack; each apply announces an empty referencesChanged and updates the scene.
void setFileReferenceWithUndo(pxReferenceTypes::Type const& type, NodePtr node,
                              FileReferencePtr const& fileReference);

// A short-lived handle on one reference node: a node whose core is an
// ExtReference. Built on the stack around a node, it reads the core once and
// owns nothing in the scene. On a node without reference core the handle is
// invalid and every operation does nothing and returns false, null, 0 or "".
class pxReferenceNode {
public:
    explicit pxReferenceNode(NodePtr const& node);

    bool isValid() const { return node != osg::NullFC; }
    bool isRootNode() const;
    NodePtr getNode() const { return node; }
    ExtReferencePtr getCore() const { return core; }
    std::string getName() const;

    // The core's load state (pxReferenceTypes::State).
    pxReferenceTypes::State getState() const;
    void setState(pxReferenceTypes::State state);
    // The smart file's Path, empty when there is none.
    std::string getSmartPath() const;

    // Whether the content was edited since the last load or save.
    bool isChanged() const;
    void resetChanged();
    // Marks the content as edited (an edit of the node's children that
    // changes nothing), so that the next save writes it.
    void markChanged();

    // Records checksum, modification time and owner of the file on disk, then
    // its file state. Nothing when the file does not exist.
    static void stampFileReference(FileReferencePtr const& fileReference);
    // The same, taking checksum as the file's when the file is still the
    // version that checksum was computed from (a load that hashed what it
    // read); otherwise the file is read for it as above.
    static void stampFileReference(FileReferencePtr const& fileReference, osg::UInt32 checksum,
                                   pxFileIdentity const& version);
    // The same within a pass over many references: looks tells what the pass
    // already saw of the file (a look at the version read needs no new one).
    static void stampFileReference(FileReferencePtr const& fileReference, osg::UInt32 checksum,
                                   pxFileIdentity const& version, pxFileLookCache* looks);
    void stampSmartFile();
    void stampSmartFile(osg::UInt32 checksum, pxFileIdentity const& version,
                        pxFileLookCache* looks = nullptr);
    void stampSourceFile();

    // Compares the file on disk with what the file reference recorded and sets
    // its State: UpToDate, Outdated or Missing.
    static void updateFileState(FileReferencePtr const& fileReference);
    // The same, with what a pass over many references already knows of the file.
    static void updateFileState(FileReferencePtr const& fileReference, pxFileLookCache& looks);
    // Source, then smart.
    void updateFileStates();
    void updateFileStates(pxFileLookCache& looks);
    void updateSourceFileState();

    // Repairs the smart file's Path from its RelativePath against masterFile
    // (empty: the current project file).
    bool resolveSmartFile(QString const& masterFile);

    // Turns the node, and every clone of it, back into a plain transform node
    // and drops their imported-file records. The handle is invalid afterwards.
    bool convertToTransform();

    // Moves the content of the nearest smart references below root (root
    // itself excluded) into holder nodes, one pair (reference, holder) each,
    // in traversal order; reattachSubReferences puts it back in its order.
    static std::vector<std::pair<NodePtr, NodePtr>> detachSubReferences(NodePtr const& root);
    static void reattachSubReferences(std::vector<std::pair<NodePtr, NodePtr>> const& pairs);

    // The core's source or smart file reference. A missing one is created,
    // with create true, and attached as one undo step.
    FileReferencePtr getSourceFileReference(bool create);
    FileReferencePtr getSmartFileReference(bool create);
    // Clear the field as one undo step; false when there is none.
    bool removeSourceReference();
    bool removeSmartReference();

    // The smart reference's content: loaded from a loaded node sharing the
    // same file when there is one, else from the file.
    bool loadSmartReference();
    // The same within a pass over many references (see pxFileLookCache).
    bool loadSmartReference(pxFileLookCache& looks);
    bool loadFromLoadedTwin();
    // Takes what other recorded of the same smart file (checksum, time,
    // owner, state) into this reference's record, after this reference was
    // given a copy of other's content: the record then names the version the
    // reference shows, so that a save checks against that version.
    void takeSmartFileRecordOf(ExtReferencePtr const& other);
    bool unload();
    bool saveSmartReference();
    // Deletes every child of the node in one edit and brings its clones and
    // synchronised copies in line.
    void removeContent();

private:
    bool loadSmartReference(pxFileLookCache* looks);
    // The stamp from one look at the file when it is still version; false
    // (nothing done) when it is not, or when that cannot be told so cheaply.
    static bool stampKnownVersion(FileReferencePtr const& fileReference, osg::UInt32 known,
                                  pxFileIdentity const& version, pxFileLookCache* looks);

    NodePtr node;
    ExtReferencePtr core;
};
