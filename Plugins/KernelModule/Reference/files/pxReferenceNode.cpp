#include "files/pxReferenceNode.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <sys/stat.h>

#include "IO/pxFile.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "model/pxFileStateRule.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferencePath.h"
#include "pool/pxFileLookCache.h"
#include "pool/pxReferencePool.h"

namespace {

QString pathOf(FileReferencePtr const& fileReference) {
    const std::string& path = fileReference->getPath();
    return QString::fromUtf8(path.data(), int(path.size()));
}

// Whether anything exists at path, links followed, as QFileInfo::exists
// answers it, and its modification time in whole seconds since 1970, as
// QFileInfo::lastModified().toSecsSinceEpoch() gives it. From one plain stat:
// the QDateTime detour goes through the local time zone twice, which costs
// more than the stat itself.
bool findFile(QString const& path, pxFileStamp& stamp) {
    struct stat info;
    const QByteArray name = path.toUtf8();
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
        return false;
    stamp = pxFileStamp::ofStat(info);
    return true;
}

// The time with the size and nanoseconds of the same stat; time 0 and an
// unknown size when nothing is there.
pxFileStamp modificationStamp(QString const& path) {
    pxFileStamp stamp;
    return findFile(path, stamp) ? stamp : pxFileStamp();
}

} // namespace

pxReferenceNode::pxReferenceNode(NodePtr const& node) {
    pxReferenceInterface* lookup = referenceInterface();
    ExtReferencePtr found = lookup ? lookup->getExtReference(node) : ExtReferencePtr();
    if (found != osg::NullFC) {
        this->node = node;
        core = found;
    }
}

bool pxReferenceNode::isRootNode() const {
    return isValid() && node == pxScenegraph::getRoot();
}

std::string pxReferenceNode::getName() const {
    return isValid() ? pxNodeUtils::getName(node) : std::string();
}

pxReferenceTypes::State pxReferenceNode::getState() const {
    return isValid() ? pxReferenceTypes::State(core->getState()) : pxReferenceTypes::Unclassified;
}

void pxReferenceNode::setState(pxReferenceTypes::State state) {
    if (!isValid())
        return;
    osg::beginEditCP(core, ExtReference::StateFieldMask);
    core->setState(state);
    osg::endEditCP(core, ExtReference::StateFieldMask);
}

std::string pxReferenceNode::getSmartPath() const {
    if (!isValid() || core->getSmartFile() == osg::NullFC)
        return std::string();
    return core->getSmartFile()->getPath();
}

bool pxReferenceNode::isChanged() const {
    return isValid() && pxReferencePool::instance().isChanged(core);
}

void pxReferenceNode::resetChanged() {
    if (isValid())
        pxReferencePool::instance().resetChanged(core);
}

void pxReferenceNode::markChanged() {
    if (!isValid())
        return;
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
}

void pxReferenceNode::stampFileReference(FileReferencePtr const& fileReference) {
    stampFileReference(fileReference, 0, pxFileIdentity());
}

void pxReferenceNode::stampFileReference(FileReferencePtr const& fileReference, osg::UInt32 known,
                                         pxFileIdentity const& version) {
    stampFileReference(fileReference, known, version, nullptr);
}

void pxReferenceNode::stampFileReference(FileReferencePtr const& fileReference, osg::UInt32 known,
                                         pxFileIdentity const& version, pxFileLookCache* looks) {
    if (fileReference == osg::NullFC)
        return;
    if (known != 0 && version.isValid() && stampKnownVersion(fileReference, known, version, looks))
        return;
    if (!pxFile::exists(fileReference->getPath(), false, false))
        return;
    const std::string path = fileReference->getPath();
    const osg::UInt32 checksum = pxFile::getChecksum(path, known, version);
    const pxFileStamp stamp = modificationStamp(pathOf(fileReference));
    osg::beginEditCP(fileReference, osg::AllFieldsMask);
    fileReference->setChecksum(checksum);
    stamp.storeIn(fileReference);
    fileReference->setOwner(pxFile::getOwner(path));
    osg::endEditCP(fileReference, osg::AllFieldsMask);
    updateFileState(fileReference);
}

