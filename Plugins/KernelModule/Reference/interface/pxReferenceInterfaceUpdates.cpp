// Operations of the interface that change the scene.
#include <QDateTime>
#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxMessage.h"
#include "Materials/UEnvironmentMaterial.h"
#include "Materials/pxMaterials.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxOpenSGUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "files/pxReferenceExporter.h"
#include "files/pxReferenceImporter.h"
#include "files/pxReferenceLoadGuard.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "model/pxReferenceLog.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxFileLookCache.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"

namespace {

// Named once so that the begin and the end of each edit in moveFileInfo carry the same mask.
constexpr osg::BitVector attachmentsMask = osg::AttachmentContainer::AttachmentsFieldMask;

// The group id alone does not settle the type, so an attachment found under it is checked as well;
// anything else gives a null pointer. The node itself is not checked and must not be null.
osg::AttachmentPtr fileInfoOf(NodePtr const& node) {
    osg::AttachmentPtr attachment = node->findAttachment(osg::FileInfo::getClassGroupId(), 0);
    if (attachment == osg::NullFC || !attachment->getType().isDerivedFrom(osg::FileInfo::getClassType()))
        return osg::AttachmentPtr();
    return attachment;
}

// Moves the node's imported-file record to the new parent that stands for it.
void moveFileInfo(NodePtr const& from, NodePtr const& to) {
    osg::AttachmentPtr info = fileInfoOf(from);
    if (info == osg::NullFC)
        return;
    // The record is added to the new parent before it is taken from the old node, so it hangs on
    // at least one node all the time. A node without a record leaves both untouched.
    osg::beginEditCP(to, attachmentsMask);
    to->addAttachment(info, 0);
    osg::endEditCP(to, attachmentsMask);
    osg::beginEditCP(from, attachmentsMask);
    from->subAttachment(info, 0);
    osg::endEditCP(from, attachmentsMask);
}

// A loaded reference core whose source file is a new file reference with path.
ExtReferencePtr newSourceReferenceCore(std::string const& path, bool stampImportDate) {
    FileReferencePtr file = FileReference::create();
    const osg::BitVector fileMask =
        FileReference::PathFieldMask | (stampImportDate ? FileReference::ImportDateFieldMask : 0);
    // The mask holds the import date only when that field is written, so the change notice names
    // no field that stayed as it was.
    osg::beginEditCP(file, fileMask);
    file->setPath(path);
    if (stampImportDate)
        file->setImportDate(osg::UInt64(QDateTime::currentSecsSinceEpoch()));
    osg::endEditCP(file, fileMask);

    ExtReferencePtr core = ExtReference::create();
    const osg::BitVector coreMask = ExtReference::StateFieldMask | ExtReference::SourceFileFieldMask;
    osg::beginEditCP(core, coreMask);
    core->setSourceFile(file);
    // Set directly, not left to the InitializeState step of updateReferences: that step would call
    // a reference without children NotLoaded, and it touches Unclassified ones only, so it leaves
    // this one alone.
    core->setState(pxReferenceTypes::Loaded);
    osg::endEditCP(core, coreMask);
    return core;
}

void setCore(NodePtr const& node, osg::NodeCorePtr const& core) {
    osg::beginEditCP(node, osg::Node::CoreFieldMask);
    node->setCore(core);
    osg::endEditCP(node, osg::Node::CoreFieldMask);
}

// Null for a missing core and for any core that is no transform; the type check is what makes the
// static cast valid. Callers branch on the result: a transform core is replaced in place, other
// content gets a new parent above it.
osg::Transform3DPtr transformOf(osg::NodeCorePtr const& core) {
    if (core == osg::NullFC || !core->getType().isDerivedFrom(osg::Transform3D::getClassType()))
        return osg::Transform3DPtr();
    return osg::Transform3DPtr(static_cast<osg::Transform3D*>(core.get()));
}

} // namespace

