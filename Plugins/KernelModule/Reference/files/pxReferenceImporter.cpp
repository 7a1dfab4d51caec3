#include "files/pxReferenceImporter.h"

#include <QFileInfo>
#include <typeinfo>

#include "IO/pxFileIOHelper.h"
#include "IO/pxMetaDataReader.h"
#include "files/pxReferenceLoadGuard.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferencePath.h"
#include "pool/pxFileLookCache.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"

namespace {

// Whether anything is at path. The run's look at it also keys it for the
// cycle guard, which asks about the same file a moment later.
bool existsInPass(std::string const& path) {
    if (pxReferenceLoadPass* pass = pxReferenceLoadPass::current())
        return !pass->fileKey(path).isEmpty();
    return QFileInfo::exists(QString::fromStdString(path));
}

} // namespace

pxReferenceImporter::pxReferenceImporter(NodePtr const& root, ImportOptions const& options)
    : root(root), options(options) {}

pxReferenceImporter::~pxReferenceImporter() = default;

void pxReferenceImporter::run() {
    if (root == osg::NullFC)
        return;
    const QString masterFile = QString::fromStdString(options.fileName);
    const pxdXltSettings settings = pxFileIOHelper::getImportSettingsByFileName(masterFile, false);
    const bool embed = settings.getSmartReferenceBehavior() == pxdXltSettings::EmbedSmartReferences;

    // Projects refer to few files many times: each is looked at once per run.
    pxFileLookCache looks;
    // A reference cycle met many times in the content is said once.
    pxReferenceLoadPass pass;
    pxReferenceNode start(root);
    if (start.isValid()) {
        if (embed)
            dropSmartFileLink(start, looks);
        start.updateFileStates(looks);
    }
    PlainContent plain;
    pxReferenceFilesAround around(root);
    osg::traverse(
        root,
        [this, embed, &masterFile, &looks, &plain, &around](NodePtr& node) {
            const osg::Action::ResultE result = visit(node, embed, masterFile, looks, plain, around);
            around.enter(node);
            return result;
        },
        [&around](NodePtr& node, osg::Action::ResultE) {
            around.leave(node);
            return osg::Action::Continue;
        });
    resetChanged(plain);
}

namespace {

osg::UInt32 childId(NodePtr const& node, osg::UInt32 index) {
    const NodePtr child = node->getChild(index);
    return child != osg::NullFC ? child->getId() : 0;
}

bool hasChildren(NodePtr const& node, std::vector<osg::UInt32> const& ids) {
    if (node->getNChildren() != ids.size())
        return false;
    for (osg::UInt32 i = 0; i < ids.size(); ++i)
        if (childId(node, i) != ids[i])
            return false;
    return true;
}

} // namespace

void pxReferenceImporter::resetChanged(PlainContent const& plain) {
    pxReferenceInterface* references = referenceInterface();
    if (!references)
        return;
    // Another module's interface may tell references apart its own way.
    if ((plain.empty() && keptMarks.empty()) || !isOwnReferenceInterface(*references)) {
        references->resetChanged(root);
        return;
    }
    // The interface's own walk, leaving out content known to hold no reference.
    pxReferencePool& pool = pxReferencePool::instance();
    osg::traverse(root, [&](NodePtr& visited) {
        const ExtReferencePtr core = references->getExtReference(visited);
        if (core == osg::NullFC)
            return osg::Action::Continue;
        if (!keptMarks.count(core->getId()))
            pool.resetChanged(core);
        auto it = plain.find(visited->getId());
        return it != plain.end() && hasChildren(visited, it->second) ? osg::Action::Skip
                                                                     : osg::Action::Continue;
    });
}

