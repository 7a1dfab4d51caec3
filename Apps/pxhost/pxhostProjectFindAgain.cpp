#include "pxhostProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QVector>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceInterface.h"
#include "pxhostConsole.h"

using osg::NodePtr;

QString pxhostProject::holdingSmartFile(const NodePtr& node) {
    return QString::fromStdString(referenceLookup()->getHoldingSmartFile(node));
}

void pxhostProject::findSourceFilesAgain(const ReferenceList& references, const QStringList& searchFolders) {
    const QString projectFolder = QFileInfo(projectFile).absolutePath();
    pxReferenceInterface* lookup = referenceLookup();
    // Large projects refer to few files many times: each is looked at once.
    QHash<QString, bool> present;
    auto isFile = [&present](const QString& path) {
        auto known = present.constFind(path);
        if (known != present.constEnd())
            return known.value();
        return present[path] = QFileInfo(path).isFile();
    };
    std::unordered_map<std::string, bool> storedPresent; // the same, by the path as stored
    for (const pxhostReferenceEntry& entry : references) {
        const osg::FileReferencePtr source = pxhostReferenceCore(entry.node)->getSourceFile();
        if (source == osg::NullFC || source->getPath().empty())
            continue;
        // The import has just looked at every source file: one it found up
        // to date or outdated is there.
        const osg::UInt32 state = source->getState();
        if (state == pxReferenceTypes::UpToDate || state == pxReferenceTypes::Outdated)
            continue;
        auto known = storedPresent.find(source->getPath());
        if (known == storedPresent.end())
            known =
                storedPresent.emplace(source->getPath(), isFile(QString::fromStdString(source->getPath())))
                    .first;
        if (known->second)
            continue;
        if (!pxhostConsole::isUtf8(QByteArray::fromStdString(source->getPath())) ||
            !pxhostConsole::isUtf8(QByteArray::fromStdString(source->getRelativePath()))) {
            findSourceByBytes(entry, source, projectFolder, searchFolders);
            continue;
        }
        const QString path = QString::fromStdString(source->getPath());
        const QString relative = QString::fromStdString(source->getRelativePath());
        const QString name = QFileInfo(relative.isEmpty() ? path : relative).fileName();
        // A reference is stored relative to the file that holds it; files
        // written when every path was stored from the project still open.
        const QString holder = holdingSmartFile(entry.node);
        const QString holderFile = holder.isEmpty() ? projectFile : holder;
        const QString holderFolder = QFileInfo(holderFile).absolutePath();
        const QString holderName = holder.isEmpty() ? QString("the project") : QFileInfo(holder).fileName();
        // The module's rule: a stored relative path is appended to the folder
        // of the file that holds it.
        auto from = [lookup](const QString& master, const QString& stored) {
            return QString::fromStdString(
                lookup->makeAbsolutePath(stored.toUtf8().toStdString(), master.toUtf8().toStdString()));
        };
        QVector<QPair<QString, QString>> candidates; // where, and the rule that looks there
        if (!relative.isEmpty())
            candidates << qMakePair(from(holderFile, relative), QString("relative path"));
        candidates << qMakePair(from(holderFile, name), "next to " + holderName);
        if (holderFolder != projectFolder) {
            if (!relative.isEmpty())
                candidates << qMakePair(from(projectFile, relative),
                                        QString("relative path from the project"));
            candidates << qMakePair(from(projectFile, name), QString("next to the project"));
        }
        for (int i = 0; i < searchFolders.size(); ++i)
            candidates << qMakePair(QDir(searchFolders[i]).filePath(name),
                                    QString("search folder %1").arg(i + 1));
        for (const auto& candidate : candidates) {
            if (isFile(candidate.first)) {
                const QString found = QDir::cleanPath(candidate.first);
                pxdReferenceNode(pxTypeConverter::convertNode(entry.node)).setSourcePath(found);
                // From where it was found, so that the next move finds it again.
                const std::string newRelative =
                    lookup->makeRelativePath(found.toUtf8().toStdString(), holderFile.toUtf8().toStdString());
                if (newRelative != source->getRelativePath()) {
                    osg::beginEditCP(source, osg::FileReference::RelativePathFieldMask);
                    source->setRelativePath(newRelative);
                    osg::endEditCP(source, osg::FileReference::RelativePathFieldMask);
                }
                previousSource.insert(entry.id, qMakePair(path, candidate.second));
                // The state the importer gave it was that of the old path. Only
                // this reference's: the ones below it are found again in turn,
                // and a deep chain would be walked once per reference.
                lookup->updateReferences(entry.node, pxReferenceInterface::UpdateFileStates |
                                                         pxReferenceInterface::StartOnly);
                break;
            }
        }
    }
}

