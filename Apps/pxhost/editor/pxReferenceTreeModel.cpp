/*
 * Presents the scene's reference nodes to item views as rows of Items that hold node ids and are
 * joined by raw parent pointers. fillChildren() builds the rows, and data() goes through
 * readItem() to get what a row shows. Scene edits, service signals, reload() and refresh() raise
 * m_generation, which outdates the cached records without touching the rows. Rows change only in
 * reload() and refreshItem(), between Qt's begin and end calls. m_rowsByNode must list exactly the
 * Items in the tree, because refresh() follows its pointers. Marks set by setUnreadable() live
 * outside the records and are looked up by path.
 */
#include "pxReferenceTreeModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include "Ext/ExtReference.h"
#include "Ext/FileReference.h"
#include "OpenSG/OSGFieldContainer.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "model/pxReferenceInterface.h"
#include "pxEditorInterface.h"
#include "pxhostReferenceRowReader.h"
#include "pxhostStatePresentation.h"

// The callbacks only raise the generation and emit nothing to the views. A cell already painted
// keeps its old content until the view asks again, for instance after the dataChanged() of
// refreshItem().
pxReferenceTreeModel::pxReferenceTreeModel(pxReferenceService* service, QObject* parent)
    : QAbstractItemModel(parent), m_service(service) {
    // Any edit of the scene may change what a row shows (its files, states,
    // changed marks, lock): the records are read again when next asked.
    m_listener =
        osg::addChangeListener([this](osg::FieldContainer*, osg::BitVector, osg::UInt32) { markStale(); });
    // File states and labels that the module learns without an edit of the scene.
    if (m_service) {
        // With this as the context object, Qt drops the connection when the model is destroyed.
        connect(m_service, &pxReferenceService::referencesChanged, this, [this] { markStale(); });
        connect(m_service, &pxReferenceService::updateMonitoringChanged, this, [this] { markStale(); });
    }
}

// The scene's listener captures this and, unlike the connections above, is not tied to the
// QObject's lifetime. It has to be removed here or a later edit would call into a destroyed model.
pxReferenceTreeModel::~pxReferenceTreeModel() {
    osg::removeChangeListener(m_listener);
}

// An invalid index stands for the hidden root, so callers can treat top-level rows like any
// others. The const_cast lets const model functions hand out the Item pointer that an index
// stores.
pxReferenceTreeModel::Item* pxReferenceTreeModel::itemOf(const QModelIndex& index) const {
    if (!index.isValid())
        return const_cast<Item*>(&m_root);
    return static_cast<Item*>(index.internalPointer());
}

// Inverse of itemOf(): the root becomes the invalid index, as Qt expects for the parent of
// top-level rows. The row comes from Item::row, which must therefore equal the item's position in
// its parent's children.
QModelIndex pxReferenceTreeModel::indexOf(const Item* item, int column) const {
    if (!item || item == &m_root)
        return QModelIndex();
    return createIndex(item->row, column, const_cast<Item*>(item));
}

QModelIndex pxReferenceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Item* item = itemOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount || std::size_t(row) >= item->children.size())
        return QModelIndex();
    // All columns of a row carry the same Item pointer, so itemOf() works for an index of any
    // column. The pointer stays usable only until the row is removed or the model is reset.
    return createIndex(row, column, item->children[std::size_t(row)].get());
}

QModelIndex pxReferenceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return QModelIndex();
    return indexOf(itemOf(child)->parent);
}

int pxReferenceTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only the first column has children.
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

// Takes the states from the node itself, whereas data() compares those in the cached record.
pxReferenceTypes::FileState pxReferenceTreeModel::worstFileState(const pxdReferenceNode& node) {
    return pxhostStatePresentation::worse(node.getSmartFileState(), node.getSourceFileState());
}

QString pxReferenceTreeModel::fileStateText(pxReferenceTypes::FileState state) {
    return pxhostStatePresentation::hasWord(state) ? tr(pxhostStatePresentation::word(state)) : QString();
}

QColor pxReferenceTreeModel::fileStateColor(pxReferenceTypes::FileState state) {
    return pxhostStatePresentation::colour(state);
}

bool pxReferenceTreeModel::hasNoFile(const pxdReferenceNode& node) {
    return node.getSmartPath().isEmpty() && node.getSourcePath().isEmpty();
}

