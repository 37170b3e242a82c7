/*
 * Draws a comment row as three bands, author, text and time, and reports the height they need.
 * paint and sizeHint take the text height and the gap from the same two helpers, so a change to
 * the layout has to be made in both or rows will be cut or overlap. The style's background goes
 * down first and the bands are drawn over it.
 */
#include "MessageListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

MessageListDelegate::MessageListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int MessageListDelegate::messageTextHeight(const QStyleOptionViewItem& option, const QString& text) const
{
    // Measured on the width the text is drawn in, so a text wrapping at the edge is not cut.
    QRect area = option.rect;
    // The 3 pixels match the width W in paint; the lower bound keeps the area valid in a very
    // narrow view.
    area.setWidth(qMax(1, option.rect.width() - 3));
    return option.fontMetrics.boundingRect(area, Qt::TextWordWrap, text).height();
}

int MessageListDelegate::messageBlockSpacing(const QStyleOptionViewItem& option) const
{
    return option.fontMetrics.height() / 2;
}

void MessageListDelegate::drawStyleSheet(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    // The style draws the background and selection only; with the text left in, it would appear
    // under the text paint draws.
    copy.text.clear();
    const QWidget* widget = option.widget;
    // The widget's own style is preferred because it is the one that applies its style sheet.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, widget);
}

void MessageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    drawStyleSheet(painter, option, index);

    QString author = index.data(AuthorRole).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString time = index.data(TimeRole).toString();
    const bool read = index.data(ReadRole).toBool();
    const bool own = index.data(OwnCommentRole).toBool();

    // With a line height of 16 the gap is 8; a text of 32 then starts at 24, the time line at 56,
    // and the row ends at 72.
    const int L = option.fontMetrics.height();
    const int S = messageBlockSpacing(option);
    const int T = messageTextHeight(option, text);
    const int W = option.rect.width() - 3;

    QFont authorFont = option.font;
    authorFont.setWeight(75);
    // pointSize() is -1 for a font sized in pixels, so such a font is left alone and no size drops
    // to 0.
    if (authorFont.pointSize() > 1)
        authorFont.setPointSize(authorFont.pointSize() - 1);
    QFont timeFont = option.font;
    if (timeFont.pointSize() > 1)
        timeFont.setPointSize(timeFont.pointSize() - 1);

    // This save pairs with the last restore, and coordinates in between count from the row's
    // corner. The inner pairs keep each band's font and pen from reaching the next.
    painter->save();
    painter->translate(option.rect.left() + 1, option.rect.top() + 1);

    painter->save();
    painter->setFont(authorFont);
    if (own) {
        author += QStringLiteral(" ") + tr("(Вы)");
        painter->setPen(QColor(QStringLiteral("#309AC7")));
    }
    painter->drawText(QRect(0, 0, W, L), author, QTextOption());
    painter->restore();

    painter->save();
    painter->setFont(option.font);
    painter->drawText(QRect(0, L + S, W, T), Qt::TextWordWrap, text);
    painter->restore();

    painter->save();
    painter->setFont(timeFont);
    painter->setPen(QColor(QStringLiteral("#3E403E")));
    // A read comment leaves room for the mark and a gap of 4: with W 297 and L 16 the time ends at
    // 277 and the mark starts at 281.
    const int timeWidth = read ? W - L - 4 : W;
    painter->drawText(QRect(0, L + S + T, timeWidth, L), Qt::AlignRight, time);
    painter->restore();

    if (read) {
        const QPixmap mark = QPixmap(QStringLiteral(":/icons/readed.png"))
                                 .scaled(L, L, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap(QRect(W - L, L + S + T, L, L), mark);
    }
    painter->restore();
}

QSize MessageListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // A and B stand for the author and time lines, giving 16 + 8 + 32 + 16 = 72 in the example in
    // paint.
    const int A = option.fontMetrics.boundingRect(option.rect, Qt::AlignLeft, QStringLiteral("A")).height();
    const int B = option.fontMetrics.boundingRect(option.rect, Qt::AlignRight, QStringLiteral("A")).height();
    return QSize(option.rect.width(), A + messageBlockSpacing(option) + messageTextHeight(option, text) + B);
}
