/*
 * Implements part of the reference interface: it turns nodes and container ids into typed
 * reference cores, saves one smart reference or the whole project, and compares and converts
 * paths. The object is created during static initialisation, and referenceInterface looks it up
 * through the host's registry. A null core from getExtReference means "no reference", and the
 * other methods build on that. Both saves work together with the pool's change tracking, so the
 * order of noting, writing and resetting matters in them.
 */
#include "interface/pxReferenceInterfaceImpl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <set>

#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "interface/pxTransientNotification.h"
#include "model/pxReferencePath.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"
#include "pool/pxReferenceSaveGuard.h"

namespace {
// The one object; the host registry learns of it through its base.
pxReferenceInterfaceImpl theInterface;
// The variable exists for its initialiser: the comma expression makes the call during static
// initialisation and yields true as the value to store.
[[maybe_unused]] const bool ownTypeKnown =
    (setOwnReferenceInterfaceType(typeid(pxReferenceInterfaceImpl)), true);
} // namespace

pxReferenceInterface* referenceInterface() {
    // Looked up once, and the first answer is kept for the rest of the run, even a null one. The
    // first call must therefore come after the interface is registered.
    static pxReferenceInterface* const cached =
        dynamic_cast<pxReferenceInterface*>(pxInterfaceFactory::the().get(typeid(pxReferenceInterface)));
    return cached;
}

ExtReferencePtr pxReferenceInterfaceImpl::getExtReference(NodePtr const& node) {
    if (node == osg::NullFC || !node->coreRaw())
        return osg::NullFC;
    // The static_cast below does no check of its own, so the type test has to come first. Derived
    // core types pass too.
    if (!node->coreRaw()->getType().isDerivedFrom(ExtReference::getClassType()))
        return osg::NullFC;
    return ExtReferencePtr(static_cast<ExtReference*>(node->coreRaw()));
}

ExtReferencePtr pxReferenceInterfaceImpl::getExtReference(unsigned int id) {
    osg::FieldContainerPtr fc = osg::FieldContainerFactory::the()->getContainer(id);
    if (fc == osg::NullFC || !fc->getType().isDerivedFrom(ExtReference::getClassType()))
        return osg::NullFC;
    return ExtReferencePtr(static_cast<ExtReference*>(fc.get()));
}

bool pxReferenceInterfaceImpl::isReferenceNode(NodePtr const& node) {
    return getExtReference(node) != osg::NullFC;
}

pxReferenceTypes::LoadProblem pxReferenceInterfaceImpl::getLoadProblem(NodePtr const& node,
                                                                       std::string& reason) {
    return pxReferenceLoadProblems::get(getExtReference(node), reason);
}

bool pxReferenceInterfaceImpl::getFoundAgain(FileReferencePtr const& file, std::string& previousPath,
                                             std::string& foundBy) {
    return foundAgain(file, previousPath, foundBy);
}

bool pxReferenceInterfaceImpl::saveSmartReference(NodePtr const& node) {
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return false;
    const ExtReferencePtr core = reference.getCore();
    const FileReferencePtr smart = core->getSmartFile();
    if (smart == osg::NullFC || smart->getPath().empty() || core->getState() != pxReferenceTypes::Loaded ||
        smart->getState() == pxReferenceTypes::Missing)
        return false;
    // Written even when its content is as it was loaded: the caller changed
    // what the file records of the references inside it (a path found again),
    // which is no edit of the content. A newer file on disk is still kept.
    pxReferencePool& pool = pxReferencePool::instance();
    // The guard is asked first, and a refusal skips the save through the short circuit. On either
    // failure the changed mark stays as it was.
    if (!pxReferenceSaveGuard::mayOverwrite(core) ||
        !pxSmartFileRegistry::instance().getSmartFile(core)->save())
        return false;
    pool.resetChanged(core);
    return true;
}