osg::Action::ResultE pxReferenceImporter::visit(NodePtr const& node, bool embed, QString const& masterFile,
                                                pxFileLookCache& looks, PlainContent& plain,
                                                pxReferenceFilesAround& around) {
    if (node == osg::NullFC)
        return osg::Action::Skip;
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return osg::Action::Continue;
    // Shared sub-assemblies: every further use of a file that was read (or
    // copied) once in this run is a copy of it, and visiting the copy again
    // would copy it again at every level below.
    if (isCopyOfHandled(node))
        return osg::Action::Skip;
    const osg::Action::ResultE handled =
        options.skipReferenceChildren ? osg::Action::Skip : osg::Action::Continue;

    // A reference is stored relative to the file that holds it: the smart
    // file of the reference around it, or the file the content came from.
    // Files written when nested references were stored relative to the
    // project still open: that folder is looked in next.
    const FileReferencePtr stored = reference.getCore()->getSmartFile();
    if (stored != osg::NullFC && !stored->getPath().empty() && !existsInPass(stored->getPath())) {
        const QString outer = masterFile.isEmpty() ? holdingFile(NodePtr(), QString()) : masterFile;
        const QString holder = holdingFile(node, outer);
        if (!resolveFileReference(stored, holder, outer))
            followUnwrittenFile(stored, holder);
    }
    pxReferencePool& pool = pxReferencePool::instance();
    const ExtReferencePtr core = reference.getCore();
    const FileReferencePtr smart = core->getSmartFile();
    // A reference whose file this visit is about to read gets its smart file
    // state from the stamp of that read, which sets every field the state
    // update sets; the update is then left out, and so is its look at the
    // file (the read's own open stands for it). Any other outcome still gets
    // the update, only after the load instead of before it: nothing on the
    // way reads the file's state. A reference loaded from a twin takes its
    // twin's record and so is updated before, as it always was.
    const bool readsFile = options.loadSmartReferences && !(options.skipRoot && node == root) &&
                           !(reference.getState() == pxReferenceTypes::NotLoaded && options.keepUnloaded &&
                             (node == root || node->getNChildren() == 0)) &&
                           !options.checkAssemblyReferences && smart != osg::NullFC &&
                           !pxSmartFileRegistry::instance().isSmartFileLoaded(core) &&
                           pxSmartFileRegistry::instance().findLoadedWithSameSmartFile(core) == osg::NullFC;
    pxReferenceNode::updateFileState(core->getSourceFile(), looks);
    // The source file may be the smart file: then the pass has looked already.
    const bool deferSmart = readsFile && !looks.known(smart->getPath());
    if (!deferSmart)
        pxReferenceNode::updateFileState(smart, looks);

    if (!options.loadSmartReferences) {
        if (node->getNChildren() == 0)
            reference.setState(pxReferenceTypes::NotLoaded);
        return handled;
    }
    if (options.skipRoot && node == root)
        return osg::Action::Continue;
    // Unloaded and empty stays so. Unloaded with content came that way inside
    // the file around it: a copy kept because its own file could not be read
    // when that file was written. It is tried again, so that it either shows
    // its file or says why it cannot.
    if (reference.getState() == pxReferenceTypes::NotLoaded && options.keepUnloaded &&
        (node == root || node->getNChildren() == 0))
        return osg::Action::Continue;
    // A reference without a smart file has nothing to load and no metadata to read.
    if (options.checkAssemblyReferences && !reference.getSmartPath().empty()) {
        // A file that holds no imported assemblies is not worth loading now;
        // one whose metadata cannot be read is loaded all the same.
        pxMetaDataReader metaData;
        if (metaData.read(reference.getSmartPath()) && metaData.getAssemblyFileReferences().empty()) {
            reference.setState(pxReferenceTypes::NotLoaded);
            return osg::Action::Continue;
        }
    }
    const bool wasLoaded = pxSmartFileRegistry::instance().isSmartFileLoaded(core);
    // Content this run did not read (a core shared with a node that was
    // loaded before, brought along by a copy from a loaded twin) keeps its
    // edits, and with them its mark: reset, its next save would write nothing
    // and a later read would take the edit for a copy of the file.
    if (wasLoaded && pool.isChanged(core))
        keptMarks.insert(core->getId());
    // A copy that came with an outer file and was edited since is no copy
    // any more: its own file is not read over the edits.
    if (!wasLoaded && node != root && reference.getState() == pxReferenceTypes::Loaded &&
        node->getNChildren() > 0 && pool.isChanged(core)) {
        keptMarks.insert(core->getId());
        if (deferSmart)
            pxReferenceNode::updateFileState(smart, looks);
        return handled;
    }
    // A repeat of a file it lies in stays unloaded and empty: nothing below it to visit.
    if (!wasLoaded && !pxReferenceLoadGuard::admit(node, around.chainTo(reference.getSmartPath()))) {
        if (deferSmart)
            pxReferenceNode::updateFileState(smart, looks);
        return osg::Action::Skip;
    }
    if (deferSmart) {
        // Not loaded and no twin (tested above, and nothing since changed
        // either): what loadSmartReference comes down to.
        pxSmartFileRegistry::instance().loadSmartFile(core, &looks);
        // A read that stamped the reference left its look in the pass.
        if (!looks.known(smart->getPath()))
            pxReferenceNode::updateFileState(smart, looks);
    } else {
        reference.loadSmartReference(looks);
    }
    // Stored as loaded, but its file is there and cannot be read: it does not
    // claim to show the file. What it holds (a copy that came with the file
    // around it) stays.
    std::string unreadable;
    if (!pxSmartFileRegistry::instance().isSmartFileLoaded(core) &&
        reference.getState() == pxReferenceTypes::Loaded &&
        pxReferenceLoadProblems::get(core, unreadable) == pxReferenceTypes::UnreadableFile)
        reference.setState(pxReferenceTypes::NotLoaded);
    // Stored unloaded with a copy kept (its file could not be read when the
    // file around it was written), and its file is gone now: the copy is all
    // there is of its content. It is shown as a reference whose file is gone
    // shows the copy that came with the file around it, loaded, so that it
    // can be unloaded or saved under another name like one.
    else if (!pxSmartFileRegistry::instance().isSmartFileLoaded(core) && node != root &&
             reference.getState() == pxReferenceTypes::NotLoaded && node->getNChildren() > 0 &&
             smart != osg::NullFC && !smart->getPath().empty() &&
             !QFileInfo::exists(QString::fromStdString(smart->getPath())))
        reference.setState(pxReferenceTypes::Loaded);
    // Read from its file just now, with content that holds no reference: the
    // visits below would find nothing to do.
    const bool readPlain =
        !wasLoaded && pxSmartFileRegistry::instance().isSmartFileLoadedWithoutSubReferences(core);
    if (embed)
        dropSmartFileLink(reference, looks);
    if (!readPlain)
        return handled;
    std::vector<osg::UInt32>& children = plain[node->getId()];
    for (osg::UInt32 i = 0; i < node->getNChildren(); ++i)
        children.push_back(childId(node, i));
    return osg::Action::Skip;
}

