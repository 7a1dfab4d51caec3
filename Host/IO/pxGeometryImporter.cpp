#include "IO/pxGeometryImporter.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Ext/FileInfo.h"
#include "IO/pxFile.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGTransform3D.h"

using osg::NodePtr;

static_assert(sizeof(aiVector3D) == 3 * sizeof(osg::Real32), "positions are copied as packed floats");

namespace {

osg::Matrix toMatrix(const aiMatrix4x4& t) {
    // Both are row-major with the translation in the last column.
    osg::Matrix m;
    const ai_real* from = t[0];
    for (int i = 0; i < 16; ++i)
        m.m[std::size_t(i)] = osg::Real32(from[i]);
    return m;
}

bool isIdentity(const aiMatrix4x4& t) {
    return t.IsIdentity();
}

// Builds the host's scene from one imported scene. Materials and geometry
// cores are made once per file entry and shared by every node that uses them.
class SceneBuilder {
public:
    explicit SceneBuilder(const aiScene& scene) : scene(scene) {}

    // Adds the content of the file's root node below top: directly when the
    // root has no transformation of its own, else below one transform node.
    void build(const NodePtr& top) {
        const aiNode* root = scene.mRootNode;
        if (isIdentity(root->mTransformation)) {
            addContent(root, top);
        } else {
            addContent(root, addTransformNode(root, top));
        }
        // The file's nodes are walked without recursion: a deep hierarchy must
        // not exhaust the stack.
        while (!pending.empty()) {
            auto [node, parent] = pending.back();
            pending.pop_back();
            addContent(node, addTransformNode(node, parent));
        }
    }

    std::size_t triangles() const { return triangleCount; }

private:
    NodePtr addTransformNode(const aiNode* from, const NodePtr& parent) {
        osg::TransformPtr core = osg::Transform::create();
        core->setMatrix(toMatrix(from->mTransformation));
        NodePtr node = osg::Node::create();
        node->setCore(core);
        node->setName(from->mName.C_Str());
        parent->addChild(node);
        return node;
    }

    void addContent(const aiNode* from, const NodePtr& into) {
        for (unsigned int i = 0; i < from->mNumMeshes; ++i) {
            osg::GeometryPtr geometry = geometryOf(from->mMeshes[i]);
            if (geometry == osg::NullFC)
                continue;
            NodePtr node = osg::Node::create();
            node->setCore(geometry);
            const aiString& meshName = scene.mMeshes[from->mMeshes[i]]->mName;
            node->setName(meshName.length > 0 ? meshName.C_Str() : from->mName.C_Str());
            into->addChild(node);
        }
        // Reversed so that the stack hands the children out in file order.
        for (unsigned int i = from->mNumChildren; i-- > 0;)
            pending.emplace_back(from->mChildren[i], into);
    }

    osg::GeometryPtr geometryOf(unsigned int meshIndex) {
        if (meshIndex >= scene.mNumMeshes)
            return osg::NullFC;
        auto found = geometries.find(meshIndex);
        if (found != geometries.end())
            return found->second;
        osg::GeometryPtr geometry = makeGeometry(*scene.mMeshes[meshIndex]);
        geometries.emplace(meshIndex, geometry);
        return geometry;
    }