// Keeps what was detached under the node's id until reattachSubReferences is called with the same
// node; null goes under 0. Detaching the same node again before that replaces the earlier record.
void pxReferenceInterfaceImpl::detachSubReferences(NodePtr const& node) {
    const unsigned int id = node != osg::NullFC ? node->getId() : 0;
    detachedSubReferences[id] = pxReferenceNode::detachSubReferences(node);
}

void pxReferenceInterfaceImpl::reattachSubReferences(NodePtr const& node) {
    const unsigned int id = node != osg::NullFC ? node->getId() : 0;
    auto found = detachedSubReferences.find(id);
    if (found == detachedSubReferences.end()) {
        // Without a record the call is still made, with an empty list, so a reattach without a
        // matching detach takes the same way through pxReferenceNode.
        pxReferenceNode::reattachSubReferences({});
        return;
    }
    pxReferenceNode::reattachSubReferences(found->second);
    // Dropping the record releases the holder nodes.
    detachedSubReferences.erase(found);
}

// False only for a null node. True says that the exporter was run, not how the export of a single
// file went.
bool pxReferenceInterfaceImpl::exportSmartReferences(NodePtr const& node, char const* masterFile) {
    if (node == osg::NullFC)
        return false;
    const pxReferenceSettings& settings = pxReferenceSettings::instance();
    ExportSettings exportSettings;
    exportSettings.location = settings.getExportLocation();
    exportSettings.customExportPath = settings.getCustomExportPath().toStdString();
    // A std::string must not be built from a null pointer, so a missing master file is passed on
    // as an empty name.
    exportSettings.masterFile = masterFile ? std::string(masterFile) : std::string();
    pxReferenceExporter(node, exportSettings).run();
    return true;
}

