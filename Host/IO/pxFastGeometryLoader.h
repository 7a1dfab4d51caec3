#pragma once
#include <string>
#include <vector>

#include "IO/pxFileIdentity.h"
#include "IO/pxSmartReferenceStash.h"
#include "OpenSG/OSGNode.h"

// Reads the host's scene files (".osb") and project files (".xpb"); the kind
// is taken from the file's magic number, not from its name.
class pxFastGeometryLoader {
public:
    // AddToMaterialPool: loaded materials join the pool and, with merging on,
    // are replaced by an equal material already in it. KeepOutOfMaterialPool:
    // loaded materials stay the file's own and are never merged.
    enum MaterialPoolHandling { AddToMaterialPool = 0, KeepOutOfMaterialPool = 1 };

    pxFastGeometryLoader();

    // Reports the load through the host's advanced progress.
    void setShowProgress(bool show);
    // The headless host has no import dialog; kept for the callers' sake.
    void setShowImportOptions(bool show);
    // Records the loaded file in a FileInfo attachment of the top node.
    void setAddFileInfo(bool add);
    // Replaces each loaded material by an equal one (type and fields) of the pool.
    void setMergeMaterials(bool merge);
    void setMaterialPoolHandling(MaterialPoolHandling handling);
    // Off: every loaded environment material gets an edit afterwards, so that
    // the host recomputes it. On: the caller does that itself.
    void setIgnoreEnvironmentUpdates(bool ignore);
    // Keeps the sections this version does not interpret in getStash().
    void setStashLoadedData(bool stash);
    // Computes pxFile::getChecksum of the file from the bytes the load reads,
    // so that a caller who records it need not read the file again.
    void setComputeChecksum(bool compute);

    // The top node of the file, attached nowhere; null on failure, with one
    // host error log line naming the file and the fault.
    osg::NodePtr load(const std::string& utf8Path);
    const pxSmartReferenceStash& getStash() const;
    // After a successful load with setComputeChecksum: the file's checksum
    // and the version of the file it belongs to; 0 and an invalid version
    // when it was not asked for or the file changed while it was read.
    osg::UInt32 getChecksum() const { return checksum; }
    const pxFileIdentity& getChecksumVersion() const { return checksumVersion; }
    // Of that same version (valid with it): its modification time in whole
    // seconds as the file system keeps them, and its owner's user id.
    osg::UInt64 getChecksumModified() const { return checksumModified; }
    unsigned getChecksumOwner() const { return checksumOwner; }

    // What the last successful load found in the file.
    struct Summary {
        std::string kind; // "scene" or "project"
        int versionMajor = 0;
        int versionMinor = 0;
        std::vector<std::string> sections; // all checked against their checksums
        unsigned long long nodes = 0;
        unsigned long long references = 0;
        unsigned long long materials = 0;
        unsigned long long geometryBytes = 0;
        unsigned long long fileInfos = 0;      // FileInfo attachments read from the file
        unsigned long long referenceNodes = 0; // nodes with an ExtReference (or derived) core
    };
    const Summary& getSummary() const { return summary; }
    // The reason of the last failed load, as written to the log.
    const std::string& getError() const { return error; }

private:
    osg::NodePtr loadFile(const std::string& utf8Path);

    bool showProgress = false;
    osg::UInt64 sectionBytes = 0; // the section being read
    bool showImportOptions = false;
    bool addFileInfo = false;
    bool mergeMaterials = false;
    MaterialPoolHandling poolHandling = AddToMaterialPool;
    bool ignoreEnvironmentUpdates = false;
    bool stashLoadedData = false;
    bool computeChecksum = false;
    osg::UInt32 checksum = 0;
    pxFileIdentity checksumVersion;
    osg::UInt64 checksumModified = 0;
    unsigned checksumOwner = 0;
    pxSmartReferenceStash stash;
    Summary summary;
    std::string error;
};
