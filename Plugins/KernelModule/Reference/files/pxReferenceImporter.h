#pragma once
#include <QString>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OpenSG/OSGRefPtr.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceModel.h"

class pxFileLookCache;
class pxReferenceFilesAround;
class pxReferenceNode;

// Brings the references of content that has just come into the scene into a
// consistent state: repairs smart file paths against the file the content
// came from, refreshes file states and loads (or leaves unloaded, or embeds)
// smart references as the options and the host's import settings say.
// Content loaded under a reference is handled in the same run. Built for one
// sub-tree, run once and dropped; main thread only.
class pxReferenceImporter {
public:
    pxReferenceImporter(NodePtr const& root, ImportOptions const& options);
    virtual ~pxReferenceImporter();

    void run();

private:
    // Reference nodes that this run loaded from files whose content holds no
    // reference node, by node id, with the ids of the children the load gave
    // them. Nothing below such a node needs a visit or a reset while those
    // children are still its children: a later step of the run replaces
    // content only as a whole, never below new nodes.
    using PlainContent = std::unordered_map<osg::UInt32, std::vector<osg::UInt32>>;

    // looks: what this run has seen of the files on disk so far.
    // masterFile: the file the content came from, decoded once for the whole run.
    // around: the smart files around node.
    osg::Action::ResultE visit(NodePtr const& node, bool embed, QString const& masterFile,
                               pxFileLookCache& looks, PlainContent& plain, pxReferenceFilesAround& around);
    // Every reference in root's sub-tree reports no changes.
    void resetChanged(PlainContent const& plain);
    // Keeps the loaded content and forgets the file it came from.
    static void dropSmartFileLink(pxReferenceNode& reference, pxFileLookCache& looks);

    // Whether node shares its core with a reference this run has handled and
    // shows the same content (the same cores below it, as a clone tree or a
    // copy from a loaded twin has): its references were handled with it.
    bool isCopyOfHandled(NodePtr const& node);

    osg::RefPtr<osg::Node> root;
    ImportOptions options;
    // The first node of each core that this run visited, by core id.
    std::unordered_map<osg::UInt32, osg::UInt32> firstUsers;
    // Reference cores whose changed mark the run leaves as it found it.
    std::unordered_set<osg::UInt32> keptMarks;
};
