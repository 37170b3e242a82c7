/*
 * Loads the tab's rows from the server and fills the derived fields of records. uploadRecords
 * fetches the user's records with unread comments, and uploadAnnex then loads comments or files
 * for the records held. uploadRecord brings in one more record later, when a comment arrives for
 * one that is not listed. prepareRecord and its helpers compute the object field and the two marks
 * from the arrays in memory, so the comments and files must be up to date before they run.
 */
#include "CommentsWidget.h"

#include "LocationInfo.h"

#include <OrvTableTool.h>

#include <QtDebug>

#include <memory>

namespace {

// The user's records with at least one unread comment (readedTime NULL or 0).
const char* const kRecordsWithUnread =
    "SELECT * FROM LogbookRecords WHERE KeyLink IN ("
    "SELECT LogbookRecords.KeyLink FROM LogbookRecords JOIN LogbookComments "
    "ON LogbookRecords.KeyLink = LogbookComments.RecordKey "
    "WHERE LogbookRecords.WorkerKey = ? "
    "AND (LogbookComments.readedTime IS NULL OR LogbookComments.readedTime = 0) "
    "GROUP BY LogbookRecords.KeyLink)";

}  // namespace

void CommentsWidget::uploadRecords()
{
    const QString worker = location ? location->workerKey() : QString();
    // The worker key fills the query's one placeholder. A record with three unread comments still
    // comes back once, because the outer SELECT tests its key with IN.
    std::unique_ptr<MDArray> result(request(Q_FUNC_INFO, QLatin1String(kRecordsWithUnread), {worker}));
    if (!result) {
        records_.result = -3;
        // init reads this flag after the loads to decide on the error message.
        loadFailed_ = true;
        return;
    }
    repackRequest(result.get());
    records_.result = 0;
}

void CommentsWidget::repackRequest(CMDArray* source) { repackRows(records_.array, source); }

// The callers pass their own Q_FUNC_INFO, so the name handed on is theirs and not this helper's.
void CommentsWidget::uploadAnnex(const char* function, CModelTable& annex)
{
    if (!uploadAnnexOf(function, annex, records_))
        loadFailed_ = true;
}

void CommentsWidget::uploadComments() { uploadAnnex(Q_FUNC_INFO, comments_); }

void CommentsWidget::uploadFiles() { uploadAnnex(Q_FUNC_INFO, files_); }

// Returns the row now held in records_, or null if the request fails, the key is unknown or the
// record belongs to another worker. An empty user key also refuses the record.
MDRData* CommentsWidget::uploadRecord(const char* keyLink)
{
    const QString sql = QStringLiteral("SELECT * FROM LogbookRecords WHERE KeyLink = ?");
    std::unique_ptr<MDArray> result(request(Q_FUNC_INFO, sql, {QString::fromUtf8(keyLink)}));
    if (!result)
        return nullptr;
    if (MDARecCount(result.get()) < 1) {
        qWarning().noquote() << Q_FUNC_INFO
                             << QStringLiteral("error SQL query execution [%1]. Not found record %2!").arg(sql, QString::fromUtf8(keyLink));
        return nullptr;
    }
    // Only the user's own records are listed here.
    const MDRField* author = MDRFldByName(result.get(), "WorkerKey");
    const MDRData* first = MDARec(result.get(), 0, 0);
    const QByteArray user = location ? location->workerKey().toUtf8() : QByteArray();
    if (!author || MDRIsNull(author, first) || user.isEmpty() || MDRGetBytes(author, first) != user)
        return nullptr;
    OrvTableModel* model = tableTool_->model();
    model->beginAppendRows(1);
    const QList<MDRData*> rows = repackRows(records_.array, result.get(), 1);
    if (!rows.isEmpty())
        prepareRecord(rows.first());
    // Reached with or without a new row, so that begin and end stay paired.
    model->endAppendRows();
    return rows.isEmpty() ? nullptr : rows.first();
}

void CommentsWidget::prepareRecord(MDRData* record)
{
    // Null is accepted because callers pass the result of a post straight in; rows of another
    // array are left alone.
    if (!record || MDARecArr(record) != records_.array)
        return;
    prepareRecordHtml(record);
    prepareRecordComment(record);
    prepareRecordFile(record);
}

void CommentsWidget::prepareRecordHtml(MDRData* record) { prepareRecordObject(records_.array, record); }

void CommentsWidget::prepareRecordComment(MDRData* record)
{
    prepareRecordMark(records_.array, record, "comment", comments_.array);
}

void CommentsWidget::prepareRecordFile(MDRData* record) { prepareRecordMark(records_.array, record, "file", files_.array); }
