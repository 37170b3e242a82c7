#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtDebug>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The object column: the record's markup is parsed the first time the cell is asked for.
class ObjectCell : public AbstractKelCellConversion {
public:
    ObjectCell(LogBookWidget* view, AbstractKelCellConversion* shown) : AbstractKelCellConversion(view), view_(view), shown_(shown) {}
    QVariant data(const AbstractKelCellData& cell) const override
    {
        view_->ensureObject(cell.row);
        return shown_ ? shown_->data(cell) : AbstractKelCellConversion::data(cell);
    }

private:
    LogBookWidget* view_;
    QPointer<AbstractKelCellConversion> shown_;
};

// The rows of the previous load, freed once the event loop has had the new
// ones shown, or with the view at the latest.
void freeWhenShown(QObject* view, const std::vector<MDATakenRows*>& taken)
{
    auto* holder = new QObject(view);
    QObject::connect(holder, &QObject::destroyed, [taken] {
        for (MDATakenRows* rows : taken)
            MDAFreeRows(rows);
    });
    QTimer::singleShot(0, view, [holder] {
        delete holder;
#ifdef __GLIBC__
        // The pages the previous rows and the load's temporaries left free in
        // the heap go back to the system, rather than stay held by the process.
        malloc_trim(0);
#endif
    });
}

}  // namespace

AbstractKelCellConversion* LogBookWidget::createObjectCell(AbstractKelCellConversion* shown)
{
    return new ObjectCell(this, shown);
}

// ---------------------------------------------------------------- frame

void LogBookWidget::reload(int mode, const std::function<void()>& loads, bool clearAll, bool keepMode)
{
    if (!keepMode) {
        mode_ = mode;
        currentWorkshift_ = nullptr;
    }
    OrvTableModel* model = tableTool_ ? tableTool_->model() : nullptr;
    if (model)
        model->beginResetModel();
    props_->clear();
    parsedHtml_.clear();
    objectsComplete_ = false;
    QList<CModelTable*> tables;
    if (clearAll)
        tables = {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_,
                  &shifts_,     &roles_,            &workerRoles_, &catsTemplate_, &templates_};
    else if (keepMode)
        tables = {&workersWorkshift_, &records_, &comments_, &files_};
    else
        tables = {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_};
    std::vector<MDATakenRows*> previous;
    for (CModelTable* t : tables) {
        previous.push_back(MDATakeRows(t->array));
        t->result = t->array ? 0 : -1;
    }
    loads();
    forgetKeyList();
    prepareRecords();
    // The rows are sorted again as the reset ends.
    ensureObjectsForSort();
    // The draft filter is set before the reset ends, so the rows are filtered in
    // the one pass of the reset and the first row made current is a shown one.
    updateRecordsFilter();
    if (model)
        model->endResetModel();
    if (tableTool_)
        tableTool_->setCurrentFirst();
    freeWhenShown(this, previous);
    emit statusChanged();
}

void LogBookWidget::uploadRealTimeWorkshift()
{
    if (mode_ == 1)
        return;
    reload(1, [this] {
        uploadOpenWorkshift();
        uploadWorkersWorkshiftTable();
        uploadRecordsWorkshift();
        uploadCommentsRecords();
        uploadFilesRecords();
        uploadShiftsTable();
        uploadRolesTable();
        uploadWorkerRolesTable();
        uploadTemplatesTable();
    }, true, false);
}

void LogBookWidget::uploadRecordsIn(const QString& workshiftKey)
{
    reload(3, [this, workshiftKey] {
        uploadWorkshift(workshiftKey);
        if (MDARecCount(workshifts_.array) == 1)
            currentWorkshift_ = MDARec(workshifts_.array, 0, 0);
        uploadShiftContents();
    }, false, false);
}

void LogBookWidget::uploadRecordsIn(const QDateTime& from, const QDateTime& to)
{
    intervalStart_ = from;
    intervalEnd_ = to;
    reload(2, [this, from, to] {
        uploadRecordsInterval(from, to);
        uploadCommentsRecords();
        uploadFilesRecords();
    }, false, false);
}

void LogBookWidget::uploadCurrentWorkshift()
{
    reload(mode_, [this] { uploadShiftContents(); }, false, true);
}

void LogBookWidget::uploadShiftContents()
{
    uploadWorkersWorkshiftTable();
    uploadRecordsWorkshift();
    uploadCommentsRecords();
    uploadFilesRecords();
    uploadRolesTable();
    uploadWorkerRolesTable();
    uploadTemplatesTable();
}

QString LogBookWidget::workshiftKeyLink() const
{
    if (!currentWorkshift_)
        return QString();
    return QString::fromLatin1(textOf(workshifts_.array, currentWorkshift_, "KeyLink"));
}

QDateTime LogBookWidget::displayedPeriodStart() const
{
    if (mode_ == 2)
        return intervalStart_;
    if ((mode_ == 1 || mode_ == 3) && currentWorkshift_ && module && module->Ses())
        return module->Ses()->KelTimeToSesTime(MDRGetAsDouble(MDRFldByName(workshifts_.array, "startTime"), currentWorkshift_));
    return QDateTime();
}