void pxhostProject::findSourceByBytes(const pxhostReferenceEntry& entry, const osg::FileReferencePtr& source,
                                      const QString& projectFolder, const QStringList& searchFolders) {
    const std::string path = source->getPath(), relative = source->getRelativePath();
    auto nameOf = [](const std::string& p) {
        const std::size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    const std::string name = nameOf(relative.empty() ? path : relative);
    if (name.empty())
        return;
    // Folders are texts the host gave (UTF-8); the stored bytes follow them.
    auto folderBytes = [](const QString& folder) {
        return QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).toStdString() + "/";
    };
    const QString holder = holdingSmartFile(entry.node);
    const std::string holderFolder =
        folderBytes(holder.isEmpty() ? projectFolder : QFileInfo(holder).absolutePath());
    const std::string projectBytes = folderBytes(projectFolder);
    const QString holderName = holder.isEmpty() ? QString("the project") : QFileInfo(holder).fileName();
    const bool relativeStored = !relative.empty() && relative.front() != '/';
    std::vector<std::pair<std::string, QString>> candidates;
    if (relativeStored)
        candidates.emplace_back(holderFolder + relative, QString("relative path"));
    candidates.emplace_back(holderFolder + name, "next to " + holderName);
    if (holderFolder != projectBytes) {
        if (relativeStored)
            candidates.emplace_back(projectBytes + relative, QString("relative path from the project"));
        candidates.emplace_back(projectBytes + name, QString("next to the project"));
    }
    for (int i = 0; i < searchFolders.size(); ++i)
        candidates.emplace_back(folderBytes(searchFolders[i]) + name, QString("search folder %1").arg(i + 1));
    for (const auto& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.first.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Dot segments of a stored relative path are left as they are: the
        // bytes cannot be cleaned as text.
        const std::string& found = candidate.first;
        osg::beginEditCP(source, osg::FileReference::PathFieldMask);
        source->setPath(found);
        osg::endEditCP(source, osg::FileReference::PathFieldMask);
        // From where it was found, so that the next move finds it again: the
        // folder as text where it is text, the name as its bytes.
        const std::size_t slash = found.rfind('/');
        const QByteArray foundFolder = QByteArray::fromStdString(found.substr(0, slash));
        std::string newRelative;
        if (found.compare(0, holderFolder.size(), holderFolder) == 0)
            newRelative = found.substr(holderFolder.size());
        else if (pxhostConsole::isUtf8(foundFolder))
            // Cleaned: a folder above comes back as "../".
            newRelative =
                QDir::cleanPath(QString::fromStdString(referenceLookup()->makeRelativePath(
                                    foundFolder.toStdString(),
                                    (holder.isEmpty() ? projectFile : holder).toUtf8().toStdString())))
                    .toUtf8()
                    .toStdString() +
                "/" + found.substr(slash + 1);
        if (!newRelative.empty()) {
            if (newRelative != relative) {
                osg::beginEditCP(source, osg::FileReference::RelativePathFieldMask);
                source->setRelativePath(newRelative);
                osg::endEditCP(source, osg::FileReference::RelativePathFieldMask);
            }
        }
        previousSource.insert(entry.id, qMakePair(QString::fromStdString(path), candidate.second));
        referenceLookup()->updateReferences(entry.node, pxReferenceInterface::UpdateFileStates |
                                                            pxReferenceInterface::StartOnly);
        return;
    }
}
