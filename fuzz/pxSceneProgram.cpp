/*
 * Turns a byte string into a scene graph, and a scene graph into lines of text that can be
 * compared. build checks the leading bytes, makes a root and feeds the rest in threes to a
 * Builder, whose operations refer to nodes, file records and materials left by earlier ones, so
 * their order matters. describe numbers cores and file records by the line that first used them,
 * which makes sharing visible without printing addresses.
 */
#include "pxSceneProgram.h"

#include <unordered_map>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "OpenSG/OSGTraverse.h"

using namespace osg;

namespace pxSceneProgram {

namespace {

// Deep enough for a recursion to run out of stack; chains that deep are
// made only by one argument value, so that most runs stay quick.
constexpr std::size_t nodeLimit = 70000;

// The root has to be in nodes before the first run, as pick divides by the size of that list. made
// starts at 1 to count that root, and it outgrows nodes.size() once a longer chain is added.
struct Builder {
    Scene scene;
    std::vector<NodePtr> nodes; // the ones operations can name
    std::size_t made = 1;
    FileReferencePtr lastFile;
    UBRDFMaterialPtr lastMaterial;

    // Wraps around, so every byte names some node: with three nodes, 7 picks the one at index 1.
    NodePtr pick(std::uint8_t at) const { return nodes[at % nodes.size()]; }

    NodePtr add(const NodePtr& parent, const NodeCorePtr& core, const std::string& name) {
        NodePtr node = Node::create();
        node->setCore(core);
        node->setName(name);
        parent->addChild(node);
        nodes.push_back(node);
        ++made;
        return node;
    }

    // A set top bit in b asks for the last record again, whatever kind it was made for; while
    // there is none, 0x81 makes a new one ending in 1.xpb. The values 1 and 9 give the same path
    // but differ in their checksum.
    FileReferencePtr file(std::uint8_t b, const char* kind) {
        if ((b & 0x80) && lastFile != NullFC)
            return lastFile; // one file record shared by two references
        lastFile = FileReference::create();
        lastFile->setPath(std::string("/project/parts/") + kind + std::to_string(b % 8) + ".xpb");
        lastFile->setRelativePath(std::string("parts/") + kind + std::to_string(b % 8) + ".xpb");
        lastFile->setChecksum(b);
        return lastFile;
    }

