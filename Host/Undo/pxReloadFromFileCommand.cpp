/*
 * Redo and undo both go through apply, which writes one complete side of an entry, new or old:
 * children, load state and file stamp. No file is read here; the caller fills both sides of an
 * entry beforehand, and stampOf copies a file record into a stamp for that. The scene is updated
 * once, after the last entry.
 */
#include "Undo/pxReloadFromFileCommand.h"

#include "Ext/ExtReference.h"
#include "Scene/pxScenegraph.h"

pxReloadFromFileCommand::pxReloadFromFileCommand(std::vector<Entry> entries, QUndoCommand* parent)
    : pxUndoCommand(QStringLiteral("Reload From File"), parent), m_entries(std::move(entries)) {}

pxReloadFromFileCommand::Stamp pxReloadFromFileCommand::stampOf(const osg::FileReferencePtr& file) {
    Stamp stamp;
    // Without a file the stamp keeps its defaults, zeros and an empty owner.
    if (file == osg::NullFC)
        return stamp;
    stamp.checksum = file->getChecksum();
    stamp.lastModified = file->getLastModified();
    stamp.owner = file->getOwner();
    stamp.importDate = file->getImportDate();
    stamp.state = file->getState();
    return stamp;
}

void pxReloadFromFileCommand::apply(const Entry& entry, const std::vector<osg::NodePtr>& children,
                                    const Stamp& stamp, osg::UInt32 state) {
    const osg::NodePtr& node = entry.node;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    // Removing from the end keeps the remaining indices valid.
    while (node->getNChildren() > 0)
        node->subChild(node->getNChildren() - 1);
    for (const osg::NodePtr& child : children)
        node->addChild(child);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);

    // The cast gives null for a missing core as for a core of another type; the load state is then
    // left out, but the file stamp below is still written.
    if (auto* core = dynamic_cast<osg::ExtReference*>(entry.referenceCore.get())) {
        osg::beginEditCP(entry.referenceCore, osg::ExtReference::StateFieldMask);
        core->setState(state);
        osg::endEditCP(entry.referenceCore, osg::ExtReference::StateFieldMask);
    }
    if (entry.sourceFile == osg::NullFC)
        return;
    const osg::BitVector mask = osg::FileReference::ChecksumFieldMask |
                                osg::FileReference::LastModifiedFieldMask |
                                osg::FileReference::OwnerFieldMask | osg::FileReference::ImportDateFieldMask |
                                osg::FileReference::StateFieldMask;
    osg::beginEditCP(entry.sourceFile, mask);
    entry.sourceFile->setChecksum(stamp.checksum);
    entry.sourceFile->setLastModified(stamp.lastModified);
    entry.sourceFile->setOwner(stamp.owner);
    entry.sourceFile->setImportDate(stamp.importDate);
    entry.sourceFile->setState(stamp.state);
    osg::endEditCP(entry.sourceFile, mask);
}

void pxReloadFromFileCommand::doRedo() {
    for (const Entry& entry : m_entries)
        apply(entry, entry.newChildren, entry.newStamp, entry.newState);
    pxScenegraph::update(false);
}

void pxReloadFromFileCommand::doUndo() {
    // Backwards, so that when two entries touch the same node or file record, the values from
    // before the first one are written last and remain.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        apply(*it, it->oldChildren, it->oldStamp, it->oldState);
    pxScenegraph::update(false);
}
