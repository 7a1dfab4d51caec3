#include "interface/pxReferenceInterfaceImpl.h"

#include <QFileInfo>

#include "Kernel/pxInterfaceFactory.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFile.h"
#include "files/pxSmartFileRegistry.h"
#include "model/pxReferencePath.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"
#include "pool/pxReferenceSaveGuard.h"

namespace {
// The one object; the host registry learns of it through its base.
pxReferenceInterfaceImpl theInterface;
[[maybe_unused]] const bool ownTypeKnown =
    (setOwnReferenceInterfaceType(typeid(pxReferenceInterfaceImpl)), true);
} // namespace

pxReferenceInterface* referenceInterface() {
    static pxReferenceInterface* const cached =
        dynamic_cast<pxReferenceInterface*>(pxInterfaceFactory::the().get(typeid(pxReferenceInterface)));
    return cached;
}

ExtReferencePtr pxReferenceInterfaceImpl::getExtReference(NodePtr const& node) {
    if (node == osg::NullFC || !node->coreRaw())
        return osg::NullFC;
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
    if (!pxReferenceSaveGuard::mayOverwrite(core) ||
        !pxSmartFileRegistry::instance().getSmartFile(core)->save())
        return false;
    pool.resetChanged(core);
    return true;
}

bool pxReferenceInterfaceImpl::isSamePath(std::string const& a, std::string const& b) {
    if (isCleanAbsolutePath(a) && isCleanAbsolutePath(b))
        return a == b;
    return QFileInfo(QString::fromStdString(a)).absoluteFilePath() ==
           QFileInfo(QString::fromStdString(b)).absoluteFilePath();
}

bool pxReferenceInterfaceImpl::isSameSmartFile(ExtReferencePtr const& a, ExtReferencePtr const& b) {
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
