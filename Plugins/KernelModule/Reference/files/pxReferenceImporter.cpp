#include "pxReferenceImporter.h"

#include "pxFileIOHelper.h"
#include "pxMetaDataReader.h"
#include "pxReferenceInterface.h"
#include "pxReferenceNode.h"
#include "pxReferencePool.h"

pxReferenceImporter::pxReferenceImporter(NodePtr const& root, ImportOptions const& options)
    : root(root), options(options) {}

pxReferenceImporter::~pxReferenceImporter() = default;

void pxReferenceImporter::run() {
    if (root == osg::NullFC)
        return;
    const pxdXltSettings settings =
        pxFileIOHelper::getImportSettingsByFileName(QString::fromStdString(options.fileName), false);
    const bool embed = settings.getSmartReferenceBehavior() == pxdXltSettings::EmbedSmartReferences;

    pxReferenceNode start(root);
    if (start.isValid()) {
        if (embed)
            dropSmartFileLink(start);
        start.updateFileStates();
    }
    osg::traverse(root, [this, embed](NodePtr& node) { return visit(node, embed); });
    if (pxReferenceInterface* references = referenceInterface())
        references->resetChanged(root);
}

osg::Action::ResultE pxReferenceImporter::visit(NodePtr const& node, bool embed) {
    if (node == osg::NullFC)
        return osg::Action::Skip;
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return osg::Action::Continue;
    const osg::Action::ResultE handled =
        options.skipReferenceChildren ? osg::Action::Skip : osg::Action::Continue;

    reference.resolveSmartFile(QString::fromStdString(options.fileName));
    reference.updateFileStates();

    if (!options.loadSmartReferences) {
        if (node->getNChildren() == 0)
            reference.setState(pxReferenceTypes::NotLoaded);
        return handled;
    }
    if (options.skipRoot && node == root)
        return osg::Action::Continue;
    if (reference.getState() == pxReferenceTypes::NotLoaded && options.keepUnloaded)
        return osg::Action::Continue;
    // A reference without a smart file has nothing to load and no metadata to read.
    if (options.checkAssemblyReferences && !reference.getSmartPath().empty()) {
        // A file that holds no imported assemblies is not worth loading now;
        // one whose metadata cannot be read is loaded all the same.
        pxMetaDataReader metaData;
        if (metaData.read(reference.getSmartPath()) && metaData.getAssemblyFileReferences().empty()) {
            reference.setState(pxReferenceTypes::NotLoaded);
            return osg::Action::Continue;
        }
    }
    reference.loadSmartReference();
    if (embed)
        dropSmartFileLink(reference);
    return handled;
}

void pxReferenceImporter::dropSmartFileLink(pxReferenceNode& reference) {
    const ExtReferencePtr core = reference.getCore();
    if (core == osg::NullFC)
        return;
    pxReferencePool::instance().removeSmartFile(core);
    osg::beginEditCP(core, ExtReference::SmartFileFieldMask);
    core->setSmartFile(FileReferencePtr());
    osg::endEditCP(core, ExtReference::SmartFileFieldMask);
    reference.updateFileStates();
}
