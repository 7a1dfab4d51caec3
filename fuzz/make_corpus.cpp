// Writes the fuzzer's seed corpus: small valid scene and project files that
// between them hold every container type, both array encodings, a packed
// scene and an unknown section; files and programs (pxSceneProgram.h) of
// the structures that cost a loader most: deep chains, many clones of one
// core, shared and nested references. Usage: make_fuzz_corpus FOLDER
#include <QDir>
#include <QFile>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "pxSceneProgram.h"

using namespace osg;

namespace {

NodePtr add(const NodePtr& parent, const NodeCorePtr& core, const char* name) {
    NodePtr n = Node::create();
    n->setCore(core);
    n->setName(name);
    if (parent != NullFC)
        parent->addChild(n);
    return n;
}

NodePtr scene() {
    NodePtr root = add(NullFC, Group::create(), "Root");
    FileInfoPtr info = FileInfo::create();
    info->setFileName("/imports/a.obj");
    root->addAttachment(info);
    ExtReferencePtr ref = ExtReference::create();
    FileReferencePtr smart = FileReference::create();
    smart->setPath("/smart/a.xpb");
    ref->setSmartFile(smart);
    FileReferencePtr source = FileReference::create();
    source->setPath("/src/a.step");
    ref->setSourceFile(source);
    NodePtr refNode = add(root, ref, "reference");
    add(root, ref, "clone");
    Transform3DPtr t = Transform3D::create();
    t->setTranslation({1, 2, 3});
    NodePtr moved = add(refNode, t, "moved");
    UEnvironmentMaterialPtr env = UEnvironmentMaterial::create();
    UBRDFMaterialPtr brdf = UBRDFMaterial::create();
    brdf->setEnvironment(env);
    MaterialGroupPtr mg = MaterialGroup::create();
    mg->setMaterial(brdf);
    NodePtr painted = add(moved, mg, "painted");
    GeometryPtr g = Geometry::create();
    g->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    g->setNormals({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    g->setIndices({0, 1, 2, 3, 4, 5});
    g->setMaterial(brdf);
    add(painted, g, "mesh");
    add(root, Transform::create(), "plain");
    return root;
}

// Programs: operation, two arguments (see pxSceneProgram.cpp).
struct Seed {
    const char* name;
    std::uint8_t flags;
    std::vector<std::uint8_t> operations;
};

const std::vector<Seed>& programs() {
    static const std::vector<Seed> seeds = {
        // A chain 2,817 deep, then a reference at its end with a chain below it.
        {"program-deep-chain", 0, {3, 11, 0xff, 2, 1, 1, 3, 200, 0}},
        // Clones: many nodes sharing the cores of two others.
        {"program-clones", 0, {0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 2, 1, 1, 3, 1, 1, 0, 2}},
        // References nested in references, two sharing a file record, two sharing a core.
        {"program-nested-references", 2, {2, 0, 1, 2, 1, 0x81, 2,    2, 3, 1, 3,
                                          2, 7, 1, 5, 2, 3,    0x82, 0, 4, 0}},
        // Moves, one of them refused as it would make a cycle; geometry with a shared material.
        {"program-moves", 1, {0, 0, 0, 0, 1, 0, 0, 2, 0, 6, 1, 3, 6, 0, 3, 5, 3, 4, 5, 2, 5, 4, 1, 9}},
    };
    return seeds;
}

// A chain of nodes, each the only child of the one before.
NodePtr chain(int depth) {
    NodePtr top = add(NullFC, Group::create(), "chain");
    NodePtr at = top;
    for (int i = 0; i < depth; ++i)
        at = add(at, Group::create(), "");
    return top;
}

// Nodes sharing one core, and references sharing a core and a file record,
// nested one in the other.
NodePtr shared() {
    NodePtr root = add(NullFC, Group::create(), "shared");
    GroupPtr core = Group::create();
    for (int i = 0; i < 200; ++i)
        add(root, core, "clone");
    FileReferencePtr file = FileReference::create();
    file->setPath("/parts/wheel.xpb");
    file->setRelativePath("parts/wheel.xpb");
    ExtReferencePtr wheel = ExtReference::create();
    wheel->setSmartFile(file);
    ExtReferencePtr other = ExtReference::create();
    other->setSmartFile(file);
    NodePtr outer = add(root, wheel, "wheel 1");
    add(root, wheel, "wheel 2");
    add(add(outer, other, "hub"), wheel, "wheel inside");
    return root;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath("."))
        return 1;
    NodePtr root = scene();
    pxSmartReferenceStash stash;
    stash.addSection("future", "bytes of a newer host");
    NodePtr single = add(NullFC, Group::create(), "single");
    bool ok =
        SceneFileHandler::the()->write(root, dir.filePath("scene.osb").toUtf8().constData(), false) &&
        SceneFileHandler::the()->write(root, dir.filePath("packed.osb").toUtf8().constData(), true) &&
        SceneFileHandler::the()->write(single, dir.filePath("single.osb").toUtf8().constData(), false) &&
        pxFileIO::saveSmartReference(root, dir.filePath("project.xpb").toStdString(), stash) &&
        SceneFileHandler::the()->write(chain(2000), dir.filePath("chain.osb").toUtf8().constData(), true) &&
        pxFileIO::saveSmartReference(shared(), dir.filePath("shared.xpb").toStdString(), stash);
    for (const Seed& seed : programs()) {
        QFile file(dir.filePath(seed.name));
        const std::string bytes = pxSceneProgram::program(seed.flags, seed.operations);
        ok = ok && file.open(QIODevice::WriteOnly) &&
             file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    }
    return ok ? 0 : 1;
}