bool pxReferenceInterfaceImpl::saveProjectWithoutSubReferences(std::string const& file) {
    const NodePtr root = pxScenegraph::getRoot();
    pxReferencePool& pool = pxReferencePool::instance();
    std::vector<NodePtr> references;
    // Node ids of the references without changes, noted before the detach: the reset at the end
    // must go by the state from before this save touched the scene.
    std::set<unsigned int> unchanged;
    osg::traverse(root, [&](NodePtr& node) {
        const pxReferenceNode reference(node);
        if (reference.isValid()) {
            references.push_back(node);
            if (!pool.isChanged(reference.getCore()))
                unchanged.insert(node->getId());
        }
        return osg::Action::Continue;
    });
    const std::vector<std::pair<NodePtr, NodePtr>> detached = pxReferenceNode::detachSubReferences(root);
    const bool saved = pxFileIO::saveProject(QString::fromStdString(file));
    // Put back before the result is looked at, so that a failed save also leaves the scene with
    // its content.
    pxReferenceNode::reattachSubReferences(detached);
    // The reset covers the whole sub-tree, so only a reference with nothing
    // changed below it is reset.
    for (const NodePtr& reference : references) {
        // The walk starts at the reference itself and stops at the first changed one. If A holds B
        // and C and only B is changed, A is left alone because a reset of A would also clear B,
        // while C is reset. This runs after a failed save too, as it only concerns references that
        // had no changes before.
        bool allUnchanged = true;
        osg::traverse(reference, [&](NodePtr& node) {
            if (pxReferenceNode(node).isValid() && unchanged.count(node->getId()) == 0)
                allUnchanged = false;
            return allUnchanged ? osg::Action::Continue : osg::Action::Quit;
        });
        if (allUnchanged)
            resetChanged(reference);
    }
    return saved;
}

std::string pxReferenceInterfaceImpl::makeRelativePath(std::string const& path,
                                                       std::string const& masterFile) {
    return pxReferencePath(QString::fromStdString(path), QString::fromStdString(masterFile))
        .makeRelative()
        .toUtf8()
        .toStdString();
}

std::string pxReferenceInterfaceImpl::makeAbsolutePath(std::string const& path,
                                                       std::string const& masterFile) {
    return pxReferencePath(QString::fromStdString(path), QString::fromStdString(masterFile))
        .makeAbsolute()
        .toUtf8()
        .toStdString();
}

std::string pxReferenceInterfaceImpl::getHoldingSmartFile(NodePtr const& node) {
    return holdingSmartFile(node).toUtf8().toStdString();
}

bool pxReferenceInterfaceImpl::isSamePath(std::string const& a, std::string const& b) {
    // Two clean absolute paths are compared as plain text, which spares the QFileInfo work.
    // Otherwise a relative path is resolved against the working folder: in /p, "a.x" equals
    // "/p/a.x". Symbolic links are not followed either way.
    if (isCleanAbsolutePath(a) && isCleanAbsolutePath(b))
        return a == b;
    return QFileInfo(QString::fromStdString(a)).absoluteFilePath() ==
           QFileInfo(QString::fromStdString(b)).absoluteFilePath();
}

bool pxReferenceInterfaceImpl::isSameSmartFile(ExtReferencePtr const& a, ExtReferencePtr const& b) {
    // Comes before the null tests, so two null cores count as the same, while a null core and a
    // real one don't.
    if (a == b)
        return true;
    if (a == osg::NullFC || b == osg::NullFC)
        return false;
    FileReferencePtr fa = a->getSmartFile();
    FileReferencePtr fb = b->getSmartFile();
    if (fa == osg::NullFC || fb == osg::NullFC)
        return false;
    return isSamePath(fa->getPath(), fb->getPath());
}

pxReferenceTypes::LoadMode pxReferenceInterfaceImpl::getLoadMode() {
    return pxReferenceSettings::instance().getLoadMode();
}

void pxReferenceInterfaceImpl::showMissingNotification() {
    // QT_TRANSLATE_NOOP only marks the text for the translation tools and hands it on
    // untranslated.
    pxTransientNotification::show(
        QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference(s) missing, see Reference Editor."));
}

void pxReferenceInterfaceImpl::showUpdateNotification() {
    pxTransientNotification::show(
        QT_TRANSLATE_NOOP("pxForegroundTextContext", "Reference update(s) available, see Reference Editor."));
}

unsigned int pxReferenceInterfaceImpl::countChangedSmartReferences() {
    return pxReferencePool::instance().countChangedSmartReferences();
}
