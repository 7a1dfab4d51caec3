#include "IO/pxSceneDecoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <zstd.h>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFieldWriter.h"
#include "IO/pxMemoryLimit.h"
#include "IO/pxSceneInput.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxDefaultEnvironment.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGNode.h"

namespace {

std::string number(osg::UInt64 v) {
    return std::to_string(v);
}

// The least a container costs in memory (its object and its table slots):
// a low guess, so that only loads that cannot fit are refused early.
constexpr osg::UInt64 containerBytes = 64;

// Writes a material's fields for comparison: references as the identity of
// the container they point to, so that equal keys mean equal type and fields.
class KeyWriter : public pxFieldWriter {
public:
    explicit KeyWriter(pxByteWriter& bytes) : pxFieldWriter(bytes) {}
    void ref(const osg::FieldContainer* container) override { out.u32(container ? container->getId() : 0); }
    void array(const void* data, osg::UInt64 bytes) override {
        out.u64(bytes);
        out.raw(data, std::size_t(bytes));
    }
};

std::string materialKey(const osg::FieldContainer& material, const pxContainerCodec::Entry& entry) {
    pxByteWriter bytes;
    bytes.string(material.getType().getName());
    KeyWriter w(bytes);
    entry.write(material, w);
    return bytes.str();
}

} // namespace

class pxSceneDecoderFields : public pxFieldReader {
public:
    pxSceneDecoderFields(pxSceneDecoder& decoder, pxByteReader bytes)
        : pxFieldReader(bytes), decoder(decoder), previous(decoder.current) {}

    bool child(osg::Node*, const char* field) override {
        osg::UInt32 index = 0;
        if (!readRef(field, index))
            return false;
        const osg::UInt32 count = osg::UInt32(decoder.containers.size());
        if (index == 0 || index > count)
            return fail("field " + std::string(field) + " of container " + number(decoder.current) +
                        " refers to container " + number(index) + ", but the file holds " + number(count));
        if (decoder.entry(index - 1).kind != pxContainerCodec::NodeKind)
            return fail("field " + std::string(field) + " of container " + number(decoder.current) +
                        " refers to a " + decoder.containers[index - 1]->getType().getName() +
                        " where a Node belongs");
        if (index == decoder.current)
            return fail("node " + number(index) + " is its own ancestor");
        if (decoder.hasParent[index - 1])
            return fail("node " + number(index) + " has two parents (" +
                        number(decoder.parentFromLinks(index)) + " and " + number(decoder.current) + ")");
        decoder.hasParent[index - 1] = true;
        decoder.links.emplace_back(decoder.current, index);
        return true;
    }

protected:
    bool resolve(const char* field, osg::FieldContainer*& out) override {
        osg::UInt32 index = 0;
        if (!readRef(field, index))
            return false;
        const osg::UInt32 count = osg::UInt32(decoder.containers.size());
        if (index > count)
            return fail("field " + std::string(field) + " of container " + number(decoder.current) +
                        " refers to container " + number(index) + ", but the file holds " + number(count));
        out = index == 0 ? nullptr : decoder.containers[index - 1].get();
        return true;
    }

    bool readArray(const char* field, std::size_t elementSize, Allocator allocate) override {
        pxSceneDecoder::PendingArray a;
        if (!in.u8(a.encoding) || !in.u64(a.offset) || !in.u64(a.stored) || !in.u64(a.raw))
            return truncated(field);
        const std::string where = "array " + std::string(field) + " of container " + number(decoder.current);
        if (a.encoding != pxSectionFile::rawEncoding && a.encoding != pxSectionFile::zstdEncoding)
            return fail(where + " has the unknown encoding " + number(a.encoding));
        if (a.raw % elementSize != 0)
            return fail(where + " holds " + number(a.raw) + " bytes, not a whole number of elements");
        if (a.encoding == pxSectionFile::rawEncoding && a.raw != a.stored)
            return fail(where + " claims " + number(a.raw) + " bytes but stores " + number(a.stored));
        if (a.encoding == pxSectionFile::zstdEncoding && a.raw / pxSectionFile::maxExpansion > a.stored)
            return fail(where + " claims to expand from " + number(a.stored) + " to " + number(a.raw) +
                        " bytes, more than a valid file holds");
        a.allocate = std::move(allocate);
        a.field = where;
        decoder.arrays.push_back(std::move(a));
        return true;
    }

private:
    // The next reference as a container number (0: none), from a plain or a
    // relative stored form.
    bool readRef(const char* field, osg::UInt32& index) {
        if (!in.u32(index))
            return truncated(field);
        if (!decoder.relativeRefs)
            return true;
        if (!pxSectionFile::absoluteRef(index, previous, index))
            return fail("field " + std::string(field) + " of container " + number(decoder.current) +
                        " refers to no container");
        if (index != 0)
            previous = index;
        return true;
    }

