#pragma once
#include <string>
#include <vector>

#include "Ext/FileReference.h"
#include "OpenSG/OSGNode.h"
#include "Undo/pxUndoCommand.h"

// Replaces the content of nodes by what was read again from their files, in
// one step: each node keeps its identity and core and gets the new children;
// the node's source file record gets the stamp of the file that was read.
// Undo puts the old children, the old stamp and the old load state back. The command holds both
// sets of children, so that either can come back.
class pxReloadFromFileCommand : public pxUndoCommand {
public:
    // What a file reference records about the file it was stamped from.
    struct Stamp {
        osg::UInt32 checksum = 0;
        osg::UInt64 lastModified = 0;
        std::string owner;
        osg::UInt64 importDate = 0;
        osg::UInt32 state = 0;
    };

    struct Entry {
        osg::NodePtr node;
        std::vector<osg::NodePtr> oldChildren;
        std::vector<osg::NodePtr> newChildren;
        // Null when the node has no source file record (content found
        // through its FileInfo attachment only).
        osg::FileReferencePtr sourceFile;
        Stamp oldStamp;
        Stamp newStamp;
        // The load state of the node's reference core (null for a node
        // without one): it follows the content, so that undo does not leave
        // a reference marked loaded without the content it loaded.
        osg::NodeCorePtr referenceCore;
        osg::UInt32 oldState = 0;
        osg::UInt32 newState = 0;
    };

    explicit pxReloadFromFileCommand(std::vector<Entry> entries, QUndoCommand* parent = nullptr);

    static Stamp stampOf(const osg::FileReferencePtr& file);

protected:
    void doRedo() override;
    void doUndo() override;

private:
    static void apply(const Entry& entry, const std::vector<osg::NodePtr>& children, const Stamp& stamp,
                      osg::UInt32 state);

    std::vector<Entry> m_entries;
};
