/*
 * Draws and measures a name cell as rich text, which the standard item delegate would show as
 * plain text. paint() lets the style draw the cell without its text and then lays a QTextDocument
 * over it, and sizeHint() measures the same HTML from htmlOf(). applySelectionTint() prepares the
 * view's palette, so that coloured text stays legible on a selected row.
 */
#include "pxRichTextDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

#include "pxEditorInterface.h"
#include "pxReferenceTreeModel.h"

QString pxRichTextDelegate::htmlOf(const QModelIndex& index) {
    return pxEditorInterface::nameWithLabel(index.data(Qt::DisplayRole).toString(),
                                            index.data(pxReferenceTreeModel::LabelRole).toString());
}

void pxRichTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString html = htmlOf(index);
    // Background, selection and focus as the style draws them, without the text.
    item.text.clear();
    // The option may come without a widget; the application's style then stands in.
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(item.font);
    document.setHtml(html);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    QAbstractTextDocumentLayout::PaintContext context;
    const bool selected = item.state & QStyle::State_Selected;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // The selection is a light tint (see applySelectionTint), on which the
    // state colours keep their contrast: a selected row keeps its colours.
    context.palette.setColor(QPalette::Text, foreground.isValid() ? foreground.value<QColor>()
                                             : selected ? item.palette.color(QPalette::HighlightedText)
                                                        : item.palette.color(QPalette::Text));
    painter->save();
    // Centres the text vertically: a rectangle at 10 with height 20 and a document 16 high give 10
    // + 4 / 2 = 12.
    const int top = textRect.top() + (textRect.height() - int(document.size().height())) / 2;
    painter->translate(textRect.left(), top);
    // The clip is relative to the translated origin. The document has no text width set, so a long
    // line does not wrap and is cut off at the cell's edge.
    painter->setClipRect(QRect(0, 0, textRect.width(), textRect.height()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize pxRichTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    // Margin and font must match those in paint(), or the size would not fit what is drawn.
    document.setDocumentMargin(0);
    document.setDefaultFont(item.font);
    document.setHtml(htmlOf(index));
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return QSize(int(document.idealWidth()) + item.decorationSize.width() + 12,
                 qMax(base.height(), int(document.size().height()) + 4));
}

QColor pxRichTextDelegate::selectionTint(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // One part of the style's selection colour to four of the base: still
    // plainly a selection, and light enough for coloured text.
    auto mix = [](int b, int h) { return (4 * b + h) / 5; };
    // Example for one channel: base 255 and highlight 50 give (1020 + 50) / 5 = 214.
    return QColor(mix(base.red(), highlight.red()), mix(base.green(), highlight.green()),
                  mix(base.blue(), highlight.blue()));
}

// Meant to be called once per view: a second call would start from the tint already set and
// lighten it again.
void pxRichTextDelegate::applySelectionTint(QWidget* view) {
    QPalette palette = view->palette();
    const QColor tint = selectionTint(palette);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, tint);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    view->setPalette(palette);
}
