#include "pxhostProject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxLog.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostErrorCollector.h"
#include "pxhostJsonWriter.h"
#include "pxhostLabels.h"

using osg::NodePtr;

namespace {

pxReferenceInterface* referenceLookup() {
    return pxInterfaceFactory::the().get<pxReferenceInterface>();
}

// The reference core of node, or null: the test the module's data object
// type is registered for (a core of ExtReference's type or one derived from it).
osg::ExtReference* referenceCore(const NodePtr& node) {
    osg::NodeCore* core = node->coreRaw();
    return core && core->getType().isDerivedFrom(osg::ExtReference::getClassType())
               ? static_cast<osg::ExtReference*>(core)
               : nullptr;
}

// Whether the content of the reference may have been edited since it was
// loaded: only a loaded smart reference can be; asking the module about any
// other one costs a look-up for a known answer.
bool mayBeChanged(const osg::ExtReference* core) {
    return core->getState() == pxReferenceTypes::Loaded && core->getSmartFile() != osg::NullFC;
}

// The reference nodes of the scene, depth first, each with the number of
// references it lies in: the references entered on the way down and not
// yet left. Nothing changes the scene during the walk, so it goes through the
// child lists as they are, without holding each node it passes.
std::vector<pxhostReferenceEntry> referenceNodes() {
    std::vector<pxhostReferenceEntry> found;
    const NodePtr root = pxScenegraph::getRoot();
    if (root == osg::NullFC)
        return found;
    struct Frame {
        const std::vector<NodePtr>* children;
        std::size_t next;
        bool reference; // the node whose children these are is a reference node
    };
    int enclosing = 0;
    auto enter = [&](const NodePtr& node) {
        const osg::ExtReference* core = referenceCore(node);
        if (core)
            found.push_back({node, enclosing++, node->getId(), mayBeChanged(core)});
        return Frame{&node->children(), 0, core != nullptr};
    };
    std::vector<Frame> stack{enter(root)};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.children->size()) {
            const NodePtr& child = (*top.children)[top.next++];
            if (child != osg::NullFC)
                stack.push_back(enter(child));
            continue;
        }
        enclosing -= top.reference;
        stack.pop_back();
    }
    return found;
}

// Large projects refer to a few files, in a few states, from many
// references: each distinct text is decoded once and the rows share it.
using SharedTexts = std::unordered_map<std::string, QString>;

const QString& sharedText(SharedTexts& texts, const std::string& utf8) {
    auto known = texts.find(utf8);
    if (known == texts.end())
        known = texts.emplace(utf8, QString::fromStdString(utf8)).first;
    return known->second;
}

const QString& kindName(bool smart, bool source) {
    static const QString both("smart+source"), smartOnly("smart"), sourceOnly("source");
    return smart && source ? both : smart ? smartOnly : sourceOnly;
}

pxhostFileRow fileRow(const osg::FileReferencePtr& file, SharedTexts& texts) {
    pxhostFileRow row;
    if (file == osg::NullFC)
        return row;
    row.present = true;
    row.path = sharedText(texts, file->getPath());
    row.relativePath = sharedText(texts, file->getRelativePath());
    row.state = pxReferenceTypes::FileState(file->getState());
    return row;
}

const char* stateText(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::UpToDate:
        return "up to date";
    case pxReferenceTypes::Outdated:
        return "outdated";
    case pxReferenceTypes::Missing:
        return "missing";
    case pxReferenceTypes::Ignored:
        return "not checked";
    default:
        return "none";
    }
}

// Keys in the order QJsonObject keeps them (sorted), as the writer needs them.
void writeFile(pxhostJsonWriter& json, const pxhostFileRow& file) {
    if (!file.present) {
        json.nullValue();
        return;
    }
    json.beginObject();
    if (!file.foundBy.isEmpty()) {
        json.key("foundBy");
        json.value(file.foundBy);
    }
    json.key("path");
    json.value(file.path);
    if (!file.previousPath.isEmpty()) {
        json.key("previousPath");
        json.value(file.previousPath);
    }
    if (!file.unreadable.isEmpty()) {
        json.key("reason");
        json.value(file.unreadable);
    }
    json.key("relativePath");
    json.value(file.relativePath);
    json.key("state");
    json.asciiValue(file.unreadable.isEmpty() ? stateText(file.state) : "unreadable");
    json.endObject();
}

