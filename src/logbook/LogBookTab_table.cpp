// The records table of a tab: its cells and columns, and the display fields
// (object, comment and file marks) of its records.
#include "LogBookTab.h"

#include "CellConversions.h"
#include "LocationInfo.h"
#include "TemplateProps.h"

#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <QIcon>
#include <QtDebug>

#include <vector>

void LogBookTab::configureRecordsTable(TemplatePropsCache* props, bool markerIcons)
{
    CModelTable* workers = location ? location->table(QStringLiteral("Workers")) : nullptr;
    colorCell = new ColorCell(this);
    strikeOutCell = new StrikeOutCell(font(), this);
    dateTimeCell = new DateTimeCell(QStringLiteral("hh:mm"), module ? module->Ses() : nullptr, this);
    workerCell = new WorkerCell(workers, this);
    statusCell = new StatusCell(this);
    signCell = new SignCell(workers, this);
    commentCell = new CommentCell(this);
    fileCell = new FileCell(this);
    directionCell = new DirectionCell(this);
    firstMarkerCell = new FirstMarkerCell(props, this);
    secondMarkerCell = new SecondMarkerCell(workers, props, this);
    timeExecutionCell = new TimeExecutionCell(props, this);

    strikeOutCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    dateTimeCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    dateTimeCell->setRoleRedirect(Qt::FontRole, strikeOutCell);
    workerCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    workerCell->setRoleRedirect(Qt::FontRole, strikeOutCell);

    tableTool_->model()->setTextCodec(module ? module->Codec() : nullptr);

    // Without marker icons the marker columns show their times.
    AbstractKelCellConversion* firstMark = markerIcons ? firstMarkerCell : dateTimeCell;
    AbstractKelCellConversion* secondMark = markerIcons ? secondMarkerCell : dateTimeCell;
    const struct {
        const char* field;
        AbstractKelCellConversion* cell;
    } cells[] = {
        {"KeyLink", strikeOutCell},        {"html", strikeOutCell},         {"object", createObjectCell(strikeOutCell)},
        {"comment", commentCell},          {"VisaWorkerKey", signCell},     {"status", statusCell},
        {"WorkerKey", workerCell},         {"ReceiverWorkerKey", workerCell}, {"recordTime", dateTimeCell},
        {"eventTime", dateTimeCell},       {"firstMarkTime", firstMark},    {"secondMarkTime", secondMark},
        {"executionTime", timeExecutionCell}, {"file", fileCell},          {"direction", directionCell},
    };
    for (const auto& c : cells)
        tableTool_->setCellConversion(QLatin1String(c.field), c.cell);

    const QString nl = QStringLiteral("\n");
    const struct {
        const char* field;
        QString text;
    } headers[] = {
        {"html", tr("Текст")},
        {"direction", QString()},
        {"comment", QString()},
        {"VisaWorkerKey", QString()},
        {"file", QString()},
        {"firstMarkTime", QString()},
        {"secondMarkTime", QString()},
        {"status", tr("Статус")},
        {"WorkerKey", tr("Автор")},
        {"recordTime", tr("Время") + nl + tr("записи")},
        {"eventTime", tr("Время") + nl + tr("события")},
        {"executionTime", tr("Время") + nl + tr("выполнения")},
        {"ReceiverWorkerKey", tr("Кто") + nl + tr("Кому")},
        {"object", tr("Линия") + nl + tr("Подстанция")},
    };
    for (const auto& h : headers)
        tableTool_->setHeaderData(QLatin1String(h.field), Qt::DisplayRole, h.text);
    const struct {
        const char* field;
        const char* icon;
    } icons[] = {
        {"direction", ":/icons/direction.png"}, {"comment", ":/icons/comment.png"}, {"file", ":/icons/affix.png"},
        {"VisaWorkerKey", ":/icons/sign.png"},  {"firstMarkTime", ":/icons/one.png"}, {"secondMarkTime", ":/icons/two.png"},
    };
    for (const auto& i : icons)
        tableTool_->setHeaderData(QLatin1String(i.field), Qt::DecorationRole, QIcon(QLatin1String(i.icon)));

    for (const char* hidden : {"KeyLink", "ShiftKey", "SecondMarkWorkerKey", "OriginRecordKey"})
        tableTool_->setColumnHidden(QLatin1String(hidden));
    const char* order[] = {"status",        "file",          "VisaWorkerKey",     "comment", "recordTime",
                           "eventTime",     "WorkerKey",     "direction",         "ReceiverWorkerKey",
                           "executionTime", "object",        "firstMarkTime",     "secondMarkTime", "html"};
    for (int i = 0; i < int(sizeof order / sizeof order[0]); ++i)
        tableTool_->setColumnPosition(QLatin1String(order[i]), i);
    tableTool_->sortByField(QStringLiteral("recordTime"), Qt::AscendingOrder);
    tableTool_->adjustColumnsWidth();
}

