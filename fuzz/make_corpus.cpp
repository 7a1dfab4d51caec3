// Writes the fuzzer's seed corpus: small valid scene and project files that
// between them hold every container type, both array encodings and an
// unknown section. Usage: make_fuzz_corpus FOLDER
#include <QDir>
#include <cstdio>

#include "ExtReference.h"
#include "FileInfo.h"
#include "OSGGeometry.h"
#include "OSGMaterialGroup.h"
#include "OSGSceneFileHandler.h"
#include "UBRDFMaterial.h"
#include "pxFileIO.h"
#include "pxSmartReferenceStash.h"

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
        pxFileIO::saveSmartReference(root, dir.filePath("project.xpb").toStdString(), stash);
    return ok ? 0 : 1;
}
