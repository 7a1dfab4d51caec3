#include "dataobject/pxdReferenceNodeImpl.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxLog.h"
#include "Kernel/pxMessage.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTreeChangeMonitor.h"
#include "Scene/pxTypeConverter.h"
#include "files/pxReferenceExporter.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/ExportSettings.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferencePath.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"

namespace {
// The handle on the scene node that the bound data object stands for.
pxReferenceNode handleOf(const pxdObject& object) {
    return pxReferenceNode(pxTypeConverter::convertNode(object));
}

FileReferencePtr fileOf(const pxReferenceNode& reference, pxReferenceTypes::Type type) {
    if (!reference.isValid())
        return FileReferencePtr();
    return type == pxReferenceTypes::SmartFileType ? reference.getCore()->getSmartFile()
                                                   : reference.getCore()->getSourceFile();
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString nativePath(const FileReferencePtr& file) {
    return file == osg::NullFC ? QString()
                               : QDir::toNativeSeparators(QString::fromStdString(file->getPath()));
}

pxReferenceTypes::FileState fileStateOf(const FileReferencePtr& file) {
    return file == osg::NullFC ? pxReferenceTypes::NoFileReference
                               : pxReferenceTypes::FileState(file->getState());
}

QString ownerOf(const FileReferencePtr& file) {
    return file == osg::NullFC ? QString() : QString::fromStdString(file->getOwner());
}

// A stored 0 means "never recorded": an invalid date, not 1970.
QDateTime dateOf(osg::UInt64 seconds) {
    return seconds == 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(qint64(seconds));
}

void setPathOf(const FileReferencePtr& file, const QString& path) {
    osg::beginEditCP(file, FileReference::PathFieldMask);
    file->setPath(utf8(path));
    osg::endEditCP(file, FileReference::PathFieldMask);
}
} // namespace

bool pxdReferenceNodeImpl::hasSourceReference() const {
    return fileOf(handleOf(*this), pxReferenceTypes::SourceFileType) != osg::NullFC;
}

bool pxdReferenceNodeImpl::hasSmartReference() const {
    return fileOf(handleOf(*this), pxReferenceTypes::SmartFileType) != osg::NullFC;
}

bool pxdReferenceNodeImpl::isLoaded() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && reference.getState() == pxReferenceTypes::Loaded;
}

bool pxdReferenceNodeImpl::isChanged() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && pxReferencePool::instance().isChanged(reference.getCore());
}

bool pxdReferenceNodeImpl::isSubReferenceChanged() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && pxReferencePool::instance().isSubReferenceChanged(reference.getCore());
}

bool pxdReferenceNodeImpl::isSelfOrSubReferenceChanged() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() &&
           pxReferencePool::instance().isSelfOrSubReferenceChanged(reference.getCore());
}

bool pxdReferenceNodeImpl::isRootNode() const {
    return handleOf(*this).isRootNode();
}

void pxdReferenceNodeImpl::createSmartReference() {
    if (isRootNode() || isLocked())
        return;
    handleOf(*this).getSmartFileReference(true);
}

void pxdReferenceNodeImpl::createSourceReference() {
    if (!isLocked())
        handleOf(*this).getSourceFileReference(true);
}

void pxdReferenceNodeImpl::removeSmartReference() {
    if (!isLocked())
        handleOf(*this).removeSmartReference();
}

void pxdReferenceNodeImpl::removeSourceReference() {
    if (!isLocked())
        handleOf(*this).removeSourceReference();
}

void pxdReferenceNodeImpl::unload() {
    pxReferenceNode reference = handleOf(*this);
    if (!isLocked() && !reference.isRootNode())
        reference.unload();
}

void pxdReferenceNodeImpl::load() {
    pxReferenceNode reference = handleOf(*this);
    if (!reference.isValid())
        return;
    if (!reference.getSmartPath().empty())
        loadSmartReference();
    else
        loadSourceReference();
}

void pxdReferenceNodeImpl::loadSourceReference() {
    // A plain node has no source file to read again.
    if (isLocked() || !handleOf(*this).isValid())
        return;
    pxMessage message;
    message.set("nodes", boost::any(std::vector<NodePtr>{pxTypeConverter::convertNode(*this)}), true);
    pxController::call("reloadNodesFromFile", message, 0);
    // Missing or of another type: nothing was reloaded.
    std::vector<NodePtr> reloaded;
    if (!message.get("reloadedNodes", reloaded))
        return;
    for (const NodePtr& node : reloaded)
        pxReferenceNode(node).setState(pxReferenceTypes::Loaded);
}

