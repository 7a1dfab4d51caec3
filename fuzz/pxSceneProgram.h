#pragma once
// A scene built from a small program of bytes, so that the fuzzer grows
// structures (deep chains, clones sharing one core, shared reference cores
// and file records, references nested in references, nodes moved about)
// that it would take long to find by changing a file byte by byte. The
// program is written with the host's writers and must load as it was built.
#include <cstdint>
#include <string>
#include <vector>

#include "OpenSG/OSGNode.h"

namespace pxSceneProgram {

// The first byte of a program; no scene or project file starts with it.
constexpr std::uint8_t marker = 'S';

struct Scene {
    osg::NodePtr root;
    bool compress = false; // arrays and scene packed
    bool project = false;  // written as a project file
};

// The scene of a program: marker, flags (1 compress, 2 project), then
// operations of three bytes each. A null root when the bytes are no program.
Scene build(const std::uint8_t* data, std::size_t size);

// The structure of a scene, one line per node in traversal order: name,
// core type, which earlier node's core it shares, its files, its child
// count. Equal lines mean the same structure, sharing included.
std::vector<std::string> describe(const osg::NodePtr& root);

// A program's bytes, for the seed corpus.
std::string program(std::uint8_t flags, const std::vector<std::uint8_t>& operations);

} // namespace pxSceneProgram
