#include "pxFileIO.h"

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <vector>

#include "QPXSubProgress.h"
#include "pxLog.h"
#include "pxSceneDataManager.h"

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
}

bool pxFileIO::saveSmartReference(const osg::NodePtr&, const std::string& utf8Path,
                                  const pxSmartReferenceStash&) {
    pxLog::error("Save: can't write '%s': not implemented yet", utf8Path.c_str());
    return false;
}

bool pxFileIO::isIncrementalSaveEnabled() {
    return incrementalSaveEnabled;
}

void pxFileIO::setIncrementalSaveEnabled(bool enabled) {
    incrementalSaveEnabled = enabled;
}

bool pxFileIO::incrementalSave(const QString&, QString& previousName) {
    previousName.clear();
    return false;
}

bool pxFileIO::renameLastIncrementToOriginal(const QString&, const QString&) {
    return false;
}

bool pxFileIO::loadProject(const QString&) {
    return false;
}

bool pxFileIO::saveProject(const QString&) {
    return false;
}