// Rows of a large project share most of their texts (a few files, labels
// and states): the runs of keys and values that depend on those alone are
// written once per writer and copied for each row that shares them. A run is
// known by where its texts are and how long they are (rows that share a text
// share its data), so that finding it reads no text; equal texts apart only
// cost a run of their own.
class RowRuns {
public:
    void write(pxhostJsonWriter& json, const pxhostReferenceRow& row);

private:
    template <std::size_t N> using Key = std::array<quintptr, N>;
    struct KeyHash {
        template <std::size_t N> std::size_t operator()(const Key<N>& key) const {
            std::size_t hash = 0;
            for (quintptr word : key)
                hash = hash * 1000003u ^ std::hash<quintptr>()(word);
            return hash;
        }
    };
    template <std::size_t N> using Runs = std::unordered_map<Key<N>, QByteArray, KeyHash>;

    template <std::size_t N, class Write>
    static void writeRun(Runs<N>& runs, const Key<N>& key, pxhostJsonWriter& json, Write write) {
        const auto known = runs.find(key);
        if (known != runs.end()) {
            json.appendRun(known->second);
            return;
        }
        const int from = json.written();
        write();
        runs.emplace(key, json.writtenSince(from));
    }
    static quintptr where(const QString& text) { return quintptr(text.constData()); }

    Runs<7> middles; // kind to loaded
    Runs<24> tails;  // smart to state
};

void RowRuns::write(pxhostJsonWriter& json, const pxhostReferenceRow& row) {
    json.beginObject();
    json.key("changed");
    json.value(row.changed);
    if (!row.cycle.isEmpty()) {
        json.key("cycle");
        json.value(row.cycle);
    }
    json.key("depth");
    json.value(row.depth);
    const Key<7> middle{where(row.kind),       quintptr(row.kind.size()),
                        where(row.label),      quintptr(row.label.size()),
                        where(row.labelColor), quintptr(row.labelColor.size()),
                        quintptr(row.loaded)};
    writeRun(middles, middle, json, [&] {
        json.key("kind");
        json.value(row.kind);
        json.key("label");
        json.value(row.label);
        json.key("labelColor");
        json.valueOrNull(row.labelColor);
        json.key("loaded");
        json.value(row.loaded);
    });
    json.key("name");
    json.value(row.name);
    Key<24> tail;
    std::size_t at = 0;
    for (const pxhostFileRow* file : {&row.smart, &row.source}) {
        tail[at++] = quintptr(file->present);
        tail[at++] = quintptr(file->state);
        for (const QString* text :
             {&file->path, &file->relativePath, &file->previousPath, &file->foundBy, &file->unreadable}) {
            tail[at++] = where(*text);
            tail[at++] = quintptr(text->size());
        }
    }
    writeRun(tails, tail, json, [&] {
        json.key("smart");
        writeFile(json, row.smart);
        json.key("source");
        writeFile(json, row.source);
        json.key("state");
        json.value(row.stateWord());
    });
    json.endObject();
}

// The rows' objects sit in the document's object and its "references" array.
constexpr int rowsDepth = 2;

// Readies json for the rows' part of the document, count rows long.
void startRowsPart(pxhostJsonWriter& json, int count) {
    // About what a row takes, so that the buffer grows seldom.
    json.reserve(512 * count);
    json.startPiece(rowsDepth, true);
}

