// The comments of the selected record: the list beside the records table, its
// buttons, and the requests that add, change, delete and mark comments read.
// Both tabs share them; each gives its own tables, editor, clock and box.
#include "LogBookTab.h"

#include "ChangeRequest.h"
#include "FieldLists.h"
#include "KelWrapper.h"
#include "LocationInfo.h"
#include "MessageListDelegate.h"
#include "TextCheck.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <dialogs/CommentCreatorDialog.h>

#include <QDialogButtonBox>
#include <QListWidget>
#include <QTextCodec>
#include <QToolButton>
#include <QtDebug>

namespace {

// The same name finds the local table and names the target of the change requests, so both have to
// use one spelling.
const QString kComments = QStringLiteral("LogbookComments");

// A missing field, a null and a time of zero or below all count as unread. With readedTime 0 the
// result is true, with 45000.5 it is false. False therefore also proves that the field exists and
// holds a value.
bool isUnread(const MDArray* comments, const MDRData* comment)
{
    const MDRField* f = MDRFldByName(comments, "readedTime");
    return !f || MDRIsNull(f, comment) || MDRGetAsDouble(f, comment) <= 0;
}

}  // namespace

// ---------------------------------------------------------------- helpers

CModelTable* LogBookTab::table(const QString& name) { return location ? location->table(name) : nullptr; }

// The base shows nothing. In a tab that does not override this, a failed request leaves only its
// warning line.
void LogBookTab::showMsgBox(QString, QString, CPopMessageBox::TMessageBoxIcon, CPopMessageBox::TMessageBoxType,
                            const char*)
{
}

