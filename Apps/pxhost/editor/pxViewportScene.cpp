/*
 * Flattens the host's scene graph into a list of items to draw, each a geometry with its world
 * matrix, colour, selection and file state. Edits, reference changes and selection changes only
 * mark the list stale and emit changed() once; the next items() call runs rebuild(), which walks
 * the graph and raises the revision. The renderer uses that revision and takeEditedGeometries() to
 * decide what to upload. boundsOf() goes through items() as well and keeps the box of each
 * geometry in m_localBounds.
 */
#include "pxViewportScene.h"

#include <QtMath>
#include <cmath>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "Materials/OSGMaterialGroup.h"
#include "Materials/UBRDFMaterial.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "UI/pxStyle.h"

namespace {

// Edits of these fields make the uploaded buffers and the cached box of a geometry out of date;
// other edits need only a new walk.
const osg::BitVector arrayFields =
    osg::Geometry::PositionsFieldMask | osg::Geometry::NormalsFieldMask | osg::Geometry::IndicesFieldMask;

QMatrix4x4 matrixOf(const osg::Matrix& m) {
    // Both row-major in their constructors' order.
    return QMatrix4x4(m.m.data());
}

// The centre is not compared: without rotation and scale, moving to it and back cancels out.
bool isDefault(const osg::Transform3D& t) {
    return t.getTranslation() == osg::Vec3f{} && t.getRotation() == osg::Vec3f{} &&
           t.getScale() == osg::Vec3f{1, 1, 1};
}

QVector3D vec(const osg::Vec3f& v) {
    return QVector3D(v.x, v.y, v.z);
}

// The local matrix of a transform core; identity for any other core. A
// transform given by its parts is composed from them (the matrix follows the
// parts); one whose parts are all at rest is taken by its matrix.
QMatrix4x4 localMatrix(const osg::NodeCore* core) {
    if (auto* t3 = dynamic_cast<const osg::Transform3D*>(core)) {
        if (isDefault(*t3))
            return matrixOf(t3->getMatrix());
        // Each call multiplies on the right, so the last one acts on a point first: centre to the
        // origin, scale, rotate about x, y and z, then back and translate. With centre (1, 0, 0)
        // and scale 2, the point (2, 0, 0) goes to 1, 2 and then 3 on x, while the centre stays
        // put.
        QMatrix4x4 m;
        m.translate(vec(t3->getTranslation()) + vec(t3->getCenter()));
        m.rotate(t3->getRotation().z, 0, 0, 1);
        m.rotate(t3->getRotation().y, 0, 1, 0);
        m.rotate(t3->getRotation().x, 1, 0, 0);
        m.scale(vec(t3->getScale()));
        m.translate(-vec(t3->getCenter()));
        return m;
    }
    if (auto* t = dynamic_cast<const osg::Transform*>(core))
        return matrixOf(t->getMatrix());
    return QMatrix4x4();
}

// The colour a material gives; empty for one without a colour of its own.
bool colourOf(const osg::MaterialPtr& material, QVector3D& colour) {
    if (auto* brdf = dynamic_cast<const osg::UBRDFMaterial*>(material.get())) {
        colour = vec(brdf->getDiffuseColor());
        return true;
    }
    // The colour is left untouched here; rebuild() ignores the result and counts on keeping the
    // inherited colour.
    return false;
}

pxViewportScene::Tint tintOf(quint32 referenceId, bool& changed) {
    const pxdReferenceNode reference(referenceId);
    // Read before the return for locked references, so a locked one can still show stripes.
    changed = reference.isChanged();
    if (reference.isLocked())
        return pxViewportScene::LockedTint;
    const pxReferenceTypes::FileState states[] = {reference.getSmartFileState(),
                                                  reference.getSourceFileState()};
    pxViewportScene::Tint tint = pxViewportScene::UpToDateTint;
    // The worse state wins in either order: outdated replaces only up to date, while missing
    // replaces both. Ignored and NoFileReference change nothing, so a reference with just those
    // counts as up to date.
    for (pxReferenceTypes::FileState state : states) {
        if (state == pxReferenceTypes::Outdated && tint == pxViewportScene::UpToDateTint)
            tint = pxViewportScene::OutdatedTint;
        // Missing, and any state worse than it (a file that cannot be read).
        else if (state != pxReferenceTypes::UpToDate && state != pxReferenceTypes::Outdated &&
                 state != pxReferenceTypes::Ignored && state != pxReferenceTypes::NoFileReference)
            tint = pxViewportScene::MissingTint;
    }
    return tint;
}

} // namespace

