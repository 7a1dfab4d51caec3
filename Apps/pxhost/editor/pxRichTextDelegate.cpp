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
    context.palette.setColor(QPalette::Text, selected ? item.palette.color(QPalette::HighlightedText)
                                             : foreground.isValid() ? foreground.value<QColor>()
                                                                    : item.palette.color(QPalette::Text));
    painter->save();
    const int top = textRect.top() + (textRect.height() - int(document.size().height())) / 2;
    painter->translate(textRect.left(), top);
    painter->setClipRect(QRect(0, 0, textRect.width(), textRect.height()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize pxRichTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(item.font);
    document.setHtml(htmlOf(index));
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return QSize(int(document.idealWidth()) + item.decorationSize.width() + 12,
                 qMax(base.height(), int(document.size().height()) + 4));
}
