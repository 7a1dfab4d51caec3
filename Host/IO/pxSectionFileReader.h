#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pxSectionFile.h"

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

private:
    bool fail(const std::string& reason);
    bool readAt(osg::UInt64 offset, void* out, std::size_t bytes);

    int fd = -1;
    osg::UInt64 size = 0;
    pxSectionFile::Kind fileKind = pxSectionFile::Kind::Unknown;
    osg::UInt16 versionMajor = 0;
    osg::UInt16 versionMinor = 0;
    std::vector<Section> list;
    std::string errorText;
};
