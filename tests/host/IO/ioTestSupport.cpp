/*
 * Builds the scene graphs that the save and load tests write, and compares two such graphs
 * container by container. The makers return a root node that leads to the rest of the scene.
 * difference() walks both trees in step from their roots: each node's own fields, attachments and
 * core come first, then its children in order. On the way a table records which container met
 * which, so lost or added sharing is found as well as changed values. The walk ends at the first
 * mismatch, whose text is the result.
 */
#include "ioTestSupport.h"

#include <QFile>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFastGeometryLoader.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"

using namespace osg;

namespace iotest {

namespace {

// NullFC as parent makes a root; otherwise the new node is appended, so the order of calls is the
// order of the children that node() later compares.
NodePtr child(const NodePtr& parent, const NodeCorePtr& core, const std::string& name) {
    NodePtr n = Node::create();
    n->setCore(core);
    n->setName(name);
    if (parent != NullFC)
        parent->addChild(n);
    return n;
}

// The seed makes two references differ in owner, checksum, dates and state, so that a mix-up of
// two files shows. Seed 1 gives checksum 0xabc00001 and state 1, seed 2 gives 0xabc00002 and state
// 2; a multiple of 4 would give state 0.
FileReferencePtr fileReference(const std::string& path, UInt32 seed) {
    FileReferencePtr f = FileReference::create();
    f->setPath(path);
    f->setRelativePath("rel/" + path);
    f->setOwner("owner" + std::to_string(seed));
    f->setChecksum(0xabc00000u + seed);
    f->setLastModified(1700000000ull + seed);
    f->setImportDate(1600000000ull + seed);
    f->setState(seed % 4);
    return f;
}

} // namespace

NodePtr makeFullScene(const std::string& rootName) {
    NodePtr root = child(NullFC, Group::create(), rootName);
    root->setFlags(0x5);
    root->setTravMask(0xf0f0);
    root->setExternalFlags(0x77);
    root->setIndex(42);
    FileInfoPtr info = FileInfo::create();
    info->setFileName("/imports/engine.step");
    info->setImportDate(1234567);
    root->addAttachment(info, 3);

    TransformPtr plain = Transform::create();
    Matrix m;
    // Sixteen different values, from 1 for element 0 to 8.5 for element 15, so a moved or
    // transposed element shows. Steps of one half are exact in a float and survive the exact
    // comparison.
    for (std::size_t i = 0; i < 16; ++i)
        m.m[i] = Real32(i) * 0.5f + 1;
    plain->setMatrix(m);
    child(root, plain, "plain transform");

    Transform3DPtr t3 = Transform3D::create();
    t3->setMatrix(m);
    t3->setTranslation({1, 2, 3});
    t3->setRotation({10, 20, 30});
    t3->setScale({2, 2, 4});
    t3->setCenter({-1, -2, -3});
    NodePtr moved = child(root, t3, "transform3d");

    ExtReferencePtr ref = ExtReference::create();
    ref->setTranslation({5, 6, 7});
    ref->setSourceFile(fileReference("/src/part.stp", 1));
    ref->setSmartFile(fileReference("/smart/part.xpb", 2));
    ref->setState(2);
    // The painted sub-tree below hangs from this node only: the clone shares the core, while
    // children belong to the node.
    NodePtr refNode = child(moved, ref, "reference");
    // The same core under two nodes: clones.
    child(root, ref, "reference clone");

    UEnvironmentMaterialPtr env = UEnvironmentMaterial::create();
    env->setName("studio");
    env->setIntensity(2.5f);
    env->setImage("/hdr/studio.hdr");
    UBRDFMaterialPtr brdf = UBRDFMaterial::create();
    brdf->setName("red paint");
    brdf->setDiffuseColor({0.9f, 0.1f, 0.1f});
    brdf->setRoughness(0.25f);
    brdf->setEnvironment(env);
    MaterialGroupPtr mg = MaterialGroup::create();
    mg->setMaterial(brdf);
    FileInfoPtr coreInfo = FileInfo::create();
    coreInfo->setFileName("/imports/paint.mtl");
    mg->addAttachment(coreInfo);
    NodePtr painted = child(refNode, mg, "painted");

    GeometryPtr geo = Geometry::create();
    // Four corners of a unit square, cut into two triangles that share the edge between vertices 1
    // and 2; each vertex has the normal (0, 0, 1).
    geo->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    geo->setNormals({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    geo->setIndices({0, 1, 2, 2, 1, 3});
    geo->setMaterial(brdf);
    child(painted, geo, "mesh");
    GeometryPtr bare = Geometry::create(); // no normals, no material
    bare->setPositions({1, 2, 3, 4, 5, 6, 7, 8, 9});
    bare->setIndices({0, 1, 2});
    child(painted, bare, "bare mesh");
    return root;
}

// A count of 250 gives groups of 100, 100 and 50 parts, 254 nodes with the root; 0 gives the root
// alone.
NodePtr makeNamedNodes(int count) {
    NodePtr root = Node::create();
    root->setCore(Group::create());
    root->setName("Root");
    NodePtr group;
    for (int i = 0; i < count; ++i) {
        // True at i = 0 as well, so there is a group before the first part is added.
        if (i % 100 == 0) {
            group = Node::create();
            group->setCore(Group::create());
            group->setName("assembly " + std::to_string(i / 100));
            root->addChild(group);
        }
        NodePtr part = Node::create();
        part->setCore(Group::create());
        part->setName("part " + std::to_string(i));
        group->addChild(part);
    }
    return root;
}

NodePtr makeGeometryScene(const std::string& rootName, std::size_t bytes) {
    NodePtr root = child(NullFC, Group::create(), rootName);
    GeometryPtr geo = Geometry::create();
    // Values of little entropy, as in real meshes: they compress, but not to nothing.
    std::mt19937 random(7);
    // Half of the bytes go to each array, rounded down to whole elements: 80 bytes give 10 floats
    // and 10 indices. The fixed seed, used without a library distribution, gives the same content
    // on each run.
    std::vector<Real32> positions(bytes / 2 / sizeof(Real32));
    for (Real32& p : positions)
        p = Real32(random() % 16) * 0.25f;
    // Indices run from 0 to 65535 whatever the vertex count: the arrays are there to be stored and
    // compared, not drawn.
    std::vector<UInt32> indices(bytes / 2 / sizeof(UInt32));
    for (UInt32& i : indices)
        i = UInt32(random() % 65536);
    geo->setPositions(std::move(positions));
    geo->setIndices(std::move(indices));
    child(root, geo, "geometry");
    return root;
}

namespace {

// State of one comparison. The tables hold raw pointers, so both scenes must stay alive while it
// runs, and a new comparison needs a new Comparer.
struct Comparer {
    std::map<const FieldContainer*, const FieldContainer*> pairs; // expected -> actual
    std::set<const FieldContainer*> taken;                        // the actual ones paired
    std::ostringstream why;

    // Returns false so that a check can end in "|| fail(...)". Callers stop at the first false,
    // which keeps the text to one message.
    bool fail(const std::string& where, const std::string& what) {
        why << where << ": " << what;
        return false;
    }
    // The same container of expected must always meet the same of actual, and the other way round.
    bool pairUp(const FieldContainer* e, const FieldContainer* a, const std::string& where) {
        if (!e || !a)
            return e == a || fail(where, "null on one side only");
        // If expected uses core A twice and actual has X and then Y, the second meeting finds A
        // paired with X and fails.
        auto it = pairs.find(e);
        if (it != pairs.end())
            return it->second == a || fail(where, "sharing differs");
        // The other direction: if expected has separate cores A and B but actual has X for both, B
        // is new while X is already taken.
        if (!taken.insert(a).second)
            return fail(where, "two containers became one");
        pairs.emplace(e, a);
        return true;
    }
    // Exact equality without a tolerance, for floats and arrays too: storing must not change a
    // value.
    template <class T> bool same(const T& e, const T& a, const std::string& where) {
        return e == a || fail(where, "value differs");
    }
    bool file(const FileReference* e, const FileReference* a, const std::string& where) {
        // Two nulls pair up without a message and count as equal; a failed pairing has left text.
        // An empty stream therefore tells the two cases apart.
        if (!pairUp(e, a, where) || !e)
            return !why.tellp();
        return same(e->getPath(), a->getPath(), where + ".Path") &&
               same(e->getRelativePath(), a->getRelativePath(), where + ".RelativePath") &&
               same(e->getOwner(), a->getOwner(), where + ".Owner") &&
               same(e->getChecksum(), a->getChecksum(), where + ".Checksum") &&
               same(e->getLastModified(), a->getLastModified(), where + ".LastModified") &&
               same(e->getImportDate(), a->getImportDate(), where + ".ImportDate") &&
               same(e->getState(), a->getState(), where + ".State");
    }
    bool material(const Material* e, const Material* a, const std::string& where) {
        if (!pairUp(e, a, where) || !e)
            return !why.tellp();
        // The type names must be compared first: the static_casts below rely on both sides being
        // of the same type.
        if (!same(e->getType().getName(), a->getType().getName(), where + " type") ||
            !same(e->getName(), a->getName(), where + ".Name"))
            return false;
        if (auto ee = dynamic_cast<const UEnvironmentMaterial*>(e)) {
            auto aa = static_cast<const UEnvironmentMaterial*>(a);
            return same(ee->getIntensity(), aa->getIntensity(), where + ".Intensity") &&
                   same(ee->getImage(), aa->getImage(), where + ".Image");
        }
        if (auto eb = dynamic_cast<const UBRDFMaterial*>(e)) {
            auto ab = static_cast<const UBRDFMaterial*>(a);
            return same(eb->getDiffuseColor(), ab->getDiffuseColor(), where + ".DiffuseColor") &&
                   same(eb->getRoughness(), ab->getRoughness(), where + ".Roughness") &&
                   material(eb->getEnvironment().get(), ab->getEnvironment().get(), where + ".Environment");
        }
        // Any other material type is compared by type and name only.
        return true;
    }
    bool attachments(const AttachmentContainer& e, const AttachmentContainer& a, const std::string& where) {
        auto ea = e.getBoundAttachments(), aa = a.getBoundAttachments();
        if (ea.size() != aa.size())
            return fail(where, "attachment count differs");
        // Attachments are compared by position, so their order counts. One that is not a FileInfo
        // fails even if both sides have it, so a new attachment type needs its own comparison
        // here.
        for (std::size_t i = 0; i < ea.size(); ++i) {
            const std::string at = where + ".Attachments[" + std::to_string(i) + "]";
            if (!same(ea[i].first, aa[i].first, at + " binding") ||
                !pairUp(ea[i].second.get(), aa[i].second.get(), at))
                return false;
            auto ei = dynamic_cast<const FileInfo*>(ea[i].second.get());
            auto ai = dynamic_cast<const FileInfo*>(aa[i].second.get());
            if (!ei || !ai)
                return fail(at, "not a FileInfo");
            if (!same(ei->getFileName(), ai->getFileName(), at + ".FileName") ||
                !same(ei->getImportDate(), ai->getImportDate(), at + ".ImportDate"))
                return false;
        }
        return true;
    }
    bool core(const NodeCore* e, const NodeCore* a, const std::string& where) {
        if (!e || !a)
            return e == a || fail(where, "null core on one side only");
        // Must be read before pairUp, which adds the core to the table. A core seen before had its
        // content compared at the first meeting, so for a clone the pairing is enough.
        bool seen = pairs.count(e) != 0;
        if (!pairUp(e, a, where))
            return false;
        if (seen)
            return true;
        if (!same(e->getType().getName(), a->getType().getName(), where + " type") ||
            !attachments(*e, *a, where))
            return false;
        // Success goes on to the tests below instead of returning, so a core that is also a
        // Transform3D or an ExtReference has those fields compared too.
        if (auto et = dynamic_cast<const Transform*>(e))
            if (!same(et->getMatrix(), static_cast<const Transform*>(a)->getMatrix(), where + ".Matrix"))
                return false;
        if (auto et = dynamic_cast<const Transform3D*>(e)) {
            auto at = static_cast<const Transform3D*>(a);
            if (!same(et->getTranslation(), at->getTranslation(), where + ".Translation") ||
                !same(et->getRotation(), at->getRotation(), where + ".Rotation") ||
                !same(et->getScale(), at->getScale(), where + ".Scale") ||
                !same(et->getCenter(), at->getCenter(), where + ".Center"))
                return false;
        }
        if (auto er = dynamic_cast<const ExtReference*>(e)) {
            auto ar = static_cast<const ExtReference*>(a);
            return same(er->getState(), ar->getState(), where + ".State") &&
                   file(er->getSourceFile().get(), ar->getSourceFile().get(), where + ".SourceFile") &&
                   file(er->getSmartFile().get(), ar->getSmartFile().get(), where + ".SmartFile");
        }
        if (auto em = dynamic_cast<const MaterialGroup*>(e))
            return material(em->getMaterial().get(),
                            static_cast<const MaterialGroup*>(a)->getMaterial().get(), where + ".Material");
        if (auto eg = dynamic_cast<const Geometry*>(e)) {
            auto ag = static_cast<const Geometry*>(a);
            return same(eg->getPositions(), ag->getPositions(), where + ".Positions") &&
                   same(eg->getNormals(), ag->getNormals(), where + ".Normals") &&
                   same(eg->getIndices(), ag->getIndices(), where + ".Indices") &&
                   material(eg->getMaterial().get(), ag->getMaterial().get(), where + ".Material");
        }
        // Cores without a branch above, such as Group, are equal once type and attachments match.
        return true;
    }
    // The path in where grows by the child's name at each level, as in
    // "Root/transform3d/reference", and so leads to the differing node.
    bool node(const Node* e, const Node* a, const std::string& where) {
        if (!pairUp(e, a, where))
            return false;
        if (!same(e->getName(), a->getName(), where + ".Name") ||
            !same(e->getFlags(), a->getFlags(), where + ".Flags") ||
            !same(e->getTravMask(), a->getTravMask(), where + ".TravMask") ||
            !same(e->getExternalFlags(), a->getExternalFlags(), where + ".ExternalFlags") ||
            !same(e->getIndex(), a->getIndex(), where + ".Index") || !attachments(*e, *a, where) ||
            !core(e->coreRaw(), a->coreRaw(), where + ".Core") ||
            !same(e->getNChildren(), a->getNChildren(), where + " child count"))
            return false;
        // The child counts were found equal above, so the index is valid on both sides.
        for (UInt32 i = 0; i < e->getNChildren(); ++i)
            if (!node(e->children()[i].get(), a->children()[i].get(),
                      where + "/" + e->children()[i]->getName()))
                return false;
        return true;
    }
};

} // namespace

std::string difference(const NodePtr& expected, const NodePtr& actual) {
    Comparer c;
    if (expected == NullFC || actual == NullFC)
        return expected == actual ? std::string() : "null node";
    // The returned bool is not needed: the text is empty exactly when the walk found no
    // difference.
    c.node(expected.get(), actual.get(), expected->getName());
    return c.why.str();
}

// A top node without a name gives an empty string, which stays distinct from the text for a failed
// load.
std::string topName(const std::string& path) {
    pxFastGeometryLoader loader;
    NodePtr top = loader.load(path);
    return top == NullFC ? std::string("<unreadable>") : top->getName();
}

std::string topName(const QString& path) {
    return topName(path.toUtf8().toStdString());
}

} // namespace iotest