// ---------------------------------------------------------------- display fields

void LogBookTab::prepareRecordObject(MDArray* records, MDRData* record)
{
    const MDRField* html = MDRFldByName(records, "html");
    if (!html || !record || MDRIsNull(html, record) || MDRGetTextLen(html, record) < 1)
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
    MDARecEdit(records, record);
    const MDRField* f = MDRFldByName(records, "object");
    // An empty object clears an earlier one, so an update leaves nothing stale.
    if (object.empty())
        MDRSetNull(f, record);
    else
        MDRSetText(f, record, QByteArray::fromStdString(object));
    MDARecPost(records, record);
}

int LogBookTab::keyOf(const MDArray* array, const char* field)
{
    for (int k = 0; array && k < MDAKeyCount(array); ++k)
        if (MDAKeySpec(array, k) == field)
            return k;
    return -1;
}

QList<MDRData*> LogBookTab::rowsOfRecord(const MDArray* annex, const QByteArray& recordKey)
{
    QList<MDRData*> rows;
    const MDRField* rk = MDRFldByName(annex, "RecordKey");
    if (!rk || recordKey.isEmpty())
        return rows;
    const int key = keyOf(annex, "RecordKey");
    if (key >= 0) {
        // The rows of one record lie together in the order of their key.
        MDRData* first = MDARecSeekV(annex, key, recordKey.constData(), 0);
        for (int i = first ? MDARecPos(annex, key, first) : MDARecCount(annex); i < MDARecCount(annex); ++i) {
            MDRData* r = MDARec(annex, key, i);
            if (MDRIsNull(rk, r) || MDRGetBytes(rk, r) != recordKey)
                break;
            rows << r;
        }
        return rows;
    }
    for (int i = 0; i < MDARecCount(annex); ++i) {
        MDRData* r = MDARec(annex, 0, i);
        if (!MDRIsNull(rk, r) && MDRGetBytes(rk, r) == recordKey)
            rows << r;
    }
    return rows;
}

bool LogBookTab::hasRowOfRecord(const MDArray* annex, const QByteArray& recordKey)
{
    const int key = keyOf(annex, "RecordKey");
    if (key >= 0)
        return !recordKey.isEmpty() && MDARecSeekV(annex, key, recordKey.constData(), 0) != nullptr;
    return !rowsOfRecord(annex, recordKey).isEmpty();
}

void LogBookTab::prepareRecordMark(MDArray* records, MDRData* record, const char* mark, const MDArray* annex)
{
    if (!record)
        return;
    const MDRField* key = MDRFldByName(records, "KeyLink");
    const QByteArray recordKey = key && !MDRIsNull(key, record) ? MDRGetBytes(key, record) : QByteArray();
    MDARecEdit(records, record);
    MDRSetBool(MDRFldByName(records, mark), record, hasRowOfRecord(annex, recordKey));
    MDARecPost(records, record);
}

// ---------------------------------------------------------------- loading

