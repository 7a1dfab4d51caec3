#pragma once
#include <string>
#include <vector>

#include "IO/pxSectionFileReader.h"

typedef struct ZSTD_DCtx_s ZSTD_DCtx;
typedef struct XXH3_state_s XXH3_state_t;

// The bytes of a file's scene, front to back, from its scene section or
// from its packed scene section (zstd frames), without holding the whole
// scene at once. The section's checksum is checked once it is read to its
// end (finish()); until then the bytes given are unchecked.
class pxSceneInput {
public:
    pxSceneInput(pxSectionFileReader& file, const pxSectionFileReader::Section& section, bool packed);
    ~pxSceneInput();
    pxSceneInput(const pxSceneInput&) = delete;
    pxSceneInput& operator=(const pxSceneInput&) = delete;

    // Reads the packed scene's header; false when it is cut short or claims
    // more than a valid file holds.
    bool begin();
    // The scene's size in bytes, known after begin().
    osg::UInt64 size() const { return rawSize; }
    // Bytes of the scene not yet taken.
    osg::UInt64 remaining() const { return rawSize - taken; }
    // The next bytes of the scene, in one piece and valid until the next
    // call; null when fewer remain or they cannot be read (see error()).
    const char* take(std::size_t bytes);
    bool skip(osg::UInt64 bytes);
    // Reads what is left of the section and checks its checksum (and that
    // the frames hold exactly the scene's size).
    bool finish();
    // Starts the scene again from its first byte without reading the file
    // again, when a finished reading kept all of it in its buffer (a scene no
    // larger than the buffer); false otherwise, with nothing changed: the
    // scene is then read again by a new input.
    bool rewind();
    const std::string& error() const { return problem; }

private:
    bool fail(const std::string& reason);
    // Appends more scene bytes to the buffer; false at the end or on failure.
    bool fill();
    bool readStored(char* out, std::size_t bytes);

    pxSectionFileReader& file;
    const pxSectionFileReader::Section& section;
    bool packed;
    osg::UInt64 rawSize = 0;
    osg::UInt64 taken = 0;    // scene bytes given out
    osg::UInt64 produced = 0; // scene bytes put into the buffer
    osg::UInt64 storedAt = 0; // section bytes read
    std::vector<char> buffer;
    // A plain scene of a file held in memory is taken from there, not copied.
    const char* held = nullptr;
    const char* data() const { return held ? held : buffer.data(); }
    std::size_t from = 0, to = 0; // the buffer's bytes not yet taken
    osg::UInt64 base = 0;         // the scene offset of the buffer's first byte
    bool rewindable = false;      // finished, with the whole scene still in the buffer
    std::vector<char> packedIn;
    std::size_t packedFrom = 0, packedTo = 0;
    bool frameOpen = false; // the last frame begun has not ended
    ZSTD_DCtx* frames = nullptr;
    XXH3_state_t* hash = nullptr;
    std::string problem;
};
