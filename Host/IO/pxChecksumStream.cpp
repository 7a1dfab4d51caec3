/*
 * Feeds bytes in pieces into one XXH3 64-bit state and folds its digest to 32 bits on request;
 * without a state, update does nothing and value returns 0.
 */
#include "IO/pxChecksumStream.h"

#include "IO/pxXXHash.h"

pxChecksumStream::pxChecksumStream(int seed) : state(XXH3_createState()) {
    if (state && XXH3_64bits_reset_withSeed(state, XXH64_hash_t(unsigned(seed))) == XXH_ERROR) {
        XXH3_freeState(state);
        state = nullptr;
    }
}

pxChecksumStream::~pxChecksumStream() {
    XXH3_freeState(state);
}

void pxChecksumStream::update(const void* data, std::size_t size) {
    if (state && size > 0)
        XXH3_64bits_update(state, data, size);
}

osg::UInt32 pxChecksumStream::value() const {
    if (!state)
        return 0;
    // The 64-bit digest folded to the 32 bits the scene stores.
    const XXH64_hash_t digest = XXH3_64bits_digest(state);
    const osg::UInt32 folded = osg::UInt32(digest) ^ osg::UInt32(digest >> 32);
    // Equal halves cancel out: a digest of 0x0000000500000005 folds to 0 and is returned as 1.
    return folded == 0 ? 1 : folded;
}
