/*
 * Walks a scene from its root and turns it into a type table with counts, a run of container
 * records and a list of bulk array pieces. One queue drives it: writing a record's fields asks for
 * the numbers of the containers it refers to, and each newly met one joins the end of the queue,
 * so the loop runs until nothing new turns up. Arrays leave only a descriptor in the record, while
 * their bytes are listed as pieces at aligned offsets. The table and counts are written last,
 * because they are known only after the walk.
 */
#include "IO/pxSceneEncoder.h"

#include <unordered_set>
#include <zstd.h>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxContainerCodec.h"
#include "IO/pxFieldWriter.h"
#include "Materials/OSGMaterial.h"

namespace {

// Zstandard's fastest level: the arrays are large and the disk sets the pace.
constexpr int compressionLevel = 1;

// Rounds up to the next multiple of the alignment; a value that already is one, 0 included, stays
// as it is.
osg::UInt64 aligned(osg::UInt64 v) {
    return (v + pxSectionFile::alignment - 1) / pxSectionFile::alignment * pxSectionFile::alignment;
}

// Containers are written in the order they were first met, which for a big
// scene is far from the order they lie in memory: each record starts with a
// cache miss unless the container a few places ahead is asked for early.
constexpr std::size_t prefetchAhead = 16;

} // namespace

class pxSceneEncoderFields : public pxFieldWriter {
public:
    pxSceneEncoderFields(pxSceneEncoder& encoder, pxByteWriter& bytes)
        : pxFieldWriter(bytes), encoder(encoder) {}
    void ref(const osg::FieldContainer* container) override { store(encoder.indexOf(container)); }
    void child(const osg::Node* node) override { store(encoder.indexOfChild(node)); }
    void array(const void* data, osg::UInt64 size) override { encoder.addArray(out, data, size); }

private:
    // Null references leave previousRef alone, so the next relative reference is still measured
    // from the last real one.
    void store(osg::UInt32 index) {
        if (!encoder.relativeRefs) {
            out.u32(index);
            return;
        }
        out.u32(pxSectionFile::relativeRef(index, encoder.previousRef));
        if (index != 0)
            encoder.previousRef = index;
    }

    pxSceneEncoder& encoder;
};

// Adds the type on first sight, even one without an entry, so encode() can name it in its error.
// The returned reference lasts only until another type is added.
const pxSceneEncoder::TypeSlot& pxSceneEncoder::slotOf(const osg::FieldContainerType& type) {
    for (const TypeSlot& t : types)
        if (t.type == &type)
            return t;
    const pxContainerCodec::Entry* entry = pxContainerCodec::find(type);
    types.push_back({&type, entry, osg::UInt32(types.size()),
                     type.isDerivedFrom(osg::FileInfo::getClassType()),
                     type.isDerivedFrom(osg::ExtReference::getClassType())});
    return types.back();
}

// Returns a number counted from 1, with 0 for null. With 5 containers queued, a new one gets
// number 6 and sits at order[5].
osg::UInt32 pxSceneEncoder::indexOf(const osg::FieldContainer* container) {
    if (!container)
        return 0;
    const TypeSlot& slot = slotOf(container->getType());
    // A container held once is met once, so it needs no look-up in the table
    // of containers already numbered.
    if (!slot.entry || slot.entry->holders(*container) > 1) {
        // The number is entered before the push below, hence size() + 1; both must stay in step.
        auto found = shared.emplace(container, osg::UInt32(order.size() + 1));
        if (!found.second)
            return found.first->second;
    }
    order.push_back(container);
    return osg::UInt32(order.size());
}

// Skips the table of shared containers, as a node has only one parent and is met as a child once.
osg::UInt32 pxSceneEncoder::indexOfChild(const osg::Node* node) {
    if (!node)
        return 0;
    order.push_back(node);
    return osg::UInt32(order.size());
}

