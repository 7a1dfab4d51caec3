#include "IO/pxSectionFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IO/pxByteReader.h"
#include "IO/pxXXHash.h"

namespace {

// Bytes per piece when a section is streamed: small enough to stay in the
// processor's cache between the read, the checksum and the copy.
constexpr std::size_t streamChunk = std::size_t(1) << 20;
// The smallest table entry: offset, size, checksum, name length.
constexpr osg::UInt64 minEntrySize = 8 + 8 + 8 + 4;
// The small sections are read before the bulk that lies before them; so much
// of what is read early is kept for the file checksum. More is read again.
constexpr std::size_t aheadLimit = std::size_t(16) << 20;
// Gaps up to this size before a read are read at once for the file checksum.
constexpr std::size_t gapLimit = 4096;
// A file up to this size is read whole with one system call when it is opened
// and its sections come from memory: a project of many small files otherwise
// pays a read per section, twice for the scene, and more for the checksum.
// Small enough that holding it beside the scene costs nothing worth counting.
constexpr osg::UInt64 wholeFileLimit = osg::UInt64(64) << 10;

std::string number(osg::UInt64 v) {
    return std::to_string(v);
}

} // namespace

pxSectionFileReader::~pxSectionFileReader() {
    if (fd >= 0)
        ::close(fd);
}

bool pxSectionFileReader::fail(const std::string& reason) {
    errorText = reason;
    return false;
}

bool pxSectionFileReader::readAt(osg::UInt64 offset, void* out, std::size_t bytes) {
    if (!whole.empty()) {
        if (offset > whole.size() || bytes > whole.size() - offset)
            return fail("the file ended early (it changed while it was read)");
        std::memcpy(out, whole.data() + offset, bytes);
        return true;
    }
    const osg::UInt64 start = offset;
    const std::size_t total = bytes;
    char* to = static_cast<char*>(out);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, to, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::string("read error: ") + std::strerror(errno));
        if (n == 0)
            return fail("the file ended early (it changed while it was read)");
        to += n;
        offset += osg::UInt64(n);
        bytes -= std::size_t(n);
    }
    if (fileHash)
        hashRead(start, static_cast<const char*>(out), total);
    return true;
}

void pxSectionFileReader::hashRead(osg::UInt64 offset, const char* data, std::size_t bytes) {
    const osg::UInt64 end = offset + bytes;
    if (bytes == 0 || end <= hashedTo)
        return;
    if (offset > hashedTo && offset - hashedTo <= gapLimit) {
        // The padding before a section: read it now, so that the section is
        // hashed as it comes instead of being kept or read again.
        char gap[gapLimit];
        if (!readAt(hashedTo, gap, std::size_t(offset - hashedTo)))
            errorText.clear();
    }
    if (offset <= hashedTo) {
        fileHash->update(data + (hashedTo - offset), std::size_t(end - hashedTo));
        hashedTo = end;
        hashAhead();
        return;
    }
    if (aheadBytes + bytes > aheadLimit)
        return; // read again when the checksum is completed
    std::string& piece = ahead[offset];
    if (piece.size() < bytes) {
        aheadBytes += bytes - piece.size();
        piece.assign(data, bytes);
    }
}

void pxSectionFileReader::hashAhead() {
    while (!ahead.empty() && ahead.begin()->first <= hashedTo) {
        const osg::UInt64 offset = ahead.begin()->first;
        const std::string& piece = ahead.begin()->second;
        const osg::UInt64 end = offset + piece.size();
        if (end > hashedTo) {
            fileHash->update(piece.data() + (hashedTo - offset), std::size_t(end - hashedTo));
            hashedTo = end;
        }
        aheadBytes -= piece.size();
        ahead.erase(ahead.begin());
    }
}

bool pxSectionFileReader::finishFileChecksum(osg::UInt32& checksum, pxFileIdentity& version) {
    if (!fileHash || fd < 0)
        return false;
    std::vector<char> buffer;
    while (hashedTo < size) {
        // What lies between the hash and the next kept piece (padding, or a
        // section nobody read) comes from the file; readAt hashes it.
        const osg::UInt64 next = ahead.empty() ? size : std::min(size, ahead.begin()->first);
        const std::size_t n = std::size_t(std::min<osg::UInt64>(next - hashedTo, streamChunk));
        if (n == 0) {
            hashAhead();
            continue;
        }
        buffer.resize(n);
        if (!readAt(hashedTo, buffer.data(), n))
            return false;
    }
    // The bytes hashed are those of the version opened only if the file did
    // not change while it was read.
    if (pxFileIdentity::ofDescriptor(fd) != openedVersion)
        return false;
    checksum = fileHash->value();
    version = openedVersion;
    return true;
}