// The label comes as rich text; its first colour is the one a list shows.
QString labelColourOf(const QString& rich) {
    static const QRegularExpression font("<font color=\"(#[0-9a-fA-F]{6})\">");
    const QRegularExpressionMatch match = font.match(rich);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

pxReferenceTypes::FileState pxhostReferenceRow::worstState() const {
    for (pxReferenceTypes::FileState wanted : {pxReferenceTypes::Missing, pxReferenceTypes::Outdated})
        if (smart.state == wanted || source.state == wanted)
            return wanted;
    return pxReferenceTypes::UpToDate;
}

QString pxhostReferenceRow::stateWord() const {
    const pxReferenceTypes::FileState worst = worstState();
    if (worst != pxReferenceTypes::Missing && !(smart.unreadable.isEmpty() && source.unreadable.isEmpty()))
        return QStringLiteral("unreadable");
    return pxhostProject::stateName(worst);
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
    const ReferenceList inProject = referenceNodes();
    stored.inOrder.reserve(inProject.size());
    for (const pxhostReferenceEntry& entry : inProject) {
        const osg::FileReferencePtr smart = referenceCore(entry.node)->getSmartFile();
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
    const ReferenceList references = referenceNodes();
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

namespace {

// The smart file of the nearest reference above node that has one: the file
// that holds node as it is stored; empty when the project holds it.
QString holdingSmartFile(const NodePtr& node) {
    for (osg::Node* n = node->parentRaw(); n; n = n->parentRaw()) {
        osg::NodeCore* core = n->coreRaw();
        if (!core || !core->getType().isDerivedFrom(osg::ExtReference::getClassType()))
            continue;
        const osg::FileReferencePtr smart = static_cast<osg::ExtReference*>(core)->getSmartFile();
        if (smart != osg::NullFC && !smart->getPath().empty())
            return QString::fromStdString(smart->getPath());
    }
    return QString();
}

} // namespace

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
        const osg::FileReferencePtr source = referenceCore(entry.node)->getSourceFile();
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
        const QString holderFolder = holder.isEmpty() ? projectFolder : QFileInfo(holder).absolutePath();
        const QString holderName = holder.isEmpty() ? QString("the project") : QFileInfo(holder).fileName();
        QVector<QPair<QString, QString>> candidates; // where, and the rule that looks there
        if (!relative.isEmpty())
            candidates << qMakePair(QDir(holderFolder).filePath(relative), QString("relative path"));
        candidates << qMakePair(QDir(holderFolder).filePath(name), "next to " + holderName);
        if (holderFolder != projectFolder) {
            if (!relative.isEmpty())
                candidates << qMakePair(QDir(projectFolder).filePath(relative),
                                        QString("relative path from the project"));
            candidates << qMakePair(QDir(projectFolder).filePath(name), QString("next to the project"));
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
                    QDir(holderFolder).relativeFilePath(found).toUtf8().toStdString();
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
                QDir::cleanPath(QDir(holder.isEmpty() ? projectFolder : QFileInfo(holder).absolutePath())
                                    .relativeFilePath(QString::fromUtf8(foundFolder)))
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

namespace {

// The parts of a row that come from the scene alone: plain reads of nodes,
// cores and file references.
void fillSceneParts(pxhostReferenceRow& row, const pxhostReferenceEntry& entry, SharedTexts& texts) {
    const osg::ExtReference* core = referenceCore(entry.node);
    row.depth = entry.depth;
    row.name = QString::fromStdString(entry.node->getName());
    row.loaded = core->getState() == pxReferenceTypes::Loaded;
    row.smart = fileRow(core->getSmartFile(), texts);
    row.source = fileRow(core->getSourceFile(), texts);
    row.kind = kindName(row.smart.present, row.source.present);
}

} // namespace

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
    // Many references share a label (the same file, the same state): its
    // texts and colour are worked out once.
    struct LabelTexts {
        QString rich, plain, colour;
    };
    std::unordered_map<std::string, LabelTexts> labels;
    SharedTexts texts;
    RowRuns runs;
    pxhostJsonWriter json;
    if (withDocument)
        startRowsPart(json, count);
    std::size_t nextStored = 0; // where the project file's references are looked for
    for (int i = 0; i < count; ++i) {
        const pxhostReferenceEntry& entry = references[std::size_t(i)];
        pxhostReferenceRow& row = filled[i];
        fillSceneParts(row, entry, texts);
        rowNodes[i] = entry.id;
        if (row.smart.present) {
            std::string why;
            switch (lookup->getLoadProblem(entry.node, why)) {
            case pxReferenceTypes::UnreadableFile:
                row.smart.unreadable =
                    why.empty() ? QString("it cannot be read") : QString::fromStdString(why);
                break;
            case pxReferenceTypes::ReferenceCycle:
                row.cycle = QString::fromStdString(why);
                break;
            default:
                break;
            }
        }
        const std::string label = lookup->getReferenceLabel(entry.node);
        auto known = labels.find(label);
        if (known == labels.end()) {
            const QString rich = QString::fromStdString(label);
            known =
                labels.emplace(label, LabelTexts{rich, terminalText(rich, false), labelColourOf(rich)}).first;
        }
        row.richLabel = known->second.rich;
        row.label = known->second.plain;
        row.labelColor = known->second.colour;
        if (entry.mayBeChanged) {
            row.changed = lookup->isChanged(entry.node);
            if (row.changed && !reset) {
                // Changed after the import by opening itself: reset as a
                // whole, which leaves every reference unchanged.
                lookup->resetChanged(root);
                reset = true;
                row.changed = lookup->isChanged(entry.node);
            }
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
            const osg::FileReferencePtr smart = referenceCore(entry.node)->getSmartFile();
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
        if (withDocument)
            runs.write(json, row);
    }
    if (withDocument)
        rowsDocument = json.take();
}

bool pxhostProject::writeFoundAgainInSmartFiles(QStringList& written, QString& reason) {
    pxReferenceInterface* lookup = referenceLookup();
    if (!lookup) {
        reason = "the reference module is not loaded";
        return false;
    }
    // The references that hold a file found again, by the file they are
    // stored in; the deepest first, so that no file is written before a file
    // it holds.
    struct Holder {
        NodePtr node;
        int depth = 0;
    };
    QHash<QString, Holder> holders;
    for (int i = 0; i < rows.size(); ++i) {
        const pxhostReferenceRow& row = rows[i];
        if (row.inProject || row.storedIn.isEmpty() ||
            (row.smart.previousPath.isEmpty() && row.source.previousPath.isEmpty()))
            continue;
        const NodePtr node = pxTypeConverter::convertNode(pxdNode(rowNodes[i]));
        if (node == osg::NullFC)
            continue;
        for (osg::Node* n = node->parentRaw(); n; n = n->parentRaw()) {
            osg::NodeCore* core = n->coreRaw();
            if (!core || !core->getType().isDerivedFrom(osg::ExtReference::getClassType()))
                continue;
            const osg::FileReferencePtr smart = static_cast<osg::ExtReference*>(core)->getSmartFile();
            if (smart == osg::NullFC || QString::fromStdString(smart->getPath()) != row.storedIn)
                continue;
            Holder& holder = holders[row.storedIn];
            if (holder.node == osg::NullFC) {
                int depth = 0;
                for (osg::Node* above = n->parentRaw(); above; above = above->parentRaw())
                    depth += referenceCore(NodePtr(above)) != nullptr;
                holder = Holder{NodePtr(n), depth};
            }
            break;
        }
    }
    QList<QPair<QString, Holder>> order;
    for (auto it = holders.constBegin(); it != holders.constEnd(); ++it)
        order << qMakePair(it.key(), it.value());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second.depth != b.second.depth ? a.second.depth > b.second.depth : a.first < b.first;
    });
    pxhostErrorCollector collector(false);
    for (const auto& holder : order) {
        if (!lookup->saveSmartReference(holder.second.node)) {
            reason = QString("cannot write %1: %2")
                         .arg(holder.first, collector.errors().isEmpty() ? QString("the save failed")
                                                                         : collector.errors().last());
            return false;
        }
        written << holder.first;
    }
    return true;
}

bool pxhostProject::saveAs(const QString& path, QString& reason) {
    const QString file = QFileInfo(path).absoluteFilePath();
    if (file != projectFile)
        onDisk = OnDisk::Unknown;
    projectFile = file;
    return save(reason);
}

void pxhostProject::startNew(const QString& path) {
    projectFile = QFileInfo(path).absoluteFilePath();
    onDisk = OnDisk::Absent;
}

namespace {

// Who holds lock, as far as the lock file tells.
QString holderOf(const QLockFile& lock) {
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral("another program");
    return QStringLiteral("%1 (process %2 on %3)")
        .arg(application.isEmpty() ? QStringLiteral("a program") : application)
        .arg(pid)
        .arg(host.isEmpty() ? QStringLiteral("this machine") : host);
}

} // namespace

QString pxhostProject::lockFileFor(const QString& projectFile) {
    const QFileInfo info(projectFile);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray suffix = ".lock";
    const long limit = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    const int fits = limit > 0 ? int(limit) : 255;
    if (name.size() + suffix.size() <= fits)
        return projectFile + QString::fromLatin1(suffix);
    // Every writer of this project must meet at the same lock file: the
    // name's first bytes (whole characters) and a hash of all of it.
    const QByteArray hash = QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(12);
    int cut = fits - suffix.size() - hash.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return info.dir().filePath(QFile::decodeName(name.left(cut) + '~' + hash + suffix));
}

bool pxhostProject::save(QString& reason) {
    pxReferenceInterface* lookup = referenceLookup();
    if (!lookup) {
        reason = "the reference module is not loaded";
        return false;
    }
    // One writer at a time; a lock left by a program that has ended is taken over.
    QLockFile lock(lockFileFor(projectFile));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(10000) && lock.error() == QLockFile::LockFailedError) {
        reason = QStringLiteral("%1 is being saved by %2; not saved, try again when it is done")
                     .arg(projectFile, holderOf(lock));
        return false;
    }
    // (A folder where no lock file can be made is left to the save itself to report.)
    const std::string utf8File = projectFile.toUtf8().toStdString();
    const pxFileIdentity now = pxFileIdentity::ofPath(utf8File);
    // (A project file removed meanwhile holds nobody's edit: it is written again.)
    if (onDisk == OnDisk::Opened && now.isValid() && !now.isSameFileAndContent(openedIdentity)) {
        reason = QStringLiteral("%1 was changed on disk by another program since it was opened; not saved, "
                                "so that neither edit is lost: open it again and repeat the change")
                     .arg(projectFile);
        return false;
    }
    if (onDisk == OnDisk::Absent && now.isValid()) {
        reason = QStringLiteral("%1 was made by another program meanwhile; not saved over it, so that its "
                                "content is not lost: run the command again")
                     .arg(projectFile);
        return false;
    }
    // The module's progress remarks are not news for a report.
    pxhostErrorCollector collector(false);
    const NodePtr root = pxScenegraph::getRoot();
    QSet<quint32> unchanged;
    for (const pxhostReferenceEntry& entry : referenceNodes())
        if (!pxdReferenceNode(pxTypeConverter::convertNode(entry.node)).isChanged())
            unchanged.insert(entry.id);
    lookup->detachSubReferences(root);
    const bool saved = pxFileIO::saveProject(projectFile);
    lookup->reattachSubReferences(root);
    // Moving the content out for the save and back is no edit: a reference
    // unchanged before is unchanged after, as long as nothing below it was
    // changed either (the reset covers the whole sub-tree).
    for (const pxhostReferenceEntry& entry : referenceNodes()) {
        bool allUnchanged = true;
        osg::traverse(entry.node, [&](NodePtr& node) {
            if (!pxdReferenceNode(pxTypeConverter::convertNode(node)).isNull() &&
                !unchanged.contains(node->getId()))
                allUnchanged = false;
            return allUnchanged ? osg::Action::Continue : osg::Action::Quit;
        });
        if (allUnchanged)
            lookup->resetChanged(entry.node);
    }
    if (!saved) {
        const QString problem = pxhostWriteProblem(projectFile);
        reason = !collector.errors().isEmpty() ? collector.errors().last()
                 : !problem.isEmpty()          ? problem
                                               : QString("it could not be written");
        return false;
    }
    // This save is the version a later save must find.
    openedIdentity = pxFileIdentity::ofPath(utf8File);
    onDisk = openedIdentity.isValid() ? OnDisk::Opened : OnDisk::Unknown;
    return true;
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
    return QString::fromLatin1(stateText(state));
}

QByteArrayList pxhostProject::statusDocument() const {
    const pxhostCounts counted = counts();
    pxhostJsonWriter json;
    json.beginObject();
    json.key("exitCode");
    json.value(exitCode());
    json.key("project");
    json.value(projectFile);
    json.key("references");
    json.beginArray();
    Q_ASSERT(json.depth() == rowsDepth);
    QByteArrayList document{json.takeWritten()};
    if (!rowsDocument.isEmpty() || rows.isEmpty()) {
        document.append(rowsDocument);
    } else {
        // Not written with the rows: written from them now.
        pxhostJsonWriter part;
        startRowsPart(part, rows.size());
        RowRuns runs;
        for (const pxhostReferenceRow& row : rows)
            runs.write(part, row);
        document.append(part.take());
    }
    json.piecesWritten(!rows.isEmpty());
    json.endArray();
    json.key("summary");
    json.beginObject();
    json.key("cycles");
    json.value(counted.cycles);
    json.key("missing");
    json.value(counted.missing);
    json.key("outdated");
    json.value(counted.outdated);
    json.key("references");
    json.value(int(rows.size()));
    json.key("unreadable");
    json.value(counted.unreadable);
    json.key("upToDate");
    json.value(counted.upToDate);
    json.endObject();
    json.endObject();
    document.append(json.take());
    return document;
}

QByteArray pxhostProject::statusJson() const {
    return statusDocument().join();
}

QString pxhostProject::formatRow(const pxhostReferenceRow& row, bool colour) {
    const QString indent(row.depth * 2, ' ');
    // "content" and "file" keep the two states apart: a loaded reference
    // whose file has gone shows what it read, and that is no contradiction.
    QString content = row.loaded ? "content loaded" : "content not loaded";
    if (!row.cycle.isEmpty())
        content += QString(" (reference cycle: %1)").arg(row.cycle);
    const bool both = row.smart.present && row.source.present;
    QString line = QString("%1%2 %3  %4, %5, %6 %7%8")
                       .arg(indent, row.name, terminalText(row.richLabel, colour), row.kind, content,
                            both ? "files" : "file", row.stateWord(), row.changed ? ", changed *" : "");
    for (const pxhostFileRow* f : {&row.smart, &row.source}) {
        if (!f->present)
            continue;
        line += QString("\n%1    %2 %3").arg(indent, f == &row.smart ? "smart: " : "source:", f->path);
        if (!f->relativePath.isEmpty())
            line += QString(" (%1)").arg(f->relativePath);
        if (!f->foundBy.isEmpty())
            line += QString("\n%1      found again by %2, was %3").arg(indent, f->foundBy, f->previousPath);
        if (!f->unreadable.isEmpty())
            line += QString("\n%1      cannot be read: %2").arg(indent, f->unreadable);
    }
    return line;
}

void pxhostPrintJson(const QJsonObject& document) {
    pxhostPrintJson(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

void pxhostPrintJson(const QByteArray& document) {
    pxhostPrintJson(QByteArrayList{document});
}

void pxhostPrintJson(const QByteArrayList& document) {
    for (const QByteArray& piece : document)
        std::fwrite(piece.constData(), 1, std::size_t(piece.size()), stdout);
    std::fflush(stdout);
}

bool pxhostOpenWatchedProject(const QString& path, QStringList& described) {
    pxhostProject project;
    QString reason;
    if (!project.open(path, {}, reason)) {
        pxhostConsole::error(QString("cannot read %1: %2").arg(project.file(), reason));
        return false;
    }
    for (const pxhostReferenceRow& row : project.references())
        described << pxhostProject::formatRow(row, false).section('\n', 0, 0);
    return true;
}

bool pxhostParseCommand(QCommandLineParser& parser, const char* name, const QStringList& arguments,
                        const char* usage, const char* oneArgument, int& exitCode) {
    const QByteArray what = QByteArray("exactly one ") + oneArgument;
    return pxhostParseArguments(parser, {name, usage, 1, 1, what.constData()}, arguments, exitCode);
}
