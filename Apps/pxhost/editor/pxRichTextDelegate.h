#pragma once
#include <QStyledItemDelegate>

// Paints the name column as the node's name followed by the module's
// coloured label, which is rich text (font colours) and is drawn as such.
class pxRichTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The rich text drawn for an index of the name column.
    static QString htmlOf(const QModelIndex& index);
};
