#include "pxReferenceTreeModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include "Ext/ExtReference.h"
#include "Ext/FileReference.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxStyle.h"
#include "pxEditorInterface.h"

namespace {

// Missing counts worse than outdated, outdated worse than up to date.
int severity(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::Missing:
        return 3;
    case pxReferenceTypes::Outdated:
        return 2;
    case pxReferenceTypes::UpToDate:
    case pxReferenceTypes::Ignored:
        return 1;
    default:
        return 0;
    }
}

// The relative path is not offered by the data object; it is read from the
// host's file reference, as the host's own tree does.
QString relativePathOf(quint32 nodeId, bool smart) {
    const osg::NodePtr scene = pxTypeConverter::convertNode(pxdNode(nodeId));
    if (scene == osg::NullFC)
        return QString();
    osg::ExtReferencePtr core = osg::ExtReferencePtr::dcast(scene->getCore());
    if (core == osg::NullFC)
        return QString();
    osg::FileReferencePtr file = smart ? core->getSmartFile() : core->getSourceFile();
    return file == osg::NullFC ? QString() : QString::fromStdString(file->getRelativePath());
}

} // namespace

pxReferenceTreeModel::pxReferenceTreeModel(pxReferenceService* service, QObject* parent)
    : QAbstractItemModel(parent), m_service(service) {}

pxReferenceTreeModel::~pxReferenceTreeModel() = default;

pxReferenceTreeModel::Item* pxReferenceTreeModel::itemOf(const QModelIndex& index) const {
    if (!index.isValid())
        return const_cast<Item*>(&m_root);
    return static_cast<Item*>(index.internalPointer());
}

QModelIndex pxReferenceTreeModel::indexOf(const Item* item, int column) const {
    if (!item || item == &m_root)
        return QModelIndex();
    return createIndex(item->row, column, const_cast<Item*>(item));
}

QModelIndex pxReferenceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Item* item = itemOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount || std::size_t(row) >= item->children.size())
        return QModelIndex();
    return createIndex(row, column, item->children[std::size_t(row)].get());
}

QModelIndex pxReferenceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return QModelIndex();
    return indexOf(itemOf(child)->parent);
}

int pxReferenceTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(itemOf(parent)->children.size());
}

int pxReferenceTreeModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant pxReferenceTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case KindColumn:
        return tr("Kind");
    case LoadedColumn:
        return tr("Loaded");
    case FileStateColumn:
        return tr("File state");
    case ChangedColumn:
        return tr("Changed");
    case PathColumn:
        return tr("Path");
    case RelativePathColumn:
        return tr("Relative path");
    case OwnerColumn:
        return tr("Owner");
    case LastModifiedColumn:
        return tr("Last modified");
    default:
        return QVariant();
    }
}

pxReferenceTypes::FileState pxReferenceTreeModel::worstFileState(const pxdReferenceNode& node) {
    const pxReferenceTypes::FileState smart = node.getSmartFileState();
    const pxReferenceTypes::FileState source = node.getSourceFileState();
    return severity(source) > severity(smart) ? source : smart;
}

QString pxReferenceTreeModel::fileStateText(pxReferenceTypes::FileState state) {
    switch (state) {
    case pxReferenceTypes::UpToDate:
        return tr("up to date");
    case pxReferenceTypes::Outdated:
        return tr("outdated");
    case pxReferenceTypes::Missing:
        return tr("missing");
    case pxReferenceTypes::Ignored:
        return tr("ignored");
    default:
        return QString();
    }
}

QColor pxReferenceTreeModel::fileStateColor(pxReferenceTypes::FileState state) {
    // The host's style colours, the same that the module's labels are drawn in.
    switch (state) {
    case pxReferenceTypes::Missing:
        return pxStyle::getReferenceMissingColor();
    case pxReferenceTypes::Outdated:
        return pxStyle::getReferenceOutOfDateColor();
    default:
        return QColor();
    }
}

bool pxReferenceTreeModel::hasNoFile(const pxdReferenceNode& node) {
    return node.getSmartPath().isEmpty() && node.getSourcePath().isEmpty();
}

