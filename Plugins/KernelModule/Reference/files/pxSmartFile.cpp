#include "files/pxSmartFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <list>
#include <vector>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxLog.h"
#include "Kernel/pxMessage.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/UEnvironmentMaterial.h"
#include "Materials/pxDefaultEnvironment.h"
#include "Materials/pxMaterials.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferencePath.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"

namespace {

enum class FileKind { Unknown, Scene, Project };

FileKind kindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("osb"))
        return FileKind::Scene;
    if (suffix == QLatin1String("xpb"))
        return FileKind::Project;
    return FileKind::Unknown;
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool isReferenceCore(const NodePtr& node) {
    osg::NodeCore* core = node->coreRaw();
    return core && core->getType().isDerivedFrom(ExtReference::getClassType());
}

// The smart files whose loads brought materials, in the order of their loads,
// updated together once control is back in the event loop. One timer for all
// of them: Qt keeps live timers, and the posted events of an object that dies,
// in lists that each stop or removal searches, so a timer or posted call per
// smart file made a project of 100,000 loaded references quadratic.
std::list<pxSmartFile*>& pendingMaterialUpdates() {
    static std::list<pxSmartFile*> pending;
    return pending;
}
bool materialUpdatesScheduled = false;

// Whether a reference node may lie below node. The pool knows every reference
// core and so its nodes: climbing from those few is far cheaper than walking a
// large sub-tree that holds none. A scene of many references runs out of the
// step budget and is walked, as is one whose cores the pool may not all know.
bool mayHoldReferencesBelow(const NodePtr& node) {
    pxReferencePool& pool = pxReferencePool::instance();
    if (node == osg::NullFC || !pool.isFedByScene())
        return true;
    const osg::Node* top = node.get();
    std::size_t budget = 4096;
    for (unsigned int id : pool.getCoreIds()) {
        if (--budget == 0)
            return true;
        const ExtReferencePtr core = pxReferencePool::findCore(id);
        if (core == osg::NullFC)
            continue;
        for (const osg::Node* user : core->parentNodes()) {
            for (const osg::Node* n = user->parentRaw(); n; n = n->parentRaw()) {
                if (n == top || --budget == 0)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

pxSmartFile::pxSmartFile(const ExtReferencePtr& core) : coreId(core != osg::NullFC ? core->getId() : 0) {}

pxSmartFile::~pxSmartFile() {
    if (materialUpdatePending)
        pendingMaterialUpdates().erase(pendingEntry);
}

void pxSmartFile::updatePendingMaterials() {
    materialUpdatesScheduled = false;
    // One at a time from the live list: an update may load (and so add) or
    // destroy (and so remove) another smart file.
    std::list<pxSmartFile*>& pending = pendingMaterialUpdates();
    while (!pending.empty()) {
        pxSmartFile* file = pending.front();
        pending.pop_front();
        file->updateMaterials();
    }
}

ExtReferencePtr pxSmartFile::getCore() const {
    osg::FieldContainerPtr container =
        coreId ? osg::FieldContainerFactory::the()->getContainer(coreId) : nullptr;
    if (container == osg::NullFC || !container->getType().isDerivedFrom(ExtReference::getClassType()))
        return ExtReferencePtr();
    return ExtReferencePtr(static_cast<ExtReference*>(container.get()));
}

NodePtr pxSmartFile::getNode() const {
    ExtReferencePtr core = getCore();
    if (core == osg::NullFC || core->getNParents() == 0)
        return NodePtr();
    return core->getParent(0);
}

QString pxSmartFile::getPath() const {
    ExtReferencePtr core = getCore();
    // A core without smart file reference has no path: every operation then
    // meets the empty path and reads or writes nothing.
    if (core == osg::NullFC || core->getSmartFile() == osg::NullFC)
        return QString();
    return QString::fromStdString(core->getSmartFile()->getPath());
}

bool pxSmartFile::load() {
    return load(nullptr);
}

bool pxSmartFile::load(pxFileLookCache* looks) {
    if (loaded)
        return true;
    const NodePtr node = getNode();
    const QString path = getPath();
    const FileKind kind = kindOf(path);
    if (node == osg::NullFC || kind == FileKind::Unknown)
        return false;
    // Loaded and not edited since (content that came with a project, an outer
    // file or a twin): all of it is a copy of the file, which takes its place.
    const ExtReferencePtr own = getCore();
    if (own != osg::NullFC && own->getState() == pxReferenceTypes::Loaded &&
        !pxReferencePool::instance().isSelfOrSubReferenceChanged(own))
        markContentAsCopy();
    const std::set<osg::MaterialPtr> before = pxMaterials::getMaterialPoolMaterials();
    osg::UInt32 checksum = 0;
    pxFileLookCache::Look version;
    if (!readFile(path, kind == FileKind::Project, checksum, version))
        return false;
    pxNodeUtils::syncAllCloneTrees(node, false);
    pxReferencePool::syncSynchronizedCopies(node);
    pxReferenceNode reference(node);
    reference.setState(pxReferenceTypes::Loaded);
    // Within a pass that has not looked at the file yet, the look the read
    // began with (the open, proven unchanged to the last byte) is the pass's
    // look: the path named that version when it was opened. Only a plain
    // ASCII name reaches the file system as the same bytes either way.
    const ExtReferencePtr core = getCore();
    const FileReferencePtr smart = core != osg::NullFC ? core->getSmartFile() : FileReferencePtr();
    if (looks && smart != osg::NullFC && checksum != 0 && version.identity.isValid()) {
        const std::string& raw = smart->getPath();
        const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii && !looks->known(raw))
            looks->remember(raw, version, checksum);
    }
    // The loader hashed the file as it read it; the stamp reads it again only
    // if it changed since.
    reference.stampSmartFile(checksum, version.identity, looks);
    collectNewMaterials(before);
    loaded = true;
    return true;
}

bool pxSmartFile::readFile(const QString& path, bool projectFile, osg::UInt32& checksum,
                           pxFileLookCache::Look& version) {
    // The path came here as text; a stored name that is no UTF-8 did not
    // survive that and would be read as another name: refused, with the
    // reason, and not taken for a missing file.
    const ExtReferencePtr core = getCore();
    const std::string stored = core != osg::NullFC && core->getSmartFile() != osg::NullFC
                                   ? core->getSmartFile()->getPath()
                                   : std::string();
    if (!isUtf8Path(stored)) {
        const std::string reason =
            "its path " + escapedPathBytes(stored) + " is not valid UTF-8, and such names cannot be opened";
        pxLog::error("Can't read smart file: %s", reason.c_str());
        pxReferenceLoadProblems::setUnreadable(core, reason);
        return false;
    }
    pxFastGeometryLoader loader;
    loader.setShowProgress(false);
    loader.setShowImportOptions(false);
    loader.setAddFileInfo(false);
    loader.setMergeMaterials(true);
    loader.setMaterialPoolHandling(pxFastGeometryLoader::MaterialPoolHandling(0));
    loader.setIgnoreEnvironmentUpdates(true);
    if (projectFile)
        loader.setStashLoadedData(true);
    loader.setComputeChecksum(true);
    const NodePtr top = loader.load(utf8(path));
    if (top == osg::NullFC) {
        // A file that is there but cannot be read is not a missing one: the
        // views show the reference as unreadable, with the reader's reason.
        if (QFileInfo::exists(path))
            pxReferenceLoadProblems::setUnreadable(getCore(), loader.getError());
        return false;
    }
    checksum = loader.getChecksum();
    version.identity = loader.getChecksumVersion();
    version.exists = version.identity.isValid();
    version.lastModified = version.exists ? loader.getChecksumModified() : 0;
    version.ownerId = version.exists ? loader.getChecksumOwner() : 0;
    // Only the file brings file-information records (the loader adds none),
    // so a file without any has nothing to turn into source references and
    // its content need not be searched for them.
    pxReferenceInterface* lookup = referenceInterface();
    if (lookup && loader.getSummary().fileInfos > 0)
        lookup->replaceFileInfosWithReferences(top);
    // A top reference hands over its children and is dropped; the file-
    // information records would have become source references.
    withoutSubReferences = loader.getSummary().fileInfos == 0 &&
                           loader.getSummary().referenceNodes == (isReferenceCore(top) ? 1u : 0u);
    pxNodeUtils::subFromParent(top);
    takeLoadedRoot(top);
    // What the node kept may hold references of its own.
    if (keptContent)
        withoutSubReferences = false;
    if (projectFile)
        stash = loader.getStash();
    return true;
}

void pxSmartFile::takeLoadedRoot(const NodePtr& top) {
    const NodePtr node = getNode();
    const ExtReferencePtr core = getCore();
    const bool isReference = isReferenceCore(top);
    // The loaded file's own scene root carries the content, not itself.
    const bool isSceneRoot = pxNodeUtils::getName(top) == "Root";
    std::vector<NodePtr> content;
    if (!isReference && !isSceneRoot)
        content.push_back(top);
    else
        content = top->children();
    osg::beginEditCP(node, osg::Node::ChildrenFieldMask);
    // A copy of this file that came inside another file gives way to the
    // file itself, so that each part shows once. Anything else the node held
    // is the person's and stays; the file's content is added after it.
    for (osg::UInt32 i = node->getNChildren(); i-- > 0;) {
        if (copies.count(node->getChild(i)->getId()))
            pxScenegraph::deleteNode(node->getChild(i), true);
    }
    copies.clear();
    keptContent = node->getNChildren() > 0;
    for (const NodePtr& child : content)
        node->addChild(child);
    osg::endEditCP(node, osg::Node::ChildrenFieldMask);
    // A file that brought no reference nodes below its top holds no nested
    // copies: its content need not be walked for them.
    if (!withoutSubReferences)
        markNestedCopies(content);
    if (!isReference)
        return;

    const ExtReferencePtr loadedCore(static_cast<ExtReference*>(top->coreRaw()));
    const FileReferencePtr loadedSource = loadedCore->getSourceFile();
    const FileReferencePtr ownSource = core->getSourceFile();
    if (loadedSource == osg::NullFC && ownSource == osg::NullFC) {
        // Nothing to hand over and nothing to clear: no edit. The load's own
        // edits of this core follow at once, so no watcher misses a change.
    } else if (loadedSource == osg::NullFC || ownSource == osg::NullFC) {
        osg::beginEditCP(core, ExtReference::SourceFileFieldMask);
        core->setSourceFile(loadedSource);
        osg::endEditCP(core, ExtReference::SourceFileFieldMask);
    } else {
        osg::beginEditCP(ownSource, osg::AllFieldsMask);
        ownSource->setPath(loadedSource->getPath());
        ownSource->setRelativePath(loadedSource->getRelativePath());
        ownSource->setLastModified(loadedSource->getLastModified());
        ownSource->setChecksum(loadedSource->getChecksum());
        ownSource->setOwner(loadedSource->getOwner());
        osg::endEditCP(ownSource, osg::AllFieldsMask);
    }
    pxReferenceNode(node).updateSourceFileState();
}

void pxSmartFile::markContentAsCopy() {
    const ExtReferencePtr core = getCore();
    if (core == osg::NullFC)
        return;
    for (const NodePtr& user : core->getParents())
        for (const NodePtr& child : user->children())
            copies.insert(child->getId());
}

bool pxSmartFile::showsOnlyCopies() const {
    const ExtReferencePtr core = getCore();
    if (core == osg::NullFC)
        return true;
    for (const NodePtr& user : core->getParents())
        for (const NodePtr& child : user->children())
            if (!copies.count(child->getId()))
                return false;
    return true;
}

void pxSmartFile::markNestedCopies(const std::vector<NodePtr>& content) {
    for (const NodePtr& start : content) {
        osg::traverse(start, [&](NodePtr& n) {
            pxReferenceNode reference(n);
            if (reference.isValid() && reference.getCore()->getSmartFile() != osg::NullFC &&
                n->getNChildren() > 0 &&
                !pxSmartFileRegistry::instance().isSmartFileLoaded(reference.getCore()))
                pxSmartFileRegistry::instance().getSmartFile(reference.getCore())->markContentAsCopy();
            // Deeper ones too: a nested file that cannot be read keeps its
            // copy, and the references in it still load from their own files.
            return osg::Action::Continue;
        });
    }
}

bool pxSmartFile::unload() {
    if (!loaded)
        return false;
    stash.clear();
    copies.clear();
    keptContent = false;
    withoutSubReferences = false;
    const NodePtr node = getNode();
    if (node != osg::NullFC) {
        pxReferenceNode reference(node);
        reference.removeContent();
        reference.setState(pxReferenceTypes::NotLoaded);
    }
    loaded = false;
    return true;
}

void pxSmartFile::forgetContent() {
    stash.clear();
    copies.clear();
    keptContent = false;
    withoutSubReferences = false;
    loaded = false;
}

bool pxSmartFile::save() {
    const pxSaveResult written = writeTo(getPath());
    if (!written)
        return false;
    const NodePtr node = getNode();
    pxReferenceNode reference(node);
    reference.setState(pxReferenceTypes::Loaded);
    // The writer hashed what it wrote; the stamp takes that checksum while
    // the file is still the one written, and reads the file otherwise.
    if (written.knowsFile())
        reference.stampSmartFile(written.checksum, written.version);
    else
        reference.stampSmartFile();
    resetChildChanged();
    // What was saved may hold references the file did not bring.
    withoutSubReferences = false;
    loaded = true;
    return true;
}

bool pxSmartFile::saveAs(const QString& path) {
    return writeTo(path).ok;
}

pxSaveResult pxSmartFile::writeTo(const QString& path) {
    if (!createPath())
        return {};
    if (getNode() == osg::NullFC)
        return {};
    // The target's own suffix decides what is written, so that the file's
    // content never contradicts its name; only a target without a known
    // suffix is written in the kind of the reference's own file.
    FileKind kind = kindOf(path);
    if (kind == FileKind::Unknown)
        kind = kindOf(getPath());
    if (kind == FileKind::Unknown)
        return {};
    // The file holds the whole sub-tree, nested smart references' content
    // included: a copy of it alone shows everything, and content that lies in
    // no file of its own (no path yet, never written) is kept. Writing edits
    // nothing a change mark should see, but the default environment's
    // detour does touch materials.
    std::vector<ExtReferencePtr> unchanged;
    pxReferencePool& pool = pxReferencePool::instance();
    if (mayHoldReferencesBelow(getNode())) {
        unchanged = unchangedReferences();
        // The references this file holds find their files from where it lies.
        storeRelativePathsFrom(getNode(), QFileInfo(path).absoluteFilePath());
    } else {
        // No reference below: no paths to store, and only the node's own mark to keep.
        const ExtReferencePtr own = getCore();
        if (own != osg::NullFC && !pool.isChanged(own))
            unchanged.push_back(own);
    }
    const pxSaveResult written = kind == FileKind::Scene ? writeSceneFile(path) : writeProjectFile(path);
    for (const ExtReferencePtr& core : unchanged)
        pool.resetChanged(core);
    return written;
}

std::vector<ExtReferencePtr> pxSmartFile::unchangedReferences() const {
    std::vector<ExtReferencePtr> cores;
    pxReferencePool& pool = pxReferencePool::instance();
    osg::traverse(getNode(), [&](NodePtr& n) {
        pxReferenceNode reference(n);
        if (reference.isValid() && !pool.isChanged(reference.getCore()))
            cores.push_back(reference.getCore());
        return osg::Action::Continue;
    });
    return cores;
}

bool pxSmartFile::createPath() {
    const QString current = getPath();
    if (current.isEmpty()) {
        pxLog::error("Save: Can't write file. Path is empty.");
        return false;
    }
    // As text the stored name has U+FFFD in place of its stray bytes: the
    // write would land in another file and be called a save.
    const ExtReferencePtr core = getCore();
    if (core != osg::NullFC && core->getSmartFile() != osg::NullFC &&
        !isUtf8Path(core->getSmartFile()->getPath())) {
        pxLog::error("Save: Can't write file %s. Its path is not valid UTF-8.",
                     escapedPathBytes(core->getSmartFile()->getPath()).c_str());
        return false;
    }
    const QString folder = QFileInfo(current).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder)) {
        pxLog::error("Save: Can't write file %s. Unable to create path.", utf8(current).c_str());
        return false;
    }
    return true;
}

pxSaveResult pxSmartFile::writeSceneFile(const QString& path) {
    const NodePtr node = getNode();
    // Materials that reflect the host's default environment are stored
    // without it: the loading host hands them its own default again.
    std::set<osg::MaterialPtr> used;
    used.insert(osg::MaterialPtr(pxDefaultEnvironment::getDefault()));
    pxMaterials::getMaterialsAndOverrideMaterials(node, used, true);
    const osg::UEnvironmentMaterialPtr defaultEnvironment = pxDefaultEnvironment::getDefault();
    std::vector<osg::UBRDFMaterialPtr> detached;
    for (const osg::MaterialPtr& material : used) {
        if (material == osg::NullFC || !material->getType().isDerivedFrom(osg::UBRDFMaterial::getClassType()))
            continue;
        osg::UBRDFMaterialPtr brdf(static_cast<osg::UBRDFMaterial*>(material.get()));
        if (brdf->getEnvironment() != defaultEnvironment || defaultEnvironment == osg::NullFC)
            continue;
        osg::UBRDFMaterial::setIgnoreDefaultEnvironment(true);
        osg::beginEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
        brdf->setEnvironment(osg::UEnvironmentMaterialPtr());
        osg::endEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
        osg::UBRDFMaterial::setIgnoreDefaultEnvironment(false);
        detached.push_back(brdf);
    }
    const pxSaveResult written = pxFileIO::saveSceneFile(node, utf8(path), false);
    const osg::UEnvironmentMaterialPtr restore = pxDefaultEnvironment::getDefault();
    for (const osg::UBRDFMaterialPtr& brdf : detached) {
        osg::beginEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
        brdf->setEnvironment(restore);
        osg::endEditCP(brdf, osg::UBRDFMaterial::EnvironmentFieldMask);
    }
    return written;
}

pxSaveResult pxSmartFile::writeProjectFile(const QString& path) {
    QString previousName;
    bool incrementKept = false;
    if (pxFileIO::isIncrementalSaveEnabled())
        incrementKept = pxFileIO::incrementalSave(path, previousName);
    const pxSaveResult written = pxFileIO::saveSmartReference(getNode(), utf8(path), stash);
    if (incrementKept && !written)
        pxFileIO::renameLastIncrementToOriginal(path, previousName);
    return written;
}

void pxSmartFile::collectNewMaterials(const std::set<osg::MaterialPtr>& before) {
    const std::set<osg::MaterialPtr> after = pxMaterials::getMaterialPoolMaterials();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(newMaterials, newMaterials.end()));
    if (!materialUpdatePending) {
        materialUpdatePending = true;
        pendingEntry = pendingMaterialUpdates().insert(pendingMaterialUpdates().end(), this);
        if (!materialUpdatesScheduled) {
            materialUpdatesScheduled = true;
            QTimer::singleShot(0, &pxSmartFile::updatePendingMaterials);
        }
    }
}