namespace {
// After a smart reference's content came in: the references inside it get
// their paths and states and load in turn, and the change tracking starts.
void finishSmartLoad(pxReferenceNode& reference) {
    if (pxReferenceInterface* lookup = referenceInterface()) {
        ImportOptions options;
        options.keepUnloaded = true;
        options.skipRoot = true;
        options.loadSmartReferences = true;
        lookup->importReferences(reference.getNode(), options);
    }
    reference.resetChanged();
    // Content the node held besides the file's is in no file yet.
    if (pxSmartFileRegistry::instance().keptOtherContent(reference.getCore()))
        reference.markChanged();
    pxScenegraph::update(false);
}
} // namespace

void pxdReferenceNodeImpl::loadSmartReference() {
    pxReferenceNode reference = handleOf(*this);
    if (isLocked() || reference.getSmartPath().empty())
        return;
    // Loaded already: nothing is read, and what was edited since the last
    // load or save stays marked, so that the next save writes it.
    pxReferencePool& pool = pxReferencePool::instance();
    const ExtReferencePtr core = reference.getCore();
    if (reference.getState() == pxReferenceTypes::Loaded &&
        (pxSmartFileRegistry::instance().isSmartFileLoaded(core) || pool.isSelfOrSubReferenceChanged(core)))
        return;
    if (!reference.loadSmartReference())
        return;
    finishSmartLoad(reference);
}

pxReferenceTypes::State pxdReferenceNodeImpl::getState() const {
    return pxReferenceTypes::State(handleOf(*this).getState());
}

void pxdReferenceNodeImpl::saveSmartReference() {
    // Only a reference is saved: a plain node (a group holding references)
    // asks for nothing to be written.
    pxReferenceNode reference = handleOf(*this);
    if (!reference.isValid())
        return;
    const NodePtr start = reference.getNode();
    const pxReferenceSettings& settings = pxReferenceSettings::instance();
    ExportSettings exportSettings;
    exportSettings.location = settings.getExportLocation();
    exportSettings.customExportPath = utf8(settings.getCustomExportPath());
    pxReferenceExporter exporter(start, exportSettings);
    exporter.run();
}

