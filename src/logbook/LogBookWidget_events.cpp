/*
 * Carries change messages about logbook rows into the tables held in memory, the records view and
 * the open dialogs. MessageData is the way in: it refuses inserts and updates without a matching
 * key, lets the dialogs react, and only then passes the message by its code to the update, delete
 * or insert handler. The handlers share the loaded tables, the current shift and the toolbar's
 * running counts. Record rows are added and removed between the model's begin and end calls, while
 * comments and files reach the view through the record they belong to.
 */
#include "LogBookWidget.h"

#include "FieldLists.h"
#include "LocationInfo.h"
#include "TemplateProps.h"

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/DialogTools.h>
#include <dialogs/WorkshiftInfoDialog.h>

#include <EventNciParse.h>
#include <OrgStruct.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>
#include <RecordCreatorDialog.h>
#include <dialogs/OpenWorkshiftDialog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QtDebug>

#include <cstring>

namespace {

bool is(const TEventNciParse* e, const char* table) { return e->tableName.compare(QLatin1String(table), Qt::CaseInsensitive) == 0; }

}  // namespace

int LogBookWidget::MessageData(TEventNciParse* event)
{
    if (!event)
        return 0;
    if (isKeyMismatch(event)) {
        qWarning().noquote() << Q_FUNC_INFO
                             << QStringLiteral("change message %1 on %2 dropped: its row carries no key or another one than %3")
                                    .arg(event->code)
                                    .arg(event->tableName, QString::fromLatin1(event->keyLink ? event->keyLink : ""));
        return 0;
    }
    if (openWorkshiftDialog_)
        openWorkshiftDialog_->MessageData(event);
    if (closeWorkshiftDialog_)
        closeWorkshiftDialog_->MessageData(event);
    closeDialogsOfEndedShift(event);
    // The record being edited was deleted, so the dialog is closed while the row is still loaded;
    // applyDelete removes it further down. keyLink is tested here because isKeyMismatch lets
    // deletes through unchecked.
    if (recordCreatorDialog_ && recordCreatorDialog_->isVisible() && event->code == 603 &&
        is(event, "LogbookRecords") && event->keyLink && recordCreatorDialog_->recordKey() == event->keyLink)
        closeRecordDialog(tr("Запись удалена на другом рабочем месте."));
    if (recordCreatorDialog_)
        recordCreatorDialog_->MessageData(event);
    if (orgStructDialog_)
        orgStructDialog_->widget()->MessageData(event);
    int applied = 0;
    switch (event->code) {
    case 602: applied = applyUpdate(event); break;
    case 603: applied = applyDelete(event); break;
    case 601: applied = applyInsert(event); break;
    default: return 0;
    }
    if (applied && (is(event, "LogbookRecords") || is(event, "LogbookWorkshifts")))
        closeStaleEditors();
    return applied;
}

// Follows a comment or file row to its record through RecordKey. Null means that the row names no
// record or that the record is not loaded, so callers test it before refreshing.
MDRData* LogBookWidget::recordOfAnnex(const CModelTable& annex, const MDRData* row)
{
    const QByteArray record = textOf(annex.array, row, "RecordKey");
    return record.isEmpty() ? nullptr : recordByKeyLink(&records_, record.constData());
}

// The annex is told apart by its address, so the member itself must be passed; anything but
// comments_ is treated as files. The mark is redrawn for whichever record it is, but the side list
// only when that record is current.
void LogBookWidget::refreshAnnexOf(const CModelTable& annex, MDRData* record)
{
    if (&annex == &comments_)
        prepareRecordComment(record);
    else
        prepareRecordFile(record);
    tableTool_->updateView(record);
    if (record != currentRecord())
        return;
    if (&annex == &comments_)
        reloadComments(record);
    else
        reloadFiles(record);
}

// For "NCI:LogbookRecords,A1" the text after the first comma, "A1", is compared with this
// session's id. Without a session, a text or a comma the change counts as someone else's.
bool LogBookWidget::isOwnChange(const TEventNciParse* event) const
{
    // The message names its writer after the table: "NCI:" table "," session.
    const COrvCliSes* ses = session();
    if (!ses || !event->tableText)
        return false;
    const char* comma = std::strchr(event->tableText, ',');
    return comma && ses->SessionId() == QLatin1String(comma + 1);
}

