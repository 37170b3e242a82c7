/*
 * Keeps the tab's tables in step with change notes. MessageData lets codes 601 (new row), 602
 * (changed row) and 603 (deleted row) through and picks the handler by table name. applyRecord
 * works on the records and brackets added or removed rows with the model's begin and end calls,
 * while applyAnnex serves comments and files and then renews the mark on the record they belong
 * to. Both look the row up by key first, so a 601 for a key already held, or a 602 or 603 for an
 * unknown one, ends with 0.
 */
#include "CommentsWidget.h"

#include "FieldLists.h"
#include "LocationInfo.h"

#include <EventNciParse.h>
#include <OrvTableTool.h>

#include <memory>

namespace {

bool is(const TEventNciParse* e, const QString& table) { return e->tableName.compare(table, Qt::CaseInsensitive) == 0; }

// An absent field, a null row and a NULL value all come back as an empty array, so callers need a
// single isEmpty() test.
QByteArray textOf(const MDArray* array, const MDRData* row, const char* field)
{
    const MDRField* f = MDRFldByName(array, field);
    return f && row && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

}  // namespace

int CommentsWidget::MessageData(TEventNciParse* note)
{
    if (!note || (note->code != 601 && note->code != 602 && note->code != 603))
        return 0;
    if (is(note, records_.name))
        return applyRecord(note);
    if (is(note, comments_.name))
        return applyAnnex(note, comments_);
    if (is(note, files_.name))
        return applyAnnex(note, files_);
    return 0;
}

void CommentsWidget::refreshRecord(MDRData* record, bool comments)
{
    tableTool_->updateView(record);
    if (comments && record == currentRecord())
        reloadComments(record);
}

int CommentsWidget::applyRecord(TEventNciParse* note)
{
    MDRData* shown = recordByKeyLink(&records_, note->keyLink);
    OrvTableModel* model = tableTool_->model();
    if (note->code == 601) {
        if (shown)
            return 0;
        // Only the user's own records come into the tab.
        std::unique_ptr<MDArray> temp(MDACreate());
        // The note is first played into a throwaway array, so the author can be read before the
        // model is told of a new row.
        MDAFldAdd(temp.get(), fieldCount(LogbookRecordFields), LogbookRecordFields);
        MDRData* row = changeRecord(temp.get(), MDARecNew(temp.get()), note);
        const QByteArray author = textOf(temp.get(), row, "WorkerKey");
        if (author.isEmpty() || !location || author != location->workerKey().toUtf8())
            return 0;
        // One row is announced, so the post has to fall between the begin and end calls, and the
        // derived fields are filled before endAppendRows. A failed post gives null, which
        // prepareRecord ignores.
        model->beginAppendRows(1);
        MDRData* added = changeRecord(&records_, MDARecNew(records_.array), note);
        prepareRecord(added);
        model->endAppendRows();
        emit titleChanged();
        return added ? 1 : 0;
    }
    if (!shown)
        return 0;
    if (note->code == 602) {
        MDARecEdit(records_.array, shown);
        if (!changeRecord(&records_, shown, note))
            return 0;
        prepareRecord(shown);
        tableTool_->updateView(shown);
        // The create and delete buttons follow the record turning deleted.
        if (shown == currentRecord()) {
            updateCommentCreate();
            updateCommentDelete();
        }
    } else {
        // The model is given the row while it is still in the array; nothing uses shown after the
        // delete.
        model->beginRemoveRecord(shown);
        MDARecDel(records_.array, shown);
        model->endRemoveRecord();
    }
    emit titleChanged();
    return 1;
}

int CommentsWidget::applyAnnex(TEventNciParse* note, CModelTable& annex)
{
    // The table is recognised by its address, so callers must pass the member itself and not a
    // copy.
    const bool comments = &annex == &comments_;
    MDRData* row = recordByKeyLink(&annex, note->keyLink);
    MDRData* record = nullptr;
    if (note->code == 601) {
        if (row)
            return 0;
        row = changeRecord(&annex, MDARecNew(annex.array), note);
        if (!row)
            return 0;
        const QByteArray recordKey = textOf(annex.array, row, "RecordKey");
        record = recordByKeyLink(&records_, recordKey.constData());
        // A comment may bring one of the user's records into the tab.
        if (!record && comments && !recordKey.isEmpty())
            record = uploadRecord(recordKey.constData());
        if (!record) {
            // Only the comments and files of listed records are kept.
            MDARecDel(annex.array, row);
            return 1;
        }
    } else {
        if (!row)
            return 0;
        // The record is found before its comment or file is gone.
        record = recordByKeyLink(&records_, textOf(annex.array, row, "RecordKey").constData());
        if (note->code == 602) {
            MDARecEdit(annex.array, row);
            changeRecord(&annex, row, note);
        } else {
            MDARecDel(annex.array, row);
        }
        // With no listed record there is no mark to renew, but the annex row itself was handled,
        // hence 1.
        if (!record)
            return 1;
    }
    if (comments)
        prepareRecordComment(record);
    else
        prepareRecordFile(record);
    refreshRecord(record, comments);
    if (comments)
        emit titleChanged();
    return 1;
}