void pxViewportBounds::add(const QVector3D& p) {
    // The first point becomes both corners, so the box does not stretch to whatever an empty one
    // holds.
    if (isEmpty()) {
        min = max = p;
        return;
    }
    min = QVector3D(qMin(min.x(), p.x()), qMin(min.y(), p.y()), qMin(min.z(), p.z()));
    max = QVector3D(qMax(max.x(), p.x()), qMax(max.y(), p.y()), qMax(max.z(), p.z()));
}

void pxViewportBounds::add(const pxViewportBounds& other) {
    if (!other.isEmpty()) {
        add(other.min);
        add(other.max);
    }
}

pxViewportScene::pxViewportScene(QObject* parent) : QObject(parent) {
    m_listener = osg::addChangeListener([this](osg::FieldContainer* container, osg::BitVector mask,
                                               osg::UInt32 origin) { onEdit(container, mask, origin); });
    // File states that the pool learns without an edit of the scene.
    if (auto* service = pxKernelServiceFactory::the().get<pxReferenceService>())
        connect(service, &pxReferenceService::referencesChanged, this, &pxViewportScene::markStale);
    if (auto* tree = pxKernelServiceFactory::the().get<pxTreeService>()) {
        connect(tree, &pxTreeService::selectionChanged, this, &pxViewportScene::setSelection);
        // A selection made before this object existed sends no signal, so it is fetched once.
        setSelection(tree->getSelection());
    }
}

pxViewportScene::~pxViewportScene() {
    // The listener captured this; left registered, it would be called on a destroyed object at the
    // next edit.
    osg::removeChangeListener(m_listener);
}

void pxViewportScene::onEdit(osg::FieldContainer* container, osg::BitVector mask, osg::UInt32) {
    // Called for every edit in the host: only flags are set here, the walk
    // waits for the next frame, so a load of many nodes costs one walk.
    if (&container->getType() == &osg::Geometry::getClassType() && (mask & arrayFields)) {
        // Noted for the renderer's next upload, while the cached box is dropped at once.
        m_edited.insert(container->getId());
        m_localBounds.erase(container->getId());
    }
    markStale();
}

void pxViewportScene::markStale() {
    m_stale = true;
    // One signal until rebuild() clears the flag: a thousand edits in a row announce themselves
    // once. Both flags are set before the signal, so a slot that calls items() directly gets a
    // fresh list and its reset of the flags is kept.
    if (!m_announced) {
        m_announced = true;
        emit changed();
    }
}

void pxViewportScene::setSelection(const QList<unsigned int>& ids) {
    // Compared as sets, so another order or a repeated id causes no new walk.
    const QSet<unsigned int> selection(ids.begin(), ids.end());
    if (selection == m_selection)
        return;
    m_selection = selection;
    markStale();
}

// Hands the ids over and forgets them, so a second caller would miss the edits the first one took.
std::vector<quint32> pxViewportScene::takeEditedGeometries() {
    std::vector<quint32> edited(m_edited.begin(), m_edited.end());
    m_edited.clear();
    return edited;
}

// The reference stays the same, but a later call may refill the list and end the life of items
// taken from it.
const std::vector<pxViewportScene::Item>& pxViewportScene::items() {
    if (m_stale)
        rebuild();
    return m_items;
}