bool pxSectionFileReader::open(const std::string& path) {
    using namespace pxSectionFile;
    if (path.empty())
        return fail("no file name given");
    // Non-blocking, so that a named pipe given as a file cannot hang the
    // open; regular files read the same either way.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return fail("it is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        return fail("it is not a regular file");
    size = osg::UInt64(info.st_size);
    if (size == 0)
        return fail("the file is empty");
    if (wantFileChecksum) {
        openedVersion = pxFileIdentity::ofStat(info);
        openedSeconds = osg::UInt64(info.st_mtime);
        openedOwner = unsigned(info.st_uid);
        fileHash = std::make_unique<pxChecksumStream>(0);
        if (!fileHash->isValid())
            fileHash.reset();
    }

    if (size <= wholeFileLimit) {
        std::string bytes(std::size_t(size), '\0');
        if (!readAt(0, &bytes[0], bytes.size()))
            return false;
        // Hashed as read (above); every later read comes from these bytes.
        whole = std::move(bytes);
    }

    char header[headerSize];
    const std::size_t headBytes = std::size_t(std::min<osg::UInt64>(size, headerSize));
    if (!readAt(0, header, headBytes))
        return false;
    if (headBytes >= magicSize && std::memcmp(header, sceneMagic, magicSize) == 0)
        fileKind = Kind::Scene;
    else if (headBytes >= magicSize && std::memcmp(header, projectMagic, magicSize) == 0)
        fileKind = Kind::Project;
    else
        return fail("not a scene or project file (unknown magic number)");
    if (headBytes < headerSize)
        return fail("truncated: the file is " + number(size) + " bytes, shorter than its header");

    pxByteReader head(header + magicSize, headerSize - magicSize);
    osg::UInt32 flags = 0;
    osg::UInt64 tocOffset = 0, tocSize = 0;
    head.u16(versionMajor);
    head.u16(versionMinor);
    head.u32(flags);
    head.u64(tocOffset);
    head.u64(tocSize);
    if (versionMajor > pxSectionFile::readableMajor)
        return fail("written by a newer host: format version " + number(versionMajor) + "." +
                    number(versionMinor) + ", this host reads versions up to " +
                    number(pxSectionFile::readableMajor) + ".x");
    if (versionMajor == 0)
        return fail("format version 0 is not valid");
    if (tocOffset < headerSize || tocSize < 16 || tocOffset > size || tocSize > size - tocOffset) {
        if (tocOffset >= headerSize && tocSize >= 16 && tocOffset <= UINT64_MAX - tocSize &&
            tocOffset + tocSize > size)
            return fail("truncated: the file is " + number(size) + " bytes, its table of contents ends at " +
                        number(tocOffset + tocSize));
        return fail("the header's table of contents position is out of range");
    }
    if (tocOffset + tocSize != size)
        return fail("the table of contents does not end the file (" + number(size - tocOffset - tocSize) +
                    " bytes follow it)");

    std::string toc(std::size_t(tocSize), '\0');
    if (!readAt(tocOffset, &toc[0], toc.size()))
        return false;
    osg::UInt64 stored = 0;
    std::memcpy(&stored, toc.data() + toc.size() - 8, 8);
    if (XXH3_64bits(toc.data(), toc.size() - 8) != stored)
        return fail("checksum mismatch in the table of contents");

    pxByteReader in(toc.data(), toc.size() - 8);
    osg::UInt32 count = 0, reserved = 0;
    in.u32(count);
    in.u32(reserved);
    if (count > in.remaining() / minEntrySize)
        return fail("the table of contents claims " + number(count) + " sections, more than it can hold");
    list.reserve(count);
    for (osg::UInt32 i = 0; i < count; ++i) {
        Section s;
        if (!in.u64(s.offset) || !in.u64(s.size) || !in.u64(s.checksum) || !in.string(s.name) ||
            !in.skip((alignment - in.position() % alignment) % alignment))
            return fail("the table of contents is cut short");
        if (s.offset < headerSize || s.offset > tocOffset || s.size > tocOffset - s.offset)
            return fail("section '" + s.name + "' lies outside the file's data");
        if (find(s.name))
            return fail("section '" + s.name + "' appears twice");
        list.push_back(std::move(s));
    }
    std::vector<const Section*> byOffset;
    for (const Section& s : list)
        byOffset.push_back(&s);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Section* a, const Section* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i)
        if (byOffset[i - 1]->offset + byOffset[i - 1]->size > byOffset[i]->offset)
            return fail("sections '" + byOffset[i - 1]->name + "' and '" + byOffset[i]->name + "' overlap");
    return true;
}

const pxSectionFileReader::Section* pxSectionFileReader::find(const std::string& name) const {
    for (const Section& s : list)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool pxSectionFileReader::read(const Section& section, std::string& out) {
    out.assign(std::size_t(section.size), '\0');
    if (!readAt(section.offset, &out[0], out.size()))
        return false;
    if (XXH3_64bits(out.data(), out.size()) != section.checksum) {
        out.clear();
        return fail("checksum mismatch in section '" + section.name + "'");
    }
    return true;
}

bool pxSectionFileReader::readRange(const Section& section, osg::UInt64 offset, void* out,
                                    std::size_t bytes) {
    if (offset > section.size || bytes > section.size - offset)
        return fail("section '" + section.name + "' is read beyond its end");
    return readAt(section.offset + offset, out, bytes);
}

const char* pxSectionFileReader::held(const Section& section) const {
    if (whole.empty() || section.offset > whole.size() || section.size > whole.size() - section.offset)
        return nullptr;
    return whole.data() + section.offset;
}

bool pxSectionFileReader::stream(const Section& section, const Consumer& consumer) {
    XXH3_state_t* state = XXH3_createState();
    if (!state || XXH3_64bits_reset(state) == XXH_ERROR) {
        XXH3_freeState(state);
        return fail("out of memory");
    }
    std::vector<char> buffer(std::size_t(std::min<osg::UInt64>(section.size, streamChunk)));
    bool ok = true;
    for (osg::UInt64 done = 0; ok && done < section.size;) {
        const std::size_t n = std::size_t(std::min<osg::UInt64>(buffer.size(), section.size - done));
        ok = readAt(section.offset + done, buffer.data(), n);
        if (ok) {
            XXH3_64bits_update(state, buffer.data(), n);
            ok = consumer(buffer.data(), n);
        }
        done += n;
    }
    const bool match = XXH3_64bits_digest(state) == section.checksum;
    XXH3_freeState(state);
    if (!ok)
        return false;
    if (!match)
        return fail("checksum mismatch in section '" + section.name + "'");
    return true;
}