// The order matters: old answers are disconnected first, then the new slot is connected, then the
// box appears. Without the disconnect, asking the same question twice would call its slot twice on
// one click.
void LogBookTab::showBox(CPopMessageBox* box, const QString& title, const QString& text, int icon, int type,
                         const char* slot)
{
    if (!box)
        return;
    // One box for all messages: an answer reaches only the slot of this call.
    // The box's own connections (its hide) stay.
    disconnect(box->buttonBox(), SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    box->setMessage(title, text, icon, type, nullptr);
    // With a null slot the click reaches nothing in this tab, because the earlier connections to
    // it are already gone.
    if (slot)
        connect(box->buttonBox(), SIGNAL(clicked(QAbstractButton*)), this, slot);
    box->resize(350, 110);
    box->show();
}

// The answer is disconnected before closing, so a click on the closing box can no longer run a
// slot of the tab.
void LogBookTab::closeBox(CPopMessageBox* box)
{
    if (!box)
        return;
    disconnect(box->buttonBox(), SIGNAL(clicked(QAbstractButton*)), this, nullptr);
    box->close();
}

// An override moves commentTime, and also the readedTime that upsertComment gives a comment on
// one's own record. Marking existing comments read takes GetKelTime directly.
double LogBookTab::commentNow() const { return GetKelTime(); }

// metaObject() is virtual, so the line names the class of the actual tab, provided that class has
// its own Q_OBJECT. Callers pass the name together with its parameter list.
QByteArray LogBookTab::signature(const char* name) const
{
    return QByteArray("void ") + metaObject()->className() + "::" + name;
}

// Empty when there is no location. The ownership checks treat an empty key as nobody, so no
// comment counts as one's own then.
QByteArray LogBookTab::userKeyBytes() const { return location ? location->workerKey().toUtf8() : QByteArray(); }

// May be null; the callers then read and write the text as UTF-8.
QTextCodec* LogBookTab::codec() const { return module ? module->Codec() : nullptr; }

// An absent table, an unknown field, a null record and a null value all give the same empty
// result, so callers test only for emptiness. The field is looked up in the table tool's array, so
// the record must be laid out like its rows.
QByteArray LogBookTab::recordText(const MDRData* record, const char* field) const
{
    const MDArray* a = tableTool_ ? tableTool_->cmdArray() : nullptr;
    const MDRField* f = MDRFldByName(a, field);
    return f && record && !MDRIsNull(f, record) ? MDRGetBytes(f, record) : QByteArray();
}

// Status 2 means deleted. A null record or a null status gives false, so callers test the record
// for null themselves before relying on the answer.
bool LogBookTab::isRecordDeleted(const MDRData* record) const
{
    const MDRField* f = MDRFldByName(tableTool_ ? tableTool_->cmdArray() : nullptr, "status");
    return f && record && !MDRIsNull(f, record) && MDRGetAsInt32(f, record) == 2;
}

// The list items carry only keys, and the row is looked up again at each call. A comment that has
// left the table since the list was filled gives null instead of a stale pointer.
MDRData* LogBookTab::currentComment()
{
    QListWidgetItem* item = commentsList->currentItem();
    const QString key = item ? item->data(MessageListDelegate::KeyRole).toString() : QString();
    return key.isEmpty() ? nullptr : recordByKeyLink(table(kComments), key.toUtf8().constData());
}

// The warning is written before the box is requested, so it is logged whatever the tab does with
// the message. The closing slot is named by text and is not declared in this class: the concrete
// tab has to provide closeMsgBox.
void LogBookTab::showRequestError(const char* function, const QString& warning, const QString& title,
                                  const QString& text)
{
    qWarning().noquote() << function << warning;
    showMsgBox(title, QStringLiteral("<center>") + text + QStringLiteral("</center>"), CPopMessageBox::ErrorIcon,
               CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// Success is silent and failure is already reported on return, so callers need not show anything
// more. upsertComment does not use this, because it must hand the typed text back before the error
// box.
bool LogBookTab::send(ChangeRequest& request, const QByteArray& function, const QString& warning, const QString& error)
{
    if (request.send(module ? module->Ses() : nullptr))
        return true;
    showRequestError(function.constData(), warning, tr("Ошибка"), error);
    return false;
}

// No rights are checked here: the caller must already have established that the row may be
// deleted. The annex must not be null. The local row is not removed here, only the request is
// sent.
bool LogBookTab::sendDelete(CModelTable* annex, const QString& key, const QByteArray& function, const QString& warning,
                            const QString& error)
{
    // The request has the structure of the local table; the row names only its key.
    ChangeRequest request(annex->name, annex->array);
    MDRData* row = request.addRow(MDR_FLAG_DELETE, key.toUtf8());
    MDRSetUser(MDRFldByName(request.array(), "KeyLink"), row, 1);
    request.post(row);
    return send(request, function, warning, error);
}

// ---------------------------------------------------------------- the list

void LogBookTab::reloadComments(MDRData* record)
{
    // The list is emptied and the buttons disabled before any check, so each early return leaves
    // an empty, inactive page and not the comments of the previous record.
    commentsList->clear();
    for (QToolButton* b : {createCommentButton, deleteCommentButton, readedCommentButton})
        b->setEnabled(false);
    if (!record)
        return;
    const QByteArray recordKey = recordText(record, "KeyLink");
    if (recordKey.isEmpty()) {
        qWarning().noquote() << signature("reloadComments(MDRData*)") << "can not reload comments - KeyLink is empty!";
        return;
    }
    CModelTable* comments = table(kComments);
    const MDArray* a = comments ? comments->array : nullptr;
    CModelTable* workers = table(QStringLiteral("Workers"));
    const QByteArray user = userKeyBytes();
    // The fields are resolved once, from the same array the rows come from, and serve each pass of
    // the loop.
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* author = MDRFldByName(a, "WorkerKey");
    const MDRField* time = MDRFldByName(a, "commentTime");
    const MDRField* text = MDRFldByName(a, "text_");
    const MDRField* readed = MDRFldByName(a, "readedTime");
    QTextCodec* c = codec();
    auto decode = [c](const QByteArray& b) { return c ? c->toUnicode(b) : QString::fromUtf8(b); };
    for (const MDRData* row : rowsOfRecord(a, recordKey)) {
        auto* item = new QListWidgetItem;
        // A null author becomes an empty key, which the own-comment test below depends on.
        const QByteArray who = MDRIsNull(author, row) ? QByteArray() : MDRGetBytes(author, row);
        item->setData(Qt::DisplayRole, MDRIsNull(text, row) ? QString() : decode(MDRGetBytes(text, row)));
        item->setData(MessageListDelegate::KeyRole, QString::fromUtf8(MDRIsNull(key, row) ? QByteArray() : MDRGetBytes(key, row)));
        const double written = MDRIsNull(time, row) ? 0 : MDRGetAsDouble(time, row);
        item->setData(MessageListDelegate::TimeRole,
                      KelTime_to_DateTime(written, -1).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        item->setData(MessageListDelegate::AuthorRole, KelWrapper::workerShortName(c, workers, QString::fromUtf8(who)));
        // Read implies that readedTime exists and is above zero, so the tooltip can take the time
        // without testing the field again.
        const bool read = !isUnread(a, row);
        item->setData(MessageListDelegate::ReadRole, read);
        item->setToolTip(read ? tr("Прочитано %1")
                                    .arg(KelTime_to_DateTime(MDRGetAsDouble(readed, row), -1)
                                             .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))
                              : QString());
        // The emptiness test comes first: with no known user, a comment without an author would
        // otherwise match empty against empty and be painted as one's own.
        if (!who.isEmpty() && who == user)
            item->setData(MessageListDelegate::OwnCommentRole, true);
        commentsList->addItem(item);
    }
    // The first row is selected before the buttons are updated, since the delete button depends on
    // the current comment. With no comments there is still no current row and that button stays
    // off. The create and delete updates ask the table tool for its current record, so it should
    // be the record passed in here.
    commentsList->setCurrentRow(0);
    updateCommentCreate();
    updateCommentDelete();
    updateCommentReaded();
}

// Only the record's presence and its status decide here. A record without an author keeps the
// button enabled, and createCommentRequest then explains why no comment can be added.
void LogBookTab::updateCommentCreate()
{
    createCommentButton->setEnabled(false);
    const MDRData* record = tableTool_ ? tableTool_->currentRecord() : nullptr;
    createCommentButton->setEnabled(record && !isRecordDeleted(record));
}

// Deleting needs a current record that is not deleted, a current comment, and an author equal to a
// known user. deleteCommentRequest reads its permission from the button state set here, so
// loosening this rule also loosens that request.
void LogBookTab::updateCommentDelete()
{
    deleteCommentButton->setEnabled(false);
    const MDRData* record = tableTool_ ? tableTool_->currentRecord() : nullptr;
    if (!record || isRecordDeleted(record) || commentsList->currentRow() < 0)
        return;
    const MDRData* comment = currentComment();
    CModelTable* comments = table(kComments);
    const MDRField* author = MDRFldByName(comments ? comments->array : nullptr, "WorkerKey");
    const QByteArray user = userKeyBytes();
    deleteCommentButton->setEnabled(comment && author && !MDRIsNull(author, comment) && !user.isEmpty() &&
                                    MDRGetBytes(author, comment) == user);
}

// One unread comment is enough, so the scan stops at the first. It reads the table rows and not
// the ReadRole of the items, so it follows changes in the table even before the list is refilled.
void LogBookTab::updateCommentReaded()
{
    readedCommentButton->setEnabled(false);
    CModelTable* comments = table(kComments);
    for (int i = 0; comments && i < commentsList->count(); ++i) {
        const QString key = commentsList->item(i)->data(MessageListDelegate::KeyRole).toString();
        const MDRData* c = key.isEmpty() ? nullptr : recordByKeyLink(comments, key.toUtf8().constData());
        if (c && isUnread(comments->array, c)) {
            readedCommentButton->setEnabled(true);
            return;
        }
    }
}

// ---------------------------------------------------------------- writing

void LogBookTab::createCommentRequest()
{
    CommentCreatorDialog* editor = commentEditor();
    MDRData* record = tableTool_ ? tableTool_->currentRecord() : nullptr;
    // The conditions of the button are tested again, because a slot can be called without it.
    if (!editor || !record || isRecordDeleted(record))
        return;
    const QByteArray key = recordText(record, "KeyLink");
    if (key.isEmpty())
        return;
    // A comment is meant for the record's author: without one it would reach nobody.
    if (recordText(record, "WorkerKey").isEmpty()) {
        showMsgBox(tr("Ошибка"),
                   QStringLiteral("<center>") + tr("У записи не указан автор, комментарий к ней добавить нельзя.") +
                       QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    // The editor is cleared before the key is set, so nothing from an earlier comment goes along.
    // Only a record key is given: an empty comment key is what makes upsertComment insert. Keys
    // are passed instead of rows because the table may change while the user types.
    editor->clear();
    editor->setRecordKey(QString::fromUtf8(key));
    editor->show();
}

void LogBookTab::changeCommentRequest()
{
    CommentCreatorDialog* editor = commentEditor();
    const MDRData* comment = currentComment();
    CModelTable* comments = table(kComments);
    // A comment found in the table implies that the table exists, so it is used below without
    // another null test.
    if (!editor || !comment)
        return;
    const MDArray* a = comments->array;
    const MDRField* author = MDRFldByName(a, "WorkerKey");
    const QByteArray user = userKeyBytes();
    // Another author's comment is left alone without a message. The empty user is ruled out first
    // so that it can never match an empty author.
    if (user.isEmpty() || MDRIsNull(author, comment) || MDRGetBytes(author, comment) != user)
        return;
    const MDRField* text = MDRFldByName(a, "text_");
    const QByteArray bytes = MDRIsNull(text, comment) ? QByteArray() : MDRGetBytes(text, comment);
    QTextCodec* c = codec();
    editor->clear();
    // The comment key turns the later save into an update. The record key goes along so that the
    // editor can be given back with both.
    editor->setCommentKey(QString::fromUtf8(MDRGetBytes(MDRFldByName(a, "KeyLink"), comment)));
    editor->setRecordKey(QString::fromUtf8(MDRGetBytes(MDRFldByName(a, "RecordKey"), comment)));
    editor->setText(c ? c->toUnicode(bytes) : QString::fromUtf8(bytes));
    editor->show();
}

// The text is checked first, then the two paths fill their own fields, and the author, time and
// text are set in common before sending. An empty commentKey gives an insert under a fresh
// GenGuid32 key; any other key gives an update of that comment.
void LogBookTab::upsertComment(const QString& commentKey, const QString& text, const QString& recordKey)
{
    const QByteArray function = signature("upsertComment(const QString&, const QString&, const QString&)");
    const bool change = !commentKey.isEmpty();
    const QString failed = change ? tr("Не удалось изменить комментарий") : tr("Не удалось добавить новый комментарий");
    // The text typed is never dropped in silence: whatever stops it is shown,
    // and the editor comes back with it, to be sent again or copied.
    auto giveBack = [&](bool retry) {
        // The retry flag is false when a check refused the comment and true when only the sending
        // failed.
        if (CommentCreatorDialog* editor = commentEditor())
            editor->giveBack(commentKey, text, recordKey, retry);
    };
    auto refuse = [&](const QString& warning, const QString& why) {
        giveBack(false);
        showRequestError(function.constData(), warning, tr("Ошибка"), failed + QStringLiteral("<br/>") + why);
    };
    ChangeRequest request(kComments, LogbookCommentFields, fieldCount(LogbookCommentFields));
    const QByteArray user = userKeyBytes();
    QTextCodec* c = codec();
    // "?" in place of what was typed is not stored: the editor keeps the text to be mended.
    const QString unsavable = TextCheck::refusal(c, text);
    if (!unsavable.isEmpty()) {
        refuse(QStringLiteral("can not create or change comment: its text has characters the code page can not hold!"),
               unsavable);
        return;
    }
    // The refusal above has already stopped text that the codec cannot hold, so this conversion
    // does not replace characters.
    const QByteArray encoded = c ? c->fromUnicode(text) : text.toUtf8();
    // The clock is read once, so a comment on one's own record gets exactly the same commentTime
    // and readedTime.
    const double now = commentNow();
    MDRData* row = nullptr;
    QByteArray key, recordOf;
    if (change) {
        CModelTable* comments = table(kComments);
        // Looked up again at saving, since the comment may have been deleted while the editor was
        // open.
        const MDRData* comment = recordByKeyLink(comments, commentKey.toUtf8().constData());
        if (!comment) {
            refuse(QStringLiteral("error edit comment: comment %1 not found in %2!").arg(commentKey, kComments),
                   tr("Комментарий удалён."));
            return;
        }
        const MDRField* author = MDRFldByName(comments->array, "WorkerKey");
        if (user.isEmpty() || MDRIsNull(author, comment) || MDRGetBytes(author, comment) != user) {
            refuse(QStringLiteral("error edit comment: comment %1 is not the user's own!").arg(commentKey),
                   tr("Изменить можно только свой комментарий."));
            return;
        }
        key = commentKey.toUtf8();
        // The record comes from the stored comment, not from the recordKey argument, so a change
        // cannot move a comment to another record. On this path the argument serves only to refill
        // the editor.
        recordOf = MDRGetBytes(MDRFldByName(comments->array, "RecordKey"), comment);
        // Nothing is put into readedTime when a comment is changed; only the insert decides about
        // it.
        row = request.addRow(MDR_FLAG_UPDATE, key);
        MDRSetText(MDRFldByName(request.array(), "RecordKey"), row, recordOf);
    } else {
        // The record the editor was opened for, still there and not deleted.
        const MDRData* record =
            recordKey.isEmpty() ? nullptr : recordByKeyLink(table(QStringLiteral("LogbookRecords")), recordKey.toUtf8().constData());
        if (!record) {
            refuse(QStringLiteral("can not create or change comment: record not selected!"), tr("Запись не найдена."));
            return;
        }
        if (isRecordDeleted(record)) {
            refuse(QStringLiteral("can not create or change comment: record %1 is deleted!").arg(recordKey),
                   tr("Запись удалена."));
            return;
        }
        // This is the author of the record, not of the comment. Once it is known not to be empty,
        // the comparison with the user below cannot succeed on two empty keys.
        const QByteArray author = recordText(record, "WorkerKey");
        if (author.isEmpty()) {
            refuse(QStringLiteral("can not create or change comment: record does not contains WorkerKey!"),
                   tr("У записи не указан автор."));
            return;
        }
        // The key is made here and not by the server, so the warning of a failed insert can name
        // it.
        key = GenGuid32();
        recordOf = recordText(record, "KeyLink");
        row = request.addRow(MDR_FLAG_INSERT, key);
        request.setText(row, "RecordKey", recordOf);
        // A comment on one's own record is read at once; another's waits for its author.
        if (author == user)
            request.setTime(row, "readedTime", now);
        else
            request.setNull(row, "readedTime");
    }
    // For a change this repeats the author already checked above. commentTime moves to the time of
    // the change, so the original time is not kept.
    request.setText(row, "WorkerKey", user);
    request.setTime(row, "commentTime", now);
    request.setText(row, "text_", encoded);
    request.post(row);
    // Success ends here: neither the local table nor the list is touched by this method.
    if (request.send(module ? module->Ses() : nullptr))
        return;
    giveBack(true);
    // The typed text is substituted last, so a "%5" inside it stays as typed and is not taken for
    // a placeholder. The time is written with three decimals, 1.5 as 1.500.
    showRequestError(function.constData(),
                     QStringLiteral("error create new comment in %1! Func SqlUpdate returned FALSE! Data: "
                                    "KeyLink(%2),WorkerKey(%3),RecordKey(%4),commentTime(%5),text_(%6)")
                         .arg(kComments, QString::fromUtf8(key), QString::fromUtf8(user), QString::fromUtf8(recordOf))
                         .arg(now, 0, 'f', 3)
                         .arg(text),
                     tr("Ошибка"), failed);
}

// ---------------------------------------------------------------- deleting

void LogBookTab::deleteCommentRequest()
{
    // The comment asked about is the one the answer deletes, wherever the selection goes.
    updateCommentDelete();
    // The button just updated serves as the verdict, which keeps the conditions for deleting in
    // one place.
    const MDRData* comment = deleteCommentButton->isEnabled() ? currentComment() : nullptr;
    if (!comment)
        return;
    CModelTable* comments = table(kComments);
    // The key is kept and not the row, because rows may be replaced while the question is open.
    pendingCommentKey_ = QString::fromUtf8(MDRGetBytes(MDRFldByName(comments->array, "KeyLink"), comment));
    showMsgBox(tr("Удаление комментария"),
               QStringLiteral("<center>") + tr("Вы действительно хотите удалить комментарий?") + QStringLiteral("</center>"),
               CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons, SLOT(deleteCommentAnswer(QAbstractButton*)));
}

void LogBookTab::deleteCommentAnswer(QAbstractButton* clickedButton)
{
    // closeMsgBox of the tab: disconnects the answer and closes the box.
    QMetaObject::invokeMethod(this, "closeMsgBox", Q_ARG(QAbstractButton*, clickedButton));
    // The pending key is taken and cleared before the answer is examined, so each question is used
    // up by its first answer, whichever button was clicked. A further call finds an empty key and
    // deletes nothing.
    const QString key = pendingCommentKey_;
    pendingCommentKey_.clear();
    // Any role other than 5 leaves the comment in place.
    if (!clickedButton || CPopMessageBox::ButtonRole(clickedButton) != 5 || key.isEmpty())
        return;
    CModelTable* comments = table(kComments);
    MDRData* comment = recordByKeyLink(comments, key.toUtf8().constData());
    if (!comment)
        return;
    // Still one's own comment on a record that is not deleted.
    const MDRField* author = MDRFldByName(comments->array, "WorkerKey");
    const QByteArray user = userKeyBytes();
    const QByteArray recordKey = MDRGetBytes(MDRFldByName(comments->array, "RecordKey"), comment);
    // The record is found through the comment's own RecordKey, since another record may be
    // selected by now.
    const MDRData* record = recordByKeyLink(table(QStringLiteral("LogbookRecords")), recordKey.constData());
    if (user.isEmpty() || MDRIsNull(author, comment) || MDRGetBytes(author, comment) != user || !record ||
        isRecordDeleted(record))
        return;
    sendDelete(comments, key, signature("deleteCommentAnswer(QAbstractButton*)"),
               QStringLiteral("error delete comment in %1! Func SqlUpdate returned FALSE! Data: KeyLink(%2)").arg(kComments, key),
               tr("Не удалось удалить комментарий!"));
}

// ---------------------------------------------------------------- marking read

void LogBookTab::setCommentReaded(QListWidgetItem* item, CMDArray* request)
{
    if (!item)
        return;
    const QString key = item->data(MessageListDelegate::KeyRole).toString();
    CModelTable* comments = table(kComments);
    const MDRData* comment = key.isEmpty() ? nullptr : recordByKeyLink(comments, key.toUtf8().constData());
    if (comment && isUnread(comments->array, comment))
        setCommentReaded(key, request);
}

// Appends one update row and sends nothing; the caller sends the request. There is no unread test
// here, so a direct call replaces an existing reading time. The request must have the KeyLink and
// readedTime fields.
void LogBookTab::setCommentReaded(const QString& commentKey, CMDArray* request)
{
    CModelTable* comments = table(kComments);
    // An unknown comment adds no row, so the callers' rowCount test still tells whether there is
    // anything to send.
    if (!recordByKeyLink(comments, commentKey.toUtf8().constData())) {
        qWarning().noquote() << signature("setCommentReaded(const QString&, CMDArray*)")
                             << QStringLiteral("error read comment: comment %1 not found in %2!").arg(commentKey, kComments);
        return;
    }
    // The row carries just the key and the new time, so the comment's text and author are not part
    // of this request. Of the two fields, only readedTime is passed to MDRSetUser.
    MDRData* row = MDARecNew(request);
    MDRSetFlags(row, MDR_FLAG_UPDATE);
    MDRSetText(MDRFldByName(request, "KeyLink"), row, commentKey.toUtf8());
    const MDRField* readed = MDRFldByName(request, "readedTime");
    MDRSetDouble(readed, row, GetKelTime());
    MDRSetUser(readed, row, 1);
    MDARecPost(request, row);
}

void LogBookTab::setCurrentCommentReaded()
{
    QListWidgetItem* item = commentsList->currentItem();
    if (!item)
        return;
    ChangeRequest request(kComments, LogbookCommentFields, fieldCount(LogbookCommentFields));
    setCommentReaded(item, request.array());
    // No row means the comment was already read or has left the table, and nothing is sent.
    if (request.rowCount() > 0)
        send(request, signature("setCurrentCommentReaded()"),
             QStringLiteral("error read comment in %1! Func SqlUpdate returned FALSE!").arg(kComments),
             tr("Не удалось отметить комментарий как прочитанный!"));
}

// The rows are gathered into one request, so five listed comments with two unread cost one sending
// with two rows, and a failure shows one error box instead of one for each comment.
void LogBookTab::setAllCommentsReaded()
{
    ChangeRequest request(kComments, LogbookCommentFields, fieldCount(LogbookCommentFields));
    for (int i = 0; i < commentsList->count(); ++i)
        setCommentReaded(commentsList->item(i), request.array());
    if (request.rowCount() > 0)
        send(request, signature("setAllCommentsReaded()"),
             QStringLiteral("error read all comment in %1! Func SqlUpdate returned FALSE!").arg(kComments),
             tr("Не удалось отметить комментарии как прочитанные!"));
}