// Returns the cached record, filling it first if it is older than m_generation. A new Read starts
// at 0 and the generation at 1, so a first request is sure to read. Example: a record read at 4
// serves all columns and roles until an edit makes the count 5; the next request then reads once
// more.
const pxReferenceTreeModel::Item::Read& pxReferenceTreeModel::readItem(const Item* item) const {
    if (!item->read)
        item->read = std::make_unique<Item::Read>();
    Item::Read& read = *item->read;
    if (read.at != m_generation) {
        // Both parts are emptied first, so that a node that has since gone shows blank cells and
        // not its last values.
        read.record = pxhostReferenceRow();
        read.details = pxhostReferenceRowDetails();
        const osg::NodePtr node = pxTypeConverter::convertNode(pxdNode(item->nodeId));
        pxReferenceInterface* references = pxEditorInterface::get();
        // A node that is gone, or no module: the row shows nothing.
        if (node != osg::NullFC && references && references->isReferenceNode(node)) {
            // Every reference is asked whether it was changed, loaded or not.
            pxhostReferenceRowReader(references)
                .read({node, 0, item->nodeId, true}, read.record, &read.details);
        }
        read.at = m_generation;
    }
    return read;
}

// The smart file's reason wins over the source file's. Paths are made absolute exactly as in
// setUnreadable(), since the lookup needs equal keys.
QString pxReferenceTreeModel::unreadableReason(const pxhostReferenceRow& record) const {
    if (m_unreadable.isEmpty())
        return QString();
    for (const QString& path : {record.smart.path, record.source.path})
        if (!path.isEmpty()) {
            const QString reason = m_unreadable.value(QFileInfo(path).absoluteFilePath());
            if (!reason.isEmpty())
                return reason;
        }
    return QString();
}

// Where a reference has both files, the path, owner and time columns show the smart one, while the
// file state column shows the worse state of the two.
QVariant pxReferenceTreeModel::cellText(const Item::Read& item, int column) const {
    const pxhostReferenceRow& record = item.record;
    const pxhostReferenceRowDetails& details = item.details;
    const bool smart = record.smart.present;
    const bool source = record.source.present;
    // Neither a smart nor a source file path: a new smart reference not yet written.
    const bool noFile = record.smart.path.isEmpty() && record.source.path.isEmpty();
    switch (column) {
    case NameColumn:
        return record.name;
    case KindColumn:
        return smart && source ? tr("smart + source")
               : smart         ? tr("smart")
               : source        ? tr("source")
                               : QString();
    case LoadedColumn:
        return record.loaded ? tr("yes") : tr("no");
    // The order sets the priority: an unreadable file outranks a reference cycle, which outranks
    // "no file", and the plain file state comes last.
    case FileStateColumn: {
        if (details.loadProblem == pxReferenceTypes::UnreadableFile || !unreadableReason(record).isEmpty())
            return tr(pxhostStatePresentation::unreadableWord());
        if (details.loadProblem == pxReferenceTypes::ReferenceCycle)
            return tr("reference cycle");
        // A new smart reference has a file record but no file yet: nothing
        // on disk can be up to date.
        return noFile && (smart || source)
                   ? tr("no file")
                   : fileStateText(pxhostStatePresentation::worse(record.smart.state, record.source.state));
    }
    case ChangedColumn:
        // A change to the reference itself hides one further inside: with both flags set the cell
        // says "yes", not "inside".
        return record.changed ? tr("yes") : details.changedInside ? tr("inside") : QString();
    case PathColumn:
        return smart ? record.smart.path : record.source.path;
    case RelativePathColumn:
        return smart ? record.smart.relativePath : record.source.relativePath;
    case OwnerColumn:
        return smart ? details.smartOwner : details.sourceOwner;
    case LastModifiedColumn: {
        const QDateTime time = smart ? details.smartLastModified : details.sourceLastModified;
        return time.isValid() ? time.toString("yyyy-MM-dd hh:mm") : QString();
    }
    default:
        return QVariant();
    }
}

QVariant pxReferenceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const Item::Read& item = readItem(itemOf(index));
    const pxhostReferenceRow& record = item.record;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(item, index.column());
    case Qt::ForegroundRole: {
        // A file that is there but cannot be read is as bad as a missing one.
        const bool unreadable = !unreadableReason(record).isEmpty() ||
                                item.details.loadProblem == pxReferenceTypes::UnreadableFile;
        const bool noFile = record.smart.path.isEmpty() && record.source.path.isEmpty();
        // The unreadable test comes first, so such a row gets the missing colour whatever its file
        // states say. A row without any file gets no colour, and the view then uses its normal
        // text colour.
        const QColor color =
            unreadable ? fileStateColor(pxReferenceTypes::Missing)
            : noFile
                ? QColor()
                : fileStateColor(pxhostStatePresentation::worse(record.smart.state, record.source.state));
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ToolTipRole:
        if (index.column() == NameColumn || index.column() == PathColumn ||
            index.column() == FileStateColumn) {
            QStringList lines;
            if (record.smart.present)
                lines << tr("Smart file: %1").arg(record.smart.path);
            if (record.source.present)
                lines << tr("Source file: %1").arg(record.source.path);
            // The reason the window heard at the person's own action, else the module's.
            const QString unreadable = unreadableReason(record);
            if (!unreadable.isEmpty())
                lines << tr("Cannot be read: %1").arg(unreadable);
            else if (item.details.loadProblem == pxReferenceTypes::UnreadableFile)
                lines << tr("Cannot be read: %1").arg(item.details.loadReason);
            else if (item.details.loadProblem == pxReferenceTypes::ReferenceCycle)
                lines << tr("Not loaded, a reference cycle: %1").arg(item.details.loadReason);
            return lines.join('\n');
        }
        return QVariant();
    // Read by pxRichTextDelegate::htmlOf(), which puts it behind the name.
    case LabelRole:
        return record.richLabel;
    case NodeIdRole:
        // As the data object has it: 0 for a node that is gone.
        return pxdReferenceNode(pxTypeConverter::convertNode(itemOf(index)->nodeId)).getId();
    case FileStateRole:
        // Content that cannot be read is as good as a missing file.
        return unreadableReason(record).isEmpty()
                   ? int(pxhostStatePresentation::worse(record.smart.state, record.source.state))
                   : int(pxReferenceTypes::Missing);
    default:
        return QVariant();
    }
}