    void run(std::uint8_t op, std::uint8_t a, std::uint8_t b) {
        const std::string name = "n" + std::to_string(made);
        switch (op % 8) {
        case 0:
            add(pick(a), Group::create(), name);
            break;
        case 1: // a clone: the core of another node
            if (pick(b)->getCore() != NullFC)
                add(pick(a), pick(b)->getCore(), name);
            break;
        case 2: { // a smart reference; later operations may nest others in it
            ExtReferencePtr core = ExtReference::create();
            core->setSmartFile(file(b, "smart"));
            add(pick(a), core, name);
            break;
        }
        case 3: { // a chain, one node below the other: a + 1 deep, or 256 times that
            // With a = 11, a b of 0xff asks for 2,817 nodes and another b for 12.
            const std::size_t wanted = b == 0xff ? std::size_t(a) * 256 + 1 : std::size_t(a) + 1;
            // The inner min keeps the unsigned subtraction from wrapping. build calls run while
            // made is below nodeLimit, so there is room for at least one node; at made = 69,990 a
            // wish for 2,817 is cut to 10.
            const std::size_t length = std::min(wanted, nodeLimit - std::min(nodeLimit, made));
            // Built from the bottom up, so that no link walks up the chain:
            // what is measured is the writer and the loader, not this.
            NodePtr bottom = Node::create(), top = bottom;
            bottom->setCore(Group::create());
            for (std::size_t i = 1; i < length; ++i) {
                NodePtr node = Node::create();
                node->setCore(Group::create());
                node->addChild(top);
                top = node;
            }
            made += length;
            nodes.back()->addChild(top);
            // Later operations can hang nodes below the end of the chain but cannot name its inner
            // nodes. The chain itself goes below the newest entry, since a is used up by the
            // length.
            nodes.push_back(bottom);
            break;
        }
        case 4: {
            Transform3DPtr core = Transform3D::create();
            core->setTranslation({float(a), float(b), 0});
            add(pick(a), core, name);
            break;
        }
        case 5: { // geometry, its material shared with the one before
            GeometryPtr core = Geometry::create();
            // a = 4 gives 12 vertices and 36 coordinates, while a multiple of 16 gives an empty
            // mesh.
            const std::size_t vertices = std::size_t(a % 16) * 3;
            std::vector<Real32> positions(vertices * 3, float(b));
            std::vector<UInt32> indices(vertices);
            for (std::size_t i = 0; i < vertices; ++i)
                indices[i] = UInt32(i);
            core->setPositions(std::move(positions));
            core->setIndices(std::move(indices));
            // An even b starts a new material; an odd one reuses the last, if there is one.
            if (!(b & 1) || lastMaterial == NullFC) {
                lastMaterial = UBRDFMaterial::create();
                lastMaterial->setName("m" + std::to_string(made));
            }
            core->setMaterial(lastMaterial);
            add(pick(a), core, name);
            break;
        }
        case 6: { // a move; the host refuses one that would make a cycle
            NodePtr node = pick(a);
            if (node != scene.root)
                pick(b)->addChild(node);
            break;
        }
        case 7: { // a source reference with the import's record
            ExtReferencePtr core = ExtReference::create();
            core->setSourceFile(file(b, "source"));
            NodePtr node = add(pick(a), core, name);
            FileInfoPtr info = FileInfo::create();
            info->setFileName("/imports/" + std::to_string(b) + ".step");
            node->addAttachment(info);
            break;
        }
        }
    }
};

std::string fileText(const FileReferencePtr& f) {
    return f == NullFC ? "-"
                       : f->getPath() + "|" + f->getRelativePath() + "|" + std::to_string(f->getChecksum());
}

} // namespace

Scene build(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != marker)
        return Scene();
    Builder b;
    b.scene.compress = data[1] & 1;
    b.scene.project = data[1] & 2;
    b.scene.root = Node::create();
    b.scene.root->setCore(Group::create());
    b.scene.root->setName("program");
    b.nodes.push_back(b.scene.root);
    // A tail of one or two bytes is dropped: with size 7 the operation at 2 runs and the bytes at
    // 5 and 6 are left.
    for (std::size_t at = 2; at + 3 <= size && b.made < nodeLimit; at += 3)
        b.run(data[at], data[at + 1], data[at + 2]);
    return b.scene;
}

std::vector<std::string> describe(const NodePtr& root) {
    std::vector<std::string> lines;
    std::unordered_map<const NodeCore*, std::size_t> firstUser;
    std::unordered_map<const FieldContainer*, std::size_t> firstFile;
    traverse(root, [&](NodePtr& node) {
        const NodeCore* core = node->coreRaw();
        std::string line = node->getName() + " " + (core ? core->getType().getName() : "-");
        if (core) {
            auto seen = firstUser.emplace(core, lines.size());
            line += " core of " + std::to_string(seen.first->second);
            if (auto* ref = dynamic_cast<const ExtReference*>(core))
                for (const FileReferencePtr& f : {ref->getSmartFile(), ref->getSourceFile()}) {
                    auto file = firstFile.emplace(f.get(), lines.size());
                    // Missing files share the null key, so their number would say nothing about
                    // sharing; 0 is printed instead.
                    line += " file " + fileText(f) + " of " +
                            std::to_string(f == NullFC ? 0 : file.first->second);
                }
        }
        line += " children " + std::to_string(node->getNChildren()) + " attachments " +
                std::to_string(node->getNumAttachments());
        lines.push_back(std::move(line));
        return Action::Continue;
    });
    return lines;
}

std::string program(std::uint8_t flags, const std::vector<std::uint8_t>& operations) {
    std::string bytes;
    bytes.push_back(char(marker));
    bytes.push_back(char(flags));
    bytes.append(operations.begin(), operations.end());
    return bytes;
}

} // namespace pxSceneProgram
