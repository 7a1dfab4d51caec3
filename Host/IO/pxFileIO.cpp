#include "IO/pxFileIO.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxGeometryImporter.h"
#include "IO/pxSceneFileSaver.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxLog.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "UI/QPXSubProgress.h"

namespace {
std::vector<std::unique_ptr<QPXSubProgress>>& progresses() {
    static auto* list = new std::vector<std::unique_ptr<QPXSubProgress>>;
    return *list;
}

std::vector<std::unique_ptr<QPXSubProgress>>::iterator findProgress(const QPXSubProgress* progress) {
    auto& list = progresses();
    return std::find_if(list.begin(), list.end(),
                        [progress](const std::unique_ptr<QPXSubProgress>& p) { return p.get() == progress; });
}
// The references the project holds itself get their paths relative to the
// project file, so that the project's folder can move (or the project be
// saved elsewhere) and every file is found again. Only a file that is there
// gives a true relative path: a missing one keeps what was stored, as do
// names that are no UTF-8. What lies inside a smart reference whose file is
// there is stored relative to that file, by that file's own save.
void storeProjectRelativePaths(const osg::NodePtr& root, const QString& projectFile) {
    const QDir folder = QFileInfo(projectFile).absoluteDir();
    // Many references share a file: each path is looked at once.
    struct Look {
        bool exists = false;
        bool usable = false; // there, absolute and UTF-8
        bool named = false;  // absolute and UTF-8, there or not
        std::string relative;
    };
    std::unordered_map<std::string, Look> known;
    const auto lookAt = [&](const std::string& stored) -> const Look& {
        auto found = known.find(stored);
        if (found != known.end())
            return found->second;
        Look look;
        const QByteArray bytes = QByteArray::fromStdString(stored);
        const QString path = QString::fromUtf8(bytes);
        look.exists = QFileInfo::exists(QFile::decodeName(bytes));
        look.named = path.toUtf8() == bytes && !QFileInfo(path).isRelative();
        look.usable = look.exists && look.named;
        if (look.named)
            look.relative = folder.relativeFilePath(path).toUtf8().toStdString();
        return known.emplace(stored, look).first->second;
    };
    osg::traverse(root, [&](osg::NodePtr& n) {
        osg::NodeCore* core = n->coreRaw();
        if (!core || !core->getType().isDerivedFrom(osg::ExtReference::getClassType()))
            return osg::Action::Continue;
        const osg::ExtReferencePtr reference(static_cast<osg::ExtReference*>(core));
        for (const osg::FileReferencePtr& file : {reference->getSmartFile(), reference->getSourceFile()}) {
            if (file == osg::NullFC || file->getPath().empty())
                continue;
            const Look& look = lookAt(file->getPath());
            // A smart file never written nor read that has no relative path
            // yet gets one too: it is to be written where the path says, and
            // without one it could not follow the project when that moves.
            const bool unwritten = file == reference->getSmartFile() && file->getChecksum() == 0 &&
                                   file->getLastModified() == 0 && file->getRelativePath().empty();
            if (!(look.usable || (look.named && unwritten)) || look.relative == file->getRelativePath())
                continue;
            osg::beginEditCP(file, osg::FileReference::RelativePathFieldMask);
            file->setRelativePath(look.relative);
            osg::endEditCP(file, osg::FileReference::RelativePathFieldMask);
        }
        // Content whose own file is not there (no path yet, never written,
        // gone) is stored in the project, and so are the references in it.
        const osg::FileReferencePtr smart = reference->getSmartFile();
        return smart != osg::NullFC && !smart->getPath().empty() && lookAt(smart->getPath()).exists
                   ? osg::Action::Skip
                   : osg::Action::Continue;
    });
}
} // namespace

bool pxFileIO::isProjectFile(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("xpb"), Qt::CaseInsensitive) == 0;
}

QString pxFileIO::getFilename() {
    pxSceneData* scene = pxSceneDataManager::getSceneData(0);
    return scene ? QString::fromStdString(scene->getCurrentFile()) : QString();
}

QPXSubProgress* pxFileIO::addAdvancedProgress(const QString& text, int steps) {
    progresses().push_back(std::make_unique<QPXSubProgress>(text, steps));
    return progresses().back().get();
}

void pxFileIO::increaseAdvancedProgress(QPXSubProgress* progress, int steps) {
    // Only objects this registry still holds: a stale pointer is not touched.
    auto it = findProgress(progress);
    if (progress && it != progresses().end())
        (*it)->increase(steps);
}

void pxFileIO::removeAdvancedProgress(QPXSubProgress* progress) {
    auto it = findProgress(progress);
    if (!progress || it == progresses().end())
        return;
    std::unique_ptr<QPXSubProgress> ending = std::move(*it);
    progresses().erase(it);
    ending.reset(); // tells the observer, after the list no longer shows it
}

QList<const QPXSubProgress*> pxFileIO::getAdvancedProgresses() {
    QList<const QPXSubProgress*> result;
    for (const auto& p : progresses())
        result.append(p.get());
    return result;
}

namespace {
bool incrementalSaveEnabled = false;

// The unknown sections of the project last loaded, written back by the next save.
pxSmartReferenceStash& projectStash() {
    static auto* stash = new pxSmartReferenceStash;
    return *stash;
}

pxFileIOService* fileIOService() {
    return qobject_cast<pxFileIOService*>(
        pxKernelServiceFactory::the().find(typeid(pxFileIOService).hash_code()));
}

QString incrementName(const QFileInfo& file, int n) {
    const QString suffix = file.suffix().isEmpty() ? QString() : "." + file.suffix();
    return file.dir().filePath(QStringLiteral("%1_%2%3").arg(file.completeBaseName()).arg(n).arg(suffix));
}
} // namespace

