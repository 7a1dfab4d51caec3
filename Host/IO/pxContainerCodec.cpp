/*
 * Turns containers into byte records and back, with a write and a read function for each level of
 * the type hierarchy. A derived pair calls its base pair first, so a record starts with the base
 * fields and continues with its own. The values carry no field tags here, so each reader must take
 * them in exactly the order and width its writer used. A table keyed by type name joins the two
 * functions with a factory, the kind of holder and the read phase; both find overloads look
 * entries up in it.
 */
#include "IO/pxContainerCodec.h"

#include <unordered_map>

#include "Ext/ExtReference.h"
#include "Ext/FileInfo.h"
#include "IO/pxFieldReader.h"
#include "IO/pxFieldWriter.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"

using namespace osg;

namespace {

// ---- value helpers

void writeVec(pxFieldWriter& w, const Vec3f& v) {
    w.out.f32(v.x);
    w.out.f32(v.y);
    w.out.f32(v.z);
}

// The reads stop at the first missing component and do not undo the earlier ones: with 8 bytes
// left, x and y are already overwritten when z fails. Callers therefore read into locals and set
// the container only after success.
bool readVec(pxFieldReader& r, Vec3f& v, const char* field) {
    return (r.in.f32(v.x) && r.in.f32(v.y) && r.in.f32(v.z)) || r.truncated(field);
}

// Copies the bytes straight over v, so T must be a plain value whose size and layout match what
// the writer put out. A variable declared with another width would shift every field after it.
template <class T> bool readValue(pxFieldReader& r, T& v, const char* field) {
    return r.in.raw(&v, sizeof v) || r.truncated(field);
}

bool readString(pxFieldReader& r, std::string& s, const char* field) {
    return r.in.string(s) || r.truncated(field);
}

// ---- one function pair per level of the type hierarchy

void writeAttachments(const AttachmentContainer& c, pxFieldWriter& w) {
    // The count goes out before the entries, so it must equal the number of times
    // forEachAttachment calls back; the reader relies on it to know where the next field begins.
    w.out.u32(UInt32(c.getNumAttachments()));
    c.forEachAttachment([&w](UInt16 binding, const Attachment* attachment) {
        w.out.u16(binding);
        w.ref(attachment);
    });
}

bool readAttachments(AttachmentContainer& c, pxFieldReader& r) {
    UInt32 count = 0;
    if (!readValue(r, count, "Attachments"))
        return false;
    // An entry is reckoned at 6 bytes, 2 of them for the binding. With 20 bytes left at most 3
    // entries fit, so a count of 4 is refused here, before the loop creates anything from a
    // damaged count.
    if (count > r.in.remaining() / 6)
        return r.fail("field Attachments claims " + std::to_string(count) +
                      " entries, more than the bytes hold");
    for (UInt32 i = 0; i < count; ++i) {
        UInt16 binding = 0;
        AttachmentPtr attachment;
        if (!readValue(r, binding, "Attachments") || !r.ref(attachment, "Attachments"))
            return false;
        // A reference can be read without error and still be null. A node's core is passed on
        // without this check, but an attachment entry has to name a container.
        if (attachment == NullFC)
            return r.fail("field Attachments holds a null entry");
        // Entries are attached as they are read, so a failure at a later entry leaves the earlier
        // ones on c.
        c.addAttachment(attachment, binding);
    }
    return true;
}

void writeNode(const FieldContainer& fc, pxFieldWriter& w) {
    auto& n = static_cast<const Node&>(fc);
    writeAttachments(n, w);
    w.out.string(n.getName());
    w.out.u32(n.getFlags());
    w.out.u32(n.getTravMask());
    w.out.u32(n.getExternalFlags());
    w.out.u32(n.getIndex());
    w.ref(n.coreRaw());
    w.out.u32(n.getNChildren());
    // Children go through child instead of ref, and the reader mirrors this with r.child, which
    // also receives the parent. They come last, after their count, and keep their order.
    for (const NodePtr& child : n.children())
        w.child(child.get());
}

// Everything except the attachments is read into locals first, so the node's own fields change
// only once the whole fixed part of the record has been read and the child count is plausible.
bool readNode(FieldContainer& fc, pxFieldReader& r) {
    auto& n = static_cast<Node&>(fc);
    std::string name;
    UInt32 flags = 0, travMask = 0, externalFlags = 0, index = 0, count = 0;
    NodeCorePtr core;
    if (!readAttachments(n, r) || !readString(r, name, "Name") || !readValue(r, flags, "Flags") ||
        !readValue(r, travMask, "TravMask") || !readValue(r, externalFlags, "ExternalFlags") ||
        !readValue(r, index, "Index") || !r.ref(core, "Core") || !readValue(r, count, "Children"))
        return false;
    // Each child is reckoned at 4 bytes: with 10 bytes left, a count of 2 passes and 3 is refused.
    if (count > r.in.remaining() / 4)
        return r.fail("field Children claims " + std::to_string(count) +
                      " entries, more than the bytes hold");
    n.setName(name);
    n.setFlags(flags);
    n.setTravMask(travMask);
    n.setExternalFlags(externalFlags);
    n.setIndex(index);
    n.setCore(core);
    // The loop runs after the node has its own fields and core. A child that fails ends the read
    // with the earlier children already handed to r.child.
    for (UInt32 i = 0; i < count; ++i)
        if (!r.child(&n, "Children"))
            return false;
    return true;
}

// This is the whole record of a Group and the first part of the record of every other core type in
// the table.
void writeCore(const FieldContainer& fc, pxFieldWriter& w) {
    writeAttachments(static_cast<const NodeCore&>(fc), w);
}

bool readCore(FieldContainer& fc, pxFieldReader& r) {
    return readAttachments(static_cast<NodeCore&>(fc), r);
}

void writeTransform(const FieldContainer& fc, pxFieldWriter& w) {
    writeCore(fc, w);
    for (Real32 v : static_cast<const Transform&>(fc).getMatrix().m)
        w.out.f32(v);
}

bool readTransform(FieldContainer& fc, pxFieldReader& r) {
    Matrix m;
    // The matrix array is read in one piece, which matches the writer's value by value loop
    // because the values lie next to each other in both.
    if (!readCore(fc, r) || !readValue(r, m.m, "Matrix"))
        return false;
    static_cast<Transform&>(fc).setMatrix(m);
    return true;
}

// The matrix is stored as well as the four vectors it is kept beside; the vectors add 4 times 12,
// that is 48 bytes, after the part written by writeTransform.
void writeTransform3D(const FieldContainer& fc, pxFieldWriter& w) {
    writeTransform(fc, w);
    auto& t = static_cast<const Transform3D&>(fc);
    writeVec(w, t.getTranslation());
    writeVec(w, t.getRotation());
    writeVec(w, t.getScale());
    writeVec(w, t.getCenter());
}

bool readTransform3D(FieldContainer& fc, pxFieldReader& r) {
    auto& t = static_cast<Transform3D&>(fc);
    Vec3f translation, rotation, scale, center;
    // readTransform has already set the matrix on the container when the vectors are read; the
    // vectors themselves are set only when all four are there.
    if (!readTransform(fc, r) || !readVec(r, translation, "Translation") ||
        !readVec(r, rotation, "Rotation") || !readVec(r, scale, "Scale") || !readVec(r, center, "Center"))
        return false;
    t.setTranslation(translation);
    t.setRotation(rotation);
    t.setScale(scale);
    t.setCenter(center);
    return true;
}

void writeExtReference(const FieldContainer& fc, pxFieldWriter& w) {
    writeTransform3D(fc, w);
    auto& e = static_cast<const ExtReference&>(fc);
    w.ref(e.getSourceFile().get());
    w.ref(e.getSmartFile().get());
    w.out.u32(e.getState());
}

bool readExtReference(FieldContainer& fc, pxFieldReader& r) {
    auto& e = static_cast<ExtReference&>(fc);
    FileReferencePtr source, smart;
    UInt32 state = 0;
    // Extends the chain by one more level: attachments, matrix and vectors are consumed by
    // readTransform3D before the first reference is read.
    if (!readTransform3D(fc, r) || !r.ref(source, "SourceFile") || !r.ref(smart, "SmartFile") ||
        !readValue(r, state, "State"))
        return false;
    e.setSourceFile(source);
    e.setSmartFile(smart);
    e.setState(state);
    return true;
}

void writeMaterialGroup(const FieldContainer& fc, pxFieldWriter& w) {
    writeCore(fc, w);
    w.ref(static_cast<const MaterialGroup&>(fc).getMaterial().get());
}

bool readMaterialGroup(FieldContainer& fc, pxFieldReader& r) {
    MaterialPtr material;
    if (!readCore(fc, r) || !r.ref(material, "Material"))
        return false;
    static_cast<MaterialGroup&>(fc).setMaterial(material);
    return true;
}

void writeGeometry(const FieldContainer& fc, pxFieldWriter& w) {
    writeCore(fc, w);
    auto& g = static_cast<const Geometry&>(fc);
    // The sizes handed to array are in bytes, not elements: a single triangle with 9 position
    // values gives 36.
    w.array(g.getPositions().data(), g.getPositions().size() * sizeof(Real32));
    w.array(g.getNormals().data(), g.getNormals().size() * sizeof(Real32));
    w.array(g.getIndices().data(), g.getIndices().size() * sizeof(UInt32));
    w.ref(g.getMaterial().get());
}

bool readGeometry(FieldContainer& fc, pxFieldReader& r) {
    auto& g = static_cast<Geometry&>(fc);
    MaterialPtr material;
    // The arrays are read directly into the geometry's own storage, which spares a second copy of
    // large data. If a later field fails, the arrays read before it stay filled while the material
    // is still unset.
    if (!readCore(fc, r) || !r.array(g.editPositions(), "Positions") ||
        !r.array(g.editNormals(), "Normals") || !r.array(g.editIndices(), "Indices") ||
        !r.ref(material, "Material"))
        return false;
    g.setMaterial(material);
    return true;
}

void writeFileInfo(const FieldContainer& fc, pxFieldWriter& w) {
    auto& f = static_cast<const FileInfo&>(fc);
    w.out.string(f.getFileName());
    w.out.u64(f.getImportDate());
}

bool readFileInfo(FieldContainer& fc, pxFieldReader& r) {
    auto& f = static_cast<FileInfo&>(fc);
    std::string name;
    UInt64 date = 0;
    if (!readString(r, name, "FileName") || !readValue(r, date, "ImportDate"))
        return false;
    f.setFileName(name);
    f.setImportDate(date);
    return true;
}

// Size and nanoseconds stand at the end, apart from the other file data, because the reader
// accepts a record that stops after the state. A further field has to be appended after them to
// keep the earlier positions.
void writeFileReference(const FieldContainer& fc, pxFieldWriter& w) {
    auto& f = static_cast<const FileReference&>(fc);
    w.out.string(f.getPath());
    w.out.string(f.getRelativePath());
    w.out.string(f.getOwner());
    w.out.u32(f.getChecksum());
    w.out.u64(f.getLastModified());
    w.out.u64(f.getImportDate());
    w.out.u32(f.getState());
    w.out.u64(f.getSize());
    w.out.u32(f.getLastModifiedNanoseconds());
}

bool readFileReference(FieldContainer& fc, pxFieldReader& r) {
    auto& f = static_cast<FileReference&>(fc);
    std::string path, relative, owner;
    UInt32 checksum = 0, state = 0;
    UInt64 modified = 0, imported = 0;
    if (!readString(r, path, "Path") || !readString(r, relative, "RelativePath") ||
        !readString(r, owner, "Owner") || !readValue(r, checksum, "Checksum") ||
        !readValue(r, modified, "LastModified") || !readValue(r, imported, "ImportDate") ||
        !readValue(r, state, "State"))
        return false;
    f.setPath(path);
    f.setRelativePath(relative);
    f.setOwner(owner);
    f.setChecksum(checksum);
    f.setLastModified(modified);
    f.setImportDate(imported);
    f.setState(state);
    // Records written before the size and the nanoseconds were kept end
    // here; theirs stay unknown, and their time is compared in seconds.
    if (r.in.remaining() == 0)
        return true;
    // Once anything follows the state, both values are required: with exactly 8 bytes left the
    // size is read, but the nanoseconds fail and so does the record.
    UInt64 size = FileReference::UnknownSize;
    UInt32 nanoseconds = 0;
    if (!readValue(r, size, "Size") || !readValue(r, nanoseconds, "LastModifiedNanoseconds"))
        return false;
    f.setSize(size);
    f.setLastModifiedNanoseconds(nanoseconds);
    return true;
}

// A material record starts with the name; unlike nodes and cores, it has no attachment list in
// front.
void writeMaterial(const FieldContainer& fc, pxFieldWriter& w) {
    w.out.string(static_cast<const Material&>(fc).getName());
}

bool readMaterial(FieldContainer& fc, pxFieldReader& r) {
    std::string name;
    if (!readString(r, name, "Name"))
        return false;
    static_cast<Material&>(fc).setName(name);
    return true;
}

void writeEnvironment(const FieldContainer& fc, pxFieldWriter& w) {
    writeMaterial(fc, w);
    auto& m = static_cast<const UEnvironmentMaterial&>(fc);
    w.out.f32(m.getIntensity());
    w.out.string(m.getImage());
}

bool readEnvironment(FieldContainer& fc, pxFieldReader& r) {
    auto& m = static_cast<UEnvironmentMaterial&>(fc);
    Real32 intensity = 0;
    std::string image;
    if (!readMaterial(fc, r) || !readValue(r, intensity, "Intensity") || !readString(r, image, "Image"))
        return false;
    m.setIntensity(intensity);
    m.setImage(image);
    return true;
}

void writeBRDF(const FieldContainer& fc, pxFieldWriter& w) {
    writeMaterial(fc, w);
    auto& m = static_cast<const UBRDFMaterial&>(fc);
    writeVec(w, m.getDiffuseColor());
    w.out.f32(m.getRoughness());
    // This reference is why the type is read in phase 1: environment materials belong to phase 0
    // and so come before it.
    w.ref(m.getEnvironment().get());
}

bool readBRDF(FieldContainer& fc, pxFieldReader& r) {
    auto& m = static_cast<UBRDFMaterial&>(fc);
    Vec3f color;
    Real32 roughness = 0;
    UEnvironmentMaterialPtr environment;
    if (!readMaterial(fc, r) || !readVec(r, color, "DiffuseColor") || !readValue(r, roughness, "Roughness") ||
        !r.ref(environment, "Environment"))
        return false;
    m.setDiffuseColor(color);
    m.setRoughness(roughness);
    m.setEnvironment(environment);
    return true;
}

// Gives every type the one signature that Entry::create needs. The pointer returned by T::create
// lives until the end of the statement, so the new object is still held while the base pointer is
// made from it.
template <class T> FieldContainerPtr make() {
    return FieldContainerPtr(T::create().get());
}

struct Table {
    std::unordered_map<std::string, pxContainerCodec::Entry> byName;
    // emplace keeps the first entry of a name and ignores a later one, so type names must be
    // unique in the table.
    void add(const pxContainerCodec::Entry& e) { byName.emplace(e.type->getName(), e); }
    Table() {
        add({&Node::getClassType(), pxContainerCodec::NodeKind, &make<Node>, &writeNode, &readNode, 2});
        add({&Group::getClassType(), pxContainerCodec::CoreKind, &make<Group>, &writeCore, &readCore, 2});
        add({&Transform::getClassType(), pxContainerCodec::CoreKind, &make<Transform>, &writeTransform,
             &readTransform, 2});
        add({&Transform3D::getClassType(), pxContainerCodec::CoreKind, &make<Transform3D>, &writeTransform3D,
             &readTransform3D, 2});
        add({&ExtReference::getClassType(), pxContainerCodec::CoreKind, &make<ExtReference>,
             &writeExtReference, &readExtReference, 2});
        add({&MaterialGroup::getClassType(), pxContainerCodec::CoreKind, &make<MaterialGroup>,
             &writeMaterialGroup, &readMaterialGroup, 2});
        add({&Geometry::getClassType(), pxContainerCodec::CoreKind, &make<Geometry>, &writeGeometry,
             &readGeometry, 2});
        // Phase 0 fits this type and FileReference because their records hold only strings and
        // numbers, no reference to another container.
        add({&FileInfo::getClassType(), pxContainerCodec::AttachmentKind, &make<FileInfo>, &writeFileInfo,
             &readFileInfo, 0});
        add({&FileReference::getClassType(), pxContainerCodec::FileReferenceKind, &make<FileReference>,
             &writeFileReference, &readFileReference, 0});
        add({&UEnvironmentMaterial::getClassType(), pxContainerCodec::MaterialKind,
             &make<UEnvironmentMaterial>, &writeEnvironment, &readEnvironment, 0});
        add({&UBRDFMaterial::getClassType(), pxContainerCodec::MaterialKind, &make<UBRDFMaterial>, &writeBRDF,
             &readBRDF, 1});
    }
};

const Table& table() {
    // Built at the first lookup, once even if several threads arrive together, and constant
    // afterwards.
    static const Table t;
    return t;
}

} // namespace

// Counts holders by the list that suits the kind. A node is taken to have one parent without
// looking; a kind outside the enum gives 2, that is, more than one holder.
std::size_t pxContainerCodec::Entry::holders(const FieldContainer& c) const {
    switch (kind) {
    case NodeKind:
        return 1; // its one parent
    case CoreKind:
        return static_cast<const NodeCore&>(c).getNParents();
    case AttachmentKind:
        return static_cast<const Attachment&>(c).getParents().size();
    case MaterialKind:
        return static_cast<const Material&>(c).getUsers().size();
    case FileReferenceKind:
        return static_cast<const FileReference&>(c).getUsers().size();
    }
    return 2;
}

const pxContainerCodec::Entry* pxContainerCodec::find(const FieldContainerType& type) {
    const pxContainerCodec::Entry* e = find(type.getName());
    // The name may match while the type object is another one; comparing addresses admits only the
    // registered type itself.
    return e && e->type == &type ? e : nullptr;
}

// The result points into the static table, so callers may keep it and must not free it.
const pxContainerCodec::Entry* pxContainerCodec::find(const std::string& typeName) {
    auto it = table().byName.find(typeName);
    return it == table().byName.end() ? nullptr : &it->second;
}
