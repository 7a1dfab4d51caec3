#pragma once
#include <map>
#include <utility>
#include <vector>

#include "OpenSG/OSGRefPtr.h"
#include "model/pxReferenceInterface.h"

// The module's implementation of the reference interface: one static object,
// known to the host's registry through its base.
class pxReferenceInterfaceImpl : public pxReferenceInterface {
public:
    pxReferenceInterfaceImpl() = default;
    ~pxReferenceInterfaceImpl() override = default;

    void detachSubReferences(NodePtr const& node) override;
    void reattachSubReferences(NodePtr const& node) override;
    bool exportSmartReferences(NodePtr const& node, char const* masterFile) override;
    void importReferences(NodePtr const& node, ImportOptions const& options) override;
    void collectSmartFileReferences(NodePtr const& node, std::set<FileReferencePtr>& files) override;
    void updateReferences(NodePtr const& node, unsigned int flags) override;
    NodePtr createSourceReferenceNode(std::string path, NodePtr const& node) override;
    void resetChanged(NodePtr const& node) override;
    bool isChanged(NodePtr const& node) override;
    int getMissingSmartReferencesCount(NodePtr const& node) override;
    void synchronizeSmartReferences(std::vector<NodePtr> const& nodes) override;
    unsigned int countChangedSmartReferences() override;
    pxReferenceTypes::LoadMode getLoadMode() override;
    void showMissingNotification() override;
    void showUpdateNotification() override;
    ExtReferencePtr getExtReference(NodePtr const& node) override;
    ExtReferencePtr getExtReference(unsigned int id) override;
    std::string getReferenceLabel(NodePtr const& node) override;
    void replaceFileInfosWithReferences(NodePtr const& root) override;
    bool isSamePath(std::string const& a, std::string const& b) override;
    bool isSameSmartFile(ExtReferencePtr const& a, ExtReferencePtr const& b) override;
    std::vector<NodePtr> findExtReferences(NodePtr const& start, unsigned int flags) const override;
    std::vector<NodePtr> findParentExtReferences(NodePtr const& start, int flags) override;
    bool isReferenceNode(NodePtr const& node) override;
    void stashSmartFileReferences() override;
    void restoreSmartFileReferences() override;
    pxReferenceTypes::LoadProblem getLoadProblem(NodePtr const& node, std::string& reason) override;
    bool getFoundAgain(FileReferencePtr const& file, std::string& previousPath, std::string& foundBy) override;
    bool saveSmartReference(NodePtr const& node) override;
    bool saveProjectWithoutSubReferences(std::string const& file) override;
    std::string makeRelativePath(std::string const& path, std::string const& masterFile) override;
    std::string makeAbsolutePath(std::string const& path, std::string const& masterFile) override;
    std::string getHoldingSmartFile(NodePtr const& node) override;

protected:
    // Of the nodes that use the cores, the one whose content the group's
    // members become copies of: a copy placed in the scene outside the group
    // first, then the last group member in the scene, then the last node
    // outside the scene and the group, then the first node seen.
    static NodePtr chooseMasterNode(std::set<ExtReferencePtr> const& cores, std::set<NodePtr> const& group);

private:
    // Content taken out of nested smart references, per node id, until it is put back.
    std::map<unsigned int, std::vector<std::pair<NodePtr, NodePtr>>> detachedSubReferences;
    // Smart file references taken off their cores for a while, kept alive here.
    std::map<ExtReferencePtr, osg::RefPtr<FileReference>> stashedSmartFiles;
};
