#include "IO/pxSceneInput.h"

#include <algorithm>
#include <cstring>
#include <zstd.h>

#include "IO/pxXXHash.h"

namespace {

// Bytes read from the file per system call: small enough to stay in the
// processor's cache between the read, the checksum and the decoding.
constexpr std::size_t readChunk = std::size_t(1) << 20;
// A frame of a valid file never needs a window beyond its own size.
constexpr int windowLogMax = 21;
static_assert((std::size_t(1) << windowLogMax) >= pxSectionFile::packedFrameBytes, "window too small");

std::string number(osg::UInt64 v) {
    return std::to_string(v);
}

} // namespace

pxSceneInput::pxSceneInput(pxSectionFileReader& file, const pxSectionFileReader::Section& section,
                           bool packed)
    : file(file), section(section), packed(packed), hash(XXH3_createState()) {
    if (hash)
        XXH3_64bits_reset(hash);
    rawSize = packed ? 0 : section.size;
}

pxSceneInput::~pxSceneInput() {
    ZSTD_freeDCtx(frames);
    XXH3_freeState(hash);
}

bool pxSceneInput::fail(const std::string& reason) {
    if (problem.empty())
        problem = reason;
    return false;
}

bool pxSceneInput::readStored(char* out, std::size_t bytes) {
    if (!file.readRange(section, storedAt, out, bytes))
        return fail(file.error());
    XXH3_64bits_update(hash, out, bytes);
    storedAt += bytes;
    return true;
}

bool pxSceneInput::begin() {
    if (!hash)
        return fail("out of memory");
    if (!packed && (held = file.held(section))) {
        // All of it is there: hashed now, checked by finish() as ever.
        XXH3_64bits_update(hash, held, std::size_t(section.size));
        storedAt = section.size;
        to = std::size_t(section.size);
        produced = section.size;
        return true;
    }
    buffer.resize(std::size_t(std::min<osg::UInt64>(readChunk, packed ? readChunk : section.size)));
    if (!packed)
        return true;
    char head[8];
    if (section.size < sizeof head || !readStored(head, sizeof head))
        return fail("section '" + section.name + "' is cut short");
    std::memcpy(&rawSize, head, sizeof rawSize);
    // The same bound as for arrays: what the file holds decides what the
    // scene may cost.
    if (rawSize / pxSectionFile::maxExpansion > section.size)
        return fail("section '" + section.name + "' claims to expand from " + number(section.size) + " to " +
                    number(rawSize) + " bytes, more than a valid file holds");
    frames = ZSTD_createDCtx();
    if (!frames || ZSTD_isError(ZSTD_DCtx_setParameter(frames, ZSTD_d_windowLogMax, windowLogMax)))
        return fail("out of memory");
    packedIn.resize(ZSTD_DStreamInSize());
    return true;
}

bool pxSceneInput::fill() {
    if (to == buffer.size())
        return false;
    if (!packed) {
        const std::size_t n = std::size_t(std::min<osg::UInt64>(buffer.size() - to, section.size - storedAt));
        if (n == 0 || !readStored(buffer.data() + to, n))
            return false;
        to += n;
        produced += n;
        return true;
    }
    // Packed: expand frames until some bytes come out.
    const std::size_t start = to;
    while (to == start) {
        if (packedFrom == packedTo) {
            const std::size_t n =
                std::size_t(std::min<osg::UInt64>(packedIn.size(), section.size - storedAt));
            if (n == 0) {
                if (frameOpen)
                    return fail("section '" + section.name + "' ends inside a frame");
                return false;
            }
            if (!readStored(packedIn.data(), n))
                return false;
            packedFrom = 0;
            packedTo = n;
        }
        ZSTD_inBuffer in{packedIn.data(), packedTo, packedFrom};
        ZSTD_outBuffer out{buffer.data(), buffer.size(), to};
        const std::size_t left = ZSTD_decompressStream(frames, &out, &in);
        if (ZSTD_isError(left))
            return fail("section '" + section.name + "' cannot be expanded: " + ZSTD_getErrorName(left));
        frameOpen = left != 0;
        packedFrom = in.pos;
        produced += out.pos - to;
        to = out.pos;
        if (produced > rawSize)
            return fail("section '" + section.name + "' expands to more than its " + number(rawSize) +
                        " bytes");
    }
    return true;
}

const char* pxSceneInput::take(std::size_t bytes) {
    if (bytes > remaining())
        return nullptr;
    if (to - from < bytes) {
        // Read on behind what is left; only when no room is left behind it,
        // move it to the front first (a scene that fits the buffer then stays
        // whole in it, from its first byte).
        if (buffer.size() - from < bytes) {
            // Never with a held scene: all of it is there from the start.
            std::memmove(buffer.data(), buffer.data() + from, to - from);
            base += from;
            to -= from;
            from = 0;
            if (buffer.size() < bytes)
                buffer.resize(bytes);
        }
        while (to - from < bytes)
            if (!fill())
                return fail(problem.empty() ? "section '" + section.name + "' is cut short" : problem),
                       nullptr;
    }
    const char* at = data() + from;
    from += bytes;
    taken += bytes;
    return at;
}

bool pxSceneInput::skip(osg::UInt64 bytes) {
    if (bytes > remaining())
        return false;
    while (bytes > 0) {
        if (from == to) {
            base += to;
            from = to = 0;
            if (!fill())
                return fail(problem.empty() ? "section '" + section.name + "' is cut short" : problem);
        }
        const std::size_t n = std::size_t(std::min<osg::UInt64>(bytes, to - from));
        from += n;
        taken += n;
        bytes -= n;
    }
    return true;
}

bool pxSceneInput::finish() {
    if (!hash)
        return fail("out of memory");
    // Every byte of the scene came out and none was dropped from the front:
    // the buffer holds it whole. A frame that expands to more fails below, so
    // on success nothing has written over it.
    const bool whole = base == 0 && produced == rawSize && to == produced;
    // The rest of the scene (bytes after the containers belong to a newer
    // minor version) and of the section, for the checksum.
    bool expanded = problem.empty();
    while (expanded) {
        from = to = 0;
        if (!fill())
            break;
    }
    expanded = expanded && problem.empty();
    std::vector<char> rest(std::size_t(std::min<osg::UInt64>(readChunk, section.size - storedAt)));
    while (storedAt < section.size) {
        const std::size_t n = std::size_t(std::min<osg::UInt64>(rest.size(), section.size - storedAt));
        if (!readStored(rest.data(), n))
            return false;
    }
    if (XXH3_64bits_digest(hash) != section.checksum) {
        problem = "checksum mismatch in section '" + section.name + "'";
        return false;
    }
    if (!problem.empty())
        return false;
    if (packed && (!expanded || frameOpen || produced != rawSize || packedFrom != packedTo))
        return fail("section '" + section.name + "' does not expand to its " + number(rawSize) + " bytes");
    rewindable = whole;
    return true;
}

bool pxSceneInput::rewind() {
    if (!rewindable)
        return false;
    // The checksum was checked over these very bytes; a later finish() finds
    // the section read to its end and checks the same digest again.
    from = 0;
    to = std::size_t(rawSize);
    taken = 0;
    return true;
}