bool pxReferenceNode::stampKnownVersion(FileReferencePtr const& fileReference, osg::UInt32 known,
                                        pxFileIdentity const& version, pxFileLookCache* looks) {
    const std::string path = fileReference->getPath();
    // Every name below goes to the file system as these bytes (the path as a
    // QString and back gives the same bytes only for plain ASCII).
    if (path.empty() || !std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; }))
        return false;
    // A look of this pass at the very version that was read (the reader saw
    // it unchanged from its open to its last byte) is as good as a new one.
    const pxFileLookCache::Look* seen = looks ? looks->known(path) : nullptr;
    const bool seenRead = seen && seen->exists && seen->identity == version;
    pxFileLookCache::Look look;
    if (seenRead) {
        look = *seen;
    } else {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            pxFileIdentity::ofStat(info) != version)
            return false;
        look.exists = true;
        look.lastModified = osg::UInt64(info.st_mtime);
        look.identity = pxFileIdentity::ofStat(info);
        look.ownerId = unsigned(info.st_uid);
    }
    // Still the version the checksum was computed from: that one look gives
    // the time and the owner. The file is there with the very time and
    // checksum now recorded, so the state update could only find it up to
    // date; it is set in the same edit.
    osg::beginEditCP(fileReference, osg::AllFieldsMask);
    fileReference->setChecksum(known);
    // The version's own size and nanoseconds: those of the bytes the checksum is of.
    look.stamp = pxFileStamp::of(version);
    look.stamp.storeIn(fileReference);
    fileReference->setOwner(pxFile::getUserName(look.ownerId));
    fileReference->setState(pxReferenceTypes::UpToDate);
    osg::endEditCP(fileReference, osg::AllFieldsMask);
    if (seenRead)
        looks->remember(path, look, known);
    return true;
}

void pxReferenceNode::stampSmartFile() {
    if (isValid())
        stampFileReference(core->getSmartFile());
}

void pxReferenceNode::stampSmartFile(osg::UInt32 checksum, pxFileIdentity const& version,
                                     pxFileLookCache* looks) {
    if (isValid())
        stampFileReference(core->getSmartFile(), checksum, version, looks);
}

void pxReferenceNode::stampSourceFile() {
    if (isValid())
        stampFileReference(core->getSourceFile());
}

void pxReferenceNode::updateFileState(FileReferencePtr const& fileReference) {
    pxFileLookCache looks;
    updateFileState(fileReference, looks);
}

void pxReferenceNode::updateFileState(FileReferencePtr const& fileReference, pxFileLookCache& looks) {
    if (fileReference == osg::NullFC)
        return;
    const std::string& path = fileReference->getPath();
    const pxFileLookCache::Look& look = looks.look(path);
    const pxFileStateRule::Recorded recorded{pxFileStamp::recordedIn(fileReference),
                                             fileReference->getState(), fileReference->getChecksum()};
    pxFileStateRule::OnDisk now;
    // Only a regular file counts: a folder or a pipe in its place is missing.
    now.regularFile = look.exists;
    now.stamp = look.stamp;
    pxFileStateRule::Verdict verdict = pxFileStateRule::decide(recorded, now);
    if (verdict == pxFileStateRule::Verdict::NeedsChecksum) {
        // LastModified stays: a file that was only touched is compared by
        // checksum again next time, and a changed one stays changed until
        // it is stamped anew.
        now.checksum = looks.checksum(path);
        now.checksumRead = true;
        verdict = pxFileStateRule::decide(recorded, now);
    }
    if (verdict != pxFileStateRule::Verdict::Missing) {
        osg::beginEditCP(fileReference, osg::AllFieldsMask);
        if (now.checksumRead && fileReference->getChecksum() == 0)
            fileReference->setChecksum(now.checksum);
        fileReference->setState(verdict == pxFileStateRule::Verdict::Outdated ? pxReferenceTypes::Outdated
                                                                              : pxReferenceTypes::UpToDate);
        osg::endEditCP(fileReference, osg::AllFieldsMask);
        return;
    }
    // A file that cannot be read is missing, as for the background check.
    // A time of 0 makes a file that comes back be compared by checksum.
    const osg::BitVector mask = FileReference::StateFieldMask | FileReference::LastModifiedFieldMask;
    osg::beginEditCP(fileReference, mask);
    fileReference->setState(pxReferenceTypes::Missing);
    fileReference->setLastModified(0);
    osg::endEditCP(fileReference, mask);
}