    pxSceneDecoder& decoder;
    osg::UInt32 previous; // the record's own number, then its last reference
};

bool pxSceneDecoder::fail(const std::string& reason) {
    if (problem.empty())
        problem = reason;
    return false;
}

bool pxSceneDecoder::affordable(osg::UInt64 bytes) {
    needed = bytes;
    if (bytes <= loadable)
        return true;
    return fail("too large to load: needs " + number(bytes) + " bytes");
}

void pxSceneDecoder::cleanUp() {
    links.clear();
    links.shrink_to_fit();
    arrays.clear();
    hasParent.clear();
    hasParent.shrink_to_fit();
    early.clear();
    earlyBytes.clear();
    earlyBytes.shrink_to_fit();
    kindOf.clear();
    kindOf.shrink_to_fit();
    containers.clear(); // drops everything made so far
    containers.shrink_to_fit();
}

bool pxSceneDecoder::readFields(osg::UInt32 index, const char* payload, osg::UInt32 size) {
    current = index + 1;
    const pxContainerCodec::Entry& e = entry(index);
    pxSceneDecoderFields fields(*this, pxByteReader(payload, size));
    if (!e.read(*containers[index], fields))
        return fail("container " + number(current) + " (" + e.type->getName() +
                    "): " + (fields.error().empty() ? "invalid fields" : fields.error()));
    // Bytes after the known fields belong to a newer minor version: ignored.
    return true;
}

bool pxSceneDecoder::readEarlyPhase(int phase) {
    for (const EarlyRecord& r : early)
        if (entry(r.index).phase == phase && containers[r.index] &&
            !readFields(r.index, earlyBytes.data() + r.offset, r.size))
            return false;
    return true;
}

void pxSceneDecoder::mergeMaterials(int phase) {
    if (mergePool.empty())
        return;
    std::map<std::string, osg::MaterialPtr> byKey;
    bool keyed = false;
    for (const EarlyRecord& r : early) {
        const pxContainerCodec::Entry& e = entry(r.index);
        if (e.phase != phase || e.kind != pxContainerCodec::MaterialKind)
            continue;
        if (!keyed) {
            for (const osg::MaterialPtr& m : mergePool)
                if (const pxContainerCodec::Entry* pooled = pxContainerCodec::find(m->getType()))
                    if (pooled->phase == phase) {
                        // Of equal materials the oldest is taken, whatever
                        // their places in memory.
                        auto slot = byKey.emplace(materialKey(*m, *pooled), m);
                        if (!slot.second && m->getId() < slot.first->second->getId())
                            slot.first->second = m;
                    }
            keyed = true;
        }
        auto found = byKey.find(materialKey(*containers[r.index], e));
        if (found != byKey.end())
            containers[r.index] = osg::FieldContainerPtr(found->second.get());
    }
}

osg::UInt32 pxSceneDecoder::parentFromLinks(osg::UInt32 child) const {
    for (const auto& link : links)
        if (link.second == child)
            return link.first;
    return 0;
}

bool pxSceneDecoder::linkTree(osg::UInt32 root) {
    if (hasParent[root - 1])
        return fail("node " + number(root) + " is its own ancestor (the top node has a parent)");
    // Bottom up, one parent's children at a time and in their order: a node
    // gets its children while it has no parent of its own yet, so no link
    // walks up through the levels above (a deep chain loads in linear time).
    // A node's record comes before its children's in the files this host
    // writes; any other order links the same tree, only slower.
    for (std::size_t end = links.size(); end > 0;) {
        std::size_t begin = end - 1;
        while (begin > 0 && links[begin - 1].first == links[end - 1].first)
            --begin;
        auto* parent = static_cast<osg::Node*>(containers[links[begin].first - 1].get());
        parent->reserveChildren(osg::UInt32(end - begin));
        for (std::size_t i = begin; i < end; ++i)
            parent->addChild(osg::NodePtr(static_cast<osg::Node*>(containers[links[i].second - 1].get())));
        end = begin;
    }
    // Every node has one parent at most, so a loop can only close on a node
    // that is already an ancestor of its parent, and the scene graph refuses
    // that link: a link that did not take is a loop. Nothing is linked in a
    // circle, so dropping the containers frees them all.
    for (const auto& link : links)
        if (static_cast<osg::Node*>(containers[link.second - 1].get())->parentRaw() !=
            containers[link.first - 1].get())
            return fail("node " + number(link.second) + " is its own ancestor");
    return true;
}

