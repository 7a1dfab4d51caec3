#pragma once
#include <string>
#include <vector>

#include "IO/pxFileIdentity.h"
#include "IO/pxSectionFile.h"

// Writes a scene or project file: header, sections, table of contents last.
// The layout is computed before the first byte is written, so the file is
// written front to back in one pass, through pxAtomicFile: a failed or killed
// write leaves any old file at the path as it was.
class pxSectionFileWriter {
public:
    // A piece of a section: bytes that live elsewhere (an array of the scene),
    // placed at offset within the section; they must stay until write().
    struct Piece {
        const char* data = nullptr;
        osg::UInt64 size = 0;
        osg::UInt64 offset = 0;
    };

    explicit pxSectionFileWriter(pxSectionFile::Kind kind) : kind(kind) {}

    // The major version the header gives (pxSectionFile::versionMajor by default).
    void setMajorVersion(osg::UInt16 major) { majorVersion = major; }

    void addSection(const std::string& name, std::string bytes);
    // Pieces in increasing offset order, not overlapping; gaps are zeros.
    void addPieces(const std::string& name, std::vector<Piece> pieces, osg::UInt64 size);

    // False with the system's reason in error().
    bool write(const std::string& path);
    const std::string& error() const { return errorText; }
    // After a successful write: pxFile::getChecksum of the file, from the
    // bytes as they went out, and the version of the file they went into.
    osg::UInt32 writtenChecksum() const { return checksumWritten; }
    const pxFileIdentity& writtenVersion() const { return versionWritten; }

private:
    struct Entry {
        std::string name;
        std::string bytes;
        std::vector<Piece> pieces;
        bool bulk = false;
        osg::UInt64 size = 0;
        osg::UInt64 offset = 0;
        osg::UInt64 checksum = 0;
    };

    pxSectionFile::Kind kind;
    osg::UInt16 majorVersion = pxSectionFile::versionMajor;
    std::vector<Entry> entries;
    std::string errorText;
    osg::UInt32 checksumWritten = 0;
    pxFileIdentity versionWritten;
};
