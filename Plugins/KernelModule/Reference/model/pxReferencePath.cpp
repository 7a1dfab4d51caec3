#include "model/pxReferencePath.h"

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QTextCodec>
#include <QVector>
#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>

#include "Kernel/pxLog.h"
#include "Scene/pxSceneDataManager.h"
#include "model/pxReferenceLog.h"
#include "model/pxReferenceSettings.h"

namespace {

QString fromUtf8(std::string const& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString currentProjectFile() {
    pxSceneData* scene = pxSceneDataManager::getSceneData(0);
    return scene ? fromUtf8(scene->getCurrentFile()) : QString();
}

// The folder a relative path is anchored at, with one trailing slash.
QString anchorDirectory(QString const& masterFile) {
    return toDirectoryPath(QFileInfo(masterFile).absolutePath());
}

// Only an existing file under an absolute path counts: a candidate made from a
// relative search folder would depend on the working directory of the moment.
bool isAcceptedCandidate(QString const& candidate) {
    QFileInfo info(candidate);
    return !info.isRelative() && info.exists();
}

bool isRegularFileBytes(std::string const& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of a file as bytes, with one trailing slash.
std::string folderBytes(std::string const& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string fileNameBytes(std::string const& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The search of pxReferencePath::resolve for a stored path that is no UTF-8,
// on its bytes: the same places in the same order, each folder (a text the
// host gave, so UTF-8) followed by the stored bytes.
bool resolveBytes(std::string const& relative, std::string const& name, QString const& masterFile,
                  QString const& fallbackMaster, QStringList const& searchPaths, std::string& found,
                  QString& foundBy) {
    QVector<QPair<std::string, QString>> candidates;
    auto folderOf = [](QString const& file) {
        return QFile::encodeName(toDirectoryPath(QFileInfo(file).absolutePath())).toStdString();
    };
    // As the text search names a master file: the project, or the smart file by its name.
    const QString project = currentProjectFile();
    auto nameOf = [&project](QString const& file) {
        return project.isEmpty() ||
                       QFileInfo(file).absoluteFilePath() == QFileInfo(project).absoluteFilePath()
                   ? QStringLiteral("the project")
                   : QFileInfo(file).fileName();
    };
    const bool relativeStored = !relative.empty() && relative.front() != '/';
    if (!masterFile.isEmpty()) {
        if (relativeStored)
            candidates << qMakePair(folderOf(masterFile) + relative, QStringLiteral("relative path"));
        candidates << qMakePair(folderOf(masterFile) + name, "next to " + nameOf(masterFile));
    }
    if (!fallbackMaster.isEmpty() && folderOf(fallbackMaster) != folderOf(masterFile)) {
        if (relativeStored)
            candidates << qMakePair(folderOf(fallbackMaster) + relative,
                                    "relative path from " + nameOf(fallbackMaster));
        candidates << qMakePair(folderOf(fallbackMaster) + name, "next to " + nameOf(fallbackMaster));
    }
    for (int i = 0; i < searchPaths.size(); ++i)
        if (!QFileInfo(searchPaths[i]).isRelative())
            candidates << qMakePair(QFile::encodeName(toDirectoryPath(searchPaths[i])).toStdString() + name,
                                    QStringLiteral("search folder %1").arg(i + 1));
    for (const auto& candidate : candidates) {
        if (isRegularFileBytes(candidate.first)) {
            // The folder is cleaned as text only where it is text: stray
            // bytes of a stored relative path may lie in it as well.
            const std::string folder = folderBytes(candidate.first);
            found = isUtf8Path(folder) ? QDir::cleanPath(fromUtf8(folder)).toUtf8().toStdString() + "/" +
                                             fileNameBytes(candidate.first)
                                       : candidate.first;
            foundBy = candidate.second;
            return true;
        }
    }
    return false;
}

} // namespace

bool isUtf8Path(std::string const& path) {
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QTextCodec::codecForMib(106)->toUnicode(path.data(), int(path.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

std::string escapedPathBytes(std::string const& path) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            text += c;
        } else {
            text += "\\x";
            text += digits[u >> 4];
            text += digits[u & 15];
        }
    }
    return text;
}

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
    QString foundBy;
    return resolve(resolvedPath, searchPaths, QString(), foundBy);
}

bool pxReferencePath::resolve(QString& resolvedPath, QStringList const& searchPaths,
                              QString const& fallbackMaster, QString& foundBy) const {
    resolvedPath = path;
    foundBy.clear();
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).isRelative())
        return QFileInfo(path).exists();

    const QString master = effectiveMasterFile();
    const QString fileName = QFileInfo(path).fileName();
    const QString project = currentProjectFile();

    // Candidates in the order they are tried, each with the rule that names it.
    QVector<QPair<QString, QString>> candidates;
    // How a rule names a master file: the project, or the smart file by its name.
    auto nameOf = [&](QString const& file) {
        return project.isEmpty() ||
                       QFileInfo(file).absoluteFilePath() == QFileInfo(project).absoluteFilePath()
                   ? QStringLiteral("the project")
                   : QFileInfo(file).fileName();
    };
    if (!master.isEmpty()) {
        const QString dir = anchorDirectory(master);
        candidates << qMakePair(dir + path, QStringLiteral("relative path"))  // where the path says
                   << qMakePair(dir + fileName, "next to " + nameOf(master)); // lying next to the master file
    }
    if (!fallbackMaster.isEmpty() &&
        (master.isEmpty() || anchorDirectory(fallbackMaster) != anchorDirectory(master))) {
        const QString dir = anchorDirectory(fallbackMaster);
        candidates << qMakePair(dir + path, "relative path from " + nameOf(fallbackMaster))
                   << qMakePair(dir + fileName, "next to " + nameOf(fallbackMaster));
    }
    for (int i = 0; i < searchPaths.size(); ++i)
        candidates << qMakePair(toDirectoryPath(searchPaths[i]) + fileName,
                                QStringLiteral("search folder %1").arg(i + 1));

    for (const auto& candidate : candidates) {
        if (isAcceptedCandidate(candidate.first)) {
            resolvedPath = candidate.first;
            foundBy = candidate.second;
            return true;
        }
    }
    resolvedPath = QString();
    referenceLog("Couldn't resolve relative path!", Warning);
    return false;
}

namespace {

struct FoundAgain {
    std::string previousPath;
    std::string foundBy;
};

// By file reference id (ids are never handed out twice).
std::unordered_map<osg::UInt32, FoundAgain>& foundAgainTable() {
    static std::unordered_map<osg::UInt32, FoundAgain> table;
    return table;
}

void rememberFoundAgain(osg::UInt32 id, FoundAgain found) {
    auto& table = foundAgainTable();
    // Now and then the records of file references that are gone are
    // dropped, so that a long session does not keep every one.
    if (table.size() >= 64 && (table.size() & (table.size() - 1)) == 0)
        for (auto it = table.begin(); it != table.end();)
            it = osg::FieldContainerFactory::the()->getContainer(it->first) ? std::next(it) : table.erase(it);
    table[id] = std::move(found);
}

void setRelativePath(FileReferencePtr const& fileReference, std::string const& text) {
    if (text == fileReference->getRelativePath())
        return;
    // Announced as a RelativePath edit, which change tracking ignores: keeping
    // the relative path current is not an edit of the reference's content.
    osg::beginEditCP(fileReference, FileReference::RelativePathFieldMask);
    fileReference->setRelativePath(text);
    osg::endEditCP(fileReference, FileReference::RelativePathFieldMask);
}

} // namespace

bool resolveFileReference(FileReferencePtr const& fileReference, QString const& masterFile) {
    return resolveFileReference(fileReference, masterFile, QString());
}

bool resolveFileReference(FileReferencePtr const& fileReference, QString const& masterFile,
                          QString const& fallbackMaster) {
    if (fileReference == osg::NullFC)
        return false;
    // A Path that exists wins, even over a RelativePath that says otherwise.
    // Asked with the stored bytes, which a name that is no UTF-8 needs.
    const std::string stored = fileReference->getPath();
    struct stat info {};
    if (!stored.empty() && ::stat(stored.c_str(), &info) == 0)
        return true;
    QString path = fromUtf8(stored);
    const std::string storedRelative = fileReference->getRelativePath();
    if (!isUtf8Path(stored) || !isUtf8Path(storedRelative)) {
        // As text the name would have U+FFFD in place of its stray bytes and
        // name no file: looked for by its bytes, and kept as they are.
        const std::string name = fileNameBytes(storedRelative.empty() ? stored : storedRelative);
        std::string found;
        QString foundBy;
        const QString master = masterFile.isEmpty() ? currentProjectFile() : masterFile;
        if (name.empty())
            return false;
        if (!resolveBytes(storedRelative, name, master, fallbackMaster,
                          pxReferenceSettings::instance().getSearchPaths(), found, foundBy)) {
            if (!storedRelative.empty() && storedRelative.front() != '/')
                referenceLog("Couldn't resolve relative path!", Warning);
            return false;
        }
        osg::beginEditCP(fileReference, FileReference::PathFieldMask);
        fileReference->setPath(found);
        osg::endEditCP(fileReference, FileReference::PathFieldMask);
        // From where it was found, so that the next move finds it again: the
        // folder as text, the name as its bytes.
        const std::string folder = folderBytes(found);
        if (!master.isEmpty() && isUtf8Path(folder)) {
            // Cleaned: a folder above comes back as "../".
            const QString relativeFolder = QDir::cleanPath(
                QDir(QFileInfo(master).absolutePath()).relativeFilePath(QDir::cleanPath(fromUtf8(folder))));
            setRelativePath(fileReference, (relativeFolder.isEmpty() || relativeFolder == "."
                                                ? std::string()
                                                : relativeFolder.toUtf8().toStdString() + "/") +
                                               fileNameBytes(found));
        }
        rememberFoundAgain(fileReference->getId(), FoundAgain{stored, foundBy.toUtf8().toStdString()});
        // Escaped: the stray bytes would reach a terminal as they are.
        pxLog::warning("Resolved new reference path: %s (previously %s)", escapedPathBytes(found).c_str(),
                       escapedPathBytes(stored).c_str());
        return true;
    }

    const QString previous = path;
    QString foundBy;
    QString relative = fromUtf8(fileReference->getRelativePath());
    const QStringList searchPaths = pxReferenceSettings::instance().getSearchPaths();
    if (relative.isEmpty()) {
        // No relative path was stored (a reference never exported nor saved
        // with its project since): its name still finds it next to the file
        // that holds it or in a search folder. Found nowhere, it stays as it
        // was, without a word, as a reference with nothing to resolve.
        relative = QFileInfo(path).fileName();
        QStringList folders;
        const QString master = masterFile.isEmpty() ? currentProjectFile() : masterFile;
        if (!master.isEmpty())
            folders << anchorDirectory(master);
        if (!fallbackMaster.isEmpty())
            folders << anchorDirectory(fallbackMaster);
        for (const QString& folder : searchPaths)
            folders << toDirectoryPath(folder);
        if (relative.isEmpty() || std::none_of(folders.begin(), folders.end(), [&](const QString& folder) {
                return isAcceptedCandidate(folder + relative);
            }))
            return false;
    }
    const bool found =
        pxReferencePath(relative, masterFile).resolve(path, searchPaths, fallbackMaster, foundBy);
    if (found) {
        // As a clean path: one through a folder and back ("exported/../f.xpb")
        // would break when that folder goes, and names the file unlike every
        // other path of it.
        path = QDir::cleanPath(path);
        const QByteArray newPath = path.toUtf8();
        osg::beginEditCP(fileReference, FileReference::PathFieldMask);
        fileReference->setPath(newPath.toStdString());
        osg::endEditCP(fileReference, FileReference::PathFieldMask);
        // From where it was found, so that the next move finds it again.
        const QString relative = pxReferencePath(path, masterFile).makeRelative();
        if (!relative.isEmpty())
            setRelativePath(fileReference, relative.toUtf8().toStdString());
        rememberFoundAgain(fileReference->getId(),
                           FoundAgain{previous.toUtf8().toStdString(), foundBy.toUtf8().toStdString()});
        pxLog::warning("Resolved new reference path: %s (previously %s)", newPath.constData(),
                       previous.toUtf8().constData());
    }
    return found;
}

bool followUnwrittenFile(FileReferencePtr const& fileReference, QString const& masterFile) {
    if (fileReference == osg::NullFC || fileReference->getChecksum() != 0 ||
        fileReference->getLastModified() != 0)
        return false;
    const std::string stored = fileReference->getPath();
    const std::string storedRelative = fileReference->getRelativePath();
    if (stored.empty() || storedRelative.empty() || !isUtf8Path(stored) || !isUtf8Path(storedRelative))
        return false;
    const QString previous = fromUtf8(stored);
    const QString relative = fromUtf8(storedRelative);
    // Only an absolute path whose folder is gone: one that is still there (a
    // library outside the project, say) is where the person meant the file.
    if (QFileInfo(previous).isRelative() || !QFileInfo(relative).isRelative() ||
        QFileInfo(QFileInfo(previous).absolutePath()).exists() || QFileInfo::exists(previous))
        return false;
    const QString master = masterFile.isEmpty() ? currentProjectFile() : masterFile;
    if (master.isEmpty() || !QFileInfo(QFileInfo(master).absolutePath()).isDir())
        return false;
    const QString target = QDir::cleanPath(anchorDirectory(master) + relative);
    if (target == QDir::cleanPath(previous))
        return false;
    const QByteArray newPath = target.toUtf8();
    osg::beginEditCP(fileReference, FileReference::PathFieldMask);
    fileReference->setPath(newPath.toStdString());
    osg::endEditCP(fileReference, FileReference::PathFieldMask);
    referenceLog(QStringLiteral("The file %1 was never written and its folder is gone; its path follows the "
                                "file that holds the reference: %2")
                     .arg(previous, target),
                 Warning);
    return true;
}

bool foundAgain(FileReferencePtr const& fileReference, std::string& previousPath, std::string& foundBy) {
    previousPath.clear();
    foundBy.clear();
    if (fileReference == osg::NullFC)
        return false;
    const auto found = foundAgainTable().find(fileReference->getId());
    if (found == foundAgainTable().end())
        return false;
    previousPath = found->second.previousPath;
    foundBy = found->second.foundBy;
    return true;
}

QString holdingSmartFile(NodePtr const& node) {
    if (node != osg::NullFC) {
        for (osg::Node* n = node->parentRaw(); n; n = n->parentRaw()) {
            osg::NodeCore* core = n->coreRaw();
            if (!core || !core->getType().isDerivedFrom(ExtReference::getClassType()))
                continue;
            // A reference whose file is not there (never written, gone) has
            // its content stored in the file around it.
            const FileReferencePtr smart = static_cast<ExtReference*>(core)->getSmartFile();
            struct stat info {};
            if (smart != osg::NullFC && !smart->getPath().empty() &&
                ::stat(smart->getPath().c_str(), &info) == 0)
                return fromUtf8(smart->getPath());
        }
    }
    return QString();
}

QString holdingFile(NodePtr const& node, QString const& outerFile) {
    const QString smart = holdingSmartFile(node);
    if (!smart.isEmpty())
        return smart;
    return outerFile.isEmpty() ? currentProjectFile() : outerFile;
}

void storeRelativePathsFrom(NodePtr const& node, QString const& file) {
    if (node == osg::NullFC || file.isEmpty())
        return;
    osg::traverse(node, [&](NodePtr& n) {
        if (n == node)
            return osg::Action::Continue;
        osg::NodeCore* core = n->coreRaw();
        if (!core || !core->getType().isDerivedFrom(ExtReference::getClassType()))
            return osg::Action::Continue;
        const ExtReferencePtr reference(static_cast<ExtReference*>(core));
        for (const FileReferencePtr& stored : {reference->getSmartFile(), reference->getSourceFile()}) {
            // A path that is no UTF-8 keeps the relative path stored with it.
            if (stored == osg::NullFC || stored->getPath().empty() || !isUtf8Path(stored->getPath()))
                continue;
            const QString path = fromUtf8(stored->getPath());
            if (QFileInfo(path).isRelative())
                continue;
            setRelativePath(stored, pxReferencePath(path, file).makeRelative().toUtf8().toStdString());
        }
        // What lies below a nested smart reference is stored in its own file;
        // when that file is not there (never written, gone) it is stored in
        // this one, and so are the references in it.
        const FileReferencePtr smart = reference->getSmartFile();
        struct stat info {};
        return smart != osg::NullFC && !smart->getPath().empty() &&
                       ::stat(smart->getPath().c_str(), &info) == 0
                   ? osg::Action::Skip
                   : osg::Action::Continue;
    });
}

void updateRelativePath(FileReferencePtr const& fileReference) {
    // A path that is no UTF-8 keeps the relative path stored with it.
    if (fileReference == osg::NullFC || fileReference->getPath().empty() ||
        !isUtf8Path(fileReference->getPath()))
        return;
    const QString path = fromUtf8(fileReference->getPath());
    const QString relative =
        QFileInfo(path).isRelative() ? path : pxReferencePath(path, QString()).makeRelative();
    setRelativePath(fileReference, relative.toUtf8().toStdString());
}

bool isCleanAbsolutePath(std::string const& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t length = end - start;
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}
