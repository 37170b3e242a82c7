/*
 * Decides what the user may do with the current shift and its records, and carries out the chosen
 * actions. The predicates read the loaded tables, the mode and the user's key; the request methods
 * use them again before they write, because rows can change while a menu, question or editor is
 * open. A question parks its record's key in questionKey_ and its answer slot looks the row up
 * afresh, while the two editors hand their key back through editorTarget. Bulk actions gather keys
 * or rows first and send them together. Failures end in one shared message box and a log line.
 */
#include "LogBookWidget.h"

#include "ChangeRequest.h"
#include "FieldLists.h"
#include "LocationInfo.h"
#include "Markers.h"
#include "TemplateProps.h"

#include <dialogs/OpenWorkshiftDialog.h>
#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/DateTimeRangeDialog.h>
#include <dialogs/DialogTools.h>
#include <dialogs/ReportDialog.h>
#include <dialogs/WorkshiftInfoDialog.h>
#include <dialogs/WorkshiftsDialog.h>
#include <dialogs/ShiftChecks.h>

#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>
#include <RecordCreatorDialog.h>
#include <dialogs/SecondMarkerDialog.h>
#include <dialogs/TimeExecutionDialog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCodec>
#include <QtDebug>

#include <functional>
#include <memory>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- helpers

bool LogBookWidget::isSet(const MDRField* field, const MDRData* row) const
{
    // A text, memo or blob value that is present but empty counts as not set. A number counts as
    // set whenever it is not null, so a stored 0 is set.
    if (!field || !row || MDRIsNull(field, row))
        return false;
    if (field->type == MDR_TEXT || field->type == MDR_MEMO || field->type == MDR_BLOB)
        return MDRGetTextLen(field, row) > 0;
    return true;
}

// Status 0 is an approved record, 1 a draft and 2 a deleted or replaced one. A missing field, row
// or value gives -1, which equals none of them but still passes tests written as "not 2".
int LogBookWidget::recordStatus(const MDRData* record) const
{
    const MDRField* s = MDRFldByName(records_.array, "status");
    if (!s || !record || MDRIsNull(s, record))
        return -1;
    return MDRGetAsInt32(s, record);
}

