#pragma once
#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <memory>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"
#include "Services/pxReferenceTypes.h"
#include "pxhostReferenceRow.h"

class pxReferenceService;

// The scene's reference nodes as a tree: the nearest references below the
// scene root at the top, the references inside a reference as its children.
// A reference core shared by several nodes (clones) has one row per node.
// Rows hold node ids and, once the view asks, the record of the row read in
// one pass (pxhostReferenceRow); it is read again after an edit of the scene
// or a refresh, so a refresh costs one walk of the scene and nothing per cell.
class pxReferenceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        KindColumn,
        LoadedColumn,
        FileStateColumn,
        ChangedColumn,
        PathColumn,
        RelativePathColumn,
        OwnerColumn,
        LastModifiedColumn,
        ColumnCount
    };
    enum Role {
        // The module's coloured file label of the reference (rich text).
        LabelRole = Qt::UserRole + 1,
        // The node's container id.
        NodeIdRole,
        // The worse file state of the reference's two files (pxReferenceTypes::FileState).
        FileStateRole,
    };

    explicit pxReferenceTreeModel(pxReferenceService* service, QObject* parent = nullptr);
    ~pxReferenceTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reads the whole tree again.
    void reload();
    // Re-reads the rows of these nodes and the references below them; an
    // empty list re-reads everything, as the service's signal means it.
    void refresh(const QList<pxdReferenceNode>& nodes);

    // Every row of the node (one per place; empty when it is not shown).
    QModelIndexList indexesOf(quint32 nodeId) const;
    quint32 nodeIdOf(const QModelIndex& index) const;
    // A file that could not be read when its reference was loaded, by
    // absolute path, with the reason; an empty reason takes the mark away.
    // Its rows say "unreadable" in the missing colour until it reads again;
    // reload() shows a change.
    void setUnreadable(const QString& path, const QString& reason);
    void clearUnreadable();
    // The reason why a file of the reference could not be read; empty when none.
    QString unreadableReason(const pxdReferenceNode& node) const;

    // The number of rows in the whole tree.
    int totalRows() const { return int(m_rowsByNode.size()); }

    // The worse of the reference's two file states, NoFileReference when it has none.
    static pxReferenceTypes::FileState worstFileState(const pxdReferenceNode& node);
    static QString fileStateText(pxReferenceTypes::FileState state);
    // The colour of a row for a file state; invalid for no colour.
    static QColor fileStateColor(pxReferenceTypes::FileState state);
    // Neither a smart nor a source file path: a new smart reference not yet written.
    static bool hasNoFile(const pxdReferenceNode& node);

private:
    struct Item {
        quint32 nodeId = 0;
        Item* parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Item>> children;
        // The row as it was last read, and when (see m_generation); made
        // when the view first asks, so that a tree nobody looks at stays small.
        struct Read {
            quint64 at = 0;
            pxhostReferenceRow record;
            pxhostReferenceRowDetails details;
        };
        mutable std::unique_ptr<Read> read;
    };

    Item* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Item* item, int column = 0) const;
    void fillChildren(Item* item);
    void forgetSubtree(Item* item);
    void refreshItem(Item* item);
    // The item's record, read anew when anything may have changed since.
    const Item::Read& readItem(const Item* item) const;
    QVariant cellText(const Item::Read& item, int column) const;
    QString unreadableReason(const pxhostReferenceRow& record) const;
    void markStale() { ++m_generation; }

    pxReferenceService* m_service;
    Item m_root;
    QMultiHash<quint32, Item*> m_rowsByNode;
    QHash<QString, QString> m_unreadable;
    // Counts edits of the scene and refreshes: a record read at another
    // count is read again.
    quint64 m_generation = 1;
    int m_listener = -1;
};