void pxdReferenceNodeImpl::saveSmartReferenceAs(const QString& path, bool unshare) {
    pxReferenceNode reference = handleOf(*this);
    // Without a smart file there is no sub-scene to write and no kind of file
    // to choose: refuse before anything reaches the disk.
    if (!reference.isValid() || reference.getCore()->getSmartFile() == osg::NullFC || path.isEmpty())
        return;
    pxReferenceInterface* lookup = referenceInterface();
    const bool samePath = lookup && lookup->isSamePath(utf8(path), reference.getSmartPath());
    if (!pxSmartFileRegistry::instance().saveSmartFileAs(reference.getCore(), path))
        return;

    NodePtr node = reference.getNode();
    if (!samePath && unshare) {
        // Only this node moves to the new file; the others keep the old one.
        const NodePtr own = pxScenegraph::unshareNode(node, 1, false, false);
        if (own != osg::NullFC)
            node = own;
    }
    pxReferenceNode target(node);
    target.unload();
    // One undo step takes the node back to its old file: two (remove, then
    // add) would leave a node with content and no smart file after one undo.
    const FileReferencePtr file = FileReference::create();
    setPathOf(file, path);
    setFileReferenceWithUndo(pxReferenceTypes::SmartFileType, node, file);

    pxNodeUtils::setName(node, utf8(QFileInfo(path).baseName()), true, osg::NullFC);
    // The node shows what it just wrote: the file itself is read, never a
    // loaded twin's older content of the same file.
    pxReferencePool& pool = pxReferencePool::instance();
    pxReferenceNode written(node);
    if (written.isValid() && pxSmartFileRegistry::instance().loadSmartFile(written.getCore()))
        finishSmartLoad(written);
    else
        pxdReferenceNode(pxTypeConverter::convertNode(node)).loadSmartReference();
    // Other references of that file now show an older version of it; the
    // time may not have moved within the second, the content has.
    const FileReferencePtr now = written.isValid() ? written.getCore()->getSmartFile() : FileReferencePtr();
    if (now != osg::NullFC && now->getChecksum() != 0) {
        for (const ExtReferencePtr& other : pool.getReferencesWithSameSmartFile(written.getCore())) {
            const FileReferencePtr file = other->getSmartFile();
            if (other == written.getCore() || file == osg::NullFC || file == now ||
                file->getChecksum() == 0 || file->getChecksum() == now->getChecksum())
                continue;
            // Bookkeeping, as the background check writes it: no edit of the content.
            osg::beginEditCP(file, FileReference::StateFieldMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
            file->setState(pxReferenceTypes::Outdated);
            osg::endEditCP(file, FileReference::StateFieldMask, pxTreeChangeMonitor::HostBookkeepingOrigin);
        }
    }
}

void pxdReferenceNodeImpl::setSourcePath(const QString& path) {
    if (isLocked())
        return;
    if (pxFileIO::isProjectFile(path) || path.endsWith(".osb")) {
        pxLog::error("Pallox project or OSB files are not allowed as a source reference.");
        return;
    }
    const FileReferencePtr source = fileOf(handleOf(*this), pxReferenceTypes::SourceFileType);
    if (source != osg::NullFC)
        setPathOf(source, path);
}

QString pxdReferenceNodeImpl::getSourcePath() const {
    return nativePath(fileOf(handleOf(*this), pxReferenceTypes::SourceFileType));
}

pxReferenceTypes::FileState pxdReferenceNodeImpl::getSourceFileState() const {
    return fileStateOf(fileOf(handleOf(*this), pxReferenceTypes::SourceFileType));
}

QString pxdReferenceNodeImpl::getSourceOwner() const {
    return ownerOf(fileOf(handleOf(*this), pxReferenceTypes::SourceFileType));
}

QDateTime pxdReferenceNodeImpl::getSourceLastModified() const {
    const FileReferencePtr source = fileOf(handleOf(*this), pxReferenceTypes::SourceFileType);
    return source == osg::NullFC ? QDateTime() : dateOf(source->getLastModified());
}

QDateTime pxdReferenceNodeImpl::getSourceImportDate() const {
    const FileReferencePtr source = fileOf(handleOf(*this), pxReferenceTypes::SourceFileType);
    return source == osg::NullFC ? QDateTime() : dateOf(source->getImportDate());
}

void pxdReferenceNodeImpl::setSmartPath(const QString& path) {
    if (isLocked())
        return;
    const FileReferencePtr smart = fileOf(handleOf(*this), pxReferenceTypes::SmartFileType);
    if (smart != osg::NullFC)
        setPathOf(smart, path);
}

QString pxdReferenceNodeImpl::getSmartPath() const {
    return nativePath(fileOf(handleOf(*this), pxReferenceTypes::SmartFileType));
}

QString pxdReferenceNodeImpl::createSmartPath(pxReferenceTypes::ExportLocation location, QString customPath) {
    pxReferenceNode reference = handleOf(*this);
    if (!reference.isValid())
        return QString();
    QString path;
    const FileReferencePtr source = reference.getCore()->getSourceFile();
    if (source != osg::NullFC && !source->getPath().empty()) {
        const QFileInfo file(QString::fromStdString(source->getPath()));
        const QString folder = location != pxReferenceTypes::NextToSource ? customPath : file.path();
        path = toDirectoryPath(folder) + file.completeBaseName() + ".xpb";
    } else {
        if (location == pxReferenceTypes::CustomExportFolder)
            path = toDirectoryPath(customPath);
        const QString name = QString::fromStdString(reference.getName());
        path += (name.isEmpty() ? pxdReferenceNode::tr("SmartReference") : name) + ".xpb";
    }
    return pxReferencePath(path, pxFileIO::getFilename()).makeAbsolute();
}

pxReferenceTypes::FileState pxdReferenceNodeImpl::getSmartFileState() const {
    return fileStateOf(fileOf(handleOf(*this), pxReferenceTypes::SmartFileType));
}

QString pxdReferenceNodeImpl::getSmartOwner() const {
    return ownerOf(fileOf(handleOf(*this), pxReferenceTypes::SmartFileType));
}

QDateTime pxdReferenceNodeImpl::getSmartLastModified() const {
    const FileReferencePtr smart = fileOf(handleOf(*this), pxReferenceTypes::SmartFileType);
    return smart == osg::NullFC ? QDateTime() : dateOf(smart->getLastModified());
}

QDateTime pxdReferenceNodeImpl::getSmartCreationDate() const {
    const FileReferencePtr smart = fileOf(handleOf(*this), pxReferenceTypes::SmartFileType);
    if (smart == osg::NullFC)
        return QDateTime();
    const QFileInfo file(QString::fromStdString(smart->getPath()));
    return file.exists() ? file.birthTime() : QDateTime();
}
