#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <QtDebug>

namespace {

// Keys per request: within what any SQL server binds in one statement.
constexpr int kKeysPerRequest = 500;

}  // namespace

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
    QList<CModelTable*> tables;
    if (clearAll)
        tables = {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_,
                  &shifts_,     &roles_,            &workerRoles_, &catsTemplate_, &templates_};
    else if (keepMode)
        tables = {&workersWorkshift_, &records_, &comments_, &files_};
    else
        tables = {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_};
    for (CModelTable* t : tables)
        t->result = MDAClearRec(t->array);
    loads();
    prepareRecords();
    if (model)
        model->endResetModel();
    if (tableTool_)
        tableTool_->setCurrentFirst();
    updateRecordsFilter();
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

MDArray* LogBookWidget::request(const char* function, const QString& sql, const QVariantList& params)
{
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    MDArray* result = ses ? ses->SqlRequest(sql.toUtf8(), params) : nullptr;
    if (!result)
        qWarning().noquote() << function << QStringLiteral("error SQL query execution [%1]").arg(sql);
    return result;
}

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

QList<QByteArray> LogBookWidget::keysOf(const CModelTable& table) const
{
    QList<QByteArray> keys;
    const MDRField* key = MDRFldByName(table.array, "KeyLink");
    for (int i = 0; key && i < MDARecCount(table.array); ++i) {
        const MDRData* r = MDARec(table.array, 0, i);
        if (isSet(key, r))
            keys << MDRGetBytes(key, r);
    }
    return keys;
}

MDArray* LogBookWidget::requestByKeys(const char* function, const QString& sqlHead, const QList<QByteArray>& keys)
{
    // A long period has more keys than one statement may bind: the rows come in batches.
    MDArray* all = nullptr;
    for (int first = 0; first < keys.size(); first += kKeysPerRequest) {
        const int n = qMin(kKeysPerRequest, keys.size() - first);
        QStringList marks;
        QVariantList params;
        for (int i = 0; i < n; ++i) {
            marks << QStringLiteral("?");
            params << keys.at(first + i);
        }
        MDArray* part = request(function, sqlHead + QStringLiteral(" (%1)").arg(marks.join(QStringLiteral(", "))), params);
        if (!part) {
            MDADestroy(all);
            return nullptr;
        }
        if (!all) {
            all = part;
            continue;
        }
        for (int i = 0; i < MDARecCount(part); ++i) {
            const MDRData* src = MDARec(part, 0, i);
            MDRData* dst = MDARecNew(all);
            for (int f = 0; f < MDAFldCount(part); ++f) {
                MDRVar v;
                MDRGetVal(MDRFldByNum(part, f), src, &v);
                MDRSetVal(MDRFldByNum(all, f), dst, &v);
            }
            MDARecPost(all, dst);
        }
        MDADestroy(part);
    }
    return all;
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
    takeRecords(request(Q_FUNC_INFO, QStringLiteral("SELECT * FROM LogbookRecords WHERE ShiftKey = ?"), {key}));
}

void LogBookWidget::takeRecords(MDArray* result)
{
    if (!result) {
        records_.result = -3;
        return;
    }
    repackRequest(result);
    records_.result = 0;
    MDADestroy(result);
}

void LogBookWidget::uploadRecordsInterval(const QDateTime& from, const QDateTime& to)
{
    const QString department = location ? location->departmentKey() : QString();
    takeRecords(request(
        Q_FUNC_INFO,
        QStringLiteral("SELECT LogbookRecords.* FROM LogbookRecords JOIN LogbookWorkshifts "
                       "ON LogbookWorkshifts.KeyLink = LogbookRecords.ShiftKey "
                       "WHERE LogbookWorkshifts.DepartmentKey = ? "
                       "AND LogbookRecords.recordTime >= ? AND LogbookRecords.recordTime <= ?"),
        {department, DateTime_To_KelTime(from), DateTime_To_KelTime(to)}));
}

