#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxContainerCodec.h"
#include "IO/pxFieldReader.h"
#include "IO/pxSectionFileReader.h"
#include "Materials/OSGMaterial.h"
#include "OpenSG/OSGNode.h"

// Builds the containers of a scene section, links them after checking that
// the nodes form a tree, and fills the bulk arrays from the bulk section.
// On any failure nothing it created stays alive.
class pxSceneDecoder {
public:
    struct Counts {
        osg::UInt64 containers = 0;
        osg::UInt64 nodes = 0;
        osg::UInt64 references = 0;
        osg::UInt64 materials = 0;
        osg::UInt64 geometryBytes = 0;
        osg::UInt64 fileInfos = 0; // FileInfo attachments (or derived)
        // Nodes whose core is an ExtReference or of a type derived from it
        // (references counts the cores of exactly that type).
        osg::UInt64 referenceNodes = 0;
    };

    // Materials of the pool that loaded ones are merged into; empty: no merging.
    void setMergePool(std::set<osg::MaterialPtr> pool) { mergePool = std::move(pool); }
    // Called between the steps (read containers, link, arrays).
    void setStepCallback(std::function<void()> callback) { step = std::move(callback); }

    // The top node of the scene in the given section (packed: the packed
    // scene section), or null with error() telling why.
    osg::NodePtr decode(pxSectionFileReader& file, const pxSectionFileReader::Section& scene, bool packed,
                        const pxSectionFileReader::Section* bulk);
    const std::string& error() const { return problem; }
    const Counts& counts() const { return tally; }
    // The environment materials the last decode created (merged ones not included).
    const std::vector<osg::MaterialPtr>& loadedEnvironments() const { return environments; }
    // The reference cores the last decode created.
    const std::vector<osg::ExtReferencePtr>& loadedReferences() const { return references; }

private:
    friend class pxSceneDecoderFields;
    struct PendingArray {
        osg::UInt8 encoding = 0;
        osg::UInt64 offset = 0;
        osg::UInt64 stored = 0;
        osg::UInt64 raw = 0;
        pxFieldReader::Allocator allocate;
        std::string field;
    };

    // A record read before the others, kept from the first reading.
    struct EarlyRecord {
        osg::UInt32 index = 0;
        std::size_t offset = 0; // in earlyBytes
        osg::UInt32 size = 0;
    };

    osg::NodePtr decodeScene(pxSectionFileReader& file, const pxSectionFileReader::Section& scene,
                             bool packed, const pxSectionFileReader::Section* bulk);
    const pxContainerCodec::Entry& entry(std::size_t index) const { return *kinds[kindOf[index]]; }
    bool readFields(osg::UInt32 index, const char* payload, osg::UInt32 size);
    bool readEarlyPhase(int phase);
    bool fail(const std::string& reason);
    // Refuses, before the allocation, a load that would need more than the
    // machine can give; bytes is the whole load's need as far as known.
    bool affordable(osg::UInt64 bytes);
    void cleanUp();
    void mergeMaterials(int phase);
    // Links the nodes as the file says and checks that they form trees, the
    // top node at the top of one.
    bool linkTree(osg::UInt32 root);
    // The first parent the file gives child (for a message).
    osg::UInt32 parentFromLinks(osg::UInt32 child) const;
    bool readArrays(pxSectionFileReader& file, const pxSectionFileReader::Section* bulk);

    std::vector<osg::FieldContainerPtr> containers;
    // The entries of the file's types, once each, and each container's one:
    // a byte per container, as a scene holds millions of them.
    std::vector<const pxContainerCodec::Entry*> kinds;
    std::vector<osg::UInt8> kindOf;
    std::vector<EarlyRecord> early;
    std::string earlyBytes;
    std::vector<bool> hasParent; // per container: a node already some node's child
    std::vector<std::pair<osg::UInt32, osg::UInt32>> links;
    std::vector<PendingArray> arrays;
    std::vector<osg::MaterialPtr> environments;
    std::vector<osg::ExtReferencePtr> references;
    std::set<osg::MaterialPtr> mergePool;
    std::function<void()> step;
    osg::UInt32 current = 0;
    bool relativeRefs = false; // references relative, as a packed scene of a newer version stores them
    osg::UInt64 needed = 0;    // bytes the load asks for, as far as known
    osg::UInt64 loadable = 0;  // what the machine could give when the load began
    Counts tally;
    std::string problem;
};