// Gives an empty array for an unknown field, a null row and a null value alike, so callers test
// isEmpty() and need no null checks of their own.
QByteArray LogBookWidget::textOf(const MDArray* array, const MDRData* row, const char* field) const
{
    const MDRField* f = MDRFldByName(array, field);
    return f && row && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

// UTF-8 bytes, so that the key compares directly with the raw bytes textOf reads from the tables.
// Without a location the key is empty.
static QByteArray userKey(const LocationInfo* location)
{
    return location ? location->workerKey().toUtf8() : QByteArray();
}

// ---------------------------------------------------------------- shift

bool LogBookWidget::isOpenWorkshift() const
{
    // A shift is open as long as nobody is entered as having closed it. With no current shift the
    // result is false.
    return currentWorkshift_ && textOf(workshifts_.array, currentWorkshift_, "CloseWorkerKey").isEmpty();
}

// Also true when no shift is current, since this is the plain negation of isOpenWorkshift.
bool LogBookWidget::isCloseWorkshift() const { return !isOpenWorkshift(); }

// A worker belongs to the shift in one of two ways: as the one who opened it, or through a row in
// workersWorkshift_ whose "opening" flag is true.
bool LogBookWidget::isWorkerInWorkshift() const
{
    if (!currentWorkshift_)
        return false;
    const QByteArray user = userKey(location);
    // Without this test an empty user key would match a shift whose OpenWorkerKey is empty.
    if (user.isEmpty())
        return false;
    if (textOf(workshifts_.array, currentWorkshift_, "OpenWorkerKey") == user)
        return true;
    const QByteArray shift = textOf(workshifts_.array, currentWorkshift_, "KeyLink");
    const MDArray* a = workersWorkshift_.array;
    const MDRField* opening = MDRFldByName(a, "opening");
    // If the table has no "opening" field the loop does not run, and only the worker who opened
    // the shift counts as a member.
    for (int i = 0; opening && i < MDARecCount(a); ++i) {
        const MDRData* r = MDARec(a, 0, i);
        if (MDRIsNull(opening, r) || !MDRGetAsBool(opening, r))
            continue;
        // Both keys must match in the same row: the worker may be listed for another shift, and
        // this shift lists other workers.
        if (textOf(a, r, "WorkshiftKey") == shift && textOf(a, r, "WorkerKey") == user)
            return true;
    }
    return false;
}

// The common gate for creating, pasting and bulk draft checks: mode 1, an open shift and
// membership in it. The cheap mode test comes first and the table scan last.
bool LogBookWidget::isEditableWorkshift() const { return mode_ == 1 && isOpenWorkshift() && isWorkerInWorkshift(); }
bool LogBookWidget::isRecordCreatable() const { return isEditableWorkshift(); }
bool LogBookWidget::isHideDraft() const { return !isEditableWorkshift(); }

namespace {

// One record's share of the summary: draft, own draft, signable.
struct Share {
    // Each counter is 0 or 1 for a single record. The user's own draft sets both drafts and
    // myDrafts, and no record is a draft and signable at once.
    int drafts = 0, myDrafts = 0, signable = 0;
};

Share shareOf(const MDRField* status, const MDRField* author, const MDRData* r, const QByteArray& user)
{
    Share s;
    if (!status || !author || !r || MDRIsNull(status, r))
        return s;
    const int st = MDRGetAsInt32(status, r);
    // Deleted records, and statuses other than 0 and 1, add nothing to the summary.
    if (st != 0 && st != 1)
        return s;
    // Compared in place: no copy of the key per record.
    const int len = MDRIsNull(author, r) ? 0 : MDRGetTextLen(author, r);
    // The lengths are compared first, so memcmp reads no further than either key reaches. An empty
    // user key makes no record "mine".
    const bool mine = len > 0 && !user.isEmpty() && len == user.size() &&
                      std::memcmp(MDRGetTextPtr(author, r), user.constData(), size_t(len)) == 0;
    if (st == 1) {
        s.drafts = 1;
        s.myDrafts = mine ? 1 : 0;
    } else if (len > 0 && (user.isEmpty() || !mine)) {
        // Must agree with isRecordSignable, which decides for a single record. With an empty user
        // key both accept an approved record that has an author.
        s.signable = 1;  // approved and by another worker
    }
    return s;
}

}  // namespace

// Recounts only when the table, its stamp or the user has changed, so menus and buttons can ask
// often. For example, the user's own draft, another worker's draft and another worker's approved
// record give drafts 2, myDrafts 1 and signable 1. The reference points at the member, so its
// numbers change with the next recount or countRecord call.
const LogBookWidget::RecordsSummary& LogBookWidget::summary() const
{
    if (isSummaryCurrent())
        return summary_;
    const MDArray* a = records_.array;
    RecordsSummary s;
    s.array = a;
    s.changes = summaryStamp();
    // The user's key is part of the cached state because myDrafts and signable depend on who is
    // looking.
    s.user = userKey(location);
    const MDRField* status = MDRFldByName(a, "status");
    const MDRField* author = MDRFldByName(a, "WorkerKey");
    for (int i = 0; i < MDARecCount(a); ++i) {
        const Share one = shareOf(status, author, MDARec(a, 0, i), s.user);
        s.drafts += one.drafts;
        s.myDrafts += one.myDrafts;
        s.signable += one.signable;
    }
    summary_ = s;
    return summary_;
}

bool LogBookWidget::isSummaryCurrent() const
{
    const MDArray* a = records_.array;
    // A null table is never current. The stamp is compared for equality only, and the user's key
    // is checked last because it has to be built.
    return summary_.array == a && a && summary_.changes == summaryStamp() && summary_.user == userKey(location);
}

uint64_t LogBookWidget::summaryStamp() const
{
    // Only the rows, their status and their author count: the display fields may change freely.
    const MDArray* a = records_.array;
    return std::max(MDAChangeCount(a, MDRFldByName(a, "status")), MDAChangeCount(a, MDRFldByName(a, "WorkerKey")));
}

// Adjusts the counts for one row without a rescan: sign 1 adds the row's share, -1 takes it out.
// The share is read from the row as it stands, so a row must be taken out before its status or
// author changes and added back afterwards.
void LogBookWidget::countRecord(const MDRData* record, int sign)
{
    const MDArray* a = records_.array;
    // Uses the user the summary was counted for, not the present one, so that what is subtracted
    // matches what was once added.
    const Share one = shareOf(MDRFldByName(a, "status"), MDRFldByName(a, "WorkerKey"), record, summary_.user);
    summary_.drafts += sign * one.drafts;
    summary_.myDrafts += sign * one.myDrafts;
    summary_.signable += sign * one.signable;
}

// Declares the adjusted counts valid for the table as it is now. Call it only after countRecord
// has covered the change and if the summary was current before it; otherwise old counts would pass
// as fresh. Without this call the next summary() simply counts everything again.
void LogBookWidget::stampSummary() { summary_.changes = summaryStamp(); }

// The gate is tested first, so a shift that can't be edited costs no count.
bool LogBookWidget::isExistDrafts() const { return isEditableWorkshift() && summary().drafts > 0; }

bool LogBookWidget::isExistMyDrafts() const { return isEditableWorkshift() && summary().myDrafts > 0; }

// Has no shift or mode condition, as signing does not need an open shift either.
bool LogBookWidget::isExistNoSign() const { return summary().signable > 0; }

bool LogBookWidget::isRecordPastable() const
{
    if (!isEditableWorkshift())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The format name must stay the same as in copyRecord and pasteRecordRequest. Only its
    // presence is tested here; the content is checked when pasting.
    return data && data->hasFormat(QStringLiteral("logbook_record"));
}

// ---------------------------------------------------------------- selected record

bool LogBookWidget::isRecordDeletable() const { return isRecordDeletable(currentRecord()); }

// Covers drafts and approved records alike; requestDelete then decides between removing the row
// and marking it.
bool LogBookWidget::isRecordDeletable(const MDRData* r) const
{
    return mode_ == 1 && r && recordStatus(r) != 2 && isOpenWorkshift() && isWorkerInWorkshift();
}

bool LogBookWidget::isRecordDraft() const { return isRecordDraft(currentRecord()); }

bool LogBookWidget::isRecordDraft(const MDRData* r) const
{
    // The status is read last, after the conditions on the mode and the shift.
    return mode_ == 1 && r && isOpenWorkshift() && isWorkerInWorkshift() && recordStatus(r) == 1;
}

bool LogBookWidget::isRecordSignable() const { return isRecordSignable(currentRecord()); }

// Signing needs an approved record with a known author other than the user. Neither the mode nor
// membership in the shift matters.
bool LogBookWidget::isRecordSignable(MDRData* record) const
{
    if (!record || recordStatus(record) != 0)
        return false;
    const QByteArray author = textOf(records_.array, record, "WorkerKey");
    return !author.isEmpty() && author != userKey(location);
}

bool LogBookWidget::isRecordHasOrigin() const { return isRecordHasOrigin(currentRecord()); }

bool LogBookWidget::isRecordHasOrigin(const MDRData* r) const
{
    return r && !textOf(records_.array, r, "OriginRecordKey").isEmpty();
}

bool LogBookWidget::isRecordCopyable() const { return isRecordCopyable(currentRecord()); }

// pasteSource applies this rule again to the row it finds, because the record can change between
// copying and pasting.
bool LogBookWidget::isRecordCopyable(const MDRData* r) const
{
    if (!r || recordStatus(r) != 0)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && !p.openWshift && !p.closeWshift;
}

bool LogBookWidget::isSecondMarkSettable() const { return isSecondMarkSettable(currentRecord()); }

// Only a draft takes a second mark, and its template must both allow one and name a non-empty icon
// path, which secondMarkIconPath returns.
bool LogBookWidget::isSecondMarkSettable(const MDRData* r) const
{
    if (!isEditableWorkshift() || !r || recordStatus(r) != 1)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && p.hasSecondMark && !p.secondMark.empty();
}

bool LogBookWidget::isTimeExecutionChangable() const { return isTimeExecutionChangable(currentRecord()); }

// Approved records pass as well as drafts: changeTimeExec replaces an approved record by a copy
// instead of editing it.
bool LogBookWidget::isTimeExecutionChangable(const MDRData* r) const
{
    if (!isEditableWorkshift() || !r || recordStatus(r) == 2)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && p.timeExec;
}

QString LogBookWidget::secondMarkIconPath() const
{
    // This check also guarantees that currentRecord() is not null in the lookup below.
    if (!isSecondMarkSettable())
        return QString();
    return QString::fromStdString(props_->of(records_.array, currentRecord()).secondMark);
}

QString LogBookWidget::secondMarkCommand() const
{
    if (!isSecondMarkSettable())
        return QString();
    const TemplateProps& p = props_->of(records_.array, currentRecord());
    return p.hasCommand ? QString::fromStdString(p.command) : QString();
}

QString LogBookWidget::iconPathToName(const QString& path) const
{
    const Markers::Marker* m = Markers::byPath(path);
    return m ? tr(m->name) : QString();
}

// ---------------------------------------------------------------- title

static QString nameOf(const COrvCliMod* module, const CModelTable* table, const QString& key)
{
    // An unknown key, a table that is not loaded and a row without a name all give an empty
    // string, which title() shows as a blank part.
    if (key.isEmpty() || !table || !table->array)
        return QString();
    const MDRData* row = MDARecSeekV(table->array, 0, key.toUtf8().constData(), 0);
    const MDRField* name = MDRFldByName(table->array, "name_");
    if (!row || !name || MDRIsNull(name, row))
        return QString();
    const QByteArray bytes = MDRGetBytes(name, row);
    // The bytes are decoded with the module's codec when there is one and as UTF-8 otherwise.
    QTextCodec* codec = module ? module->Codec() : nullptr;
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QString LogBookWidget::title() const
{
    const QString department =
        location ? nameOf(module, location->table(QStringLiteral("Departments")), location->departmentKey()) : QString();
    const QString organization =
        location ? nameOf(module, location->table(QStringLiteral("Organizations")), location->organizationKey()) : QString();
    // Both names are filled in by one arg() call, so a "%1" or "%2" inside a department's name is
    // not taken for a placeholder. A missing organization leaves "Name, ".
    return QStringLiteral("%1, %2").arg(department, organization);
}

// ================================================================ record requests
// Every write goes to the server as a change request; the local tables change
// only when its notification comes back. Questions, editors and the record
// menu keep the KeyLink of their record and look it up again when they act.

namespace {

const char* const kRecords = "LogbookRecords";

QString centered(const QString& text) { return QStringLiteral("<center>") + text + QStringLiteral("</center>"); }

}  // namespace

COrvCliSes* LogBookWidget::session() const { return module ? module->Ses() : nullptr; }

// The caller passes the name to log, because Q_FUNC_INFO taken here would name this helper for
// every failure. The log gets the technical text and the user the translated one.
void LogBookWidget::showRequestError(const char* function, const QString& warning, const QString& title,
                                     const QString& text)
{
    qWarning().noquote() << function << warning;
    showMsgBox(title, centered(text), CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons,
               SLOT(closeMsgBox(QAbstractButton*)));
}

// The slot must be given as a SLOT() string. Record questions also store questionKey_ and
// question_, which closeStaleEditors uses to withdraw a question that no longer applies.
void LogBookWidget::askQuestion(const QString& title, const QString& text, CPopMessageBox::TMessageBoxIcon icon,
                                const char* slot)
{
    showMsgBox(title, centered(text), icon, CPopMessageBox::YesNoButtons, slot);
}

// Closes the box whatever the answer was. Only a button with role 5 counts as consent; a null
// button means no.
bool LogBookWidget::takeAnswer(QAbstractButton* clickedButton)
{
    closeMsgBox(clickedButton);
    return clickedButton && CPopMessageBox::ButtonRole(clickedButton) == 5;
}

QByteArray LogBookWidget::recordKey(const MDRData* record) const { return textOf(records_.array, record, "KeyLink"); }

// Null for an empty key and for a record that is no longer in the loaded table. Callers take this
// as "gone" and must test for it.
MDRData* LogBookWidget::loadedRecord(const QByteArray& key)
{
    return key.isEmpty() ? nullptr : recordByKeyLink(&records_, key.constData());
}

MDRData* LogBookWidget::menuRecord() { return loadedRecord(menuKey_); }

// An empty key means the action was started without an editor and applies to the selected record.
// A key from an editor keeps the action on its own record even if the selection has moved.
MDRData* LogBookWidget::editorRecord(const QString& key)
{
    return key.isEmpty() ? currentRecord() : loadedRecord(key.toUtf8());
}

// ---------------------------------------------------------------- record dialog

void LogBookWidget::createRecordRequest() { openRecordDialog(nullptr); }

void LogBookWidget::editRecordRequest()
{
    if (MDRData* record = currentRecord())
        openRecordDialog(record);
}

// A null record opens the dialog for a new entry. Record, shift and worker are set before show(),
// so the dialog doesn't appear with the values of its last use.
void LogBookWidget::openRecordDialog(MDRData* record)
{
    if (!recordCreatorDialog_)
        return;
    recordCreatorDialog_->setCurrentRecord(record);
    recordCreatorDialog_->setWorkshiftKey(workshiftKeyLink());
    recordCreatorDialog_->setWorkerKey(location ? location->workerKey() : QString());
    recordCreatorDialog_->show();
}

// ---------------------------------------------------------------- deletion

void LogBookWidget::deleteRecordRequest() { requestDelete(currentRecord()); }

// A draft is removed at once without a question, while an approved record is only marked as
// deleted, and only after a yes. Any other status, 2 or -1, does nothing.
void LogBookWidget::requestDelete(MDRData* record)
{
    if (!record)
        return;
    const int status = recordStatus(record);
    if (status == 0) {
        questionKey_ = recordKey(record);
        askQuestion(tr("Удаление утвержденной записи"),
                    tr("После удаления запись будет помечена как удалённая!") + QStringLiteral("\n") +
                        tr("Вы действительно хотите удалить запись?"),
                    CPopMessageBox::QuestionIcon, SLOT(deleteRecordAnswer(QAbstractButton*)));
        // Tells closeStaleEditors which rule the open question depends on: a delete question
        // survives some status changes that end an approve question.
        question_ = Question::Delete;
    } else if (status == 1 && !deleteRecord(record)) {
        showRequestError("void LogBookWidget::deleteRecordRequest()",
                         QStringLiteral("failed delete record %1 with status %2 from table %3")
                             .arg(QString::fromUtf8(recordKey(record)))
                             .arg(1)
                             .arg(kRecords),
                         tr("Ошибка удаления записи"), tr("Не удалось удалить запись!"));
    }
}

void LogBookWidget::deleteRecordAnswer(QAbstractButton* clickedButton)
{
    // The key is taken and cleared before the answer is looked at, so a "no" leaves nothing behind
    // and a second call finds an empty key and stops.
    const QByteArray key = questionKey_;
    questionKey_.clear();
    if (!takeAnswer(clickedButton))
        return;
    // The record asked about, if it is still approved and may still be deleted.
    MDRData* record = loadedRecord(key);
    // isRecordDeletable would also accept a draft, so the status is tested separately: the
    // question was about an approved record.
    if (!record || recordStatus(record) != 0 || !isRecordDeletable(record))
        return;
    if (!setRecordDeleted(record))
        showRequestError(Q_FUNC_INFO,
                         QStringLiteral("failed set status %1 for record %2 in table %3")
                             .arg(2)
                             .arg(QString::fromUtf8(key))
                             .arg(kRecords),
                         tr("Ошибка удаления записи"), tr("Не удалось удалить запись!"));
}

// Removes the row itself, together with its comments and files. Compare setRecordDeleted, which
// keeps the row and changes its status.
bool LogBookWidget::deleteRecord(MDRData* record)
{
    ChangeRequest request(QLatin1String(kRecords), LogbookRecordFields, fieldCount(LogbookRecordFields));
    const QByteArray key = recordKey(record);
    request.post(request.addRow(MDR_FLAG_DELETE, key));
    return sendDeletes({key}, request);
}

// Builds an update of one record. The callback writes just the fields to change, and it has to run
// between addRow and post. The row is addressed by its key, so no pointer into the local table is
// needed.
bool LogBookWidget::sendRecordUpdate(const QByteArray& key, const std::function<void(ChangeRequest&, MDRData*)>& write)
{
    ChangeRequest request(QLatin1String(kRecords), LogbookRecordFields, fieldCount(LogbookRecordFields));
    MDRData* row = request.addRow(MDR_FLAG_UPDATE, key);
    write(request, row);
    request.post(row);
    return request.send(session());
}

// The row stays in the table with status 2, so a corrected copy that names it in OriginRecordKey
// can still lead to it.
bool LogBookWidget::setRecordDeleted(MDRData* record)
{
    return sendRecordUpdate(recordKey(record), [](ChangeRequest& r, MDRData* row) { r.setInt(row, "status", 2); });
}

// Collects the KeyLinks of the rows in a side table, comments or files, that belong to the given
// records. It walks a key on RecordKey if the table has one and otherwise scans the whole table
// for each record.
QList<QByteArray> LogBookWidget::annexKeys(const CModelTable& annex, const QList<QByteArray>& recordKeys) const
{
    QList<QByteArray> keys;
    const MDArray* a = annex.array;
    // Stays -1 when no key is exactly "RecordKey"; that selects the full scan below.
    int byRecord = -1;
    for (int k = 0; k < MDAKeyCount(a); ++k)
        if (MDAKeySpec(a, k) == "RecordKey")
            byRecord = k;
    const MDRField* recordField = MDRFldByName(a, "RecordKey");
    for (const QByteArray& record : recordKeys) {
        if (byRecord < 0) {
            for (int i = 0; recordField && i < MDARecCount(a); ++i)
                if (textOf(a, MDARec(a, 0, i), "RecordKey") == record)
                    keys << textOf(a, MDARec(a, 0, i), "KeyLink");
            continue;
        }
        const MDRData* first = MDARecSeekV(a, byRecord, record.constData(), 0);
        // Rows with the same RecordKey lie next to each other in this key, so the walk starts at
        // the first hit and stops at the first other value. With the order A, B, B, C a search for
        // B starts at position 1, takes positions 1 and 2 and stops at 3. Without a hit the index
        // starts at the row count and the loop is skipped.
        for (int i = first ? MDARecPos(a, byRecord, first) : MDARecCount(a); i < MDARecCount(a); ++i) {
            const MDRData* row = MDARec(a, byRecord, i);
            if (textOf(a, row, "RecordKey") != record)
                break;
            keys << textOf(a, row, "KeyLink");
        }
    }
    return keys;
}

// Drafts go with their comments and files in one block: nothing is left on
// the server that no record leads to.
bool LogBookWidget::sendDeletes(const QList<QByteArray>& recordKeys, ChangeRequest& records)
{
    COrvCliSes* ses = session();
    if (!ses)
        return false;
    ChangeRequest comments(QStringLiteral("LogbookComments"), LogbookCommentFields, fieldCount(LogbookCommentFields));
    ChangeRequest files(QStringLiteral("LogbookFiles"), LogbookFilesFields, fieldCount(LogbookFilesFields));
    for (const QByteArray& key : annexKeys(comments_, recordKeys))
        comments.post(comments.addRow(MDR_FLAG_DELETE, key));
    for (const QByteArray& key : annexKeys(files_, recordKeys))
        files.post(files.addRow(MDR_FLAG_DELETE, key));
    // With no comments or files there is a single request, and it goes out without a block around
    // it.
    if (comments.rowCount() == 0 && files.rowCount() == 0)
        return records.send(ses);
    if (!ses->BlockBeg())
        return false;
    bool ok = true;
    // send() stands before "&& ok" so that a failed request does not keep the later ones from
    // being sent. The failure is remembered: if comments fail and the other two succeed, ok ends
    // as false.
    for (ChangeRequest* r : {&comments, &files, &records})
        if (r->rowCount() > 0)
            ok = r->send(ses) && ok;
    // BlockEnd comes first in the expression, so an opened block is closed even after a failed
    // send.
    return ses->BlockEnd(true, nullptr) && ok;
}

// Takes the drafts found in the loaded records table, either the user's own or everyone's. Drafts
// that are not loaded are not touched.
void LogBookWidget::deleteDrafts(const char* function, bool onlyMine)
{
    ChangeRequest request(QLatin1String(kRecords), records_.array);
    const QByteArray user = userKey(location);
    QList<QByteArray> keys;
    for (int i = 0; i < MDARecCount(records_.array); ++i) {
        MDRData* r = MDARec(records_.array, 0, i);
        if (recordStatus(r) != 1 || (onlyMine && textOf(records_.array, r, "WorkerKey") != user))
            continue;
        // The key list and the delete rows grow together: sendDeletes needs the keys to find the
        // comments and files of the very records the request removes.
        keys << recordKey(r);
        request.post(request.addRow(MDR_FLAG_DELETE, keys.last()));
    }
    if (keys.isEmpty())
        return;
    if (!sendDeletes(keys, request))
        showRequestError(function, QStringLiteral("error delete my records! Data: Table(%1) ").arg(kRecords), tr("Ошибка"),
                         tr("Не удалось удалить черновые записи!"));
}

void LogBookWidget::deleteMyDraftsRequest() { deleteDrafts(Q_FUNC_INFO, true); }

void LogBookWidget::deleteAllDraftsRequest() { deleteDrafts(Q_FUNC_INFO, false); }

// ---------------------------------------------------------------- approval

void LogBookWidget::approveRecordRequest() { requestApprove(currentRecord()); }

// Approval ends editing, so a record whose template expects an execution time but has none is
// asked about first. All others go straight to approve().
void LogBookWidget::requestApprove(MDRData* record)
{
    if (!record)
        return;
    const TemplateProps& p = props_->of(records_.array, record);
    const MDRField* exec = MDRFldByName(records_.array, "executionTime");
    // A stored 0 means "no time" just as null does. A record with timeExec set and executionTime 0
    // therefore gets the question; one with a real time does not.
    const bool executed = exec && !MDRIsNull(exec, record) && MDRGetAsDouble(exec, record) != 0;
    if (p.hasHtml && p.timeExec && !executed) {
        questionKey_ = recordKey(record);
        askQuestion(tr("Утверждение записи"),
                    tr("Не внесено время выполнения! После утверждения редактирование записи запрещено! Продолжить?"),
                    CPopMessageBox::WarningIcon, SLOT(approveRecordAnswer(QAbstractButton*)));
        question_ = Question::Approve;
        return;
    }
    approve(record);
}

void LogBookWidget::approveRecordAnswer(QAbstractButton* clickedButton)
{
    const QByteArray key = questionKey_;
    questionKey_.clear();
    if (!takeAnswer(clickedButton))
        return;
    MDRData* record = loadedRecord(key);
    // isRecordDraft checks more than the status: the shift must still be open and the user still
    // in it when the answer comes.
    if (record && isRecordDraft(record))
        approve(record);
}

void LogBookWidget::approveRecord() { approve(currentRecord()); }

// Only a draft is approved: a deleted record never becomes approved again.
void LogBookWidget::approve(MDRData* record)
{
    if (!record || recordStatus(record) != 1)
        return;
    const QByteArray key = recordKey(record);
    // A single record takes the same path as many, with its state read from the server. If it is
    // no longer a draft there, nothing is sent, and that alone does not count as an error.
    if (!sendApproval({key}))
        showRequestError("void LogBookWidget::approveRecord()",
                         QStringLiteral("error approve record! Data: Table(%1), KeyLink(%2)")
                             .arg(kRecords, QString::fromUtf8(key)),
                         tr("Ошибка"), tr("Не удалось утвердить запись!"));
}

// Only keys are gathered here. The update rows are built in sendApproval, once it is known which
// of the drafts are still drafts.
void LogBookWidget::approveDrafts(const char* function, bool onlyMine)
{
    const QByteArray user = userKey(location);
    QList<QByteArray> keys;
    for (int i = 0; i < MDARecCount(records_.array); ++i) {
        MDRData* r = MDARec(records_.array, 0, i);
        if (recordStatus(r) != 1 || (onlyMine && textOf(records_.array, r, "WorkerKey") != user))
            continue;
        keys << recordKey(r);
    }
    if (!keys.isEmpty() && !sendApproval(keys))
        showRequestError(function, QStringLiteral("error approve users records! Data: Table(%1) ").arg(kRecords),
                         tr("Ошибка"), tr("Не удалось утвердить записи!"));
}

// Read again under the write lock: a draft approved or deleted on another
// workstation, its message not here yet, is left as it is.
bool LogBookWidget::sendApproval(const QList<QByteArray>& drafts)
{
    COrvCliSes* ses = session();
    // Returning here is fine without BlockEnd, since no block has been opened.
    if (!ses || !ses->BlockBeg())
        return false;
    QSet<QByteArray> still;
    // Fills "still" with those of the given keys that are drafts on the server. If the check
    // fails, ok is false and no update is sent.
    bool ok = ShiftChecks::serverDraftsAmong(ses, drafts, &still);
    ChangeRequest request(QLatin1String(kRecords), records_.array);
    for (const QByteArray& key : drafts) {
        // With A and B asked for and only B still a draft, the request holds one row, for B, and A
        // is skipped without a message.
        if (!still.contains(key))
            continue;
        MDRData* row = request.addRow(MDR_FLAG_UPDATE, key);
        request.setInt(row, "status", 0);
        request.post(row);
    }
    if (ok && request.rowCount() > 0)
        ok = request.send(ses);
    // Runs on each path after a successful BlockBeg, also when the check or the send failed, so
    // the write lock is given up.
    return ses->BlockEnd(true, nullptr) && ok;
}

void LogBookWidget::approveMyRecordsRequest() { approveDrafts(Q_FUNC_INFO, true); }

void LogBookWidget::approveAllRecordsRequest() { approveDrafts(Q_FUNC_INFO, false); }

// ---------------------------------------------------------------- visa

void LogBookWidget::signRecordRequest() { sign(currentRecord()); }

// A visa is the signer's key in VisaWorkerKey; the status stays 0. The check is repeated here
// because the menu or the selection may be out of date by now.
void LogBookWidget::sign(MDRData* record)
{
    if (!isRecordSignable(record))
        return;
    const QByteArray key = recordKey(record);
    const QByteArray user = userKey(location);
    if (!sendRecordUpdate(key, [&](ChangeRequest& r, MDRData* row) { r.setText(row, "VisaWorkerKey", user); }))
        showRequestError("void LogBookWidget::signRecordRequest()",
                         QStringLiteral("error sign record! Data: Table(%1), KeyLink(%2)").arg(kRecords, QString::fromUtf8(key)),
                         tr("Ошибка"), tr("Не удалось поставить визу на запись!"));
}

// Puts the visas into one request, so there is one answer and at most one error message for them.
// With nothing to sign it ends silently.
void LogBookWidget::signAllRecordsRequest()
{
    ChangeRequest request(QLatin1String(kRecords), LogbookRecordFields, fieldCount(LogbookRecordFields));
    const QByteArray user = userKey(location);
    for (int i = 0; i < MDARecCount(records_.array); ++i) {
        MDRData* r = MDARec(records_.array, 0, i);
        if (!isRecordSignable(r))
            continue;
        MDRData* row = request.addRow(MDR_FLAG_UPDATE, recordKey(r));
        request.setText(row, "VisaWorkerKey", user);
        request.post(row);
    }
    if (request.rowCount() > 0 && !request.send(session()))
        showRequestError(Q_FUNC_INFO, QStringLiteral("error sign record! Data: Table(%1)").arg(kRecords), tr("Ошибка"),
                         tr("Не удалось поставить визу на записи!"));
}

// ---------------------------------------------------------------- execution time and second marker

void LogBookWidget::changeTimeExecRequest() { openTimeExec(currentRecord()); }

void LogBookWidget::openTimeExec(MDRData* record)
{
    if (!record || !timeExecutionDialog_)
        return;
    // The dialog gets the key and not the row: it stays open while rows come and go, and
    // closeStaleEditors finds the record again through this key.
    timeExecutionDialog_->setRecordKey(QString::fromUtf8(recordKey(record)));
    // A draft takes the time in place; approved meanwhile, it would be replaced by a copy instead.
    timeExecOnDraft_ = recordStatus(record) == 1;
    timeExecutionDialog_->show();
}

// Needs no counterpart to timeExecOnDraft_, because editorRefusal turns down a second mark on any
// approved record.
void LogBookWidget::openSecondMark(MDRData* record)
{
    if (!record || !secondMarkerDialog_)
        return;
    secondMarkerDialog_->setRecordKey(QString::fromUtf8(recordKey(record)));
    secondMarkerDialog_->show();
}

// An empty result means the edit may go ahead. The order of the tests decides which reason the
// user reads: a missing record first, then the closed shift, the lost membership and last the
// record's own state.
QString LogBookWidget::editorRefusal(const MDRData* record, bool secondMark) const
{
    if (!record)
        return tr("Запись удалена на другом рабочем месте.");
    if (mode_ != 1 || !isOpenWorkshift())
        return tr("Смена закрыта на другом рабочем месте.");
    if (!isWorkerInWorkshift())
        return tr("Вы больше не состоите в смене.");
    const int status = recordStatus(record);
    if (status == 2)
        return tr("Запись удалена или исправлена на другом рабочем месте.");
    // A time editor opened on a draft that is now approved is refused, as saving would create a
    // copy the user didn't ask for. One opened on an already approved record has timeExecOnDraft_
    // false and may go on.
    const bool approvedMeanwhile = status == 0 && (secondMark || timeExecOnDraft_);
    if (!approvedMeanwhile && (secondMark ? isSecondMarkSettable(record) : isTimeExecutionChangable(record)))
        return QString();
    if (approvedMeanwhile)
        return tr("Запись утверждена на другом рабочем месте.");
    // Left for a record whose status fits but whose template no longer allows the edit.
    return tr("Запись изменена на другом рабочем месте.");
}

// Null means "do nothing", and the caller needs no message of its own: a refusal is shown here
// when an editor sent the key and stays silent for an action on the selected record.
MDRData* LogBookWidget::editorTarget(const QString& editorKey, bool secondMark)
{
    MDRData* record = editorRecord(editorKey);
    const QString why = editorRefusal(record, secondMark);
    if (why.isEmpty())
        return record;
    // An editor's choice that can no longer land is said, never dropped in silence.
    if (!editorKey.isEmpty())
        showEditorRefusal(why);
    return nullptr;
}

void LogBookWidget::showEditorRefusal(const QString& why)
{
    showMsgBox(tr("Ошибка"), centered(why + QStringLiteral("<br/>") + tr("Изменение не сохранено.")),
               CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// Withdraws an open question or editor when the data under it has changed so that its result could
// not be applied. It has to run after the local tables have been updated, since it judges by them.
void LogBookWidget::closeStaleEditors()
{
    // The editors and an open question hold only a key: what their record allows is asked again.
    if (question_ != Question::None && msgBox_ && msgBox_->isVisible()) {
        const MDRData* record = loadedRecord(questionKey_);
        const int status = record ? recordStatus(record) : -1;
        // An approve question lapses as soon as the status is no longer 1. A delete question
        // lapses only when the record is gone, has status 2, or its shift is no longer open for
        // editing.
        QString why;
        if (!record)
            why = tr("Запись удалена на другом рабочем месте.");
        else if (mode_ != 1 || !isOpenWorkshift())
            why = tr("Смена закрыта на другом рабочем месте.");
        else if (status == 2)
            why = tr("Запись удалена или исправлена на другом рабочем месте.");
        else if (question_ == Question::Approve && status != 1)
            why = tr("Запись утверждена на другом рабочем месте.");
        if (!why.isEmpty()) {
            // Cleared before the box closes, so an answer that still arrives finds no key and
            // changes nothing.
            questionKey_.clear();
            closeMsgBox(nullptr);
            showEditorRefusal(why);
        }
    }
    // Lets both editors go through the same loop; secondMark picks the rule in editorRefusal. A
    // dialog that was not created has a null pointer and an empty key.
    struct Open {
        CPopTemplate* dialog;
        QString key;
        bool secondMark;
    };
    for (const Open& e : {Open{timeExecutionDialog_, timeExecutionDialog_ ? timeExecutionDialog_->recordKey() : QString(), false},
                          Open{secondMarkerDialog_, secondMarkerDialog_ ? secondMarkerDialog_->recordKey() : QString(), true}}) {
        // A hidden dialog may still carry the key of its last use, so visibility is tested as well
        // as the key.
        if (!e.dialog || !e.dialog->isVisible() || e.key.isEmpty())
            continue;
        const QString why = editorRefusal(loadedRecord(e.key.toUtf8()), e.secondMark);
        if (why.isEmpty())
            continue;
        e.dialog->close();
        showEditorRefusal(why);
    }
}

void LogBookWidget::setTimeExecRequest(const QDateTime& dt, const QString& editorKey)
{
    // The flag may still be true from an editor opened earlier on a draft. Left so, it would
    // refuse a selected record that is approved.
    if (editorKey.isEmpty())
        timeExecOnDraft_ = false;  // the selected record, as it is now
    // On a null result the user has already been told whatever there is to tell.
    if (MDRData* record = editorTarget(editorKey, false))
        changeTimeExec(record, DateTime_To_KelTime(dt));
}

void LogBookWidget::removeTimeExecRequest(const QString& editorKey)
{
    if (editorKey.isEmpty())
        timeExecOnDraft_ = false;
    MDRData* record = editorTarget(editorKey, false);
    if (!record)
        return;
    // An approved record without a time already is what was asked: no copy of it is made.
    const MDRField* exec = MDRFldByName(records_.array, "executionTime");
    // For a draft the clearing is sent even if no time is stored, as it is a plain update and
    // makes no copy.
    if (recordStatus(record) == 0 && (MDRIsNull(exec, record) || MDRGetAsDouble(exec, record) == 0))
        return;
    changeTimeExec(record, 0);
}

// Writes the time into a draft directly and replaces an approved record by a corrected copy. For
// example, giving approved record K1 a new time leaves K1 with status 2 and adds K2 with status 0,
// OriginRecordKey K1, the new time and no visa.
void LogBookWidget::changeTimeExec(MDRData* record, double t)
{
    // t 0: the time is cleared.
    const QByteArray key = recordKey(record);
    ChangeRequest request(QLatin1String(kRecords), LogbookRecordFields, fieldCount(LogbookRecordFields));
    MDRData* row = request.addRow(MDR_FLAG_UPDATE, key);
    // No time is stored as null, not as 0. Both branches use this, so setting and clearing behave
    // the same for a draft and for a copy.
    const auto writeTime = [&](MDRData* r) {
        if (t != 0)
            request.setTime(r, "executionTime", t);
        else
            request.setNull(r, "executionTime");
    };
    // Status 2 does not get this far from the two callers, because editorTarget refuses it.
    if (recordStatus(record) != 0) {
        writeTime(row);
        request.post(row);
    } else {
        // An approved record is not edited, neither to set nor to clear its time:
        // it is marked deleted and an approved copy with the new time, pointing
        // back to it, takes its place. Both rows travel in one request, so
        // neither is written without the other.
        request.setInt(row, "status", 2);
        request.post(row);
        const QByteArray copyKey = GenGuid32();
        MDRData* copy = request.addRow(MDR_FLAG_INSERT, copyKey);
        // The copy takes over the old values first and the differing fields are written after it.
        // In the other order the old key, origin, visa and time would overwrite the new ones.
        request.copyFields(copy, records_.array, record);
        request.setText(copy, "KeyLink", copyKey);
        request.setInt(copy, "status", 0);
        request.setText(copy, "OriginRecordKey", key);
        // The visa was given for the record with its former time, so the copy starts unsigned and
        // can be signed anew.
        request.setNull(copy, "VisaWorkerKey");
        writeTime(copy);
        request.post(copy);
    }
    if (request.send(session()))
        return;
    // The placeholders run 1, 2, 4. The multi-argument arg() fills them in rising order, so the
    // third argument, the time, lands in "%4".
    if (t != 0)
        showRequestError("void LogBookWidget::setTimeExecRequest(const QDateTime&, const QString&)",
                         QStringLiteral("error set time execution record! Data: Table(%1), KeyLink(%2), executionTime(%4)")
                             .arg(kRecords, QString::fromUtf8(key), QString::number(t, 'f', 3)),
                         tr("Ошибка"), tr("Не удалось установить время выполнения!"));
    else
        showRequestError("void LogBookWidget::removeTimeExecRequest(const QString&)",
                         QStringLiteral("error remove time execution record! Data: Table(%1), KeyLink(%2)")
                             .arg(kRecords, QString::fromUtf8(key)),
                         tr("Ошибка"), tr("Не удалось сбросить время выпонения!"));
}

void LogBookWidget::setSecondMarkRequest(const QDateTime& dt, const QString& editorKey)
{
    MDRData* record = editorTarget(editorKey, true);
    if (!record)
        return;
    const QByteArray key = recordKey(record);
    const QByteArray user = userKey(location);
    const double t = DateTime_To_KelTime(dt);
    // Worker and time go in one update, so a mark is not stored without saying who set it and
    // when.
    const bool sent = sendRecordUpdate(key, [&](ChangeRequest& r, MDRData* row) {
        r.setText(row, "SecondMarkWorkerKey", user);
        r.setTime(row, "secondMarkTime", t);
    });
    if (!sent)
        showRequestError(Q_FUNC_INFO,
                         QStringLiteral("error set second marker record! Data: Table(%1), KeyLink(%2), "
                                        "SecondMarkWorkerKey(%3), secondMarkTime(%4)")
                             .arg(kRecords, QString::fromUtf8(key), QString::fromUtf8(user), QString::number(t, 'f', 3)),
                         tr("Ошибка"), tr("Не удалось установить второй маркер!"));
}

void LogBookWidget::removeSecondMarkRequest(const QString& editorKey)
{
    MDRData* record = editorTarget(editorKey, true);
    if (!record)
        return;
    const QByteArray key = recordKey(record);
    // Clears both fields that setSecondMarkRequest writes; clearing one alone would leave half a
    // mark.
    const bool sent = sendRecordUpdate(key, [](ChangeRequest& r, MDRData* row) {
        r.setNull(row, "SecondMarkWorkerKey");
        r.setNull(row, "secondMarkTime");
    });
    if (!sent)
        showRequestError(Q_FUNC_INFO,
                         QStringLiteral("error remove second marker record! Data: Table(%1), KeyLink(%2)")
                             .arg(kRecords, QString::fromUtf8(key)),
                         tr("Ошибка"), tr("Не удалось удалить второй маркер!"));
}

// ---------------------------------------------------------------- origin

void LogBookWidget::goToOriginRecord() { goToOrigin(currentRecord()); }

void LogBookWidget::goToOrigin(MDRData* record)
{
    if (!record)
        return;
    const QByteArray origin = textOf(records_.array, record, "OriginRecordKey");
    if (origin.isEmpty())
        return;
    // Searches the loaded records only. An origin that is not among them gives the message below,
    // even if the server still has it.
    if (MDRData* primary = loadedRecord(origin)) {
        tableTool_->setCurrentRecord(primary);
        return;
    }
    showMsgBox(tr("Ошибка поиска записи"), centered(tr("Не удалось найти первичную запись!")), CPopMessageBox::ErrorIcon,
               CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// ---------------------------------------------------------------- copy and paste

void LogBookWidget::copyRecordRequest() { copyRecord(currentRecord()); }

// Puts only a reference on the clipboard, "LogbookRecords;" and the key. The content is read when
// pasting, so a record changed or deleted in between is judged by its later state.
void LogBookWidget::copyRecord(MDRData* record)
{
    if (!record)
        return;
    const QString text = QStringLiteral("%1;%2").arg(kRecords, QString::fromUtf8(recordKey(record)));
    auto* data = new QMimeData;
    data->setData(QStringLiteral("logbook_record"), text.toUtf8());
    // The clipboard takes ownership of the object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

namespace {

// A key as the server's keys are made: 32 characters of [0-9A-F].
bool isKeyText(const QByteArray& key)
{
    // The text comes from the clipboard, which other programs can fill, so the form is checked
    // strictly. Lower-case digits and keys with dashes are refused.
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

}  // namespace

// Looks in the loaded table first and asks the server only if the record is not there. In the
// second case the returned row lives in "fetched", so the caller must keep that array until it has
// finished with the row. On a null result *why holds the text for the log.
MDRData* LogBookWidget::pasteSource(const QByteArray& key, std::unique_ptr<MDArray>& fetched, QString* why)
{
    MDRData* source = loadedRecord(key);
    const MDArray* array = records_.array;
    if (!source) {
        const QString sql = QStringLiteral("SELECT * FROM LogbookRecords WHERE KeyLink = ?");
        fetched.reset(request("void LogBookWidget::pasteRecordRequest()", sql, {key}));
        source = fetched ? MDARec(fetched.get(), 0, 0) : nullptr;
        // The array has to change together with the row: fields are looked up in the array they
        // are read from, and the status and html below belong to the new one.
        array = fetched.get();
        if (!source) {
            *why = QStringLiteral("record %1 to paste is not found").arg(QString::fromUtf8(key));
            return nullptr;
        }
    }
    // The same rule as copying: approved, and no opening or closing record of a shift.
    const MDRField* status = MDRFldByName(array, "status");
    const TemplateProps p = TemplatePropsCache::parse(textOf(array, source, "html"));
    if (!status || MDRIsNull(status, source) || MDRGetAsInt32(status, source) != 0 || !p.hasHtml || p.openWshift ||
        p.closeWshift) {
        *why = QStringLiteral("record %1 can not be copied").arg(QString::fromUtf8(key));
        return nullptr;
    }
    return source;
}

void LogBookWidget::pasteRecordRequest()
{
    static const char* const function = "void LogBookWidget::pasteRecordRequest()";
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QStringLiteral("logbook_record")))
        return;
    QByteArray bytes = data->data(QStringLiteral("logbook_record"));
    const int nul = bytes.indexOf('\0');
    // Cuts the data at the first NUL. Otherwise the terminator and whatever follows would count as
    // part of the key and fail the length check.
    if (nul >= 0)
        bytes.truncate(nul);
    const QStringList parts = QString::fromUtf8(bytes).split(QLatin1Char(';'));
    // Exactly two parts are expected, so text with no semicolon or with a second one gives an
    // empty key and is turned away below.
    const QByteArray key = parts.size() == 2 ? parts.at(1).toUtf8() : QByteArray();
    if (parts.size() != 2 || parts.at(0) != QLatin1String(kRecords) || !isKeyText(key)) {
        // Foreign data is only logged, without a message box, and cut to 80 bytes to keep the log
        // line short.
        qWarning().noquote() << function << QStringLiteral("clipboard data is not a record: [%1]").arg(QString::fromUtf8(bytes.left(80)));
        return;
    }
    // The clipboard may have changed, or the shift closed, since the menu was shown.
    const QByteArray shift = workshiftKeyLink().toUtf8();
    // workshiftKeyLink() is tested too, because the new record needs a shift to belong to.
    if (!isRecordPastable() || shift.isEmpty())
        return;
    auto fail = [this](const QString& why) {
        showRequestError(function, why, tr("Ошибка"), tr("Не удалось вставить запись!"));
    };
    // Must live to the end of the method: when the record came from the server, source points into
    // this array and copyFields still reads it.
    std::unique_ptr<MDArray> fetched;
    QString why;
    MDRData* source = pasteSource(key, fetched, &why);
    if (!source)
        return fail(why);
    const QByteArray newKey = GenGuid32();
    ChangeRequest request(QLatin1String(kRecords), LogbookRecordFields, fieldCount(LogbookRecordFields));
    MDRData* row = request.addRow(MDR_FLAG_INSERT, newKey);
    // The array must be the one that holds the source row: the fetched one if there was a query,
    // the loaded table otherwise.
    request.copyFields(row, fetched ? fetched.get() : records_.array, source);
    // These lines follow copyFields so that they win over the copied values. An approved record of
    // worker A from shift S1, pasted by worker B into S2, becomes a draft of B in S2 with its own
    // key and no visa.
    request.setText(row, "KeyLink", newKey);
    request.setText(row, "ShiftKey", shift);
    request.setText(row, "WorkerKey", userKey(location));
    request.setNull(row, "VisaWorkerKey");
    request.setInt(row, "status", 1);
    request.post(row);
    if (!request.send(session()))
        fail(QStringLiteral("error paste record %1 into table %2").arg(QString::fromUtf8(key), kRecords));
}

// ---------------------------------------------------------------- dialog launchers

void LogBookWidget::openWorkshiftRequest()
{
    // Its tables and keys were set when the view was built; it refreshes itself when shown.
    if (openWorkshiftDialog_)
        openWorkshiftDialog_->show();
}

// The adding and information dialogs read the same five tables of the shift.
template <class Dialog>
void LogBookWidget::handShiftTables(Dialog* dialog, CModelTable* workers)
{
    // Works for any dialog type that has these five setters; it is used for the adding and the
    // information dialog. The caller sets the shift record and calls show() afterwards.
    dialog->setWorkersTable(workers);
    dialog->setWorkshiftsTable(&workshifts_);
    dialog->setWorkersWorkshiftTable(&workersWorkshift_);
    dialog->setRolesTable(&roles_);
    dialog->setWorkersRoleTable(&workerRoles_);
}

// Shows the closing dialog at once if the shift has no drafts or can't be edited by this user.
// Otherwise it asks first and closeWorkshiftAnswer shows the dialog.
void LogBookWidget::closeWorkshiftRequest()
{
    if (!closeWorkshiftDialog_)
        return;
    const QByteArray shift = textOf(workshifts_.array, currentWorkshift_, "KeyLink");
    // Only the drafts of the shift being closed are asked about (and approved).
    bool drafts = false;
    if (isEditableWorkshift() && !shift.isEmpty()) {
        const MDArray* a = records_.array;
        // Stops at the first draft found, as one is enough to ask the question.
        for (int i = 0; i < MDARecCount(a) && !drafts; ++i) {
            const MDRData* r = MDARec(a, 0, i);
            drafts = recordStatus(r) == 1 && textOf(a, r, "ShiftKey") == shift;
        }
    }
    if (drafts) {
        // The shift is remembered by key, so the answer applies to the shift that was asked about
        // even if another one is selected by then.
        closeQuestionShift_ = shift;
        showMsgBox(tr("Утверждение записей"),
                   QStringLiteral("<center>") + tr("Смена содержит черновые записи!") + QStringLiteral("<br/><br/>") +
                       tr("Утвердить все черновые записи?") + QStringLiteral("</center>"),
                   CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons,
                   SLOT(closeWorkshiftAnswer(QAbstractButton*)));
        return;
    }
    closeWorkshiftDialog_->setCurrentWorkshift(currentWorkshift_);
    closeWorkshiftDialog_->show();
}

// Unlike takeAnswer, "no" does not stop here: it opens the closing dialog too, only without
// approving the drafts. A null button means the question was dropped and nothing opens.
void LogBookWidget::closeWorkshiftAnswer(QAbstractButton* clickedButton)
{
    closeMsgBox(clickedButton);
    // The box is shared: a later message replaces this slot, so only our question's buttons land here.
    const QByteArray shift = closeQuestionShift_;
    closeQuestionShift_.clear();
    if (!clickedButton || shift.isEmpty() || !closeWorkshiftDialog_)
        return;
    MDRData* row = DialogTools::rowByKey(&workshifts_, shift);
    // The shift may have been closed or removed while the question was open, so it is looked up by
    // key and its CloseWorkerKey is read again.
    if (!row || !textOf(workshifts_.array, row, "CloseWorkerKey").isEmpty()) {
        showMsgBox(tr("Ошибка закрытия смены"), tr("Смена не найдена или уже закрыта!"), CPopMessageBox::ErrorIcon,
                   CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    // Role 5 is the yes button, as in takeAnswer. The flag has to be set before the dialog is
    // shown.
    closeWorkshiftDialog_->setApproveDraftRecords(CPopMessageBox::ButtonRole(clickedButton) == 5);
    closeWorkshiftDialog_->setCurrentWorkshift(row);
    closeWorkshiftDialog_->show();
}

void LogBookWidget::appendWorkerRequest()
{
    if (!appendWorkerDialog_)
        return;
    AppendWorkerDialog* d = appendWorkerDialog_;
    handShiftTables(d, table(QStringLiteral("Workers")));
    d->setWorkshiftRecord(currentWorkshift_);
    // Without a location the dialog is still shown, and its organization, department and worker
    // keys are left untouched.
    if (location) {
        d->setOrganizationKey(location->organizationKey());
        d->setDepartmentKey(location->departmentKey());
        d->setWorkerKey(location->workerKey());
    }
    d->setOrgStructDialog(orgStructDialog_);
    d->show();
}

void LogBookWidget::showWorkshiftInfoDialog()
{
    if (!workshiftInfoDialog_)
        return;
    WorkshiftInfoDialog* d = workshiftInfoDialog_;
    handShiftTables(d, table(QStringLiteral("Workers")));
    // Set again each time the dialog is opened, because the current shift may have changed since
    // the last time.
    d->setWorkshiftRecord(currentWorkshift_);
    d->show();
}

// The choosers' results were connected once when the view was built.
void LogBookWidget::showDateTimeDialog()
{
    if (dateTimeRangeDialog_)
        dateTimeRangeDialog_->show();
}

void LogBookWidget::showWorkshiftsDialog()
{
    if (!workshiftsDialog_)
        return;
    // Without a location an empty key is set, so the department of an earlier call does not remain
    // in the dialog.
    workshiftsDialog_->setDepartmentKey(location ? location->departmentKey() : QString());
    workshiftsDialog_->show();
}

void LogBookWidget::showReportDialog()
{
    if (!reportDialog_)
        return;
    const QDateTime start = displayedPeriodStart();
    const QDateTime end = displayedPeriodEnd();
    QString period;
    // The period stays blank in the report unless both ends are valid, so half a range is not
    // printed.
    if (start.isValid() && end.isValid()) {
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        period = QStringLiteral("%1 - %2").arg(start.toString(format), end.toString(format));
        // In modes 1 and 3 the range is labelled as a shift, giving "Смена start - end"; in other
        // modes it stays a plain range.
        if (mode_ == 1 || mode_ == 3)
            period = tr("Смена %1").arg(period);
    }
    // The report gets the same records table the view uses, so it covers the loaded records. Title
    // and period are set before show().
    reportDialog_->setRecordsTable(&records_);
    reportDialog_->setReportTitle(title(), period);
    reportDialog_->show();
}