void pxReferenceNode::updateFileStates() {
    pxFileLookCache looks;
    updateFileStates(looks);
}

void pxReferenceNode::updateFileStates(pxFileLookCache& looks) {
    if (!isValid())
        return;
    updateFileState(core->getSourceFile(), looks);
    updateFileState(core->getSmartFile(), looks);
}

void pxReferenceNode::updateSourceFileState() {
    if (isValid())
        updateFileState(core->getSourceFile());
}

bool pxReferenceNode::resolveSmartFile(QString const& masterFile) {
    return isValid() && resolveFileReference(core->getSmartFile(), masterFile);
}

bool pxReferenceNode::convertToTransform() {
    if (!isValid())
        return false;
    if (!pxScenegraph::convertCore(pxNodePtr(node), "Transform3D"))
        return false;
    // Every clone got the new core; none of them stays an imported-file record.
    const std::vector<NodePtr> users = node->getCore()->getParents();
    for (const NodePtr& user : users) {
        osg::AttachmentPtr attachment = user->findAttachment(osg::FileInfo::getClassGroupId(), 0);
        if (attachment == osg::NullFC || !attachment->getType().isDerivedFrom(osg::FileInfo::getClassType()))
            continue;
        osg::beginEditCP(user, osg::AttachmentContainer::AttachmentsFieldMask);
        user->subAttachment(attachment, 0);
        osg::endEditCP(user, osg::AttachmentContainer::AttachmentsFieldMask);
    }
    node = osg::NullFC;
    core = osg::NullFC;
    return true;
}

std::vector<std::pair<NodePtr, NodePtr>> pxReferenceNode::detachSubReferences(NodePtr const& root) {
    std::vector<std::pair<NodePtr, NodePtr>> pairs;
    osg::traverse(root, [&](NodePtr& n) {
        if (n == root)
            return osg::Action::Continue;
        pxReferenceNode reference(n);
        if (!reference.isValid() || reference.core->getSmartFile() == osg::NullFC)
            return osg::Action::Continue;
        // Content that lies in no file of its own (no path yet, or no file at
        // its path: never written, or gone) stays, so that whatever is written
        // without the detached content still holds it; references below it
        // with files of their own still give theirs up.
        const std::string path = reference.core->getSmartFile()->getPath();
        if (path.empty() || !pxFile::exists(path, false, false))
            return osg::Action::Continue;
        // The pair's pointer keeps the holder alive while it has no parent.
        NodePtr holder = osg::Node::create();
        osg::beginEditCP(holder, osg::Node::CoreFieldMask);
        holder->setCore(osg::Group::create());
        osg::endEditCP(holder, osg::Node::CoreFieldMask);
        pairs.emplace_back(n, holder);
        osg::beginEditCP(holder, osg::Node::ChildrenFieldMask);
        while (n->getNChildren() > 0)
            holder->addChild(n->getChild(0));
        osg::endEditCP(holder, osg::Node::ChildrenFieldMask);
        // Its content lives in its own file, nested references included.
        return osg::Action::Skip;
    });
    return pairs;
}

void pxReferenceNode::reattachSubReferences(std::vector<std::pair<NodePtr, NodePtr>> const& pairs) {
    for (const auto& pair : pairs) {
        const NodePtr& reference = pair.first;
        const NodePtr& holder = pair.second;
        if (reference == osg::NullFC || holder == osg::NullFC)
            continue;
        while (holder->getNChildren() > 0) {
            osg::beginEditCP(reference, osg::Node::ChildrenFieldMask);
            reference->addChild(holder->getChild(0));
            osg::endEditCP(reference, osg::Node::ChildrenFieldMask);
        }
    }
}
