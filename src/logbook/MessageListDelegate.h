#pragma once

#include <QStyledItemDelegate>

// Paints one comment: author on top, the wrapped text, and the time line with
// a read mark.
class MessageListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Roles { KeyRole = 256, AuthorRole = 257, TimeRole = 258, OwnCommentRole = 259, ReadRole = 260 };

    explicit MessageListDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int messageTextHeight(const QStyleOptionViewItem& option, const QString& text) const;
    int messageBlockSpacing(const QStyleOptionViewItem& option) const;
    void drawStyleSheet(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