bool pxSceneDecoder::readArrays(pxSectionFileReader& file, const pxSectionFileReader::Section* bulk) {
    if (!bulk)
        return fail("the file has no bulk section");
    const osg::UInt64 bulkSize = bulk->size;
    std::vector<PendingArray*> sorted;
    for (PendingArray& a : arrays) {
        if (a.stored == 0) {
            if (a.raw != 0)
                return fail(a.field + " claims " + number(a.raw) + " bytes but stores none");
            continue;
        }
        if (a.offset > bulkSize || a.stored > bulkSize - a.offset)
            return fail(a.field + " lies outside the bulk section");
        sorted.push_back(&a);
    }
    // The declared sizes are checked against the file, not yet against the
    // machine: a few MB of frames may expand to more than it holds.
    osg::UInt64 arrayBytes = 0;
    for (const PendingArray* a : sorted)
        arrayBytes += a->raw; // each at most 256 times the file: no overflow
    if (!affordable(needed + arrayBytes))
        return false;
    std::sort(sorted.begin(), sorted.end(),
              [](const PendingArray* x, const PendingArray* y) { return x->offset < y->offset; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i - 1]->offset + sorted[i - 1]->stored > sorted[i]->offset)
            return fail(sorted[i - 1]->field + " and " + sorted[i]->field + " overlap");
    // Read even when no array lies in it: a file is valid only when every
    // section matches its checksum.
    // One pass over the section: each piece is checked and copied while it is
    // still in the cache. Raw arrays land in place; compressed ones are
    // gathered and expanded once complete.
    std::size_t next = 0;
    osg::UInt64 at = 0;
    char* target = nullptr;
    std::string packed;
    bool ok = file.stream(*bulk, [&](const char* data, std::size_t size) {
        const osg::UInt64 end = at + size;
        while (next < sorted.size() && sorted[next]->offset < end) {
            PendingArray& a = *sorted[next];
            const osg::UInt64 from = std::max(a.offset, at);
            const osg::UInt64 to = std::min(a.offset + a.stored, end);
            if (from == a.offset) {
                if (a.encoding == pxSectionFile::rawEncoding)
                    target = a.allocate(a.raw);
                else
                    packed.clear();
            }
            if (a.encoding == pxSectionFile::rawEncoding)
                std::memcpy(target + (from - a.offset), data + (from - at), std::size_t(to - from));
            else
                packed.append(data + (from - at), std::size_t(to - from));
            if (to < a.offset + a.stored)
                break; // continues in the next piece
            if (a.encoding == pxSectionFile::zstdEncoding) {
                const unsigned long long frame = ZSTD_getFrameContentSize(packed.data(), packed.size());
                if (frame != a.raw)
                    return fail(a.field + " does not expand to its " + number(a.raw) + " bytes");
                char* out = a.allocate(a.raw);
                const std::size_t n = ZSTD_decompress(out, std::size_t(a.raw), packed.data(), packed.size());
                if (ZSTD_isError(n) || n != a.raw)
                    return fail(a.field + " cannot be expanded: " +
                                (ZSTD_isError(n) ? ZSTD_getErrorName(n) : "wrong size"));
            }
            ++next;
        }
        at = end;
        return true;
    });
    if (!ok)
        return fail(file.error().empty() ? "bulk arrays cannot be read" : file.error());
    return true;
}

osg::NodePtr pxSceneDecoder::decode(pxSectionFileReader& file, const pxSectionFileReader::Section& scene,
                                    bool packed, const pxSectionFileReader::Section* bulk) {
    needed = 0;
    // What the machine gives is asked once, before this load allocates: the
    // need is the whole load's, so it is weighed against what was free when
    // the load began (a look per step would count the load's own containers
    // twice, and costs system calls per file on a project of many).
    loadable = pxMemoryLimit::loadable();
    relativeRefs = packed && file.major() >= pxSectionFile::relativeRefsMajor;
    // The bound below refuses what cannot fit; an allocation can still fail
    // when the memory is taken by others. That ends the load, not the host.
    try {
        return decodeScene(file, scene, packed, bulk);
    } catch (const std::bad_alloc&) {
        cleanUp();
        problem.clear();
        fail("too large to load: needs " + number(needed) + " bytes");
        return osg::NodePtr();
    }
}