QDateTime LogBookWidget::displayedPeriodEnd() const
{
    if (mode_ == 2)
        return intervalEnd_;
    if ((mode_ == 1 || mode_ == 3) && currentWorkshift_ && module && module->Ses())
        return module->Ses()->KelTimeToSesTime(MDRGetAsDouble(MDRFldByName(workshifts_.array, "endTime"), currentWorkshift_));
    return QDateTime();
}

// ---------------------------------------------------------------- requests

void LogBookWidget::keyOnKeyLink(MDArray* array)
{
    if (MDAKeyAdd(array, "KeyLink", 0) < 0)
        return;
    while (MDAKeyCount(array) > 1)
        MDAKeyDel(array, 0);
}

bool LogBookWidget::loadInto(const char* function, CModelTable& table, const QString& sql, const QVariantList& params)
{
    MDArray* result = request(function, sql, params);
    if (!result) {
        table.result = -3;
        return false;
    }
    MDADestroy(table.array);
    table.array = result;
    table.result = 0;
    return true;
}

bool LogBookWidget::requestRecords(const char* function, const QString& sql, const QVariantList& params)
{
    // The rows go straight into the local records table, whose display fields stay NULL.
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    // The key on KeyLink is built again once all rows are in: far cheaper than a
    // tree insert per row in random key order.
    // Only as the last key, so that no key changes its number.
    const bool keyed = MDAKeyCount(records_.array) == 2 && MDAKeySpec(records_.array, 1) == "KeyLink";
    if (keyed)
        MDAKeyDel(records_.array, 1);
    const bool ok = ses && ses->SqlRequestAppend(sql.toUtf8(), params, records_.array);
    if (keyed)
        MDAKeyAdd(records_.array, "KeyLink", 0);
    if (!ok) {
        qWarning().noquote() << function << QStringLiteral("error SQL query execution [%1]").arg(sql);
        records_.result = -3;
        return false;
    }
    records_.result = 0;
    return true;
}

// ---------------------------------------------------------------- loads

void LogBookWidget::uploadOpenWorkshift()
{
    const QString department = location ? location->departmentKey() : QString();
    if (department.isEmpty())
        return;
    if (!loadInto(Q_FUNC_INFO, workshifts_,
                  QStringLiteral("SELECT * FROM LogbookWorkshifts WHERE DepartmentKey = ? "
                                 "AND (CloseWorkerKey IS NULL OR CloseWorkerKey = '')"),
                  {department}))
        return;
    keyOnKeyLink(workshifts_.array);
    MDAKeyAdd(workshifts_.array, "createdAt", 0);
    // Of several open shifts, the first created.
    if (MDARecCount(workshifts_.array) > 0)
        currentWorkshift_ = MDARec(workshifts_.array, 1, 0);
}

void LogBookWidget::uploadWorkshift(const QString& key)
{
    if (key.isEmpty())
        return;
    loadInto(Q_FUNC_INFO, workshifts_, QStringLiteral("SELECT * FROM LogbookWorkshifts WHERE KeyLink = ?"), {key});
}

void LogBookWidget::uploadWorkersWorkshiftTable()
{
    if (!currentWorkshift_)
        return;
    if (loadInto(Q_FUNC_INFO, workersWorkshift_,
                 QStringLiteral("SELECT * FROM LogbookWorkersWorkshift WHERE WorkshiftKey = ?"), {workshiftKeyLink()}))
        keyOnKeyLink(workersWorkshift_.array);
}

void LogBookWidget::uploadRecordsWorkshift()
{
    const QString key = workshiftKeyLink();
    if (key.isEmpty())
        return;
    requestRecords(Q_FUNC_INFO, QStringLiteral("SELECT * FROM LogbookRecords WHERE ShiftKey = ?"), {key});
}

void LogBookWidget::uploadRecordsInterval(const QDateTime& from, const QDateTime& to)
{
    const QString department = location ? location->departmentKey() : QString();
    requestRecords(
        Q_FUNC_INFO,
        QStringLiteral("SELECT LogbookRecords.* FROM LogbookRecords JOIN LogbookWorkshifts "
                       "ON LogbookWorkshifts.KeyLink = LogbookRecords.ShiftKey "
                       "WHERE LogbookWorkshifts.DepartmentKey = ? "
                       "AND LogbookRecords.recordTime >= ? AND LogbookRecords.recordTime <= ?"),
        {department, DateTime_To_KelTime(from), DateTime_To_KelTime(to)});
}

void LogBookWidget::uploadAnnex(const char* function, CModelTable& annex) { uploadAnnexOf(function, annex, records_); }

void LogBookWidget::uploadCommentsRecords() { uploadAnnex(Q_FUNC_INFO, comments_); }

void LogBookWidget::uploadFilesRecords() { uploadAnnex(Q_FUNC_INFO, files_); }

