#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IO/pxChecksumStream.h"
#include "IO/pxFileIdentity.h"
#include "IO/pxSectionFile.h"

// Opens a scene or project file and checks its frame: magic, version, table
// of contents and section bounds. Section contents are read on request and
// checked against their checksums. Every failure leaves a readable reason.
class pxSectionFileReader {
public:
    struct Section {
        std::string name;
        osg::UInt64 offset = 0;
        osg::UInt64 size = 0;
        osg::UInt64 checksum = 0;
    };
    // Receives consecutive pieces of a section; false stops the reading.
    using Consumer = std::function<bool(const char* data, std::size_t size)>;

    pxSectionFileReader() = default;
    ~pxSectionFileReader();
    pxSectionFileReader(const pxSectionFileReader&) = delete;
    pxSectionFileReader& operator=(const pxSectionFileReader&) = delete;

    // With on, every byte this reader reads also goes into the host's file
    // checksum (pxFile::getChecksum), in file order whatever the order of the
    // reads; set before open.
    void setFileChecksum(bool on) { wantFileChecksum = on; }
    bool open(const std::string& path);
    const std::string& error() const { return errorText; }

    pxSectionFile::Kind kind() const { return fileKind; }
    osg::UInt16 major() const { return versionMajor; }
    osg::UInt16 minor() const { return versionMinor; }
    osg::UInt64 fileSize() const { return size; }
    const std::vector<Section>& sections() const { return list; }
    const Section* find(const std::string& name) const;

    // The whole section, checked.
    bool read(const Section& section, std::string& out);
    // The section in order, in pieces, checked after the last piece; the
    // consumer sees unchecked bytes and must not keep anything on failure.
    bool stream(const Section& section, const Consumer& consumer);

    // bytes of the section from offset within it, unchecked (the caller
    // checks the section's checksum); false when they lie beyond its end.
    bool readRange(const Section& section, osg::UInt64 offset, void* out, std::size_t bytes);
    // The section's bytes, unchecked, when the file was small enough to be
    // read whole when it was opened; null otherwise.
    const char* held(const Section& section) const;

    // Completes the file checksum, reading only what was not read yet, and
    // gives it with the version of the file it belongs to. False, with
    // nothing given, when it was not asked for, a read failed or the file
    // changed since open.
    bool finishFileChecksum(osg::UInt32& checksum, pxFileIdentity& version);
    // With the file checksum on: the modification time (whole seconds, as the
    // file system keeps them) and the owner's user id of the version opened.
    osg::UInt64 openedModifiedSeconds() const { return openedSeconds; }
    unsigned openedOwnerId() const { return openedOwner; }

private:
    bool fail(const std::string& reason);
    bool readAt(osg::UInt64 offset, void* out, std::size_t bytes);

    void hashRead(osg::UInt64 offset, const char* data, std::size_t bytes);
    void hashAhead();

    int fd = -1;
    osg::UInt64 size = 0;
    pxSectionFile::Kind fileKind = pxSectionFile::Kind::Unknown;
    osg::UInt16 versionMajor = 0;
    osg::UInt16 versionMinor = 0;
    std::vector<Section> list;
    std::string errorText;

    bool wantFileChecksum = false;
    std::unique_ptr<pxChecksumStream> fileHash;
    pxFileIdentity openedVersion;
    osg::UInt64 openedSeconds = 0;
    unsigned openedOwner = 0;
    // Bytes before hashedTo are in fileHash; pieces read beyond it wait in
    // ahead (up to aheadLimit bytes) until the hash reaches them.
    osg::UInt64 hashedTo = 0;
    std::map<osg::UInt64, std::string> ahead;
    std::size_t aheadBytes = 0;
    // A small file, read whole when it was opened; empty otherwise.
    std::string whole;
};