bool pxReferenceImporter::isCopyOfHandled(NodePtr const& node) {
    osg::NodeCore* core = node->coreRaw();
    const auto first = firstUsers.emplace(core->getId(), node->getId());
    if (first.second || first.first->second == node->getId())
        return false;
    osg::FieldContainerPtr container = osg::FieldContainerFactory::the()->getContainer(first.first->second);
    osg::Node* original = container != osg::NullFC ? dynamic_cast<osg::Node*>(container.get()) : nullptr;
    if (!original || original->coreRaw() != core || original->getNChildren() != node->getNChildren())
        return false;
    for (osg::UInt32 i = 0; i < node->getNChildren(); ++i) {
        const NodePtr mine = node->getChild(i), theirs = original->getChild(i);
        if (mine == osg::NullFC || theirs == osg::NullFC || mine->coreRaw() != theirs->coreRaw())
            return false;
    }
    return true;
}

void pxReferenceImporter::dropSmartFileLink(pxReferenceNode& reference, pxFileLookCache& looks) {
    const ExtReferencePtr core = reference.getCore();
    if (core == osg::NullFC)
        return;
    pxSmartFileRegistry::instance().removeSmartFile(core);
    osg::beginEditCP(core, ExtReference::SmartFileFieldMask);
    core->setSmartFile(FileReferencePtr());
    osg::endEditCP(core, ExtReference::SmartFileFieldMask);
    reference.updateFileStates(looks);
}
