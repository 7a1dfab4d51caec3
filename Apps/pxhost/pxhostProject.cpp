#include "pxhostProject.h"

#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <memory>
#include <utility>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostErrorCollector.h"
#include "pxhostReferenceRowReader.h"
#include "pxhostStatePresentation.h"
#include "pxhostStatusDocument.h"

using osg::NodePtr;

pxReferenceInterface* pxhostProject::referenceLookup() {
    return pxInterfaceFactory::the().get<pxReferenceInterface>();
}

bool pxhostProject::open(const QString& path, const QStringList& searchFolders, QString& reason,
                         bool withDocument) {
    projectFile = QFileInfo(path).absoluteFilePath();
    rows.clear();
    rowsDocument.clear();
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    pxReferenceInterface* lookup = referenceLookup();
    if (!service || !lookup) {
        reason = "the reference module is not loaded (see --plugin-dir)";
        return false;
    }
    // Why it cannot be read, in words: a link loop, a FIFO, a folder, no right.
    reason = pxhostReadProblem(projectFile);
    if (!reason.isEmpty())
        return false;
    QStringList folders;
    for (const QString& folder : searchFolders)
        folders << QFileInfo(folder).absoluteFilePath();
    service->setSearchPaths(folders);

    // Taken before it is read: a save by another program from here on is seen.
    onDisk = OnDisk::Unknown;
    const pxFileIdentity identity = pxFileIdentity::ofPath(projectFile.toUtf8().toStdString());
    // The module's progress remarks are not news for a report.
    pxhostErrorCollector collector(false);
    if (!pxFileIO::loadProject(projectFile)) {
        reason = collector.errors().isEmpty() ? QString("not a project file") : collector.errors().last();
        return false;
    }
    // The paths the project file holds, to tell what was found again.
    StoredReferences stored;
    const ReferenceList inProject = pxhostSceneReferences();
    stored.inOrder.reserve(inProject.size());
    for (const pxhostReferenceEntry& entry : inProject) {
        const osg::FileReferencePtr smart = pxhostReferenceCore(entry.node)->getSmartFile();
        stored.inOrder.emplace_back(entry.id, smart == osg::NullFC ? std::string() : smart->getPath());
    }

    ImportOptions options;
    // The host's default load mode: load the smart references, but leave
    // those that were stored as not loaded as they are.
    options.loadSmartReferences = true;
    options.keepUnloaded = true;
    options.fileName = projectFile.toUtf8().toStdString();
    lookup->importReferences(pxScenegraph::getRoot(), options);
    // The import may have loaded content with references of its own; after it
    // the set of reference nodes stays as it is (finding files again only
    // edits their paths), so one walk serves the rest.
    const ReferenceList references = pxhostSceneReferences();
    findSourceFilesAgain(references, folders);
    // Finding files again and refreshing their states is part of opening,
    // not an edit of the content. The import ended with every reference
    // unchanged; only what came after it (a file found again, the import's
    // own notice to the materials) can have changed one, and the rows see
    // whether any did.
    collectRows(references, stored, !previousSource.isEmpty(), withDocument);
    openedIdentity = identity;
    onDisk = OnDisk::Opened;
    return true;
}

const std::string* pxhostProject::storedSmartPath(const StoredReferences& stored, quint32 id,
                                                  std::size_t& next) {
    if (next < stored.inOrder.size() && stored.inOrder[next].first == id)
        return &stored.inOrder[next++].second;
    const auto found = stored.index.constFind(id);
    if (found == stored.index.constEnd())
        return nullptr; // brought in by the import
    next = std::size_t(found.value()) + 1;
    return &stored.inOrder[std::size_t(found.value())].second;
}

