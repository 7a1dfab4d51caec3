#pragma once
#include <cstddef>

#include "OpenSG/OSGBase.h"

struct XXH3_state_s;

// The host's file checksum computed over bytes handed in piece by piece, in
// file order: pxFile::getChecksum reads a file through it, and a loader that
// reads the file anyway can feed it the same bytes and get the same value.
class pxChecksumStream {
public:
    explicit pxChecksumStream(int seed = 0);
    ~pxChecksumStream();
    pxChecksumStream(const pxChecksumStream&) = delete;
    pxChecksumStream& operator=(const pxChecksumStream&) = delete;

    // False when the hash state could not be made; value() is then 0.
    bool isValid() const { return state != nullptr; }
    void update(const void* data, std::size_t size);
    // The checksum of everything handed in so far; never 0 for a valid
    // stream, because 0 means "no checksum recorded" wherever one is stored.
    osg::UInt32 value() const;

private:
    XXH3_state_s* state;
};
