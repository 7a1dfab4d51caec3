/*
 * Converts reference paths between absolute and relative form and repairs a stored Path whose file
 * is gone. The conversions work on text against the folder of a master file, which falls back to
 * the scene's current file; resolve instead asks the disk, trying an ordered list of candidates
 * until one exists. resolveFileReference and updateRelativePath carry the results into the file
 * reference, each inside a begin/end edit pair that names the one field it changes.
 */
#include "pxReferencePath.h"

#include <QDir>
#include <QFileInfo>

#include "pxLog.h"
#include "pxReferenceLog.h"
#include "pxReferenceSettings.h"
#include "pxSceneDataManager.h"

namespace {

QString fromUtf8(std::string const& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString currentProjectFile() {
    pxSceneData* scene = pxSceneDataManager::getSceneData(0);
    // With no scene the null string reads as "no master file", which callers test with isEmpty().
    return scene ? fromUtf8(scene->getCurrentFile()) : QString();
}

// The folder a relative path is anchored at, with one trailing slash.
QString anchorDirectory(QString const& masterFile) {
    // absolutePath() drops the file name: /work/a/scene.x gives /work/a/.
    return toDirectoryPath(QFileInfo(masterFile).absolutePath());
}

// Only an existing file under an absolute path counts: a candidate made from a
// relative search folder would depend on the working directory of the moment.
bool isAcceptedCandidate(QString const& candidate) {
    QFileInfo info(candidate);
    return !info.isRelative() && info.exists();
}

} // namespace

QString toDirectoryPath(QString dir) {
    dir.replace(QChar('\\'), QChar('/'));
    if (!dir.endsWith(QChar('/')))
        dir.append(QChar('/'));
    return dir;
}

pxReferencePath::pxReferencePath(QString path, QString masterFile)
    : path(std::move(path)), masterFile(std::move(masterFile)) {}

QString pxReferencePath::effectiveMasterFile() const {
    return masterFile.isEmpty() ? currentProjectFile() : masterFile;
}

QString pxReferencePath::makeRelative() const {
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return path;
    const QString master = effectiveMasterFile();
    if (master.isEmpty())
        return QString();
    // May climb out of the folder: with master /work/a/scene.x, /work/tex/b.png becomes
    // ../tex/b.png.
    return QDir(QFileInfo(master).absolutePath()).relativeFilePath(path);
}

QString pxReferencePath::makeAbsolute() const {
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    const QString master = effectiveMasterFile();
    if (master.isEmpty()) {
        referenceLog("Can't construct absolute path. No master file found.", Warning);
        return QString();
    }
    // Appended as stored: dot segments stay, and existence is not asked.
    return anchorDirectory(master) + path;
}

bool pxReferencePath::resolve(QString& resolvedPath) const {
    return resolve(resolvedPath, pxReferenceSettings::instance().getSearchPaths());
}

bool pxReferencePath::resolve(QString& resolvedPath, QStringList const& searchPaths) const {
    // Set before the early returns, so an empty or absolute path comes back unchanged whatever the
    // result.
    resolvedPath = path;
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).isRelative())
        return QFileInfo(path).exists();

    const QString master = effectiveMasterFile();
    const QString fileName = QFileInfo(path).fileName();

    // Order is priority. For tex/b.png with master /work/a/scene.x and search folder /lib, the
    // list is /work/a/tex/b.png, /work/a/b.png, /lib/b.png. Without a master file only the search
    // folders remain.
    QStringList candidates;
    if (!master.isEmpty()) {
        const QString dir = anchorDirectory(master);
        candidates << dir + path      // where the path says, below the master file
                   << dir + fileName; // lying next to the master file
    }
    for (const QString& searchPath : searchPaths)
        candidates << toDirectoryPath(searchPath) + fileName;

    for (const QString& candidate : candidates) {
        if (isAcceptedCandidate(candidate)) {
            resolvedPath = candidate;
            return true;
        }
    }
    resolvedPath = QString();
    referenceLog("Couldn't resolve relative path!", Warning);
    return false;
}

bool resolveFileReference(FileReferencePtr const& fileReference, QString const& masterFile) {
    if (fileReference == osg::NullFC)
        return false;
    QString path = fromUtf8(fileReference->getPath());
    // A Path that exists wins, even over a RelativePath that says otherwise.
    if (QFileInfo(path).exists())
        return true;

    // Kept for the log message, because resolve overwrites path even when it fails.
    const QString previous = path;
    // An empty RelativePath gives false here, and on any failure the container's Path stays as it
    // was.
    const bool found = pxReferencePath(fromUtf8(fileReference->getRelativePath()), masterFile).resolve(path);
    if (found) {
        const QByteArray newPath = path.toUtf8();
        osg::beginEditCP(fileReference, FileReference::PathFieldMask);
        fileReference->setPath(newPath.toStdString());
        osg::endEditCP(fileReference, FileReference::PathFieldMask);
        pxLog::warning("Resolved new reference path: %s (previously %s)", newPath.constData(),
                       previous.toUtf8().constData());
    }
    return found;
}

void updateRelativePath(FileReferencePtr const& fileReference) {
    if (fileReference == osg::NullFC || fileReference->getPath().empty())
        return;
    const QString path = fromUtf8(fileReference->getPath());
    // A Path that is itself relative is copied as it stands, without being anchored anywhere.
    const QString relative =
        QFileInfo(path).isRelative() ? path : pxReferencePath(path, QString()).makeRelative();
    const std::string text = relative.toUtf8().toStdString();
    if (text == fileReference->getRelativePath())
        return;
    // Announced as a RelativePath edit, which change tracking ignores: keeping
    // the relative path current is not an edit of the reference's content.
    osg::beginEditCP(fileReference, FileReference::RelativePathFieldMask);
    fileReference->setRelativePath(text);
    osg::endEditCP(fileReference, FileReference::RelativePathFieldMask);
}

bool isCleanAbsolutePath(std::string const& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    // Starts behind the leading slash and walks segment by segment. "/a/../b" yields "a" and then
    // "..", which rejects it; "/a//b" is rejected for the empty segment between its slashes.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t length = end - start;
        // Only whole segments of one or two dots count, so names such as ".cache" or "..." pass.
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        // After the last segment end is path.size(), so start moves past it and the loop stops.
        start = end + 1;
    }
    return true;
}