// The scene is gone through twice, front to back, and never held whole
// unless it fits the input's buffer (then the second time reads no file):
// once to create every container (a reference may point to one further on)
// and keep the few records read before the others (materials, file records),
// then to read the fields of the rest. A damaged byte shows as a checksum
// mismatch, whatever the decoding made of it first.
osg::NodePtr pxSceneDecoder::decodeScene(pxSectionFileReader& file, const pxSectionFileReader::Section& scene,
                                         bool packed, const pxSectionFileReader::Section* bulk) {
    tally = Counts();
    environments.clear();
    references.clear();
    auto failed = [this](pxSceneInput& in) {
        // A damaged file is told as such: the checksum's word comes first.
        if (!in.finish() && in.error().find("checksum mismatch") == 0) {
            problem.clear();
            fail(in.error());
        } else if (problem.empty()) {
            fail(in.error().empty() ? "the scene section cannot be read" : in.error());
        }
        cleanUp();
        return osg::NodePtr();
    };
    auto cutShort = [this](pxSceneInput& in, const std::string& what) {
        return fail(in.error().empty() || in.error().find("is cut short") != std::string::npos ? what
                                                                                               : in.error());
    };

    std::vector<osg::UInt32> typeKind; // kind slot of each type name
    osg::UInt32 largestRecord = 0;     // of those read in the second reading
    osg::UInt32 count = 0, root = 0;
    osg::UInt64 prefixBytes = 0;
    // The first reading's input stays for the second: a scene that fits its
    // buffer is read from the file (and its checksum checked) once.
    std::optional<pxSceneInput> reading(std::in_place, file, scene, packed);
    {
        pxSceneInput& in = *reading;
        if (!in.begin())
            return failed(in);
        osg::UInt32 typeCount = 0;
        const char* counted = in.take(4);
        if (!counted)
            return cutShort(in, "the scene section is cut short"), failed(in);
        std::memcpy(&typeCount, counted, 4);
        if (typeCount > in.remaining() / 4)
            return fail("the scene section claims " + number(typeCount) + " types, more than it holds"),
                   failed(in);
        for (osg::UInt32 i = 0; i < typeCount; ++i) {
            const char* at = in.take(4);
            osg::UInt32 length = 0;
            if (at)
                std::memcpy(&length, at, 4);
            const char* name = at ? in.take(length) : nullptr;
            if (!name)
                return cutShort(in, "the scene section's type table is cut short"), failed(in);
            const pxContainerCodec::Entry* e = pxContainerCodec::find(std::string(name, length));
            if (!e)
                return fail("unknown container type '" + std::string(name, length) + "'"), failed(in);
            auto known = std::find(kinds.begin(), kinds.end(), e);
            typeKind.push_back(osg::UInt32(known - kinds.begin()));
            if (known == kinds.end())
                kinds.push_back(e);
        }
        const char* at = in.take(8);
        if (!at)
            return cutShort(in, "the scene section is cut short"), failed(in);
        std::memcpy(&count, at, 4);
        std::memcpy(&root, at + 4, 4);
        prefixBytes = in.size() - in.remaining();
        if (count > in.remaining() / 8)
            return fail("the scene section claims " + number(count) + " containers, more than it holds"),
                   failed(in);
        if (root == 0 || root > count)
            return fail("the top node " + number(root) + " is out of range (" + number(count) +
                        " containers)"),
                   failed(in);
        if (!affordable(osg::UInt64(count) * containerBytes))
            return failed(in);
        kindOf.resize(count);
        containers.reserve(count);
        for (osg::UInt32 i = 0; i < count; ++i) {
            const char* head = in.take(8);
            osg::UInt32 type = 0, size = 0;
            if (!head)
                return cutShort(in, "container " + number(i + 1) + " is cut short"), failed(in);
            std::memcpy(&type, head, 4);
            std::memcpy(&size, head + 4, 4);
            if (type >= typeKind.size())
                return fail("container " + number(i + 1) + " has type " + number(type) + " of " +
                            number(typeKind.size())),
                       failed(in);
            if (size > in.remaining())
                return fail("container " + number(i + 1) + " claims " + number(size) +
                            " bytes, more than remain"),
                       failed(in);
            kindOf[i] = osg::UInt8(typeKind[type]);
            const pxContainerCodec::Entry& e = *kinds[kindOf[i]];
            if (e.phase < 2) {
                const char* payload = in.take(size);
                if (!payload)
                    return failed(in);
                early.push_back({i, earlyBytes.size(), size});
                earlyBytes.append(payload, size);
            } else if (!in.skip(size)) {
                return failed(in);
            } else {
                largestRecord = std::max(largestRecord, size);
            }
            containers.push_back(e.create());
        }
        if (entry(root - 1).type != &osg::Node::getClassType())
            return fail("the top container is a " + entry(root - 1).type->getName() + ", not a Node"),
                   failed(in);
        if (!in.finish())
            return failed(in);
    }

    if (!readEarlyPhase(0))
        return cleanUp(), osg::NodePtr();
    mergeMaterials(0);
    if (!readEarlyPhase(1))
        return cleanUp(), osg::NodePtr();
    // Materials stored without an environment reflect the host's default one.
    for (const EarlyRecord& r : early)
        if (entry(r.index).type == &osg::UBRDFMaterial::getClassType()) {
            auto* brdf = static_cast<osg::UBRDFMaterial*>(containers[r.index].get());
            if (brdf->getEnvironment() == osg::NullFC)
                brdf->setEnvironment(pxDefaultEnvironment::getDefault());
        }
    mergeMaterials(1);
    early.clear();
    early.shrink_to_fit();
    earlyBytes.clear();
    earlyBytes.shrink_to_fit();

    // The second reading holds one record at a time, the largest in one piece.
    if (!affordable(needed + largestRecord))
        return cleanUp(), osg::NodePtr();
    hasParent.assign(count, false);
    {
        if (!reading->rewind()) {
            reading.reset();
            reading.emplace(file, scene, packed);
            if (!reading->begin())
                return failed(*reading);
        }
        pxSceneInput& in = *reading;
        if (!in.skip(prefixBytes))
            return failed(in);
        for (osg::UInt32 i = 0; i < count; ++i) {
            const char* head = in.take(8);
            osg::UInt32 type = 0, size = 0;
            if (head) {
                std::memcpy(&type, head, 4);
                std::memcpy(&size, head + 4, 4);
            }
            // The file must not have changed since the first reading made
            // the containers from it.
            if (!head || type >= typeKind.size() || typeKind[type] != kindOf[i])
                return fail("the file changed while it was read"), failed(in);
            if (entry(i).phase < 2) {
                if (!in.skip(size))
                    return failed(in);
                continue;
            }
            const char* payload = in.take(size);
            if (!payload)
                return fail("the file changed while it was read"), failed(in);
            if (!readFields(i, payload, size))
                return failed(in);
        }
        if (!in.finish())
            return failed(in);
    }
    reading.reset();
    if (!linkTree(root))
        return cleanUp(), osg::NodePtr();
    links.clear();
    links.shrink_to_fit();
    hasParent.clear();
    hasParent.shrink_to_fit();
    if (step)
        step();

    if (!readArrays(file, bulk))
        return cleanUp(), osg::NodePtr();
    if (step)
        step();

    tally.containers = count;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        osg::FieldContainer* c = containers[i].get();
        const osg::FieldContainerType* type = entry(i).type;
        switch (entry(i).kind) {
        case pxContainerCodec::NodeKind: {
            ++tally.nodes;
            osg::NodeCore* core = static_cast<osg::Node*>(c)->coreRaw();
            if (core && core->getType().isDerivedFrom(osg::ExtReference::getClassType()))
                ++tally.referenceNodes;
            break;
        }
        case pxContainerCodec::MaterialKind:
            ++tally.materials;
            if (type == &osg::UEnvironmentMaterial::getClassType() &&
                !mergePool.count(osg::MaterialPtr(static_cast<osg::Material*>(c))))
                environments.push_back(osg::MaterialPtr(static_cast<osg::Material*>(c)));
            break;
        case pxContainerCodec::CoreKind:
            if (type == &osg::ExtReference::getClassType()) {
                ++tally.references;
                references.push_back(osg::ExtReferencePtr(static_cast<osg::ExtReference*>(c)));
            } else if (type == &osg::Geometry::getClassType()) {
                tally.geometryBytes += static_cast<osg::Geometry*>(c)->getArrayBytes();
            }
            break;
        default:
            if (type->isDerivedFrom(osg::FileInfo::getClassType()))
                ++tally.fileInfos;
            break;
        }
    }
    osg::NodePtr top(static_cast<osg::Node*>(containers[root - 1].get()));
    cleanUp();
    return top;
}
