/*
 * Edits the text of one comment and hands the result to its owner through a signal. The owner sets
 * the keys and the text and shows the dialog; an edit then enables the apply button, and apply
 * closes the dialog and emits the text with both keys. If the text could not be stored, giveBack
 * restores all three and shows the dialog again.
 */
#include "CommentCreatorDialog.h"

#include "DialogTools.h"

#include <OrvCliMod.h>

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

CommentCreatorDialog::CommentCreatorDialog(QWidget* parent, int flags) : CPopTemplate(parent, flags)
{
    setObjectName(QStringLiteral("CommentCreatorDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(1, 4, 1, 4);
    form_.commentEdit = new QPlainTextEdit(this);
    form_.commentEdit->setObjectName(QStringLiteral("commentEdit"));
    layout->addWidget(form_.commentEdit);
    DialogTools::addApplyCancelRow(layout, this, &form_.applyButton, &form_.cancelButton);

    setWindowTitle(tr("Комментарий записи ОЖ"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/comment.png")));

    connect(form_.commentEdit, &QPlainTextEdit::textChanged, this, &CommentCreatorDialog::updateApplyEnabled);
    connect(form_.applyButton, &QPushButton::clicked, this, &CommentCreatorDialog::apply);
    connect(form_.cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

// The widgets are children of the dialog and go with it.
CommentCreatorDialog::~CommentCreatorDialog() = default;

QTextCodec* CommentCreatorDialog::Codec() const { return DialogTools::codecOf(this); }

void CommentCreatorDialog::setText(const QString& text)
{
    // Blocked, so that filling in a text does not pass for an edit and enable apply through
    // textChanged.
    const QSignalBlocker block(form_.commentEdit);
    form_.commentEdit->setPlainText(text);
}

void CommentCreatorDialog::clear()
{
    {
        const QSignalBlocker block(form_.commentEdit);
        form_.commentEdit->clear();
    }
    commentKey_.clear();
    recordKey_.clear();
}

QString CommentCreatorDialog::text() const { return form_.commentEdit->toPlainText(); }

void CommentCreatorDialog::updateApplyEnabled()
{
    // Blanks and line breaks count: only an empty text is refused.
    form_.applyButton->setEnabled(!form_.commentEdit->toPlainText().isEmpty());
}

void CommentCreatorDialog::apply()
{
    // Closed first: a receiver that cannot write the text opens it again.
    const QString text = form_.commentEdit->toPlainText();
    close();
    emit commentChanged(commentKey_, text, recordKey_);
}

void CommentCreatorDialog::giveBack(const QString& commentKey, const QString& text, const QString& recordKey,
                                    bool retry)
{
    setText(text);
    commentKey_ = commentKey;
    recordKey_ = recordKey;
    // Shown before the button is set: showEvent disables apply and would undo a retry. An empty
    // text keeps it disabled even with retry.
    show();
    raise();
    form_.applyButton->setEnabled(retry && !text.isEmpty());
}

void CommentCreatorDialog::showEvent(QShowEvent* event)
{
    // A text that was filled in beforehand counts as unchanged: apply stays off until the first
    // textChanged, when updateApplyEnabled takes over.
    form_.applyButton->setEnabled(false);
    form_.commentEdit->moveCursor(QTextCursor::End);
    resize(600, 400);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