void pxSceneEncoder::addArray(pxByteWriter& w, const void* data, osg::UInt64 bytes) {
    osg::UInt8 encoding = pxSectionFile::rawEncoding;
    const char* stored = static_cast<const char*>(data);
    osg::UInt64 storedSize = bytes;
    if (compressArrays && bytes > 0) {
        std::string packed(ZSTD_compressBound(std::size_t(bytes)), '\0');
        std::size_t n = ZSTD_compress(&packed[0], packed.size(), data, std::size_t(bytes), compressionLevel);
        // Arrays that would expand beyond the readers' bound, or not shrink, stay raw.
        if (!ZSTD_isError(n) && n < bytes && bytes <= osg::UInt64(n) * pxSectionFile::maxExpansion) {
            packed.resize(n);
            // A deque keeps its strings in place as it grows, so the pointers held by earlier
            // pieces stay valid.
            compressed.push_back(std::move(packed));
            encoding = pxSectionFile::zstdEncoding;
            stored = compressed.back().data();
            storedSize = n;
        }
    }
    // bulkSize is the unpadded end of the last piece, so any gap before this one is implied by its
    // offset.
    const osg::UInt64 offset = aligned(bulkSize);
    w.u8(encoding);
    w.u64(offset);
    w.u64(storedSize);
    w.u64(bytes);
    // An empty array still gets its descriptor but adds no piece and leaves bulkSize unchanged.
    if (storedSize > 0) {
        bulk.push_back({stored, storedSize, offset});
        bulkSize = offset + storedSize;
    }
}

bool pxSceneEncoder::encode(const osg::NodePtr& root, bool compress, bool relative) {
    scene.clear();
    scenePrefix.clear();
    bulk.clear();
    bulkSize = 0;
    assemblyReferences.clear();
    order.clear();
    shared.clear();
    compressed.clear();
    problem.clear();
    compressArrays = compress;
    relativeRefs = relative;
    if (root == osg::NullFC) {
        problem = "there is no node to write";
        return false;
    }

    types.clear();
    pxSceneEncoderFields fields(*this, scene);
    std::unordered_set<std::string> assemblySeen;
    auto noteAssembly = [&](const std::string& path) {
        if (!path.empty() && assemblySeen.insert(path).second)
            assemblyReferences.push_back(path);
    };

    order.push_back(root.get());
    // size() is read afresh each round because writing a record can lengthen the queue.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + prefetchAhead < order.size()) {
            const char* next = reinterpret_cast<const char*>(order[i + prefetchAhead]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
            __builtin_prefetch(next + 128);
        }
        const osg::FieldContainer* c = order[i];
        // Copied: writing the fields may add types and move the table.
        const TypeSlot slot = slotOf(c->getType());
        if (!slot.entry) {
            problem = "the scene holds a " + slot.type->getName() + ", which has no file form";
            return false;
        }
        fields.out.u32(slot.index);
        // Each record starts from its own number, so its relative references don't depend on the
        // record before it.
        previousRef = osg::UInt32(i + 1);
        const std::size_t sizeAt = fields.out.size();
        // Placeholder for the payload size, unknown until the fields are written. If it sits at
        // 100 and the record ends at 130, the patch stores 26, leaving out the size's own 4 bytes.
        fields.out.u32(0);
        slot.entry->write(*c, fields);
        fields.out.patchU32(sizeAt, osg::UInt32(fields.out.size() - sizeAt - 4));

        if (slot.fileInfo)
            noteAssembly(static_cast<const osg::FileInfo*>(c)->getFileName());
        else if (slot.reference) {
            const osg::FileReferencePtr& source = static_cast<const osg::ExtReference*>(c)->getSourceFile();
            if (source != osg::NullFC)
                noteAssembly(source->getPath());
        }
    }

    // The count is known only now, so the whole scene is encoded again with plain numbers. That
    // second run has relativeRefs false and can't get here again.
    if (relativeRefs && order.size() > pxSectionFile::relativeRefsLimit)
        return encode(root, compress, false);

    pxByteWriter& out = scenePrefix;
    out.u32(osg::UInt32(types.size()));
    for (const TypeSlot& t : types)
        out.string(t.type->getName());
    out.u32(osg::UInt32(order.size()));
    out.u32(1); // the root is the first container
    return true;
}