QVariant pxReferenceTreeModel::cellText(const pxdReferenceNode& node, int column) const {
    const bool smart = node.hasSmartReference();
    const bool source = node.hasSourceReference();
    switch (column) {
    case NameColumn:
        return node.getName();
    case KindColumn:
        return smart && source ? tr("smart + source")
               : smart         ? tr("smart")
               : source        ? tr("source")
                               : QString();
    case LoadedColumn:
        return node.isLoaded() ? tr("yes") : tr("no");
    case FileStateColumn: {
        QString reason;
        const int problem = pxEditorInterface::loadProblem(node.getId(), reason);
        if (problem == pxReferenceTypes::UnreadableFile || !unreadableReason(node).isEmpty())
            return tr("unreadable");
        if (problem == pxReferenceTypes::ReferenceCycle)
            return tr("reference cycle");
        // A new smart reference has a file record but no file yet: nothing
        // on disk can be up to date.
        return hasNoFile(node) && (smart || source) ? tr("no file") : fileStateText(worstFileState(node));
    }
    case ChangedColumn:
        return node.isChanged() ? tr("yes") : node.isSubReferenceChanged() ? tr("inside") : QString();
    case PathColumn:
        return smart ? node.getSmartPath() : node.getSourcePath();
    case RelativePathColumn:
        return relativePathOf(node.getId(), smart);
    case OwnerColumn:
        return smart ? node.getSmartOwner() : node.getSourceOwner();
    case LastModifiedColumn: {
        const QDateTime time = smart ? node.getSmartLastModified() : node.getSourceLastModified();
        return time.isValid() ? time.toString("yyyy-MM-dd hh:mm") : QString();
    }
    default:
        return QVariant();
    }
}

QVariant pxReferenceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const pxdReferenceNode node(pxTypeConverter::convertNode(itemOf(index)->nodeId));
    switch (role) {
    case Qt::DisplayRole:
        return cellText(node, index.column());
    case Qt::ForegroundRole: {
        // A file that is there but cannot be read is as bad as a missing one.
        QString reason;
        const bool unreadable = !unreadableReason(node).isEmpty() ||
                                pxEditorInterface::loadProblem(node.getId(), reason) ==
                                    pxReferenceTypes::UnreadableFile;
        const QColor color = unreadable        ? fileStateColor(pxReferenceTypes::Missing)
                             : hasNoFile(node) ? QColor()
                                               : fileStateColor(worstFileState(node));
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ToolTipRole:
        if (index.column() == NameColumn || index.column() == PathColumn ||
            index.column() == FileStateColumn) {
            QStringList lines;
            if (node.hasSmartReference())
                lines << tr("Smart file: %1").arg(node.getSmartPath());
            if (node.hasSourceReference())
                lines << tr("Source file: %1").arg(node.getSourcePath());
            // The reason the window heard at the person's own action, else the module's.
            QString reason;
            const int problem = pxEditorInterface::loadProblem(node.getId(), reason);
            const QString unreadable = unreadableReason(node);
            if (!unreadable.isEmpty())
                lines << tr("Cannot be read: %1").arg(unreadable);
            else if (problem == pxReferenceTypes::UnreadableFile)
                lines << tr("Cannot be read: %1").arg(reason);
            else if (problem == pxReferenceTypes::ReferenceCycle)
                lines << tr("Not loaded, a reference cycle: %1").arg(reason);
            return lines.join('\n');
        }
        return QVariant();
    case LabelRole:
        return pxEditorInterface::referenceLabel(node.getId());
    case NodeIdRole:
        return node.getId();
    case FileStateRole:
        // Content that cannot be read is as good as a missing file.
        return unreadableReason(node).isEmpty() ? int(worstFileState(node)) : int(pxReferenceTypes::Missing);
    default:
        return QVariant();
    }
}

