#include "files/pxReferenceExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <unordered_map>
#include <unordered_set>

#include "IO/pxFileIO.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceInterface.h"
#include "model/pxReferenceLog.h"
#include "model/pxReferencePath.h"
#include "pool/pxReferencePool.h"

namespace {

// One spelling per file, so that D:/a/../b.xpb and D:/b.xpb are one name.
QString comparable(QString const& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

pxReferenceExporter::pxReferenceExporter(NodePtr const& root, ExportSettings const& settings)
    : settings(settings), root(root) {}

pxReferenceExporter::~pxReferenceExporter() = default;

void pxReferenceExporter::run() {
    if (root == osg::NullFC)
        return;

    // Pre-order for the names: a smart reference comes before the ones nested
    // in it. A core met again (a clone) is collected once and its content not
    // walked twice. The saves go in post-order of first visits: a core is
    // written once everything below its first node was, and a further node of
    // a shared core is met only after that core's first node was left, so a
    // nested file comes before every file that holds it, shared or not.
    std::vector<NodePtr> collected;
    std::vector<NodePtr> saveOrder;
    std::unordered_map<osg::UInt32, osg::Node*> firstNodeOf;
    osg::traverse(
        root,
        [&](NodePtr& node) {
            pxReferenceNode reference(node);
            if (!reference.isValid() || reference.getCore()->getSmartFile() == osg::NullFC)
                return osg::Action::Continue;
            const osg::UInt32 id = reference.getCore()->getId();
            if (!firstNodeOf.emplace(id, node.get()).second)
                return osg::Action::Skip;
            collected.push_back(node);
            return osg::Action::Continue;
        },
        [&](NodePtr& node, osg::Action::ResultE result) {
            pxReferenceNode reference(node);
            if (reference.isValid() && reference.getCore()->getSmartFile() != osg::NullFC) {
                auto first = firstNodeOf.find(reference.getCore()->getId());
                if (first != firstNodeOf.end() && first->second == node.get())
                    saveOrder.push_back(node);
            }
            return result;
        });

    collectTakenPaths(collected);

    // References whose stale "missing" state was cleared for their first save.
    std::unordered_set<osg::UInt32> cleared;
    std::unordered_set<osg::UInt32> refused;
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
            if (path.isEmpty() && settings.location != pxReferenceTypes::NextToSource &&
                QString::fromStdString(settings.customExportPath).trimmed().isEmpty()) {
                // An empty folder would put the file at the file system's root.
                referenceLog(QStringLiteral("Export: Can't write %1. The export location is the export "
                                            "folder, and no export folder is set.")
                                 .arg(QString::fromStdString(reference.getName())),
                             LogKind::Error);
                refused.insert(reference.getCore()->getId());
                continue;
            }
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
            if (clearMissing)
                cleared.insert(reference.getCore()->getId());
        }
        updateRelativePath(smart);
    }

    for (const NodePtr& node : saveOrder) {
        pxReferenceNode reference(node);
        const osg::UInt32 id = reference.getCore()->getId();
        if (refused.count(id) != 0)
            continue;
        if (reference.saveSmartReference())
            continue;
        // A failed first save leaves no file behind: the state that was
        // cleared for it is true again.
        FileReferencePtr smart = reference.getSmartFileReference(false);
        if (cleared.count(id) != 0 && smart != osg::NullFC &&
            !QFileInfo::exists(QString::fromStdString(smart->getPath()))) {
            osg::beginEditCP(smart, FileReference::StateFieldMask);
            smart->setState(pxReferenceTypes::Missing);
            osg::endEditCP(smart, FileReference::StateFieldMask);
        }
    }
}

void pxReferenceExporter::collectTakenPaths(std::vector<NodePtr> const& collected) {
    // Another reference's file, kept or just handed out, is its content; the
    // project holds the whole scene. None of them may become a new file.
    takenPaths.insert(comparable(QString::fromStdString(settings.masterFile)));
    takenPaths.insert(comparable(pxFileIO::getFilename()));
    if (pxReferenceInterface* lookup = referenceInterface()) {
        for (unsigned int id : pxReferencePool::instance().getCoreIds()) {
            const ExtReferencePtr core = lookup->getExtReference(id);
            if (core != osg::NullFC && core->getSmartFile() != osg::NullFC)
                takenPaths.insert(comparable(QString::fromStdString(core->getSmartFile()->getPath())));
        }
    }
    for (const NodePtr& node : collected) {
        pxReferenceNode reference(node);
        const std::string path = reference.getSmartPath();
        if (!path.empty())
            takenPaths.insert(comparable(QString::fromStdString(path)));
    }
    takenPaths.remove(QString());
}

QString pxReferenceExporter::createFilePath(pxReferenceNode* reference) {
    if (reference == nullptr)
        return QString();
    const QString suffix = QStringLiteral(".xpb");
    const QString custom = QString::fromStdString(settings.customExportPath);
    // The export folder is the only folder of these files: without one there
    // is no path to make.
    const bool customMissing = custom.trimmed().isEmpty();
    QString path;
    FileReferencePtr source = reference->getSourceFileReference(false);
    if (source != osg::NullFC && !source->getPath().empty()) {
        const QFileInfo sourceFile(QString::fromStdString(source->getPath()));
        if (settings.location != pxReferenceTypes::NextToSource && customMissing)
            return QString();
        const QString folder =
            settings.location != pxReferenceTypes::NextToSource ? custom : sourceFile.path();
        path = toDirectoryPath(folder) + sourceFile.completeBaseName() + suffix;
    } else {
        if (settings.location == pxReferenceTypes::CustomExportFolder) {
            if (customMissing)
                return QString();
            path = toDirectoryPath(custom);
        }
        QString name = QString::fromStdString(reference->getName());
        if (name.isEmpty())
            name = QCoreApplication::translate("References", "SmartReference");
        path += name + suffix;
    }
    path = pxReferencePath(path, QString::fromStdString(settings.masterFile)).makeAbsolute();
    path = makeUnique(path);
    takenPaths.insert(comparable(path));
    return path;
}

bool pxReferenceExporter::isTaken(QString const& candidate) const {
    // A file already on disk that no reference names belongs to someone
    // else just as well: writing a new reference over it would lose it.
    return takenPaths.contains(comparable(candidate)) || QFileInfo::exists(candidate);
}

QString pxReferenceExporter::makeUnique(QString const& base) const {
    // An empty path cannot be varied; it is taken as it is and the save then
    // reports the missing path instead of writing a file.
    if (base.isEmpty())
        return base;
    const QString suffix = QFileInfo(base).suffix();
    // Just before the dot of the last suffix: Wheel.xpb, Wheel_2.xpb, Wheel_3.xpb.
    const int insertAt = suffix.isEmpty() ? base.length() : base.length() - suffix.length() - 1;
    QString candidate = base;
    for (int counter = 1;; ++counter) {
        if (!isTaken(candidate))
            return candidate;
        candidate = QString(base).insert(insertAt, QStringLiteral("_%1").arg(counter + 1));
    }
}
