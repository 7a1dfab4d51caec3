#pragma once
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "IO/pxByteWriter.h"
#include "IO/pxContainerCodec.h"
#include "IO/pxSectionFileWriter.h"
#include "OpenSG/OSGNode.h"

// Turns a node and its sub-tree into the scene section and the pieces of
// the bulk section. Each container is written once; later references to it
// are its index. The bulk pieces point into the scene's own arrays (or into
// compressed copies held here), so the scene must not change until written.
class pxSceneEncoder {
public:
    // relativeRefs: references stored relative (see pxSectionFile), for a
    // scene that is packed; a scene with too many containers for that form
    // is stored with plain numbers (usesRelativeRefs() tells).
    bool encode(const osg::NodePtr& root, bool compress, bool relativeRefs = false);
    bool usesRelativeRefs() const { return relativeRefs; }
    const std::string& error() const { return problem; }

    // The scene section in two parts: the type table and counts, then the containers.
    pxByteWriter scenePrefix;
    pxByteWriter scene;
    std::vector<pxSectionFileWriter::Piece> bulk;
    osg::UInt64 bulkSize = 0;
    // Source paths of imported content below the root (FileInfo records and
    // source references), each once, in the order met.
    std::vector<std::string> assemblyReferences;

private:
    friend class pxSceneEncoderFields;
    struct TypeSlot {
        const osg::FieldContainerType* type;
        const pxContainerCodec::Entry* entry; // null: the type has no file form
        osg::UInt32 index;
        bool fileInfo;
        bool reference;
    };
    // A handful of types per scene: a linear search beats hashing here.
    const TypeSlot& slotOf(const osg::FieldContainerType& type);
    osg::UInt32 indexOf(const osg::FieldContainer* container);
    osg::UInt32 indexOfChild(const osg::Node* node);
    void addArray(pxByteWriter& out, const void* data, osg::UInt64 bytes);

    bool compressArrays = false;
    bool relativeRefs = false;
    osg::UInt32 previousRef = 0; // the record's own number, then its last reference
    std::vector<TypeSlot> types;
    // The containers in the order they are numbered and written, in blocks:
    // a scene of millions is never copied into a bigger array, which would
    // also touch twice the memory.
    class ContainerQueue {
    public:
        void clear() { count = 0; }
        void push_back(const osg::FieldContainer* container) {
            if (count == blocks.size() * blockSize)
                blocks.emplace_back(new const osg::FieldContainer*[blockSize]);
            blocks[count / blockSize][count % blockSize] = container;
            ++count;
        }
        const osg::FieldContainer* operator[](std::size_t i) const {
            return blocks[i / blockSize][i % blockSize];
        }
        std::size_t size() const { return count; }

    private:
        // 64 KiB a block: taken from the heap, below the size that gets
        // fresh pages of its own from the system.
        static constexpr std::size_t blockSize = 8192;
        std::vector<std::unique_ptr<const osg::FieldContainer*[]>> blocks;
        std::size_t count = 0;
    };
    ContainerQueue order;
    std::unordered_map<const osg::FieldContainer*, osg::UInt32> shared;
    std::deque<std::string> compressed;
    std::string problem;
};
