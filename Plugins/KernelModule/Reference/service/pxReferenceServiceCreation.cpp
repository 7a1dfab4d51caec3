// Creating references and converting nodes to and from references.
#include <QFileInfo>

#include "IO/pxFileIO.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxLog.h"
#include "Scene/pxNodePermission.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Undo/pxUndoStack.h"
#include "Undo/pxUndoString.h"
#include "files/pxReferenceFileUndoCommand.h"
#include "files/pxReferenceNode.h"
#include "service/pxReferenceAddCommand.h"
#include "service/pxReferenceInsertCommand.h"
#include "service/pxReferenceServiceImpl.h"

namespace {

// The node action that asks whether a node may take new children.
constexpr unsigned int AddChildrenAction = 4;

// Every new reference node enters the scene through here, as one undo step
// that also selects it.
void addReferenceNode(NodePtr parent, NodePtr node, const char* undoText) {
    // A missing parent, or one that may not take children, is replaced by the scene root. Callers
    // therefore cannot rely on the new node being under the parent they passed.
    if (parent == osg::NullFC || !pxNodePermission::allows(parent, AddChildrenAction))
        parent = pxScenegraph::getRoot();
    auto* step =
        new pxReferenceAddCommand(pxUndoString(undoText, QStringLiteral("Reference Commands")), parent, node);
    // Set before the step goes to the undo stack, so that its first run already refreshes the
    // scene. The callback captures nothing and thus depends on no service object.
    step->setChangedCB([](bool) { pxScenegraph::update(false); });
    pxUndoStack::get(0).addOrExecute(step);
}

// Makes a detached node with a new ExtReference core and no file records set; the callers add
// those once the node is in the scene.
NodePtr newReferenceNode(const std::string& name) {
    NodePtr node = osg::Node::create();
    ExtReferencePtr core = ExtReference::create();
    osg::beginEditCP(node, osg::Node::CoreFieldMask);
    node->setCore(core);
    osg::endEditCP(node, osg::Node::CoreFieldMask);
    pxNodeUtils::setName(node, name, true, NodePtr());
    return node;
}

pxdReferenceNode toReferenceNode(const NodePtr& node) {
    return pxdReferenceNode(pxTypeConverter::convertNode(node));
}

// A node without a core is no transform, while core types derived from osg::Transform count as
// one.
bool isTransformCore(const NodePtr& node) {
    osg::NodeCore* core = node->coreRaw();
    return core && core->getType().isDerivedFrom(osg::Transform::getClassType());
}

// Copies by byte count, which can exceed the number of characters: "é" gives two bytes.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// The node enters the scene first and gets its empty smart file record afterwards, outside the
// undo step. The signal comes last, so listeners already find the record in place.
pxdReferenceNode pxReferenceServiceImpl::createSmartReference(const pxdNode& parent) {
    const std::string name = pxNodeUtils::getUniqueName(utf8(tr("SmartReference")));
    NodePtr node = newReferenceNode(name);
    addReferenceNode(pxTypeConverter::convertNode(parent), node, "Create Smart Reference");
    osg::NodeCore* core = node->coreRaw();
    // The static cast below is only valid for an ExtReference core, hence the type test.
    if (core && core->getType().isDerivedFrom(ExtReference::getClassType())) {
        ExtReferencePtr reference(static_cast<ExtReference*>(core));
        osg::beginEditCP(reference, ExtReference::SmartFileFieldMask);
        reference->setSmartFile(FileReference::create());
        osg::endEditCP(reference, ExtReference::SmartFileFieldMask);
    }
    pxdReferenceNode result = toReferenceNode(node);
    emit referenceCreated(result);
    return result;
}

pxdReferenceNode pxReferenceServiceImpl::createSourceReference(const QString& sourcePath,
                                                               const pxdNode& parent) {
    // Refused before anything is created, so a rejected path leaves no node, no undo step and no
    // signal.
    if (pxFileIO::isProjectFile(sourcePath) || sourcePath.endsWith(QLatin1String(".osb"))) {
        pxLog::error(
            "Creating source reference failed. Pallox project or OSB files are not allowed as a source "
            "reference.");
        return pxdReferenceNode();
    }
    // baseName ends at the first dot: "/data/wheel.v2.obj" proposes the name "wheel".
    const std::string name = pxNodeUtils::getUniqueName(utf8(QFileInfo(sourcePath).baseName()));
    NodePtr node = newReferenceNode(name);
    addReferenceNode(pxTypeConverter::convertNode(parent), node, "Create Source Reference");
    pxReferenceNode reference(node);
    FileReferencePtr source = reference.getSourceFileReference(true);
    if (source != osg::NullFC) {
        osg::beginEditCP(source, FileReference::PathFieldMask);
        source->setPath(utf8(sourcePath));
        osg::endEditCP(source, FileReference::PathFieldMask);
        pxReferenceNode::stampFileReference(source);
    }
    // The path is only recorded and nothing has been imported yet. The state is set before the
    // signal, so that listeners read the right one.
    reference.setState(pxReferenceTypes::NotLoaded);
    pxdReferenceNode result = toReferenceNode(node);
    emit referenceCreated(result);
    return result;
}

// Chooses among three ways: a node that already is a reference goes through its data object, a
// transform has its core exchanged in place, and any other node is moved under a new smart
// reference. Only the last way returns a different node; in all other cases, refusals included,
// the caller gets the argument back.
pxdNode pxReferenceServiceImpl::convertToSmart(const pxdNode& node) {
    if (node.isLocked())
        return node;
    pxdReferenceNode asReference(node);
    if (!asReference.isNull()) {
        if (asReference.getState() != pxReferenceTypes::NotLoaded)
            asReference.createSmartReference();
        return node;
    }
    NodePtr sceneNode = pxTypeConverter::convertNode(node);
    if (sceneNode == osg::NullFC)
        return node;
    if (isTransformCore(sceneNode)) {
        // The node itself stays and only its core changes, which is why the same node can be
        // returned. A failed conversion ends before an undo step is made.
        if (!pxScenegraph::convertCore(sceneNode, "ExtReference"))
            return node;
        auto* command = new pxReferenceFileUndoCommand(sceneNode, pxReferenceTypes::SmartFileType,
                                                       FileReference::create(), nullptr);
        // The step lives on the undo stack, maybe longer than this service
        // object: each apply reaches the service registered then.
        command->changedCallback = [] {
            // The empty list names no single reference; the service uses the same form for changes
            // to the whole scene.
            if (auto* service = pxKernelServiceFactory::the().get<pxReferenceService>())
                emit service->referencesChanged(QList<pxdReferenceNode>());
            pxScenegraph::update(false);
        };
        pxUndoStack::get(0).addOrExecute(command);
        return node;
    }
    // The insertion needs a place among a parent's children: a node without
    // parent (the scene root, a detached node) stays as it is.
    const NodePtr parent = sceneNode->getParent();
    if (parent == osg::NullFC)
        return node;
    // Creation and insertion go to the undo stack separately. The reference is first made without
    // a chosen parent, and referenceCreated is emitted while it still stands there; the insert
    // command then brings it to the node's place.
    pxdReferenceNode created = createSmartReference(pxdNode());
    NodePtr newNode = pxTypeConverter::convertNode(created);
    if (newNode == osg::NullFC)
        return node;
    pxUndoStack::get(0).addOrExecute(new pxReferenceInsertCommand(parent, sceneNode, newNode));
    return created;
}

pxdNode pxReferenceServiceImpl::convertToTransform(const pxdNode& node) {
    if (node.isLocked())
        return node;
    NodePtr sceneNode = pxTypeConverter::convertNode(node);
    pxReferenceNode reference(sceneNode);
    if (reference.isValid())
        reference.convertToTransform();
    // Wrapped anew from the scene node instead of returning the argument, as the node may be of
    // another kind now. A node that was no valid reference passes through unconverted.
    return pxTypeConverter::convertNode(sceneNode);
}
