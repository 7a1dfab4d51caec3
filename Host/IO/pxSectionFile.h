#pragma once
#include <string>

#include "OpenSG/OSGBase.h"

// Constants of the host's two file kinds, which share one layout (see FILE-FORMAT.md).
namespace pxSectionFile {

enum class Kind { Unknown, Scene, Project };

constexpr osg::UInt16 versionMajor = 1;
// The highest major version this host reads.
constexpr osg::UInt16 readableMajor = 3;
constexpr osg::UInt16 versionMinor = 0;
constexpr std::size_t headerSize = 32;
constexpr std::size_t magicSize = 8;
constexpr std::size_t alignment = 8;
// The end of a line and a DOS end-of-file mark in the magic reveal a file
// mangled by a text-mode transfer at once.
constexpr char sceneMagic[magicSize + 1] = "PXOSB\r\n\x1a";
constexpr char projectMagic[magicSize + 1] = "PXXPB\r\n\x1a";

constexpr const char* sceneSection = "scene";
constexpr const char* bulkSection = "bulk";
constexpr const char* metadataSection = "metadata";
// The scene section compressed: its raw size (u64), then zstd frames.
constexpr const char* packedSceneSection = "packed-scene";
// Files whose scene is packed carry this major version, so that a host that
// cannot read them says so; all others carry versionMajor.
constexpr osg::UInt16 packedSceneMajor = 2;
// Files whose packed scene stores each container reference relative to the
// one before it in the same record (the first relative to the record's own
// number): what a scene's references mostly are, the next container, shrinks
// to the same few bytes record after record, which the frames then share.
// Writers give every packed scene this version.
constexpr osg::UInt16 relativeRefsMajor = 3;
// Container numbers of such a scene stay below this, so that every
// difference fits its stored form.
constexpr osg::UInt32 relativeRefsLimit = 0x7fffffffu;

// A reference (0: none) as stored relative to previous: 0 for none,
// otherwise 1 + the difference in zigzag form (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
inline osg::UInt32 relativeRef(osg::UInt32 ref, osg::UInt32 previous) {
    if (ref == 0)
        return 0;
    const osg::Int64 d = osg::Int64(ref) - osg::Int64(previous);
    return osg::UInt32(d >= 0 ? osg::UInt64(d) * 2 : osg::UInt64(-d) * 2 - 1) + 1;
}
// The reference a stored value names relative to previous; false when it
// names no container number.
inline bool absoluteRef(osg::UInt32 stored, osg::UInt32 previous, osg::UInt32& ref) {
    if (stored == 0) {
        ref = 0;
        return true;
    }
    const osg::UInt64 z = osg::UInt64(stored) - 1;
    const osg::Int64 d = (z & 1) ? -osg::Int64((z + 1) / 2) : osg::Int64(z / 2);
    const osg::Int64 r = osg::Int64(previous) + d;
    if (r < 1 || r > osg::Int64(relativeRefsLimit))
        return false;
    ref = osg::UInt32(r);
    return true;
}
// Raw bytes per frame of a packed scene at most: a damaged frame costs no
// more than this, and the reader's buffers stay small.
constexpr std::size_t packedFrameBytes = std::size_t(1) << 20;

// Array encodings in the bulk section.
constexpr osg::UInt8 rawEncoding = 0;
constexpr osg::UInt8 zstdEncoding = 1;
// A compressed array may expand at most this much; writers store arrays that
// would compress further raw, so readers can bound every allocation by the file.
constexpr osg::UInt64 maxExpansion = 256;

inline const char* kindName(Kind kind) {
    return kind == Kind::Scene ? "scene" : kind == Kind::Project ? "project" : "unknown";
}

} // namespace pxSectionFile