pxSaveResult pxFileIO::saveSmartReference(const osg::NodePtr& node, const std::string& utf8Path,
                                          const pxSmartReferenceStash& stash) {
    return pxSceneFileSaver::save(node, utf8Path, pxSectionFile::Kind::Project, false, &stash);
}

pxSaveResult pxFileIO::saveSceneFile(const osg::NodePtr& node, const std::string& utf8Path, bool compress) {
    return pxSceneFileSaver::save(node, utf8Path, pxSectionFile::Kind::Scene, compress, nullptr);
}

bool pxFileIO::isIncrementalSaveEnabled() {
    return incrementalSaveEnabled;
}

void pxFileIO::setIncrementalSaveEnabled(bool enabled) {
    incrementalSaveEnabled = enabled;
}

bool pxFileIO::incrementalSave(const QString& path, QString& previousName) {
    previousName.clear();
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    int n = 1;
    while (QFileInfo::exists(incrementName(file, n)))
        ++n;
    const QString name = incrementName(file, n);
    // A second name for the same bytes: instant, and the save replaces the
    // original by a new file, so the increment keeps the old content.
    const QByteArray from = QFile::encodeName(file.absoluteFilePath());
    const QByteArray to = QFile::encodeName(name);
    if (::link(from.constData(), to.constData()) != 0 && !QFile::copy(file.absoluteFilePath(), name)) {
        pxLog::error("Can't keep the previous version of '%s' as '%s'", qPrintable(path), qPrintable(name));
        return false;
    }
    previousName = name;
    return true;
}

bool pxFileIO::renameLastIncrementToOriginal(const QString& path, const QString& previousName) {
    if (previousName.isEmpty() || !QFileInfo(previousName).isFile())
        return false;
    const QByteArray from = QFile::encodeName(previousName);
    const QByteArray to = QFile::encodeName(path);
    struct stat a, b;
    // Still the same file (the save failed before replacing it): only the
    // second name goes. rename() would do nothing for two names of one file.
    if (::stat(from.constData(), &a) == 0 && ::stat(to.constData(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return ::unlink(from.constData()) == 0;
    if (::rename(from.constData(), to.constData()) != 0) {
        pxLog::error("Can't put '%s' back as '%s': %s", qPrintable(previousName), qPrintable(path),
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool pxFileIO::loadProject(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    pxFastGeometryLoader loader;
    loader.setShowProgress(true);
    loader.setMergeMaterials(true);
    loader.setStashLoadedData(true);
    osg::NodePtr top = loader.load(file.toUtf8().toStdString());
    pxFileIOService* service = fileIOService();
    if (top == osg::NullFC) {
        if (service)
            service->announceProjectLoad(file, false);
        return false;
    }
    pxScenegraph::clear();
    osg::NodePtr root = pxScenegraph::getRoot();
    osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
    if (top->getName() == root->getName()) {
        // A saved scene root: its children become the scene.
        while (top->getNChildren() > 0)
            root->addChild(top->getChild(0));
    } else {
        root->addChild(top);
    }
    osg::endEditCP(root, osg::Node::ChildrenFieldMask);
    projectStash() = loader.getStash();
    if (service)
        service->announceProjectLoad(file, true);
    pxScenegraph::update(false);
    return true;
}

bool pxFileIO::saveProject(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QString previous;
    const bool kept = isIncrementalSaveEnabled() && incrementalSave(file, previous);
    storeProjectRelativePaths(pxScenegraph::getRoot(), file);
    if (!saveSmartReference(pxScenegraph::getRoot(), file.toUtf8().toStdString(), projectStash())) {
        if (kept)
            renameLastIncrementToOriginal(file, previous);
        return false;
    }
    if (pxFileIOService* service = fileIOService())
        service->announceProjectSave(file);
    return true;
}

osg::NodePtr pxFileIO::importFile(const QString& path, const osg::NodePtr& parent) {
    static quint64 lastImportId = 0;
    const quint64 id = ++lastImportId;
    const QString file = QFileInfo(path).absoluteFilePath();
    pxFileIOService* service = fileIOService();
    QElapsedTimer timer;
    timer.start();
    if (service)
        service->beginImport(id, 1);
    // Large files take a while: the user sees how far the reading is, in tenths.
    constexpr int steps = 10;
    QPXSubProgress* progress =
        addAdvancedProgress(QStringLiteral("Importing %1 ...").arg(QFileInfo(file).fileName()), steps);
    int done = 0;
    std::string error;
    osg::NodePtr top = pxGeometryImporter::read(file.toUtf8().toStdString(), error, [&](float part) {
        const int reached = int(part * steps);
        if (reached > done) {
            increaseAdvancedProgress(progress, reached - done);
            done = reached;
        }
    });
    removeAdvancedProgress(progress);
    if (top == osg::NullFC) {
        pxLog::error("Can't import '%s': %s", qPrintable(file), error.c_str());
    } else if (parent != osg::NullFC) {
        // A second import of a file with the same name must be told apart in the scene.
        top->setName(pxNodeUtils::getUniqueName(top->getName()));
        osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
        parent->addChild(top);
        osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    }
    if (service)
        service->endImport(id, double(timer.nsecsElapsed()) / 1e9);
    return top;
}
