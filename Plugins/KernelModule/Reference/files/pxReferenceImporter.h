#pragma once
#include "ImportOptions.h"
#include "OSGRefPtr.h"
#include "pxReferenceModel.h"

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
    osg::Action::ResultE visit(NodePtr const& node, bool embed);
    // Keeps the loaded content and forgets the file it came from.
    static void dropSmartFileLink(pxReferenceNode& reference);

    osg::RefPtr<osg::Node> root;
    ImportOptions options;
};