    osg::GeometryPtr makeGeometry(const aiMesh& mesh) {
        if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh.mNumVertices == 0)
            return osg::NullFC;
        osg::GeometryPtr geometry = osg::Geometry::create();
        const std::size_t floats = std::size_t(mesh.mNumVertices) * 3;
        std::vector<osg::Real32>& positions = geometry->editPositions();
        positions.resize(floats);
        std::memcpy(positions.data(), mesh.mVertices, floats * sizeof(osg::Real32));
        if (mesh.mNormals) {
            std::vector<osg::Real32>& normals = geometry->editNormals();
            normals.resize(floats);
            std::memcpy(normals.data(), mesh.mNormals, floats * sizeof(osg::Real32));
        }
        std::vector<osg::UInt32>& indices = geometry->editIndices();
        indices.resize(std::size_t(mesh.mNumFaces) * 3);
        std::size_t n = 0;
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Points and lines that share a mesh with triangles are left out,
            // and so is a face that names a vertex the mesh does not have.
            if (face.mNumIndices != 3 || face.mIndices[0] >= mesh.mNumVertices ||
                face.mIndices[1] >= mesh.mNumVertices || face.mIndices[2] >= mesh.mNumVertices)
                continue;
            indices[n++] = face.mIndices[0];
            indices[n++] = face.mIndices[1];
            indices[n++] = face.mIndices[2];
        }
        indices.resize(n);
        if (n == 0)
            return osg::NullFC;
        triangleCount += n / 3;
        geometry->setMaterial(materialOf(mesh.mMaterialIndex));
        return geometry;
    }

    osg::MaterialPtr materialOf(unsigned int index) {
        if (index >= scene.mNumMaterials)
            return osg::NullFC;
        auto found = materials.find(index);
        if (found != materials.end())
            return found->second;
        const aiMaterial& from = *scene.mMaterials[index];
        osg::UBRDFMaterialPtr material = osg::UBRDFMaterial::create();
        osg::beginEditCP(material, osg::AllFieldsMask);
        aiString name;
        if (from.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
            material->setName(name.C_Str());
        aiColor3D diffuse;
        if (from.Get(AI_MATKEY_BASE_COLOR, diffuse) == AI_SUCCESS ||
            from.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
            material->setDiffuseColor({diffuse.r, diffuse.g, diffuse.b});
        ai_real roughness = 0;
        if (from.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness) == AI_SUCCESS && roughness >= 0 && roughness <= 1)
            material->setRoughness(osg::Real32(roughness));
        // Announcing every field gives the material the scene's default
        // environment, as any new material of the host gets it.
        osg::endEditCP(material, osg::AllFieldsMask);
        materials.emplace(index, material);
        return material;
    }

    const aiScene& scene;
    std::vector<std::pair<const aiNode*, NodePtr>> pending;
    std::unordered_map<unsigned int, osg::GeometryPtr> geometries;
    std::unordered_map<unsigned int, osg::MaterialPtr> materials;
    std::size_t triangleCount = 0;
};

// Passes the library's progress on; reading is never cancelled from here.
class ProgressRelay : public Assimp::ProgressHandler {
public:
    explicit ProgressRelay(std::function<void(float)> report) : report(std::move(report)) {}
    bool Update(float percentage) override {
        if (percentage >= 0)
            report(std::min(percentage, 1.0f));
        return true;
    }

private:
    std::function<void(float)> report;
};

std::string readError(const std::string& utf8Path) {
    const QFileInfo info(QString::fromStdString(utf8Path));
    if (!info.exists())
        return "the file does not exist";
    if (!info.isFile())
        return "it is not a file";
    if (!info.isReadable())
        return "the file is not readable";
    if (info.size() == 0)
        return "the file is empty";
    return std::string();
}

} // namespace

unsigned int pxGeometryImporter::readFlags() {
    // Triangles only (points and lines are dropped), normals where the file
    // has none, and the library's own check of every index and count, so that
    // a damaged file fails here instead of producing a damaged scene.
    return aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_GenNormals |
           aiProcess_ValidateDataStructure;
}

NodePtr pxGeometryImporter::read(const std::string& utf8Path, std::string& error,
                                 const std::function<void(float)>& progress) {
    error = readError(utf8Path);
    if (!error.empty())
        return osg::NullFC;

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    if (progress)
        importer.SetProgressHandler(new ProgressRelay(progress)); // the importer owns and deletes it
    const aiScene* scene = nullptr;
    // The library reports failures by its result; this only keeps anything
    // it lets through (memory exhaustion) from crossing into the host.
    try {
        scene = importer.ReadFile(utf8Path, readFlags());
    } catch (const std::exception& e) {
        error = e.what();
        return osg::NullFC;
    }
    if (!scene) {
        error = importer.GetErrorString();
        if (error.empty())
            error = "the file is not a model the importer can read";
        return osg::NullFC;
    }
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
        error = "the file holds no complete scene";
        return osg::NullFC;
    }

    osg::Transform3DPtr topCore = osg::Transform3D::create();
    NodePtr top = osg::Node::create();
    top->setCore(topCore);
    top->setName(pxFile::getBaseName(utf8Path));
    SceneBuilder builder(*scene);
    builder.build(top);
    if (builder.triangles() == 0) {
        error = "the file holds no triangles";
        return osg::NullFC;
    }

    osg::FileInfoPtr info = osg::FileInfo::create();
    info->setFileName(QFileInfo(QString::fromStdString(utf8Path)).absoluteFilePath().toStdString());
    info->setImportDate(osg::UInt64(QDateTime::currentSecsSinceEpoch()));
    top->addAttachment(info);
    return top;
}

QStringList pxGeometryImporter::supportedSuffixes() {
    Assimp::Importer importer;
    std::string list;
    importer.GetExtensionList(list); // "*.3ds;*.obj;..."
    QStringList suffixes;
    for (const QString& entry : QString::fromStdString(list).split(';', Qt::SkipEmptyParts)) {
        QString suffix = entry.trimmed();
        if (suffix.startsWith("*."))
            suffix = suffix.mid(2);
        if (!suffix.isEmpty())
            suffixes << suffix.toLower();
    }
    return suffixes;
}
