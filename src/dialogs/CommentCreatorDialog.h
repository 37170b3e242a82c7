// The plain-text editor of a record's comment. Touches no server: the tab
// that owns it writes the comment on commentChanged.
#pragma once

#include <PopTemplate.h>

#include <QString>

class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTextCodec;

class CommentCreatorDialog : public CPopTemplate {
    Q_OBJECT
public:
    CommentCreatorDialog(QWidget* parent, int flags);
    ~CommentCreatorDialog() override;

    QTextCodec* Codec() const;

    // A change of an existing comment: its KeyLink. Empty: a new comment.
    void setCommentKey(const QString& key) { commentKey_ = key; }
    QString commentKey() const { return commentKey_; }
    // The record a new comment goes to, taken when the editor opens, so a
    // selection moved meanwhile (by a notification) does not redirect it.
    void setRecordKey(const QString& key) { recordKey_ = key; }
    QString recordKey() const { return recordKey_; }
    // Neither runs the apply-enabling rule.
    void setText(const QString& text);
    void clear();
    QString text() const;
    // Shows the editor again with what was applied, when it could not be
    // written; retry leaves apply on so the same text can be sent again.
    void giveBack(const QString& commentKey, const QString& text, const QString& recordKey, bool retry);

    QPlainTextEdit* editor() const { return form_.commentEdit; }
    QPushButton* applyButton() const { return form_.applyButton; }

signals:
    // The record key rides along for the receiver's checks.
    void commentChanged(const QString& commentKey, const QString& text, const QString& recordKey);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateApplyEnabled();
    void apply();

    struct Form {
        QPlainTextEdit* commentEdit = nullptr;
        QPushButton* applyButton = nullptr;
        QPushButton* cancelButton = nullptr;
    } form_;
    QString commentKey_;
    QString recordKey_;
};
