#include "pxdReferenceNodeImpl.h"

#include <QDir>
#include <vector>

#include "ImportOptions.h"
#include "pxReferenceInterface.h"
#include "pxReferenceNode.h"
#include "pxReferencePool.h"
#include "pxScenegraph.h"
#include "pxTypeConverter.h"

namespace {
// The handle on the scene node that the bound data object stands for.
pxReferenceNode handleOf(const pxdObject& object) {
    return pxReferenceNode(pxTypeConverter::convertNode(object));
}
} // namespace

bool pxdReferenceNodeImpl::hasSourceReference() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && reference.getCore()->getSourceFile() != osg::NullFC;
}

bool pxdReferenceNodeImpl::hasSmartReference() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && reference.getCore()->getSmartFile() != osg::NullFC;
}

bool pxdReferenceNodeImpl::isLoaded() const {
    pxReferenceNode reference = handleOf(*this);
    return reference.isValid() && reference.getState() == pxReferenceTypes::Loaded;
}

bool pxdReferenceNodeImpl::isChanged() const {
    return handleOf(*this).isChanged();
}

void pxdReferenceNodeImpl::createSmartReference() {
    pxReferenceNode reference = handleOf(*this);
    if (reference.isRootNode() || isLocked())
        return;
    reference.getSmartFileReference(true);
}

void pxdReferenceNodeImpl::removeSmartReference() {
    if (!isLocked())
        handleOf(*this).removeSmartReference();
}

void pxdReferenceNodeImpl::unload() {
    pxReferenceNode reference = handleOf(*this);
    if (!isLocked() && !reference.isRootNode())
        reference.unload();
}

void pxdReferenceNodeImpl::loadSmartReference() {
    pxReferenceNode reference = handleOf(*this);
    if (isLocked() || reference.getSmartPath().empty())
        return;
    if (!reference.loadSmartReference())
        return;
    if (pxReferenceInterface* lookup = referenceInterface()) {
        ImportOptions options;
        options.keepUnloaded = true;
        options.skipRoot = true;
        options.loadSmartReferences = true;
        lookup->importReferences(reference.getNode(), options);
    }
    reference.resetChanged();
    pxScenegraph::update(false);
}

pxReferenceTypes::State pxdReferenceNodeImpl::getState() const {
    return pxReferenceTypes::State(handleOf(*this).getState());
}

void pxdReferenceNodeImpl::setSmartPath(const QString& path) {
    pxReferenceNode reference = handleOf(*this);
    if (isLocked() || !reference.isValid() || reference.getCore()->getSmartFile() == osg::NullFC)
        return;
    FileReferencePtr smart = reference.getCore()->getSmartFile();
    const QByteArray utf8 = path.toUtf8();
    osg::beginEditCP(smart, FileReference::PathFieldMask);
    smart->setPath(std::string(utf8.constData(), std::size_t(utf8.size())));
    osg::endEditCP(smart, FileReference::PathFieldMask);
}

QString pxdReferenceNodeImpl::getSmartPath() const {
    return QDir::toNativeSeparators(QString::fromStdString(handleOf(*this).getSmartPath()));
}

void pxdReferenceNodeImpl::saveSmartReference() {
    const NodePtr start = pxTypeConverter::convertNode(*this);
    if (start == osg::NullFC)
        return;
    std::vector<NodePtr> smartNodes;
    osg::traverse(start, [&](NodePtr& node) {
        pxReferenceNode reference(node);
        if (reference.isValid() && reference.getCore()->getSmartFile() != osg::NullFC &&
            !reference.getSmartPath().empty())
            smartNodes.push_back(node);
        return osg::Action::Continue;
    });
    // Nested ones first: an outer file then holds their saved state.
    for (auto it = smartNodes.rbegin(); it != smartNodes.rend(); ++it)
        pxReferenceNode(*it).saveSmartReference();
}