void pxViewportScene::rebuild() {
    m_stale = false;
    m_announced = false;
    // Raised even when there is no root, so that the renderer notices the empty list and frees its
    // meshes.
    ++m_revision;
    m_items.clear();
    const osg::NodePtr root = pxScenegraph::getRoot();
    if (root == osg::NullFC)
        return;

    // What a node hands down to the nodes below it.
    struct Context {
        QMatrix4x4 world;
        QVector3D colour{0.7f, 0.7f, 0.7f};
        quint32 referenceId = 0;
        Tint tint = NoTint;
        bool changed = false;
        bool selected = false;
    };
    struct Pending {
        const osg::Node* node;
        // An index, not a pointer, because contexts may move in memory as it grows.
        int context;
    };
    // Contexts are kept per node with children only; a deep scene is walked
    // without recursion.
    std::vector<Context> contexts{Context()};
    std::vector<Pending> pending{{root.get(), 0}};
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const osg::Node* node = at.node;
        // A node switched off in the host is not drawn, nor is anything below it.
        if (node->getTravMask() == 0)
            continue;
        const osg::NodeCore* core = node->coreRaw();
        Context context = contexts[std::size_t(at.context)];
        // The parent's matrix stands on the left, so a point passes through the local matrix
        // first.
        context.world = context.world * localMatrix(core);
        // Inherited, so selecting a node marks every geometry listed below it.
        context.selected = context.selected || m_selection.contains(node->getId());
        // A reference inside another one replaces its id, tint and changed flag for everything
        // below. The id is the node's, not the core's.
        if (dynamic_cast<const osg::ExtReference*>(core)) {
            context.referenceId = node->getId();
            context.tint = tintOf(context.referenceId, context.changed);
        } else if (auto* group = dynamic_cast<const osg::MaterialGroup*>(core)) {
            colourOf(group->getMaterial(), context.colour);
        } else if (auto* geometry = dynamic_cast<const osg::Geometry*>(core)) {
            Item item;
            item.geometryId = geometry->getId();
            item.nodeId = node->getId();
            item.referenceId = context.referenceId;
            item.world = context.world;
            item.colour = context.colour;
            // The geometry's own material goes before the colour handed down by a group.
            colourOf(geometry->getMaterial(), item.colour);
            item.tint = context.tint;
            item.changed = context.changed;
            item.selected = context.selected;
            m_items.push_back(item);
        }
        if (node->children().empty())
            continue;
        contexts.push_back(context);
        const int index = int(contexts.size()) - 1;
        const auto& children = node->children();
        // Pushed in reverse because the stack gives back the last one first: A, B, C go in as C,
        // B, A and are walked in tree order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({child->get(), index});
    }
}

// The core is cast without a test, so the node has to carry a geometry, as the nodes listed by
// rebuild() do.
pxViewportBounds pxViewportScene::localBounds(const osg::Node* node) {
    const auto* geometry = static_cast<const osg::Geometry*>(node->coreRaw());
    auto found = m_localBounds.find(geometry->getId());
    if (found != m_localBounds.end())
        return found->second;
    pxViewportBounds bounds;
    const std::vector<osg::Real32>& p = geometry->getPositions();
    // An incomplete last vertex is left out: 7 floats give two points. Points with an infinite or
    // NaN coordinate are skipped, as one would spoil the whole box.
    for (std::size_t i = 0; i + 2 < p.size(); i += 3)
        if (std::isfinite(p[i]) && std::isfinite(p[i + 1]) && std::isfinite(p[i + 2]))
            bounds.add(QVector3D(p[i], p[i + 1], p[i + 2]));
    m_localBounds[geometry->getId()] = bounds;
    return bounds;
}

pxViewportBounds pxViewportScene::boundsOf(bool selectedOnly) {
    pxViewportBounds all;
    for (const Item& item : items()) {
        if (selectedOnly && !item.selected)
            continue;
        // Items hold ids rather than pointers, so the node is looked up and passed over if it is
        // gone.
        const osg::FieldContainerPtr node = osg::FieldContainerFactory::the()->getContainer(item.nodeId);
        if (node == osg::NullFC)
            continue;
        const pxViewportBounds local = localBounds(static_cast<const osg::Node*>(node.get()));
        if (local.isEmpty())
            continue;
        // All eight corners are mapped, since a rotation can make any of them the outermost. The
        // bits choose x, y and z: corner 5 is max x, min y, max z.
        for (int corner = 0; corner < 8; ++corner)
            all.add(item.world.map(QVector3D(corner & 1 ? local.max.x() : local.min.x(),
                                             corner & 2 ? local.max.y() : local.min.y(),
                                             corner & 4 ? local.max.z() : local.min.z())));
    }
    return all;
}

QColor pxViewportScene::tintColor(Tint tint) {
    switch (tint) {
    case UpToDateTint:
        return pxStyle::getReferenceUpToDateColor();
    case OutdatedTint:
        return pxStyle::getReferenceOutOfDateColor();
    case MissingTint:
        return pxStyle::getReferenceMissingColor();
    case LockedTint:
        return pxStyle::getLockedItemColor();
    // Geometry below no reference keeps this tint and gets the grey.
    case NoTint:
        break;
    }
    return QColor(0xb0, 0xb0, 0xb0);
}
