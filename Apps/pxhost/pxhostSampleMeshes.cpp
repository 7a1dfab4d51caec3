/*
 * Models the parts of a small car in code and delivers them either as scene nodes or as OBJ text.
 * Boxes and cylinders are broken into faces, and each face appends its vertices, normals and
 * triangle indices to the arrays of one MeshBuilder. For the scene those arrays move into a
 * geometry, which gets a material and hangs below a named group; the engine block has its arrays
 * printed as text instead. Wheels are modelled around the origin and moved to their corners in a
 * separate step.
 */
#include "pxhostSampleMeshes.h"

#include <cmath>
#include <vector>

#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxNodeUtils.h"

namespace {

struct Vec {
    float x, y, z;
};

Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec normalised(Vec v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector, as from corners in one line, gives straight up instead of a division
    // by zero.
    return length > 0 ? Vec{v.x / length, v.y / length, v.z / length} : Vec{0, 1, 0};
}

// Triangles with a normal per face: every face gets vertices of its own, so
// that the edges stay sharp under any shading.
struct MeshBuilder {
    // Positions and normals grow together, three floats per vertex, so that one index serves both;
    // the OBJ text relies on this too.
    std::vector<osg::Real32> positions;
    std::vector<osg::Real32> normals;
    std::vector<osg::UInt32> indices;