void pxhostProject::collectRows(const ReferenceList& references, StoredReferences& stored, bool resetFirst,
                                bool withDocument) {
    pxReferenceInterface* lookup = referenceLookup();
    const NodePtr root = pxScenegraph::getRoot();
    if (resetFirst)
        lookup->resetChanged(root);
    const int count = int(references.size());

    // The import keeps the project file's references in their order; when
    // it brought in references of its own, they are found by id.
    bool inOrder = stored.inOrder.size() == references.size();
    for (std::size_t i = 0; inOrder && i < references.size(); ++i)
        inOrder = stored.inOrder[i].first == references[i].id;
    if (!inOrder) {
        stored.index.reserve(int(stored.inOrder.size()));
        for (std::size_t i = 0; i < stored.inOrder.size(); ++i)
            stored.index.insert(stored.inOrder[i].first, int(i));
    }

    rows.resize(count);
    rowNodes.resize(count);
    pxhostReferenceRow* const filled = rows.data();
    bool reset = resetFirst;
    pxhostReferenceRowReader reader(lookup);
    // Declared after the reader: it knows the rows' texts by their data,
    // which the reader holds.
    std::unique_ptr<pxhostStatusDocument> document;
    if (withDocument)
        document = std::make_unique<pxhostStatusDocument>(count);
    std::size_t nextStored = 0; // where the project file's references are looked for
    for (int i = 0; i < count; ++i) {
        const pxhostReferenceEntry& entry = references[std::size_t(i)];
        pxhostReferenceRow& row = filled[i];
        reader.read(entry, row);
        rowNodes[i] = entry.id;
        if (row.changed && !reset) {
            // Changed after the import by opening itself: reset as a
            // whole, which leaves every reference unchanged.
            lookup->resetChanged(root);
            reset = true;
            row.changed = lookup->isChanged(entry.node);
        }
        const std::string* storedSmart = storedSmartPath(stored, entry.id, nextStored);
        row.inProject = storedSmart != nullptr;
        if (!row.inProject)
            row.storedIn = holdingSmartFile(entry.node);
        if (row.inProject && row.smart.present && !storedSmart->empty()) {
            const QString oldSmart = QString::fromStdString(*storedSmart);
            if (oldSmart != row.smart.path)
                row.smart.previousPath = oldSmart;
        }
        // Found again by the module as the project opened, wherever stored.
        if (row.smart.present) {
            std::string previous, foundBy;
            const osg::FileReferencePtr smart = pxhostReferenceCore(entry.node)->getSmartFile();
            if (lookup->getFoundAgain(smart, previous, foundBy) && smart->getPath() != previous) {
                row.smart.previousPath = QString::fromStdString(previous);
                row.smart.foundBy = QString::fromStdString(foundBy);
            }
        }
        if (row.source.present && !previousSource.isEmpty()) {
            const QPair<QString, QString> oldSource = previousSource.value(entry.id);
            if (!oldSource.first.isEmpty() && oldSource.first != row.source.path) {
                row.source.previousPath = oldSource.first;
                row.source.foundBy = oldSource.second;
            }
        }
        // Written while the row's texts are still in the caches.
        if (document)
            document->addRow(row);
    }
    if (document)
        rowsDocument = document->takeRows();
}

void pxhostProject::count(int& upToDate, int& outdated, int& missing) const {
    upToDate = outdated = missing = 0;
    for (const pxhostReferenceRow& row : rows) {
        switch (row.worstState()) {
        case pxReferenceTypes::Missing:
            ++missing;
            break;
        case pxReferenceTypes::Outdated:
            ++outdated;
            break;
        default:
            ++upToDate;
        }
    }
}

pxhostCounts pxhostProject::counts() const {
    pxhostCounts counted;
    for (const pxhostReferenceRow& row : rows) {
        counted.cycles += !row.cycle.isEmpty();
        const pxReferenceTypes::FileState worst = row.worstState();
        if (worst == pxReferenceTypes::Missing)
            ++counted.missing;
        else if (!(row.smart.unreadable.isEmpty() && row.source.unreadable.isEmpty()))
            ++counted.unreadable;
        else if (worst == pxReferenceTypes::Outdated)
            ++counted.outdated;
        else
            ++counted.upToDate;
    }
    return counted;
}

int pxhostProject::exitCode() const {
    const pxhostCounts counted = counts();
    if (counted.missing > 0 || counted.unreadable > 0)
        return 2;
    return counted.outdated > 0 || counted.cycles > 0 ? 1 : 0;
}

QString pxhostProject::stateName(pxReferenceTypes::FileState state) {
    return QString::fromLatin1(pxhostStatePresentation::word(state));
}

QByteArrayList pxhostProject::statusDocument() const {
    return pxhostStatusDocument::assemble(projectFile, exitCode(), counts(), rows, rowsDocument);
}

QByteArray pxhostProject::statusJson() const {
    return statusDocument().join();
}
