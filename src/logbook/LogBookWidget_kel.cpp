#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <QPointer>
#include <QSet>
#include <QtDebug>

namespace {

// The keys as one JSON array of texts, bound as one parameter: one statement
// however many keys there are. The bytes stay in the session's code page.
QByteArray jsonList(const QList<QByteArray>& keys)
{
    QByteArray out("[");
    for (const QByteArray& key : keys) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (const char c : key) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (uchar(c) < 0x20) {
                out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace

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

MDArray* LogBookWidget::requestByKeys(const char* function, const QString& table, const char* field,
                                      const QList<QByteArray>& keys)
{
    // The keys are unique (each the key of one loaded row), so the join brings each row once;
    // the table and field are the view's own names, never outside text.
    return request(function,
                   QStringLiteral("SELECT t.* FROM json_each(?) AS k JOIN %1 AS t ON t.%2 = k.value")
                       .arg(table, QLatin1String(field)),
                   {jsonList(keys)});
}

bool LogBookWidget::requestRecords(const char* function, const QString& sql, const QVariantList& params)
{
    // The rows go straight into the local records table, whose display fields stay NULL.
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    // The key on KeyLink is built again once all rows are in: far cheaper than a
    // tree insert per row in random key order.
    const bool keyed = MDAKeySpec(records_.array, 1) == "KeyLink";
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

void LogBookWidget::uploadAnnex(const char* function, CModelTable& annex)
{
    const QList<QByteArray> keys = keysOf(records_);
    if (keys.isEmpty())
        return;
    // The table name is one of the view's own, never outside text.
    MDArray* result = requestByKeys(function, annex.name, "RecordKey", keys);
    if (!result) {
        annex.result = -3;
        return;
    }
    // The result is the table: its rows are not copied again.
    MDADestroy(annex.array);
    annex.array = result;
    annex.result = 0;
    // Records find their comments and files, and notifications a row, by a seek.
    MDAKeyAdd(annex.array, "RecordKey", 0);
    MDAKeyAdd(annex.array, "KeyLink", 0);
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
    if (!loadInto(Q_FUNC_INFO, catsTemplate_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookCatsTemplate"), {}))
        return;
    loadInto(Q_FUNC_INFO, templates_, QStringLiteral("SELECT * FROM %1 ;").arg("LogbookTemplates"), {});
}

// ---------------------------------------------------------------- display fields

void LogBookWidget::prepareRecords()
{
    // The markup of a record is parsed when the record is first shown or changed (ensureObject).
    // The records with comments or files, gathered once, instead of a seek per record and table.
    auto recordKeys = [this](const CModelTable& annex) {
        QSet<QByteArray> keys;
        const MDRField* rk = MDRFldByName(annex.array, "RecordKey");
        for (int i = 0; rk && i < MDARecCount(annex.array); ++i) {
            const MDRData* r = MDARec(annex.array, 0, i);
            if (isSet(rk, r))
                keys.insert(MDRGetBytes(rk, r));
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
        const QByteArray k = isSet(key, record) ? MDRGetBytes(key, record) : QByteArray();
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