// Works in three steps whose order matters: content that came with the project file is marked as a
// copy, the importer runs, and the materials it added to the pool are found by comparing the pool
// before and after.
void pxReferenceInterfaceImpl::importReferences(NodePtr const& node, ImportOptions const& options) {
    if (node == osg::NullFC)
        return;
    if (options.loadSmartReferences && !options.fileName.empty()) {
        // A project file may hold its smart references with their content (a
        // host that saves the whole scene): that content is a copy of their
        // files, which take its place when they load.
        osg::traverse(node, [&](NodePtr& visited) {
            pxReferenceNode reference(visited);
            // skipRoot leaves out the start node alone; the walk still goes on to the references
            // below it.
            if (!reference.isValid() || (options.skipRoot && visited == node))
                return osg::Action::Continue;
            const ExtReferencePtr core = reference.getCore();
            // Only a reference that has a smart file, shows children and is not yet loaded
            // according to the registry is marked. An empty one has no content that could be a
            // copy.
            if (core->getSmartFile() != osg::NullFC && visited->getNChildren() > 0 &&
                !pxSmartFileRegistry::instance().isSmartFileLoaded(core))
                pxSmartFileRegistry::instance().getSmartFile(core)->markContentAsCopy();
            return osg::Action::Continue;
        });
    }
    const std::set<osg::MaterialPtr> before = pxMaterials::getMaterialPoolMaterials();
    pxReferenceImporter(node, options).run();
    const std::set<osg::MaterialPtr> after = pxMaterials::getMaterialPoolMaterials();
    std::vector<osg::MaterialPtr> added;
    // set_difference needs both ranges sorted alike, which the two sets give. With {A, B} before
    // and {A, B, C} after, added holds C; a material that left the pool meanwhile does not appear.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    if (!added.empty()) {
        pxMessage message;
        pxController::call("updateMaterials", message, 0);
    }
    referenceLog(QStringLiteral("Imported %1 new material(s).").arg(added.size()), LogKind::Info);
    int environments = 0;
    for (const osg::MaterialPtr& material : added) {
        if (!material->getType().isDerivedFrom(osg::UEnvironmentMaterial::getClassType()))
            continue;
        // An edit of every field sends the change notice the views wait for;
        // it is no edit of the content, so no reference counts as changed by it.
        osg::beginEditCP(material, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
        osg::endEditCP(material, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
        ++environments;
    }
    referenceLog(QStringLiteral("Updated %1 environment material(s).").arg(environments), LogKind::Info);
}

// Walks from the node downwards and does, for each valid reference, the steps whose bits are set.
// With StartOnly the walk ends at the start node, even if that is no reference and nothing was
// done.
void pxReferenceInterfaceImpl::updateReferences(NodePtr const& node, unsigned int flags) {
    if (node == osg::NullFC)
        return;
    pxFileLookCache looks;
    osg::traverse(
        node,
        [flags, &looks](NodePtr& visited) {
            // The start node is visited first: skipping it skips what lies below.
            const osg::Action::ResultE next = (flags & StartOnly) ? osg::Action::Skip : osg::Action::Continue;
            pxReferenceNode reference(visited);
            if (!reference.isValid())
                return next;
            const bool hasChildren = visited->getNChildren() > 0;
            // Children and state are read before any step runs, so InitializeState decides on what
            // the reference was when the visit began.
            const unsigned int state = reference.getState();
            // The stamps come before UpdateFileStates, because the file states depend on what the
            // reference has recorded. With both bits set, the states are worked out from the fresh
            // record.
            if (flags & StampSmartFile)
                reference.stampSmartFile();
            if (flags & StampSourceFile)
                reference.stampSourceFile();
            // An Unclassified reference with three children becomes Loaded, one with none
            // NotLoaded. A reference in any other state keeps it.
            if ((flags & InitializeState) && state == pxReferenceTypes::Unclassified)
                reference.setState(hasChildren ? pxReferenceTypes::Loaded : pxReferenceTypes::NotLoaded);
            if (flags & ResetChanged)
                reference.resetChanged();
            if (flags & UpdateFileStates)
                reference.updateFileStates(looks);
            return next;
        },
        [](NodePtr&, osg::Action::ResultE) { return osg::Action::Continue; });
}

// Returns the node that carries the reference, which need not be the one passed in. A node that is
// a reference already comes back unchanged and path is not used; a transform node gets a new core;
// other content is put below a new parent; null gives an empty reference node. A new parent is not
// hung into the scene here, so the caller has to place it.
NodePtr pxReferenceInterfaceImpl::createSourceReferenceNode(std::string path, NodePtr const& node) {
    if (node != osg::NullFC && getExtReference(node) != osg::NullFC)
        return node;
    ExtReferencePtr core = newSourceReferenceCore(path, true);
    const std::string baseName = pxFile::getBaseName(path);

    osg::Transform3DPtr transform =
        node != osg::NullFC ? transformOf(node->getCore()) : osg::Transform3DPtr();
    if (transform != osg::NullFC) {
        // A transform node keeps its place and its transformation; only its core changes.
        core->syncWith(transform, osg::Transform3D::getCombinedTransformAttributesMask());
        // The transformation is copied into the new core before the swap, so the node does not
        // stand at a default place in between.
        setCore(node, core);
        // Only a node that still has this general name is named after the file; any other name is
        // kept.
        if (pxNodeUtils::getName(node) == "ExtReference")
            pxNodeUtils::setName(node, baseName, true, osg::NullFC);
        // StartOnly is not set, so references below the node are stamped too.
        updateReferences(node, StampSourceFile);
        return node;
    }

    NodePtr parent = osg::Node::create();
    setCore(parent, core);
    pxNodeUtils::setName(parent, baseName, true, osg::NullFC);
    // Done while the parent has no children yet, so only the new reference is stamped and none
    // inside node.
    updateReferences(parent, StampSourceFile);
    if (node == osg::NullFC)
        return parent;
    moveFileInfo(node, parent);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return parent;
}

// Goes through the pool by core, not by node, so a core that several visited nodes share is reset
// once for each of them.
void pxReferenceInterfaceImpl::resetChanged(NodePtr const& node) {
    if (node == osg::NullFC)
        return;
    osg::traverse(node, [this](NodePtr& visited) {
        ExtReferencePtr core = getExtReference(visited);
        if (core != osg::NullFC)
            pxReferencePool::instance().resetChanged(core);
        return osg::Action::Continue;
    });
}

// Chooses the node whose content the others take over. First comes a user in the scene and outside
// the group, then one in the scene and in the group, then one outside both, and last the first
// user met. Null only when no core has a user.
NodePtr pxReferenceInterfaceImpl::chooseMasterNode(std::set<ExtReferencePtr> const& cores,
                                                   std::set<NodePtr> const& group) {
    const NodePtr root = pxOpenSGUtils::getRoot();
    NodePtr fallback;
    NodePtr candidate;
    bool inSceneCandidate = false;
    for (const ExtReferencePtr& core : cores) {
        if (core == osg::NullFC)
            continue;
        for (const NodePtr& user : core->getParents()) {
            if (user == osg::NullFC)
                continue;
            if (fallback == osg::NullFC)
                fallback = user;
            const bool inGroup = group.count(user) > 0;
            const bool inScene = pxNodeUtils::hasParent(user, root);
            if (!inGroup && inScene)
                return user;
            // Whoever gets here in the scene is in the group, as the others have returned. With A
            // in the group and the scene, and B in neither, A wins in whichever order they come; a
            // later C in the scene but outside the group still beats both.
            if (inScene) {
                candidate = user;
                inSceneCandidate = true;
            } else if (!inSceneCandidate && !inGroup) {
                candidate = user;
            }
        }
    }
    return candidate != osg::NullFC ? candidate : fallback;
}

// Brings references to one smart file to the same content without reading it: it collects the
// admitted references, groups them by file, picks a master for each group and clones the master's
// tree into the other members.
void pxReferenceInterfaceImpl::synchronizeSmartReferences(std::vector<NodePtr> const& nodes) {
    pxReferenceLoadPass pass;
    // A repeat of a file it lies in takes no part: it neither gets the file's
    // content nor, being empty, gives its emptiness to the others.
    std::set<NodePtr> references;
    // The guard starts a fresh load attempt, which forgets why the last one
    // failed; a synchronisation reads no file, so a reference that could not
    // read its own keeps saying why.
    for (const NodePtr& n : nodes)
        for (const NodePtr& found : findExtReferences(n, FirstLevelOnly)) {
            const ExtReferencePtr core = getExtReference(found);
            std::string reason;
            // Has to be asked before admit, which forgets the problem; the reason fetched here is
            // what is put back afterwards.
            const bool unreadable = core != osg::NullFC && pxReferenceLoadProblems::get(core, reason) ==
                                                               pxReferenceTypes::UnreadableFile;
            // A refused repeat leaves the loop before the old problem is put back, so the chain
            // that admit recorded for it stays.
            if (!pxReferenceLoadGuard::admit(found))
                continue;
            references.insert(found);
            if (unreadable)
                pxReferenceLoadProblems::setUnreadable(core, reason);
        }

    // Groups of nodes that refer to one smart file, each led by its lowest node.
    std::vector<std::vector<NodePtr>> groups;
    for (const NodePtr& reference : references) {
        const ExtReferencePtr core = getExtReference(reference);
        // Comparing with the first member is enough as long as isSameSmartFile is transitive.
        // References 1, 2 and 3 to files X, Y and X give the groups {1, 3} and {2}.
        auto group = std::find_if(groups.begin(), groups.end(), [&](std::vector<NodePtr> const& g) {
            return isSameSmartFile(getExtReference(g.front()), core);
        });
        if (group == groups.end())
            groups.push_back({reference});
        else
            group->push_back(reference);
    }

    for (const std::vector<NodePtr>& group : groups) {
        // The pool also knows references outside the nodes passed in, so a loaded twin elsewhere
        // can lead the group. The set is a local copy, and erasing from it leaves the pool alone.
        std::set<ExtReferencePtr> cores =
            pxReferencePool::instance().getReferencesWithSameSmartFile(getExtReference(group.front()));
        // Repeats are taken out before a master is chosen, or an empty one could lead. The
        // iterator moves on either through erase or through next, so no core is skipped.
        for (auto it = cores.begin(); it != cores.end();)
            it = pxReferenceLoadGuard::isRepeat(*it) ? cores.erase(it) : std::next(it);
        if (cores.empty())
            continue;
        const std::set<NodePtr> members(group.begin(), group.end());
        // An unloaded reference shows nothing: made the master, it would
        // empty every loaded copy. It leads only where none is loaded.
        std::set<ExtReferencePtr> loadedCores;
        // Everything but NotLoaded counts here, so an Unclassified reference may lead too.
        for (const ExtReferencePtr& core : cores)
            if (core != osg::NullFC && core->getState() != pxReferenceTypes::NotLoaded)
                loadedCores.insert(core);
        NodePtr master = loadedCores.empty() ? NodePtr() : chooseMasterNode(loadedCores, members);
        // Reached when no core is loaded, and also when the loaded ones have no node that uses
        // them.
        if (master == osg::NullFC)
            master = chooseMasterNode(cores, members);
        if (master == osg::NullFC)
            continue;
        const bool masterShows = master->getNChildren() > 0;
        for (const NodePtr& member : members) {
            if (member == master)
                continue;
            pxNodeUtils::syncCloneTree(master, member);
            pxReferencePool::instance().noteContentReplaced(getExtReference(member));
            // The copy shows the master's version of the file, which may be
            // older than the one this member recorded: it records the master's,
            // so that its state says so and its save does not write that older
            // version over a newer file. A master that recorded nothing tells
            // nothing; an empty one shows no version.
            pxReferenceNode copy(member);
            const FileReferencePtr masterFile = getExtReference(master)->getSmartFile();
            // One of the two values is enough for a record: a checksum of 0 with a modification
            // time that is not 0 is still taken over.
            if (masterShows && masterFile != osg::NullFC &&
                (masterFile->getChecksum() != 0 || masterFile->getLastModified() != 0))
                copy.takeSmartFileRecordOf(getExtReference(master));
            // Comes after the master's record is taken over, since the states are worked out from
            // it, and covers the references inside the cloned content as well.
            updateReferences(member, UpdateFileStates);
            // A refilled copy is loaded, and its edits count from here.
            if (masterShows && copy.getState() != pxReferenceTypes::Loaded)
                copy.setState(pxReferenceTypes::Loaded);
            // Last of the steps that alter the member's state, so that filling the copy does not
            // itself leave it marked as changed.
            copy.resetChanged();
            if (copy.isValid() && copy.getCore()->getSmartFile() != osg::NullFC)
                pxSmartFileRegistry::instance().getSmartFile(copy.getCore())->markContentAsCopy();
        }
    }
    // Runs after the cloning and over all nodes passed in, so references that came with the copied
    // content are stamped too, as are nodes that belong to no group.
    for (const NodePtr& n : nodes)
        updateReferences(n, StampSourceFile);
}

// Works in two passes: the first only collects paths, the second rebuilds, so the tree does not
// change while it is walked.
void pxReferenceInterfaceImpl::replaceFileInfosWithReferences(NodePtr const& root) {
    if (root == osg::NullFC)
        return;
    std::unordered_map<osg::UInt32, std::string> pathByCore;
    osg::traverse(root, [&](NodePtr& node) {
        osg::NodeCore* core = node->coreRaw();
        if (core == nullptr || getExtReference(node) != osg::NullFC)
            return osg::Action::Continue;
        std::string path = pxNodeUtils::getFileInfo(node);
        if (path.empty())
            return osg::Action::Continue;
        path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
        // Keyed by core, so a core shared by several nodes is handled once and its users get one
        // common reference core. If those nodes name different files, the one visited last counts.
        pathByCore[core->getId()] = path;
        return osg::Action::Continue;
    });

    for (const auto& entry : pathByCore) {
        const std::string& path = entry.second;
        // Only ids were kept, so each is looked up again and must still name a node core before
        // the cast below.
        osg::FieldContainerPtr container = osg::FieldContainerFactory::the()->getContainer(entry.first);
        if (container == osg::NullFC || !container->getType().isDerivedFrom(osg::NodeCore::getClassType()))
            continue;
        // Scene and project files are no imported content of their own.
        const QString qpath = QString::fromStdString(path);
        if (qpath.endsWith(QStringLiteral(".osb")) || pxFileIO::isProjectFile(qpath))
            continue;
        osg::NodeCorePtr core(static_cast<osg::NodeCore*>(container.get()));
        ExtReferencePtr reference = newSourceReferenceCore(path, false);
        // A copy, because giving the users another core changes the old core's list of parents
        // during the loop.
        const std::vector<NodePtr> users = core->getParents();

        osg::Transform3DPtr transform = transformOf(core);
        if (transform != osg::NullFC) {
            reference->syncWith(transform, osg::Transform3D::getCombinedTransformAttributesMask());
            // Transform nodes keep their place in the tree and also their file record; nothing is
            // moved in this branch.
            for (const NodePtr& user : users)
                setCore(user, reference);
            continue;
        }
        const std::string name = pxFile::getBaseName(path);
        for (const NodePtr& user : users) {
            NodePtr parent = user->getParent();
            // The holder takes the user's place below its parent, so a node without a parent
            // cannot be wrapped and stays as it is.
            if (parent == osg::NullFC)
                continue;
            NodePtr holder = osg::Node::create();
            pxNodeUtils::setName(holder, name, true, osg::NullFC);
            NodePtr keep = user; // the node must outlive its moment without parent
            osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
            // Replacing, instead of removing and adding, keeps the position among the siblings.
            parent->replaceChildBy(user, holder);
            osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
            const osg::BitVector mask = osg::Node::CoreFieldMask | osg::Node::ChildrenFieldMask;
            osg::beginEditCP(holder, mask);
            holder->setCore(reference);
            holder->addChild(keep);
            osg::endEditCP(holder, mask);
            moveFileInfo(keep, holder);
        }
    }
}

// Takes the smart files off the references for a while; restoreSmartFileReferences puts them back.
// A new stash drops the former one, so the two calls have to alternate.
void pxReferenceInterfaceImpl::stashSmartFileReferences() {
    stashedSmartFiles.clear();
    for (const NodePtr& node : findExtReferences(pxScenegraph::getRoot(), SmartOnly)) {
        ExtReferencePtr core = getExtReference(node);
        // The list was made before the first file was taken off, so a core used by two nodes comes
        // up twice. The second time its file is gone already, and without this check the stashed
        // entry would be overwritten with null.
        if (core == osg::NullFC || core->getSmartFile() == osg::NullFC)
            continue;
        // The counted pointer keeps the file alive while its core no longer refers to it, so it
        // has to be stored before the core lets go.
        stashedSmartFiles[core] = osg::RefPtr<FileReference>(core->getSmartFile());
        // Deliberately without an edit: nobody is to react to this short absence.
        core->setSmartFile(FileReferencePtr());
    }
}

// Puts each file back without an edit, as it was taken off. Without a stash, or when called a
// second time, it does nothing.
void pxReferenceInterfaceImpl::restoreSmartFileReferences() {
    for (const auto& entry : stashedSmartFiles)
        entry.first->setSmartFile(FileReferencePtr(entry.second.get()));
    stashedSmartFiles.clear();
}