void pxSmartFile::updateMaterials() {
    materialUpdatePending = false;
    for (const osg::MaterialPtr& material : newMaterials) {
        if (material->getType().isDerivedFrom(osg::UEnvironmentMaterial::getClassType())) {
            // A notice for the views, not an edit of the content: the
            // references that show the material keep their changed marks.
            osg::beginEditCP(material, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
            osg::endEditCP(material, osg::AllFieldsMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
        }
    }
    if (!newMaterials.empty()) {
        pxMessage message;
        pxController::call("updateMaterials", message, 0);
    }
    newMaterials.clear();
    pxNodeUtils::validatePools();
}

void pxSmartFile::resetChildChanged() {
    const NodePtr node = getNode();
    if (!mayHoldReferencesBelow(node))
        return;
    pxReferencePool& pool = pxReferencePool::instance();
    osg::traverse(node, [&](NodePtr& n) {
        if (n == node)
            return osg::Action::Continue;
        pxReferenceNode reference(n);
        if (!reference.isValid())
            return osg::Action::Continue;
        // A nested smart reference keeps its own content and changed mark.
        if (reference.getCore()->getSmartFile() != osg::NullFC)
            return osg::Action::Skip;
        pool.resetChanged(reference.getCore());
        return osg::Action::Continue;
    });
}