// Appends the item's references and, by recursion, everything below them. The item must have no
// children yet: callers clear them first, or the old rows would be listed twice.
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
        // The node is looked up by its id at each use, as Items keep no pointer into the scene.
        children = m_service->getChildReferences(pxTypeConverter::convertNode(item->nodeId));
    }
    item->children.reserve(std::size_t(children.size()));
    for (const pxdReferenceNode& child : children) {
        auto entry = std::make_unique<Item>();
        entry->nodeId = child.getId();
        entry->parent = item;
        // The size before the push_back below is the new row's index: 0 for the first child, 1 for
        // the second.
        entry->row = int(item->children.size());
        m_rowsByNode.insert(entry->nodeId, entry.get());
        // The subtree can be filled before the entry is moved into the vector, because moving a
        // unique_ptr leaves the Item at its address and the children's parent pointers stay right.
        fillChildren(entry.get());
        item->children.push_back(std::move(entry));
    }
}

void pxReferenceTreeModel::forgetSubtree(Item* item) {
    for (const std::unique_ptr<Item>& child : item->children) {
        // Removing by id and pointer takes out this one row. Removing by id alone would also drop
        // the rows of the same node elsewhere in the tree.
        m_rowsByNode.remove(child->nodeId, child.get());
        forgetSubtree(child.get());
    }
    item->children.clear();
}

void pxReferenceTreeModel::reload() {
    markStale();
    // The reset is announced before the Items are freed, since indexes held by views point at
    // them. Views lose their expansion and selection here, which refresh() avoids where it can.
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
    // Ids are compared in order: children 5, 7 that now come as 7, 5 count as different, and all
    // rows below the item are replaced. Only direct children are compared, not those further down.
    bool same = std::size_t(now.size()) == item->children.size();
    for (int i = 0; same && i < now.size(); ++i)
        same = now[i].getId() == item->children[std::size_t(i)]->nodeId;
    if (!same) {
        const QModelIndex parent = indexOf(item);
        // Without children the last row would be -1, which is no valid range to announce. Removal
        // and insertion are announced separately, so the row numbers start again at 0.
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
    markStale();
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
        // Looked up anew for each id, because refreshing an earlier node may have freed rows and
        // made others.
        const QList<Item*> items = m_rowsByNode.values(id);
        if (items.isEmpty()) {
            // A reference of the scene that has no row yet: its place is
            // known only to a full read. Nodes outside the scene have none.
            const osg::NodePtr scene = pxTypeConverter::convertNode(node);
            if (scene != osg::NullFC && (scene == root || pxNodeUtils::hasParent(scene, root))) {
                // The full read covers the remaining nodes too, so the loop can end here.
                reload();
                return;
            }
            continue;
        }
        for (Item* item : items)
            refreshItem(item);
    }
}

// The indexes are in the first column, where rows have their children.
QModelIndexList pxReferenceTreeModel::indexesOf(quint32 nodeId) const {
    QModelIndexList result;
    for (Item* item : m_rowsByNode.values(nodeId))
        result << indexOf(item);
    return result;
}

// Gives the id stored in the row even when the node is gone, unlike NodeIdRole, which then gives
// 0.
quint32 pxReferenceTreeModel::nodeIdOf(const QModelIndex& index) const {
    return index.isValid() ? itemOf(index)->nodeId : 0;
}

// Needs no markStale(): the reason is looked up at each request and is not part of the cached
// record. A mark outlives reload() and goes only with an empty reason or clearUnreadable().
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

// Same lookup for callers that have a node and no row; the paths come from the node, not from a
// cached record.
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
