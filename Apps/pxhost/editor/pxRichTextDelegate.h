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

    // The selection colour that keeps the state colours readable: the
    // style's selection colour lightened towards the base.
    static QColor selectionTint(const QPalette& palette);
    // Draws the view's selection in that tint, with the normal text colour.
    static void applySelectionTint(QWidget* view);
};
