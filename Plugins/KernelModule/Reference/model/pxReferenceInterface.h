#pragma once
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "Kernel/pxInterface.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceModel.h"

// The in-process interface through which other host modules (and this
// module's own parts) work with references. Found through the host's
// interface registry; see referenceInterface().
class pxReferenceInterface : public pxInterface<pxReferenceInterface> {
public:
    enum SearchFlags : unsigned int {
        AllReferences = 0,    // every reference below (or above) the start
        FirstLevelOnly = 2,   // do not look below (or above) a found reference
        SmartOnly = 4,        // only references with a smart file
        WithoutSmartFile = 8, // only references without a smart file
        SkipStart = 16,       // the start node itself is never a result
    };
    enum UpdateFlags : unsigned int {
        StampSmartFile = 1,
        StampSourceFile = 2,
        InitializeState = 4,
        ResetChanged = 8,
        UpdateFileStates = 16,
        StartOnly = 32, // the start node alone, not the references below it
    };

    virtual void detachSubReferences(NodePtr const& node) = 0;
    virtual void reattachSubReferences(NodePtr const& node) = 0;
    virtual bool exportSmartReferences(NodePtr const& node, char const* masterFile) = 0;
    virtual void importReferences(NodePtr const& node, ImportOptions const& options) = 0;
    virtual void collectSmartFileReferences(NodePtr const& node, std::set<FileReferencePtr>& files) = 0;
    virtual void updateReferences(NodePtr const& node, unsigned int flags) = 0;
    virtual NodePtr createSourceReferenceNode(std::string path, NodePtr const& node) = 0;
    virtual void resetChanged(NodePtr const& node) = 0;
    virtual bool isChanged(NodePtr const& node) = 0;
    virtual int getMissingSmartReferencesCount(NodePtr const& node) = 0;
    virtual void synchronizeSmartReferences(std::vector<NodePtr> const& nodes) = 0;
    virtual unsigned int countChangedSmartReferences() = 0;
    virtual pxReferenceTypes::LoadMode getLoadMode() = 0;
    virtual void showMissingNotification() = 0;
    virtual void showUpdateNotification() = 0;
    virtual ExtReferencePtr getExtReference(NodePtr const& node) = 0;
    virtual ExtReferencePtr getExtReference(unsigned int id) = 0;
    virtual std::string getReferenceLabel(NodePtr const& node) = 0;
    virtual void replaceFileInfosWithReferences(NodePtr const& root) = 0;
    virtual bool isSamePath(std::string const& a, std::string const& b) = 0;
    virtual bool isSameSmartFile(ExtReferencePtr const& a, ExtReferencePtr const& b) = 0;
    virtual std::vector<NodePtr> findExtReferences(NodePtr const& start, unsigned int flags) const = 0;
    virtual std::vector<NodePtr> findParentExtReferences(NodePtr const& start, int flags) = 0;
    virtual bool isReferenceNode(NodePtr const& node) = 0;
    virtual void stashSmartFileReferences() = 0;
    virtual void restoreSmartFileReferences() = 0;
    // Why the smart reference of node was left unloaded by its last load
    // attempt (its file could not be read, or it lies inside content of its
    // own file); reason gets the reader's reason or the chain of files.
    virtual pxReferenceTypes::LoadProblem getLoadProblem(NodePtr const& node, std::string& reason) = 0;
    // Whether file, no longer where its Path said, was found again; if so the
    // path it had before and the words of the rule that found it ("relative
    // path", "next to the project", "search folder 2").
    virtual bool getFoundAgain(FileReferencePtr const& file, std::string& previousPath, std::string& foundBy) = 0;
    // Writes the loaded content of node's smart reference to its own file,
    // and nothing else; false when nothing was written.
    virtual bool saveSmartReference(NodePtr const& node) = 0;
    // Writes the scene to file as a project: the content of nested smart
    // references that lies in files of its own stays out of it (taken out
    // for the write and put back). Moving it out and back is no edit: a
    // reference unchanged before is unchanged after, as long as nothing
    // below it was changed either. False when the file could not be written
    // (the host's log tells why).
    virtual bool saveProjectWithoutSubReferences(std::string const& file) = 0;
    // The path rules of references, for callers outside the module: path
    // relative to the folder of masterFile (an absolute path made relative,
    // a relative or empty one as it is), and the reverse (a relative path
    // appended to that folder as stored, an absolute or empty one as it is).
    // An empty masterFile stands for the current project file.
    virtual std::string makeRelativePath(std::string const& path, std::string const& masterFile) = 0;
    virtual std::string makeAbsolutePath(std::string const& path, std::string const& masterFile) = 0;
    // The smart file that holds node as it is stored (that of the nearest
    // reference above it that has a path); empty when the project holds it.
    virtual std::string getHoldingSmartFile(NodePtr const& node) = 0;
};

// The module's one look-up of the interface, made once and shared by all its code.
pxReferenceInterface* referenceInterface();

// Whether references is this module's own implementation, not a derived one
// or another module's: only the own one compares paths the way the module's
// indexes assume, so only with it may a search take their short cuts.
bool isOwnReferenceInterface(pxReferenceInterface const& references);
// Made known by the implementation when the library loads.
void setOwnReferenceInterfaceType(std::type_info const& type);
