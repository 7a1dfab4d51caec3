#include "pxReferenceExporter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "pxReferenceNode.h"
#include "pxReferencePath.h"

pxReferenceExporter::pxReferenceExporter(NodePtr const& root, ExportSettings const& settings)
    : settings(settings), root(root) {}

pxReferenceExporter::~pxReferenceExporter() = default;

void pxReferenceExporter::run() {
    if (root == osg::NullFC)
        return;

    // Pre-order: a smart reference comes before the ones nested in it. A core
    // met again (a clone) is collected once and its content not walked twice.
    std::vector<osg::UInt32> seenCores;
    std::vector<NodePtr> collected;
    osg::traverse(root, [&](NodePtr& node) {
        pxReferenceNode reference(node);
        if (!reference.isValid() || reference.getCore()->getSmartFile() == osg::NullFC)
            return osg::Action::Continue;
        const osg::UInt32 id = reference.getCore()->getId();
        if (std::find(seenCores.begin(), seenCores.end(), id) != seenCores.end())
            return osg::Action::Skip;
        seenCores.push_back(id);
        collected.push_back(node);
        return osg::Action::Continue;
    });

    for (const NodePtr& node : collected) {
        pxReferenceNode reference(node);
        // Unloaded content is not in the scene: nothing to name or to write.
        if (reference.getState() == pxReferenceTypes::NotLoaded)
            continue;
        FileReferencePtr smart = reference.getSmartFileReference(false);
        if (smart == osg::NullFC)
            continue;
        if (smart->getPath().empty()) {
            const QString path = createFilePath(&reference);
            // A check made while there was no path found no file and marked it
            // missing; the file is about to be written, and a missing one
            // would not be.
            const bool clearMissing = !path.isEmpty() && smart->getState() == pxReferenceTypes::Missing;
            const osg::BitVector mask = FileReference::PathFieldMask |
                                        (clearMissing ? FileReference::StateFieldMask : osg::BitVector(0));
            osg::beginEditCP(smart, mask);
            smart->setPath(path.toStdString());
            if (clearMissing)
                smart->setState(pxReferenceTypes::UpToDate);
            osg::endEditCP(smart, mask);
        }
        updateRelativePath(smart);
    }

    // Nested files first, so that a containing file is written after its parts.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        pxReferenceNode(*it).saveSmartReference();
}

QString pxReferenceExporter::createFilePath(pxReferenceNode* reference) {
    if (reference == nullptr)
        return QString();
    const QString suffix = QStringLiteral(".xpb");
    QString path;
    FileReferencePtr source = reference->getSourceFileReference(false);
    if (source != osg::NullFC && !source->getPath().empty()) {
        const QFileInfo sourceFile(QString::fromStdString(source->getPath()));
        const QString folder = settings.location != pxReferenceTypes::NextToSource
                                   ? QString::fromStdString(settings.customExportPath)
                                   : sourceFile.path();
        path = toDirectoryPath(folder) + sourceFile.completeBaseName() + suffix;
    } else {
        if (settings.location == pxReferenceTypes::CustomExportFolder)
            path = toDirectoryPath(QString::fromStdString(settings.customExportPath));
        QString name = QString::fromStdString(reference->getName());
        if (name.isEmpty())
            name = QCoreApplication::translate("References", "SmartReference");
        path += name + suffix;
    }
    path = pxReferencePath(path, QString::fromStdString(settings.masterFile)).makeAbsolute();
    path = makeUnique(path);
    usedPaths.append(path);
    return path;
}

QString pxReferenceExporter::makeUnique(QString const& base) const {
    const QString master = QString::fromStdString(settings.masterFile);
    // An empty path cannot be varied; it is taken as it is and the save then
    // reports the missing path instead of writing a file.
    if (base.isEmpty())
        return base;
    const QString suffix = QFileInfo(base).suffix();
    // Just before the dot of the last suffix: Wheel.xpb, Wheel_2.xpb, Wheel_3.xpb.
    const int insertAt = suffix.isEmpty() ? base.length() : base.length() - suffix.length() - 1;
    QString candidate = base;
    for (int counter = 1;; ++counter) {
        const bool taken =
            usedPaths.contains(candidate, Qt::CaseSensitive) || (!master.isEmpty() && candidate == master);
        if (!taken)
            return candidate;
        candidate = QString(base).insert(insertAt, QStringLiteral("_%1").arg(counter + 1));
    }
}
