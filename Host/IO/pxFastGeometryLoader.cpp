/*
 * Loads a section file into a node tree in one pass of fixed steps: choose the scene section, read
 * the small sections, decode scene and bulk data, then collect the checksum, send edits and fill
 * the summary. The setters only store options, so they must be called before load. load wraps
 * loadFile and turns a failed allocation into the same outcome as other failures: a logged reason
 * and a null node.
 */
#include "IO/pxFastGeometryLoader.h"

#include <QDateTime>
#include <QFileInfo>
#include <new>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFileIO.h"
#include "IO/pxSceneDecoder.h"
#include "IO/pxSectionFileReader.h"
#include "Kernel/pxLog.h"
#include "Materials/pxMaterials.h"

pxFastGeometryLoader::pxFastGeometryLoader() = default;

void pxFastGeometryLoader::setShowProgress(bool show) {
    showProgress = show;
}
void pxFastGeometryLoader::setShowImportOptions(bool show) {
    showImportOptions = show;
}
void pxFastGeometryLoader::setAddFileInfo(bool add) {
    addFileInfo = add;
}
void pxFastGeometryLoader::setMergeMaterials(bool merge) {
    mergeMaterials = merge;
}
void pxFastGeometryLoader::setMaterialPoolHandling(MaterialPoolHandling handling) {
    poolHandling = handling;
}
void pxFastGeometryLoader::setIgnoreEnvironmentUpdates(bool ignore) {
    ignoreEnvironmentUpdates = ignore;
}
void pxFastGeometryLoader::setStashLoadedData(bool on) {
    stashLoadedData = on;
}
void pxFastGeometryLoader::setComputeChecksum(bool compute) {
    computeChecksum = compute;
}

osg::NodePtr pxFastGeometryLoader::load(const std::string& utf8Path) {
    // Reading a section can fail for memory as well (the decoder handles its
    // own allocations): the load fails, the host goes on.
    try {
        return loadFile(utf8Path);
    } catch (const std::bad_alloc&) {
        error = "too large to load: needs " + std::to_string(sectionBytes) + " bytes";
        pxLog::error("Can't read file '%s': %s", utf8Path.c_str(), error.c_str());
        // Memory can also run out after loadFile has filled the stash, for instance while the
        // summary is built, so it is emptied here too.
        stash.clear();
        return osg::NodePtr();
    }
}