void LogBookWidget::uploadAnnex(const char* function, CModelTable& annex)
{
    const QList<QByteArray> keys = keysOf(records_);
    if (keys.isEmpty())
        return;
    // The table name is one of the view's own, never outside text.
    MDArray* result = requestByKeys(function, QStringLiteral("SELECT * FROM %1 WHERE RecordKey IN").arg(annex.name), keys);
    if (!result) {
        annex.result = -3;
        return;
    }
    annex.result = MDACopy(annex.array, result, 1);
    // Records find their comments and files, and notifications a row, by a seek.
    MDAKeyAdd(annex.array, "RecordKey", 0);
    MDAKeyAdd(annex.array, "KeyLink", 0);
    MDADestroy(result);
}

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
    const QList<QByteArray> keys = keysOf(roles_);
    if (keys.isEmpty())
        return;
    MDArray* result = requestByKeys(Q_FUNC_INFO, QStringLiteral("SELECT * FROM WorkerRoles WHERE RoleKey IN"), keys);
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
    if (!loadInto(Q_FUNC_INFO, catsTemplate_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookCatsTemplate"), {}))
        return;
    loadInto(Q_FUNC_INFO, templates_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookTemplates"), {});
}

void LogBookWidget::repackRequest(CMDArray* source)
{
    MDArray* local = records_.array;
    const int srcCount = MDAFldCount(source);
    const int localCount = MDAFldCount(local);
    // Fields in place are copied by position; anything after the first
    // mismatch by name, so nothing lands in a wrong or missing field.
    int same = 0;
    while (same < srcCount && same < localCount &&
           MDRFldByNum(source, same)->name.compare(MDRFldByNum(local, same)->name, Qt::CaseInsensitive) == 0)
        ++same;
    std::vector<std::pair<const MDRField*, const MDRField*>> map;
    for (int i = 0; i < srcCount; ++i) {
        const MDRField* from = MDRFldByNum(source, i);
        const MDRField* to = i < same ? MDRFldByNum(local, i) : MDRFldByName(local, from->name.constData());
        if (to)
            map.emplace_back(from, to);
    }
    for (int r = 0; r < MDARecCount(source); ++r) {
        const MDRData* src = MDARec(source, 0, r);
        MDRData* row = MDARecNew(local);
        for (const auto& m : map) {
            MDRVar v;
            MDRGetVal(m.first, src, &v);
            MDRSetVal(m.second, row, &v);
        }
        MDARecPost(local, row);
    }
}

// ---------------------------------------------------------------- display fields

void LogBookWidget::prepareRecords()
{
    for (int i = 0; i < MDARecCount(records_.array); ++i)
        prepareRecord(MDARec(records_.array, 0, i));
}

void LogBookWidget::prepareRecord(MDRData* record)
{
    if (!record || MDARecArr(record) != records_.array)
        return;
    prepareRecordHtml(record);
    prepareRecordComment(record);
    prepareRecordFile(record);
}

void LogBookWidget::prepareRecordHtml(MDRData* record)
{
    MDArray* a = records_.array;
    const MDRField* html = MDRFldByName(a, "html");
    if (!isSet(html, record))
        return;
    const HtmlParser parser(MDRGetBytes(html, record));
    std::string substation, line;
    for (int i = 0; i < parser.countParameters(); ++i) {
        const QByteArray name = QByteArray::fromStdString(parser.propertyNameValue(i)).toLower();
        if (name == "substation")
            substation = parser.displayText(i);
        else if (name == "line")
            line = parser.displayText(i);
        if (!substation.empty() && !line.empty())
            break;
    }
    std::string object = substation;
    if (!substation.empty() && !line.empty())
        object += "/";
    object += line;
    MDARecEdit(a, record);
    const MDRField* f = MDRFldByName(a, "object");
    // An empty object clears an earlier one, so an update leaves nothing stale.
    if (object.empty())
        MDRSetNull(f, record);
    else
        MDRSetText(f, record, QByteArray::fromStdString(object));
    MDARecPost(a, record);
}

bool LogBookWidget::hasRecordOf(const CModelTable& table, const MDRData* record) const
{
    const QByteArray key = textOf(records_.array, record, "KeyLink");
    if (key.isEmpty() || !table.array)
        return false;
    // Key 1 is RecordKey after a load; a table without it is walked.
    if (MDAKeySpec(table.array, 1) == "RecordKey")
        return MDARecSeekV(table.array, 1, key.constData(), 0) != nullptr;
    const MDRField* rk = MDRFldByName(table.array, "RecordKey");
    for (int i = 0; rk && i < MDARecCount(table.array); ++i) {
        const MDRData* r = MDARec(table.array, 0, i);
        if (isSet(rk, r) && MDRGetBytes(rk, r) == key)
            return true;
    }
    return false;
}

void LogBookWidget::prepareRecordComment(MDRData* record)
{
    MDArray* a = records_.array;
    MDARecEdit(a, record);
    MDRSetBool(MDRFldByName(a, "comment"), record, hasRecordOf(comments_, record));
    MDARecPost(a, record);
}

void LogBookWidget::prepareRecordFile(MDRData* record)
{
    MDArray* a = records_.array;
    MDARecEdit(a, record);
    MDRSetBool(MDRFldByName(a, "file"), record, hasRecordOf(files_, record));
    MDARecPost(a, record);
}