namespace {

// A key as a JSON text, appended. The bytes stay in the session's code page.
void appendJson(QByteArray& out, const char* key, int len)
{
    out += '"';
    // Keys are plain text as a rule: appended whole.
    int plain = 0;
    while (plain < len && key[plain] != '"' && key[plain] != '\\' && uchar(key[plain]) >= 0x20)
        ++plain;
    out.append(key, plain);
    for (int i = plain; i < len; ++i) {
        const char c = key[i];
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

// The keys as one JSON array of texts, bound as one parameter: one statement
// however many keys there are.
QByteArray jsonList(const QList<QByteArray>& keys)
{
    QByteArray out("[");
    for (const QByteArray& key : keys) {
        if (out.size() > 1)
            out += ',';
        appendJson(out, key.constData(), key.size());
    }
    out += ']';
    return out;
}

}  // namespace

QList<QByteArray> LogBookTab::keysOf(const CModelTable& table)
{
    QList<QByteArray> keys;
    const MDRField* key = MDRFldByName(table.array, "KeyLink");
    for (int i = 0; key && i < MDARecCount(table.array); ++i) {
        const MDRData* r = MDARec(table.array, 0, i);
        if (!MDRIsNull(key, r) && MDRGetTextLen(key, r) > 0)
            keys << MDRGetBytes(key, r);
    }
    return keys;
}

QByteArray LogBookTab::keysJson(const CModelTable& table) const
{
    const MDRField* key = MDRFldByName(table.array, "KeyLink");
    const uint64_t stamp = MDAChangeCount(table.array, key);
    if (keyList_.array == table.array && table.array && keyList_.stamp == stamp)
        return keyList_.json;
    QByteArray json("[");
    json.reserve(MDARecCount(table.array) * 35 + 2);
    for (int i = 0; key && i < MDARecCount(table.array); ++i) {
        const MDRData* r = MDARec(table.array, 0, i);
        if (MDRIsNull(key, r) || MDRGetTextLen(key, r) == 0)
            continue;
        if (json.size() > 1)
            json += ',';
        appendJson(json, MDRGetTextPtr(key, r), MDRGetTextLen(key, r));
    }
    json += ']';
    keyList_ = {table.array, stamp, json.size() > 2 ? json : QByteArray()};
    return keyList_.json;
}

MDArray* LogBookTab::requestByKeys(const char* function, const QString& table, const char* field,
                                   const QList<QByteArray>& keys)
{
    return requestByKeys(function, table, field, jsonList(keys));
}

MDArray* LogBookTab::requestByKeys(const char* function, const QString& table, const char* field,
                                   const QByteArray& keys)
{
    // The keys are unique (each the key of one loaded row), so the join brings each row once;
    // the table and field are the tab's own names, never outside text.
    return request(function,
                   QStringLiteral("SELECT t.* FROM json_each(?) AS k JOIN %1 AS t ON t.%2 = k.value")
                       .arg(table, QLatin1String(field)),
                   {keys});
}

MDArray* LogBookTab::request(const char* function, const QString& sql, const QVariantList& params)
{
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    MDArray* result = ses ? ses->SqlRequest(sql.toUtf8(), params) : nullptr;
    if (!result)
        qWarning().noquote() << function << QStringLiteral("error SQL query execution [%1]").arg(sql);
    return result;
}

QList<MDRData*> LogBookTab::repackRows(MDArray* local, const CMDArray* source, int maxRows)
{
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
    QList<MDRData*> posted;
    const int rows = maxRows < 0 ? MDARecCount(source) : qMin(maxRows, MDARecCount(source));
    for (int r = 0; r < rows; ++r) {
        const MDRData* src = MDARec(source, 0, r);
        MDRData* row = MDARecNew(local);
        for (const auto& m : map) {
            MDRVar v;
            MDRGetVal(m.first, src, &v);
            MDRSetVal(m.second, row, &v);
        }
        if (MDRData* p = MDARecPost(local, row))
            posted << p;
    }
    return posted;
}

bool LogBookTab::uploadAnnexOf(const char* function, CModelTable& annex, const CModelTable& records)
{
    const QByteArray keys = keysJson(records);
    if (keys.isEmpty())
        return true;
    // The table name is one of the tab's own, never outside text.
    MDArray* result = requestByKeys(function, annex.name, "RecordKey", keys);
    if (!result) {
        annex.result = -3;
        return false;
    }
    // The result is the table: its rows are not copied again.
    MDADestroy(annex.array);
    annex.array = result;
    annex.result = 0;
    // Records find their comments and files, and notifications a row, by a seek.
    MDAKeyAdd(annex.array, "RecordKey", 0);
    MDAKeyAdd(annex.array, "KeyLink", 0);
    return true;
}
