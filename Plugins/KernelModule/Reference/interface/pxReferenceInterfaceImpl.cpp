#include "pxReferenceInterfaceImpl.h"

#include <QFileInfo>

#include "pxInterfaceFactory.h"
#include "pxReferenceLoadProblems.h"
#include "pxReferencePath.h"
#include "pxReferenceSettings.h"

namespace {
// The one object; the host registry learns of it through its base.
pxReferenceInterfaceImpl theInterface;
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

pxReferenceTypes::LoadProblem pxReferenceInterfaceImpl::getLoadProblem(NodePtr const& node, std::string& reason) {
    return pxReferenceLoadProblems::get(getExtReference(node), reason);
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