osg::NodePtr pxFastGeometryLoader::loadFile(const std::string& utf8Path) {
    using namespace pxSectionFile;
    // Results of the previous load are dropped first, so that an early return cannot leave them
    // looking like results of this one.
    stash.clear();
    summary = Summary();
    error.clear();
    checksum = 0;
    checksumVersion = pxFileIdentity();
    checksumModified = 0;
    checksumOwner = 0;

    // Stays null when progress is off; the guard and advance then pass that null on to pxFileIO.
    QPXSubProgress* progress = nullptr;
    if (showProgress)
        progress = pxFileIO::addAdvancedProgress(
            QStringLiteral("Loading %1").arg(QFileInfo(QString::fromUtf8(utf8Path.c_str())).fileName()), 4);
    // Removed however the load ends.
    struct ProgressGuard {
        QPXSubProgress* progress;
        ~ProgressGuard() { pxFileIO::removeAdvancedProgress(progress); }
    } guard{progress};
    auto advance = [progress]() { pxFileIO::increaseAdvancedProgress(progress); };
    auto failWith = [&](const std::string& reason) {
        error = reason;
        pxLog::error("Can't read file '%s': %s", utf8Path.c_str(), reason.c_str());
        return osg::NodePtr();
    };

    pxSectionFileReader file;
    file.setFileChecksum(computeChecksum);
    if (!file.open(utf8Path))
        return failWith(file.error());
    const pxSectionFileReader::Section* plainScene = file.find(sceneSection);
    // In a file of a lower major version a section of this name is not taken for a scene; the loop
    // below treats it like any other extra section.
    const pxSectionFileReader::Section* packedScene =
        file.major() >= packedSceneMajor ? file.find(packedSceneSection) : nullptr;
    if (plainScene && packedScene)
        return failWith("the file holds both a scene and a packed scene section");
    const pxSectionFileReader::Section* scene = plainScene ? plainScene : packedScene;
    if (!scene)
        return failWith("the file has no scene section");
    // Required for either form of scene. Checking it before the decoder runs also means that the
    // find in the decode call cannot return null.
    if (!file.find(bulkSection))
        return failWith("the file has no bulk section");
    pxSmartReferenceStash found;
    for (const pxSectionFileReader::Section& s : file.sections()) {
        // The scene is recognised by address, which works for the plain and the packed form alike.
        // It and the bulk section are left to the decoder.
        if (&s == scene || s.name == bulkSection)
            continue;
        // Small sections: read whole, so that a damaged one is found now.
        std::string bytes;
        sectionBytes = s.size;
        if (!file.read(s, bytes))
            return failWith(file.error());
        // The metadata section has been read like the others, so damage in it still fails the
        // load, but it is not kept.
        if (s.name != metadataSection)
            found.addSection(s.name, std::move(bytes));
    }
    advance();

    pxSceneDecoder decoder;
    // Merging needs both settings: with KeepOutOfMaterialPool the decoder gets no pool, even when
    // merging is switched on.
    if (mergeMaterials && poolHandling == AddToMaterialPool)
        decoder.setMergePool(pxMaterials::getMaterialPoolMaterials());
    decoder.setStepCallback(advance);
    osg::NodePtr top = decoder.decode(file, *scene, scene == packedScene, file.find(bulkSection));
    if (top == osg::NullFC)
        return failWith(decoder.error());
    // No checksum is no failure: the caller then reads the file for it.
    if (computeChecksum && !file.finishFileChecksum(checksum, checksumVersion)) {
        // Both return to their unset values, whatever the failed call left in them, so checksum
        // and version are either both given or both absent.
        checksum = 0;
        checksumVersion = pxFileIdentity();
    } else if (computeChecksum) {
        // Taken from what the reader noted for the opened file instead of asking the path again,
        // which could by now name a different file.
        checksumModified = file.openedModifiedSeconds();
        checksumOwner = file.openedOwnerId();
    }

    // The loaded references were created empty; one edit each lets the
    // reference pool see their fields.
    for (const osg::ExtReferencePtr& ref : decoder.loadedReferences()) {
        for (const osg::FileReferencePtr& f : {ref->getSourceFile(), ref->getSmartFile()}) {
            osg::beginEditCP(f);
            osg::endEditCP(f);
        }
        osg::beginEditCP(ref);
        osg::endEditCP(ref);
    }
    if (!ignoreEnvironmentUpdates)
        for (const osg::MaterialPtr& environment : decoder.loadedEnvironments()) {
            osg::beginEditCP(environment);
            osg::endEditCP(environment);
        }
    if (addFileInfo) {
        // Added after decoding, so this attachment is not part of the fileInfos count in the
        // summary. Its fields are set before it is attached.
        osg::FileInfoPtr info = osg::FileInfo::create();
        info->setFileName(utf8Path);
        info->setImportDate(osg::UInt64(QDateTime::currentSecsSinceEpoch()));
        osg::beginEditCP(top, osg::Node::AttachmentsFieldMask);
        top->addAttachment(info);
        osg::endEditCP(top, osg::Node::AttachmentsFieldMask);
    }
    // Handed over only after decoding has succeeded. With the option off, the sections were still
    // read and checked, and are dropped on return.
    if (stashLoadedData)
        stash = std::move(found);

    summary.kind = kindName(file.kind());
    summary.versionMajor = file.major();
    summary.versionMinor = file.minor();
    // Lists every section of the file, including scene, bulk and metadata, in the reader's order.
    for (const pxSectionFileReader::Section& s : file.sections())
        summary.sections.push_back(s.name);
    summary.nodes = decoder.counts().nodes;
    summary.references = decoder.counts().references;
    summary.materials = decoder.counts().materials;
    summary.geometryBytes = decoder.counts().geometryBytes;
    summary.fileInfos = decoder.counts().fileInfos;
    summary.referenceNodes = decoder.counts().referenceNodes;
    advance();
    return top;
}

const pxSmartReferenceStash& pxFastGeometryLoader::getStash() const {
    // Refers to the loader's own member, which the next load clears; a caller who needs the
    // sections longer must copy them first.
    return stash;
}