    void push(Vec p, Vec n) {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
    }
    // A convex polygon in counter-clockwise order seen from outside.
    void face(const std::vector<Vec>& corners) {
        // The first three corners decide the normal, so there must be at least three and they must
        // not lie in one line. For a box's front face the edges (dx, 0, 0) and (dx, dy, 0) give
        // (0, 0, dx * dy), which points to +z.
        const Vec n = normalised(cross(corners[1] - corners[0], corners[2] - corners[0]));
        // Taken before the corners are pushed: the vertex count so far is the index of this face's
        // first corner.
        const auto first = osg::UInt32(positions.size() / 3);
        for (const Vec& c : corners)
            push(c, n);
        // A fan around the first corner: four corners give the triangles 0 1 2 and 0 2 3. This
        // fills the polygon correctly only because it is convex.
        for (osg::UInt32 i = 1; i + 1 < corners.size(); ++i)
            indices.insert(indices.end(), {first, first + i, first + i + 1});
    }
    // Each component of lo must be below that of hi, or faces turn inside out. A box adds 24
    // vertices and 12 triangles.
    void box(Vec lo, Vec hi) {
        // Corners 0 to 3 go round the rectangle at lo.z; 4 to 7 repeat them at hi.z.
        const Vec c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        face({c[0], c[3], c[2], c[1]}); // back (-z)
        face({c[4], c[5], c[6], c[7]}); // front (+z)
        face({c[0], c[4], c[7], c[3]}); // -x
        face({c[1], c[2], c[6], c[5]}); // +x
        face({c[0], c[1], c[5], c[4]}); // bottom
        face({c[3], c[7], c[6], c[2]}); // top
    }
    // A cylinder around the z axis, from z0 to z1.
    void cylinder(float radius, float z0, float z1, int segments) {
        std::vector<Vec> near, far;
        for (int i = 0; i < segments; ++i) {
            const float a = float(2 * M_PI * i / segments);
            near.push_back({radius * std::cos(a), radius * std::sin(a), z0});
            far.push_back({radius * std::cos(a), radius * std::sin(a), z1});
        }
        for (int i = 0; i < segments; ++i) {
            // Wraps round to close the side: with 32 segments, corner 31 joins corner 0.
            const int j = (i + 1) % segments;
            face({near[i], near[j], far[j], far[i]});
        }
        face(far);
        // The ring runs counter-clockwise seen from +z, which suits the far cap; reversed, it
        // makes the near cap face -z.
        face(std::vector<Vec>(near.rbegin(), near.rend()));
    }
};

MeshBuilder meshOf(pxhostSamplePart part) {
    MeshBuilder mesh;
    switch (part) {
    case pxhostSamplePart::Body:
        // An open two-seater: the hull, a raised rear deck and the side walls
        // of the cockpit, so that the dashboard inside stays in sight.
        mesh.box({-2.0f, 0.35f, -0.85f}, {2.0f, 0.8f, 0.85f});
        mesh.box({-2.0f, 0.8f, -0.85f}, {-0.9f, 1.15f, 0.85f});
        mesh.box({-0.9f, 0.8f, -0.85f}, {0.9f, 1.0f, -0.7f});
        mesh.box({-0.9f, 0.8f, 0.7f}, {0.9f, 1.0f, 0.85f});
        mesh.box({0.9f, 0.8f, -0.85f}, {2.0f, 0.9f, 0.85f});
        break;
    case pxhostSamplePart::Dashboard:
        // Fills the width between the cockpit's side walls and ends at x = 0.9, where the front
        // box begins.
        mesh.box({0.55f, 0.8f, -0.7f}, {0.9f, 1.15f, 0.7f});
        break;
    case pxhostSamplePart::Wheel:
        // Centred on the origin with its axis along z. The radius equals the height at which
        // pxhostPlaceSampleWheel puts the centre, so the wheel touches y = 0.
        mesh.cylinder(0.35f, -0.13f, 0.13f, 32);
        break;
    }
    return mesh;
}

Vec colourOf(pxhostSamplePart part) {
    switch (part) {
    case pxhostSamplePart::Body:
        return {0.15f, 0.35f, 0.75f};
    case pxhostSamplePart::Dashboard:
        return {0.55f, 0.45f, 0.35f};
    case pxhostSamplePart::Wheel:
        break;
    }
    return {0.12f, 0.12f, 0.13f};
}

osg::NodePtr addChild(const osg::NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    osg::NodePtr node = osg::Node::create();
    node->setCore(core);
    pxNodeUtils::setName(node, name, false, osg::NullFC);
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

} // namespace

void pxhostAddSampleMesh(const osg::NodePtr& parent, const std::string& name, pxhostSamplePart part) {
    MeshBuilder built = meshOf(part);
    osg::UBRDFMaterialPtr material = osg::UBRDFMaterial::create();
    const Vec c = colourOf(part);
    material->setName(name);
    material->setDiffuseColor({c.x, c.y, c.z});
    osg::GeometryPtr mesh = osg::Geometry::create();
    // The arrays are moved out, so built holds no usable mesh after these three calls.
    mesh->setPositions(std::move(built.positions));
    mesh->setNormals(std::move(built.normals));
    mesh->setIndices(std::move(built.indices));
    mesh->setMaterial(material);
    const osg::NodePtr group = addChild(parent, osg::Group::create(), name);
    addChild(group, mesh, name + " mesh");
}

void pxhostPlaceSampleWheel(const osg::NodePtr& wheelReference, int index) {
    osg::Transform3DPtr core = osg::Transform3DPtr::dcast(wheelReference->getCore());
    if (core == osg::NullFC)
        return;
    // Index 0 gives (1.3, 0.35, 0.92), front left; index 3 gives (-1.3, 0.35, -0.92), rear right.
    const bool front = index < 2;
    const bool left = index % 2 == 0;
    const osg::Vec3f at{front ? 1.3f : -1.3f, 0.35f, left ? 0.92f : -0.92f};
    // The matrix follows the parts, translation in the last column.
    osg::Matrix matrix;
    matrix.m[3] = at.x;
    matrix.m[7] = at.y;
    matrix.m[11] = at.z;
    // Translation and matrix hold the same place, so both change within one edit.
    const osg::BitVector mask = osg::Transform3D::TranslationFieldMask | osg::Transform::MatrixFieldMask;
    osg::beginEditCP(core, mask);
    core->setTranslation(at);
    core->setMatrix(matrix);
    osg::endEditCP(core, mask);
}

QByteArray pxhostSampleEngineObj() {
    MeshBuilder mesh;
    // The block sits in the engine bay and its air intake sticks out of the bonnet.
    mesh.box({1.05f, 0.55f, -0.4f}, {1.75f, 1.05f, 0.4f});
    mesh.box({1.25f, 1.05f, -0.15f}, {1.55f, 1.2f, 0.15f});
    QByteArray text = "# engine block\n";
    for (std::size_t i = 0; i < mesh.positions.size(); i += 3)
        text += QByteArray("v ") + QByteArray::number(mesh.positions[i]) + ' ' +
                QByteArray::number(mesh.positions[i + 1]) + ' ' + QByteArray::number(mesh.positions[i + 2]) +
                '\n';
    for (std::size_t i = 0; i < mesh.normals.size(); i += 3)
        text += QByteArray("vn ") + QByteArray::number(mesh.normals[i]) + ' ' +
                QByteArray::number(mesh.normals[i + 1]) + ' ' + QByteArray::number(mesh.normals[i + 2]) +
                '\n';
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        text += 'f';
        for (std::size_t k = 0; k < 3; ++k) {
            // OBJ counts from one, the indices from zero. Position and normal share a number, with
            // the texture coordinate left out between the slashes: the first triangle becomes "f
            // 1//1 2//2 3//3".
            const QByteArray v = QByteArray::number(mesh.indices[i + k] + 1);
            text += ' ' + v + "//" + v;
        }
        text += '\n';
    }
    return text;
}