// True means that the message must be dropped. Inserts and updates have to carry a KeyLink equal
// to the message's own keyLink, compared byte by byte; deletes pass, since their handler looks
// rows up by keyLink alone.
bool LogBookWidget::isKeyMismatch(const TEventNciParse* event) const
{
    if (event->code != 601 && event->code != 602)
        return false;
    // A row without its key would add a keyless record or move a loaded one to another key.
    const MDRField* key = MDRFldByName(&event->recType, "KeyLink");
    if (!key || MDRIsNull(key, &event->rec) || MDRGetTextLen(key, &event->rec) == 0 || !event->keyLink)
        return true;
    // A new row takes only the marked fields: its key must be one of them.
    if (event->code == 601 && !MDRIsUser(key, &event->rec))
        return true;
    return std::strcmp(MDRGetTextPtr(key, &event->rec), event->keyLink) != 0;
}

// Callers must have tested recordCreatorDialog_ first. The text is read before the dialog closes,
// and the clipboard is overwritten only when there is text to hand over.
void LogBookWidget::closeRecordDialog(const QString& why)
{
    // The dialog must close, but what was being written is handed over, not dropped.
    const QString text = recordCreatorDialog_->unsavedText();
    recordCreatorDialog_->close();
    QString message = why;
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
        message += QStringLiteral("<br/>") + tr("Текст записи скопирован в буфер обмена.");
    }
    showMsgBox(tr("Ошибка"), QStringLiteral("<center>") + message + QStringLiteral("</center>"),
               CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

// Closes the windows that work on a shift once that shift is closed or deleted. The order matters:
// recognise the end, find the visible windows of this shift, take their input, close them, then
// report unless the change came from this session.
void LogBookWidget::closeDialogsOfEndedShift(TEventNciParse* event)
{
    if (!is(event, "LogbookWorkshifts") || !event->keyLink || (event->code != 602 && event->code != 603))
        return;
    // An update ends the shift when it writes a closer; a delete always does.
    if (event->code == 602) {
        // An update that only moves the end time does not mark CloseWorkerKey and returns here. So
        // does one that writes it empty, which leaves the shift open.
        const MDRField* closer = MDRFldByName(&event->rec, "CloseWorkerKey");
        if (!closer || !MDRIsUser(closer, &event->rec) || DialogTools::bytesOf(&event->rec, "CloseWorkerKey").isEmpty())
            return;
    }
    const QByteArray key(event->keyLink);
    const auto showing = [&key](QWidget* dialog, const QByteArray& shownShift) {
        return dialog && dialog->isVisible() && shownShift == key;
    };
    // Each pointer is tested outside the lambda too: workshiftKey() is an argument, evaluated
    // before the lambda's own test could run.
    const bool closing = closeWorkshiftDialog_ && showing(closeWorkshiftDialog_, closeWorkshiftDialog_->workshiftKey());
    const bool adding = appendWorkerDialog_ && showing(appendWorkerDialog_, appendWorkerDialog_->workshiftKey());
    const bool info = workshiftInfoDialog_ && showing(workshiftInfoDialog_, workshiftInfoDialog_->workshiftKey());
    // The drafts question before the closing window is part of closing this shift too.
    const bool asking = !closeQuestionShift_.isEmpty() && closeQuestionShift_ == key && msgBox_ && msgBox_->isVisible();
    if (!closing && !adding && !info && !asking)
        return;
    // The question is taken down with a null button, as nobody answered it, and the shift it asked
    // about is forgotten first.
    if (asking) {
        closeQuestionShift_.clear();
        closeMsgBox(nullptr);
    }
    // What was typed or picked is handed over before the dialogs forget it.
    const QString remark = closing ? closeWorkshiftDialog_->unsavedText() : QString();
    const QStringList picked = adding ? appendWorkerDialog_->pickedNames() : QStringList();
    if (closing)
        closeWorkshiftDialog_->close();
    if (adding)
        appendWorkerDialog_->close();
    if (info)
        workshiftInfoDialog_->close();
    // The user's own closing closes its dialog itself: nothing to tell then.
    if (isOwnChange(event))
        return;
    QString message = event->code == 603 ? tr("Смена удалена на другом рабочем месте.")
                                         : tr("Смена закрыта на другом рабочем месте.");
    // If the shift is closed elsewhere while a remark is being typed, the message has three lines:
    // shift closed, remark not saved, text on the clipboard. With only the info window open it has
    // just the first.
    if (closing)
        message += QStringLiteral("<br/>") + tr("Запись о закрытии смены не сохранена.");
    if (!remark.isEmpty()) {
        QGuiApplication::clipboard()->setText(remark);
        message += QStringLiteral("<br/>") + tr("Текст записи скопирован в буфер обмена.");
    }
    // The names go into rich text, so they are escaped: a "<" in one would otherwise be read as
    // markup.
    if (!picked.isEmpty())
        message += QStringLiteral("<br/>") + tr("Диспетчеры не добавлены: %1").arg(picked.join(QStringLiteral(", ")).toHtmlEscaped());
    showMsgBox(tr("Ошибка"), QStringLiteral("<center>") + message + QStringLiteral("</center>"),
               CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
}

int LogBookWidget::applyUpdate(TEventNciParse* event)
{
    CModelTable* t = nullptr;
    for (CModelTable* c : {&workshifts_, &records_, &comments_, &files_, &catsTemplate_, &templates_})
        if (is(event, c->name.toLatin1().constData()))
            t = c;
    if (!t)
        return 0;  // shift workers and other tables: only inserts are followed
    // Done before the row is looked up, so the reminder is dropped even when that shift is no
    // longer loaded. The check timer then calls controlWorkshiftDuration a second later.
    if (t == &workshifts_ && !remindedShift_.isEmpty() && remindedShift_ == event->keyLink) {
        // The shift warned about was closed or its end moved: whatever is shown now, watch again.
        remindedShift_.clear();
        reminderTimer_->stop();
        checkTimer_->start(1000);
    }
    MDRData* row = recordByKeyLink(t, event->keyLink);
    if (!row)
        return 0;
    // The toolbar's counts follow the record without a walk of all records.
    const bool counted = t == &records_ && isSummaryCurrent();
    // The record leaves the counts with its old values and returns with its new ones, or with the
    // old ones if the change fails. When the counts are not current both halves are skipped, as
    // adjusting them would build on outdated numbers.
    if (counted)
        countRecord(row, -1);
    MDARecEdit(t->array, row);
    if (!changeRecord(t, row, event)) {
        if (counted)
            countRecord(row, +1);
        return 0;
    }
    if (t == &workshifts_) {
        updateRecordsFilter();
        if (isCloseWorkshift()) {
            if (recordCreatorDialog_ && recordCreatorDialog_->isVisible())
                closeRecordDialog(recordCreatorDialog_->unsavedText().isEmpty()
                                      ? tr("Смена закрыта на другом рабочем месте.")
                                      : tr("Смена закрыта на другом рабочем месте: запись не сохранена."));
        }
        // Only the shown shift affects the status and the timers. Its end may have moved, so the
        // old reminder is dropped and the duration is checked afresh.
        if (row == currentWorkshift_) {
            checkTimer_->start(1000);
            reminderTimer_->stop();
            remindedShift_.clear();
            emit statusChanged();
        }
    } else if (t == &records_) {
        // Brings the object, comment and file fields in line with the changed row before it is
        // redrawn. ensureObject parses the markup again only if it differs from the last parse.
        prepareRecord(row);
        if (counted) {
            countRecord(row, +1);
            stampSummary();
        }
        tableTool_->updateView(row);
        // The create and delete buttons follow the current record turning deleted.
        if (row == currentRecord()) {
            updateCommentCreate();
            updateCommentDelete();
            updateFileCreate();
            updateFileDelete();
        }
        emit recordUpdated();
    } else if (t == &comments_ || t == &files_) {
        if (MDRData* record = recordOfAnnex(*t, row))
            refreshAnnexOf(*t, record);
    } else {
        reloadTemplateDialogs();
    }
    return 1;
}

void LogBookWidget::reloadTemplateDialogs()
{
    if (openWorkshiftDialog_)
        openWorkshiftDialog_->reloadTemplates();
    if (closeWorkshiftDialog_)
        closeWorkshiftDialog_->reloadTemplates();
    if (recordCreatorDialog_)
        recordCreatorDialog_->reloadTemplates();
}

int LogBookWidget::applyDelete(TEventNciParse* event)
{
    if (is(event, "LogbookRecords")) {
        MDRData* record = recordByKeyLink(&records_, event->keyLink);
        if (!record)
            return 0;
        const bool counted = isSummaryCurrent();
        if (counted)
            countRecord(record, -1);
        // The model has to hear of a removal before and after it happens, so the row is deleted
        // between the two calls. It was taken off the counts earlier, while its values could still
        // be read.
        tableTool_->model()->beginRemoveRecord(record);
        // A record made later at the same address must be parsed afresh.
        parsedHtml_.remove(record);
        MDARecDel(records_.array, record);
        tableTool_->model()->endRemoveRecord();
        if (counted)
            stampSummary();
        // The module recomputes its actions as after an update.
        emit recordUpdated();
        return 1;
    }
    for (CModelTable* annex : {&comments_, &files_}) {
        if (!is(event, annex->name.toLatin1().constData()))
            continue;
        MDRData* row = recordByKeyLink(annex, event->keyLink);
        if (!row)
            return 0;
        // The record is found before the deletion, since its key is read from the row being
        // deleted. The refresh comes afterwards: when a record loses its last comment, its mark is
        // worked out without that row.
        MDRData* record = recordOfAnnex(*annex, row);
        MDARecDel(annex->array, row);
        if (record)
            refreshAnnexOf(*annex, record);
        return 1;
    }
    for (CModelTable* t : {&catsTemplate_, &templates_}) {
        if (!is(event, t->name.toLatin1().constData()))
            continue;
        MDRData* row = recordByKeyLink(t, event->keyLink);
        if (!row)
            return 0;
        MDARecDel(t->array, row);
        reloadTemplateDialogs();
        return 1;
    }
    return 0;
}

// An insert must pass isSuitableNCI and must not be loaded yet. New shifts, shift workers and
// records are also taken only in mode 1, the live view; modes 2 and 3 show a chosen interval or
// shift and gain no such rows from messages.
int LogBookWidget::applyInsert(TEventNciParse* event)
{
    if (!isSuitableNCI(event))
        return 0;
    // The lambda runs at once and asks only the table that the message names. A repeated message,
    // or one for a row that a load has already brought, thus adds no duplicate.
    const bool loaded = [&] {
        for (CModelTable* t : {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_, &catsTemplate_, &templates_})
            if (is(event, t->name.toLatin1().constData()))
                return recordByKeyLink(t, event->keyLink) != nullptr;
        return false;
    }();
    if (loaded)
        return 0;
    if (is(event, "LogbookWorkshifts")) {
        if (mode_ != 1)
            return 0;
        MDRData* row = changeRecord(&workshifts_, MDARecNew(workshifts_.array), event);
        if (!row)
            return 0;
        // Must be set before uploadCurrentWorkshift, which loads workers and records by this row's
        // key. That reload leaves the shifts table alone, so the pointer stays valid.
        currentWorkshift_ = row;
        updateRecordsFilter();
        if (isOpenWorkshift() && openWorkshiftDialog_ && openWorkshiftDialog_->isVisible())
            openWorkshiftDialog_->close();
        uploadCurrentWorkshift();
        emit statusChanged();
        return 1;
    }
    if (is(event, "LogbookWorkersWorkshift")) {
        if (mode_ != 1)
            return 0;
        if (!changeRecord(&workersWorkshift_, MDARecNew(workersWorkshift_.array), event))
            return 0;
        updateRecordsFilter();
        emit statusChanged();
        return 1;
    }
    if (is(event, "LogbookRecords")) {
        if (mode_ != 1)
            return 0;
        OrvTableModel* model = tableTool_->model();
        const bool counted = isSummaryCurrent();
        const bool own = isOwnChange(event);
        // The record at the top of what the user sees stays there, whatever sorts in above it.
        const MDRData* top = !own && recordsTable->isVisible()
                                 ? tableTool_->recordByIndex(recordsTable->indexAt(QPoint(0, 0)))
                                 : nullptr;
        // Remembers where the top record stood. If it was in row 12 and the new record sorts in
        // above, it is found in row 13 and scrolled back to the top; if the new one sorts in
        // below, it is still in row 12 and nothing moves.
        const QModelIndex topIndex = top ? recordsTable->indexAt(QPoint(0, 0)) : QModelIndex();
        model->beginAppendRows(1);
        MDRData* row = changeRecord(&records_, MDARecNew(records_.array), event);
        if (row)
            prepareRecord(row);
        if (row && counted) {
            countRecord(row, +1);
            stampSummary();
        }
        // The row is prepared and counted by now, so the view meets it complete. The call comes
        // before the failure test because beginAppendRows needs its end on both paths.
        model->endAppendRows();
        if (!row)
            return 0;
        // Only a record written here takes the selection: a colleague's record
        // must not move the user off the record they are working on.
        if (own) {
            tableTool_->setCurrentRecord(row);
        } else if (top) {
            const QModelIndex now = tableTool_->proxyIndexOf(top, topIndex.column());
            if (now.isValid() && now.row() != topIndex.row())
                recordsTable->scrollTo(now, QAbstractItemView::PositionAtTop);
        }
        emit recordAdded();
        return 1;
    }
    for (CModelTable* annex : {&comments_, &files_}) {
        if (!is(event, annex->name.toLatin1().constData()))
            continue;
        // The row is added first because its RecordKey is read from the table; only then can it be
        // seen whether its record is loaded.
        MDRData* row = changeRecord(annex, MDARecNew(annex->array), event);
        if (!row)
            return 0;
        MDRData* record = recordOfAnnex(*annex, row);
        if (!record) {
            // Only the annexes of loaded records are kept.
            MDARecDel(annex->array, row);
            return 1;
        }
        refreshAnnexOf(*annex, record);
        return 1;
    }
    for (CModelTable* t : {&catsTemplate_, &templates_}) {
        if (!is(event, t->name.toLatin1().constData()))
            continue;
        if (!changeRecord(t, MDARecNew(t->array), event))
            return 0;
        reloadTemplateDialogs();
        return 1;
    }
    return 0;
}

// Decides whether an insert belongs to this workplace. Comments, files and templates pass without
// a department test. A shift names its department itself, while records and shift workers are
// traced through their shift, which must be loaded.
bool LogBookWidget::isSuitableNCI(TEventNciParse* event)
{
    if (!event)
        return false;
    const QString& name = event->tableName;
    if (name == QLatin1String("LogbookComments") || name == QLatin1String("LogbookFiles") ||
        name == QLatin1String("LogbookCatsTemplate") || name == QLatin1String("LogbookTemplates"))
        return true;
    const MDFldDesc* list = nullptr;
    int count = 0;
    if (name == QLatin1String("LogbookWorkshifts")) {
        list = LogbookWorkshiftFields;
        count = fieldCount(LogbookWorkshiftFields);
    } else if (name == QLatin1String("LogbookWorkersWorkshift")) {
        list = LogbookWorkersWorkshiftFields;
        count = fieldCount(LogbookWorkersWorkshiftFields);
    } else if (name == QLatin1String("LogbookRecords")) {
        list = LogbookRecordFields;
        count = fieldCount(LogbookRecordFields);
    } else {
        return false;
    }
    // The row is built in a temporary table with the same fields, so it can be read by field name
    // without touching the loaded tables if it is refused.
    std::unique_ptr<MDArray> temp(MDACreate());
    MDAFldAdd(temp.get(), count, list);
    MDRData* row = changeRecord(temp.get(), MDARecNew(temp.get()), event);
    if (!row)
        return false;
    QByteArray department;
    if (name == QLatin1String("LogbookWorkshifts")) {
        department = textOf(temp.get(), row, "DepartmentKey");
    } else {
        const QByteArray shift =
            textOf(temp.get(), row, name == QLatin1String("LogbookRecords") ? "ShiftKey" : "WorkshiftKey");
        if (shift.isEmpty())
            return false;
        const MDRData* ws = recordByKeyLink(&workshifts_, shift.constData());
        if (!ws)
            return false;
        department = textOf(workshifts_.array, ws, "DepartmentKey");
    }
    // An empty key is ruled out first, so a shift without a department never matches a workplace
    // without one. Without a location nothing passes this test.
    return !department.isEmpty() && location && department == location->departmentKey().toUtf8();
}
