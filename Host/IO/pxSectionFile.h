#pragma once
#include <string>

#include "OSGBase.h"

// Constants of the host's two file kinds, which share one layout (see FILE-FORMAT.md).
namespace pxSectionFile {

enum class Kind { Unknown, Scene, Project };

constexpr osg::UInt16 versionMajor = 1;
// The highest major version this host reads.
constexpr osg::UInt16 readableMajor = 2;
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