void LogBookWidget::uploadByDepartment(const char* function, CModelTable& table)
{
    const QString department = location ? location->departmentKey() : QString();
    if (department.isEmpty())
        return;
    // The table name is one of the view's own, never outside text.
    if (loadInto(function, table, QStringLiteral("SELECT * FROM %1 WHERE DepartmentKey = ?").arg(table.name), {department}))
        keyOnKeyLink(table.array);
}

void LogBookWidget::uploadShiftsTable() { uploadByDepartment(Q_FUNC_INFO, shifts_); }

void LogBookWidget::uploadRolesTable() { uploadByDepartment(Q_FUNC_INFO, roles_); }

void LogBookWidget::uploadWorkerRolesTable()
{
    const QByteArray keys = keysJson(roles_);
    if (keys.isEmpty())
        return;
    MDArray* result = requestByKeys(Q_FUNC_INFO, QStringLiteral("WorkerRoles"), "RoleKey", keys);
    if (!result) {
        workerRoles_.result = -3;
        return;
    }
    MDADestroy(workerRoles_.array);
    workerRoles_.array = result;
    workerRoles_.result = 0;
    keyOnKeyLink(workerRoles_.array);
}

void LogBookWidget::uploadTemplatesTable()
{
    // Key 0 stays the server's order; a further key on KeyLink lets every change
    // message find its row by a seek instead of a walk of all templates.
    if (!loadInto(Q_FUNC_INFO, catsTemplate_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookCatsTemplate"), {}))
        return;
    MDAKeyAdd(catsTemplate_.array, "KeyLink", 0);
    if (loadInto(Q_FUNC_INFO, templates_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookTemplates"), {}))
        MDAKeyAdd(templates_.array, "KeyLink", 0);
}

// ---------------------------------------------------------------- display fields

void LogBookWidget::prepareRecords()
{
    // The markup of a record is parsed when the record is first shown or changed (ensureObject).
    // The records with comments or files, gathered once, instead of a seek per record and table.
    // The keys are looked at where they lie (the annex tables outlive the sets).
    auto recordKeys = [this](const CModelTable& annex) {
        QSet<QByteArray> keys;
        const MDRField* rk = MDRFldByName(annex.array, "RecordKey");
        for (int i = 0; rk && i < MDARecCount(annex.array); ++i) {
            const MDRData* r = MDARec(annex.array, 0, i);
            if (isSet(rk, r))
                keys.insert(QByteArray::fromRawData(MDRGetTextPtr(rk, r), MDRGetTextLen(rk, r)));
        }
        return keys;
    };
    const QSet<QByteArray> commented = recordKeys(comments_), withFiles = recordKeys(files_);
    MDArray* a = records_.array;
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* comment = MDRFldByName(a, "comment");
    const MDRField* file = MDRFldByName(a, "file");
    for (int i = 0; i < MDARecCount(a); ++i) {
        MDRData* record = MDARec(a, 0, i);
        const QByteArray k = isSet(key, record) ? QByteArray::fromRawData(MDRGetTextPtr(key, record), MDRGetTextLen(key, record))
                                                : QByteArray();
        // Neither field is in a key: the row keeps its place without a post.
        MDRSetBool(comment, record, !k.isEmpty() && commented.contains(k));
        MDRSetBool(file, record, !k.isEmpty() && withFiles.contains(k));
    }
}

void LogBookWidget::prepareRecord(MDRData* record)
{
    if (!record || MDARecArr(record) != records_.array)
        return;
    ensureObject(record);
    prepareRecordComment(record);
    prepareRecordFile(record);
}

void LogBookWidget::ensureObject(MDRData* record)
{
    if (!record || MDARecArr(record) != records_.array)
        return;
    const MDRField* html = MDRFldByName(records_.array, "html");
    const QByteArray text = isSet(html, record) ? MDRGetBytes(html, record) : QByteArray();
    auto it = parsedHtml_.find(record);
    // The same markup as at the last parse: the object stands.
    if (it != parsedHtml_.end() && (it->isSharedWith(text) || *it == text))
        return;
    prepareRecordHtml(record);
    parsedHtml_.insert(record, text);
}

void LogBookWidget::ensureObjectsForSort()
{
    if (objectsComplete_ || !tableTool_)
        return;
    const int column = tableTool_->model()->fieldColumn(QStringLiteral("object"));
    if (column < 0 || tableTool_->proxy()->sortColumn() != column)
        return;
    // Records added or changed later get theirs at once (prepareRecord).
    for (int i = 0; i < MDARecCount(records_.array); ++i)
        ensureObject(MDARec(records_.array, 0, i));
    objectsComplete_ = true;
}

void LogBookWidget::prepareRecordHtml(MDRData* record) { prepareRecordObject(records_.array, record); }

void LogBookWidget::prepareRecordComment(MDRData* record)
{
    prepareRecordMark(records_.array, record, "comment", comments_.array);
}

void LogBookWidget::prepareRecordFile(MDRData* record) { prepareRecordMark(records_.array, record, "file", files_.array); }