void pxReferenceTreeModel::fillChildren(Item* item) {
    QList<pxdReferenceNode> children;
    if (item == &m_root) {
        const osg::NodePtr root = pxScenegraph::getRoot();
        const pxdReferenceNode rootReference(pxTypeConverter::convertNode(root));
        // A scene root that is a reference itself holds all others.
        if (!rootReference.isNull())
            children << rootReference;
        else if (m_service)
            children = m_service->getChildReferences(pxTypeConverter::convertNode(root));
    } else if (m_service) {
        children = m_service->getChildReferences(pxTypeConverter::convertNode(item->nodeId));
    }
    item->children.reserve(std::size_t(children.size()));
    for (const pxdReferenceNode& child : children) {
        auto entry = std::make_unique<Item>();
        entry->nodeId = child.getId();
        entry->parent = item;
        entry->row = int(item->children.size());
        m_rowsByNode.insert(entry->nodeId, entry.get());
        fillChildren(entry.get());
        item->children.push_back(std::move(entry));
    }
}

void pxReferenceTreeModel::forgetSubtree(Item* item) {
    for (const std::unique_ptr<Item>& child : item->children) {
        m_rowsByNode.remove(child->nodeId, child.get());
        forgetSubtree(child.get());
    }
    item->children.clear();
}

void pxReferenceTreeModel::reload() {
    beginResetModel();
    m_root.children.clear();
    m_rowsByNode.clear();
    fillChildren(&m_root);
    endResetModel();
}

void pxReferenceTreeModel::refreshItem(Item* item) {
    // The references below a node change when it is loaded or unloaded: then
    // its rows are read anew, otherwise only its cells.
    const QList<pxdReferenceNode> now =
        m_service ? m_service->getChildReferences(pxTypeConverter::convertNode(item->nodeId))
                  : QList<pxdReferenceNode>();
    bool same = std::size_t(now.size()) == item->children.size();
    for (int i = 0; same && i < now.size(); ++i)
        same = now[i].getId() == item->children[std::size_t(i)]->nodeId;
    if (!same) {
        const QModelIndex parent = indexOf(item);
        if (!item->children.empty()) {
            beginRemoveRows(parent, 0, int(item->children.size()) - 1);
            forgetSubtree(item);
            endRemoveRows();
        }
        if (!now.isEmpty()) {
            beginInsertRows(parent, 0, now.size() - 1);
            fillChildren(item);
            endInsertRows();
        }
    }
    emit dataChanged(indexOf(item, 0), indexOf(item, ColumnCount - 1));
}

void pxReferenceTreeModel::refresh(const QList<pxdReferenceNode>& nodes) {
    if (nodes.isEmpty()) {
        reload();
        return;
    }
    const osg::NodePtr root = pxScenegraph::getRoot();
    QSet<quint32> done;
    for (const pxdReferenceNode& node : nodes) {
        const quint32 id = node.getId();
        if (done.contains(id))
            continue;
        done.insert(id);
        const QList<Item*> items = m_rowsByNode.values(id);
        if (items.isEmpty()) {
            // A reference of the scene that has no row yet: its place is
            // known only to a full read. Nodes outside the scene have none.
            const osg::NodePtr scene = pxTypeConverter::convertNode(node);
            if (scene != osg::NullFC && (scene == root || pxNodeUtils::hasParent(scene, root))) {
                reload();
                return;
            }
            continue;
        }
        for (Item* item : items)
            refreshItem(item);
    }
}

QModelIndexList pxReferenceTreeModel::indexesOf(quint32 nodeId) const {
    QModelIndexList result;
    for (Item* item : m_rowsByNode.values(nodeId))
        result << indexOf(item);
    return result;
}

quint32 pxReferenceTreeModel::nodeIdOf(const QModelIndex& index) const {
    return index.isValid() ? itemOf(index)->nodeId : 0;
}

void pxReferenceTreeModel::setUnreadable(const QString& path, const QString& reason) {
    // The rows are read again by the caller, which marks several files at once.
    const QString key = QFileInfo(path).absoluteFilePath();
    if (reason.isEmpty())
        m_unreadable.remove(key);
    else
        m_unreadable.insert(key, reason);
}

void pxReferenceTreeModel::clearUnreadable() {
    m_unreadable.clear();
}

QString pxReferenceTreeModel::unreadableReason(const pxdReferenceNode& node) const {
    if (m_unreadable.isEmpty())
        return QString();
    for (const QString& path : {node.getSmartPath(), node.getSourcePath()})
        if (!path.isEmpty()) {
            const QString reason = m_unreadable.value(QFileInfo(path).absoluteFilePath());
            if (!reason.isEmpty())
                return reason;
        }
    return QString();
}
