/*
 * Writes a new shift to the server once the user confirms the dialog, after checking that the
 * shift may start when it is meant to. Control enters at apply(), which tests the text and the
 * keys, calls uploadLastWorkshift() to refresh lastWorkshiftEnd_, compares the chosen start with
 * it and only then calls openWorkshift(). That method builds three sets of insert rows in memory
 * with the local helpers and sends them inside one server block. Failures reach the user through
 * the error signal and the log through qWarning.
 */
#include "OpenWorkshiftDialog.h"

#include "ui_OpenWorkshiftDialog.h"

#include "DialogTools.h"
#include "logbook/FieldLists.h"
#include "logbook/TextCheck.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <TemplateFiller.h>
#include <ToolCalcExec.h>

#include <QTextCodec>
#include <QtDebug>

#include <memory>

namespace {

// Lets unique_ptr release a request through the library's own call, so the early returns in
// openWorkshift() need no cleanup of their own.
struct ArrayDeleter {
    void operator()(MDArray* a) const { MDADestroy(a); }
};
using Request = std::unique_ptr<MDArray, ArrayDeleter>;

// The field list fixes which names InsertRow can find later: a name outside it is skipped without
// a message.
Request request(const MDFldDesc* list, int count)
{
    Request r(MDACreate());
    MDAFldAdd(r.get(), count, list);
    return r;
}

// One insert row whose every listed field is written, NULLs included.
class InsertRow {
public:
    // The row is tied to this array from the start and flagged as an insert. Setters return the
    // same object, so one chained statement fills the row, and post() has to end it.
    explicit InsertRow(MDArray* array) : array_(array), row_(MDARecNew(array)) { MDRSetFlags(row_, MDR_FLAG_INSERT); }
    // Takes bytes already encoded, so the caller picks the encoding: UTF-8 for the keys, the
    // dialog's codec for the html.
    InsertRow& text(const char* field, const QByteArray& value)
    {
        const MDRVar v = MDRVar::Text(value);
        return set(field, &v);
    }
    InsertRow& time(const char* field, double value)
    {
        const MDRVar v = MDRVar::Time(value);
        return set(field, &v);
    }
    InsertRow& int32(const char* field, int32_t value)
    {
        const MDRVar v = MDRVar::Int(value);
        return set(field, &v);
    }
    InsertRow& boolean(const char* field, bool value)
    {
        const MDRVar v = MDRVar::Bool(value);
        return set(field, &v);
    }
    // An explicit NULL is marked as written just like a value, so it differs from a field nobody
    // touched, and describe() prints it as NULL instead of leaving it out.
    InsertRow& null(const char* field)
    {
        if (const MDRField* f = MDRFldByName(array_, field)) {
            MDRSetNull(f, row_);
            MDRSetUser(f, row_, 1);
        }
        return *this;
    }
    void post() { MDARecPost(array_, row_); }

private:
    // Common end of the typed setters: stores the value and marks the field as written. The mark
    // is what describe() later filters on.
    InsertRow& set(const char* field, const MDRVar* v)
    {
        if (const MDRField* f = MDRFldByName(array_, field)) {
            MDRSetVal(f, row_, v);
            MDRSetUser(f, row_, 1);
        }
        return *this;
    }
    MDArray* array_;
    MDRData* row_;
};

// "Table[name] field(value), ..." of every written field of every row.
QString describe(const QString& table, const MDArray* array)
{
    QStringList rows;
    for (int i = 0; i < MDARecCount(array); ++i) {
        const MDRData* r = MDARec(array, 0, i);
        QStringList fields;
        for (int f = 0; f < MDAFldCount(array); ++f) {
            const MDRField* field = MDRFldByNum(array, f);
            // Fields without the written mark are left out, so the log shows just what the insert
            // row set.
            if (!MDRIsUser(field, r))
                continue;
            QString value;
            if (MDRIsNull(field, r))
                value = QStringLiteral("NULL");
            else if (field->type == MDR_TEXT || field->type == MDR_MEMO)
                value = QString::fromUtf8(MDRGetBytes(field, r));
            else if (field->type == MDR_BOOL)
                value = MDRGetAsBool(field, r) ? QStringLiteral("true") : QStringLiteral("false");
            else
                value = QString::number(MDRGetAsDouble(field, r), 'f', 3);
            // Numbers and times share the three-decimal format, so a status of 0 appears as
            // status(0.000). Both values go into one arg() call because chained calls would also
            // replace a "%1" found inside the logged text.
            fields << QStringLiteral("%1(%2)").arg(QString::fromLatin1(field->name), value);
        }
        rows << fields.join(QStringLiteral(", "));
    }
    return QStringLiteral("Table[%1] %2").arg(table, rows.join(QStringLiteral("; ")));
}

}  // namespace

// The text starts at the parameter list; uploadLastWorkshift() puts a name in front of it. Leaving
// through exit sets no Result, which the caller takes as "no limit" and not as an error. With
// shifts starting at 100 and 200, the seek lands on the one at 200, and its endTime is returned.
QByteArray OpenWorkshiftDialog::lastWorkshiftEndScript()
{
    // Runs on the server: the end of the department's newest shift, or no result.
    return QByteArrayLiteral(
        "\n( DepartmentKey )\n"
        "{\n"
        "  // Окончание самой новой смены подразделения.\n"
        "  // Ключ 1 таблицы смен: подразделение, затем начало смены от новых к старым,\n"
        "  // поэтому первая строка подразделения в этом ключе - его самая новая смена.\n"
        "  var table, keySeek, record, idx, WorkshiftKey, endTime;\n"
        "\n"
        "  keySeek = 1;\n"
        "  table = _ModelTableByName( \"LogbookWorkshifts\" );\n"
        "\n"
        "  // Начало 5e10 позже любой смены: поиск встает на самую новую смену подразделения.\n"
        "  idx = CTblRecSeek( table, keySeek, [DepartmentKey, 5e10] )[1];\n"
        "  if( idx >= CTblRecCount(table) ) {\n"
        "    exit;\n"
        "  }\n"
        "\n"
        "  record = CTblRec( table, keySeek, idx );\n"
        "  // Строка другого подразделения: у подразделения нет смен.\n"
        "  if( CRecFldGet( record, \"DepartmentKey\" ) != DepartmentKey ) {\n"
        "    exit;\n"
        "  }\n"
        "\n"
        "  endTime = CRecFldGet( record, \"endTime\" );\n"
        "  // Смена без окончания не ограничивает начало новой.\n"
        "  if( type(endTime) != var_Dbl ) {\n"
        "    exit;\n"
        "  }\n"
        "\n"
        "  Result = endTime;\n"
        "}\n");
}

bool OpenWorkshiftDialog::uploadLastWorkshift()
{
    // Cleared first, so a failed or empty answer cannot leave the limit of an earlier call in
    // force.
    lastWorkshiftEnd_ = QDateTime();
    COrvCliMod* module = DialogTools::moduleOf(this);
    if (!module)
        return false;
    COrvToolCalcExec tool(module);
    tool.setObjectName(QStringLiteral("CalcExec"));
    CVar argument, result;
    CVarInit(&argument, 1);
    CVarInit(&result, 1);
    // Each call gets a fresh name, and the underscore keeps that name from starting with a digit,
    // which a GUID may do.
    tool.SetText(QByteArray("_") + GenGuid32() + lastWorkshiftEndScript());
    // One item, matching the script's single DepartmentKey parameter.
    CVarSetArr(&argument, 1);
    // Held in a local because constData() points into it and must stay valid during the next call.
    const QByteArray department = departmentKey_.toUtf8();
    CVarSetStr(CVarArrItem(&argument, 0), department.constData(), department.size());
    tool.SetArguments(&argument);
    tool.SetResult(&result);
    tool.Perform(false);
    bool checked = true;
    // Three outcomes: a number becomes the limit, no result leaves the date invalid but still
    // counts as checked, and anything else, including a result of another type, makes the method
    // return false.
    if (tool.Status() == COrvToolCalcExec::WithResult && result.type == CVAR_DOUBLE) {
        lastWorkshiftEnd_ = KelTime_to_DateTime(result.d, -1);
    } else if (tool.Status() != COrvToolCalcExec::NoResult) {
        // No limit then; but a script the server refuses must not go unnoticed.
        qWarning().noquote() << Q_FUNC_INFO << "the end of the last workshift is unknown! Status(" << tool.Status()
                             << ") Error(" << tool.ErrorText() << ") DepartmentKey(" << departmentKey_ << ")";
        checked = false;
    }
    // Both variables are released here for every outcome, so a new early return above would have
    // to clear them too.
    CVarClear(&argument);
    CVarClear(&result);
    return checked;
}

// The text refusal is the one exit that keeps the dialog open, because the user can correct the
// text there. The other paths end in close().
void OpenWorkshiftDialog::apply()
{
    COrvCliMod* module = DialogTools::moduleOf(this);
    if (!module) {
        qWarning().noquote() << Q_FUNC_INFO << "failed assert [parent] how [COrvCliMod*]!";
        close();
        return;
    }
    // A text the code page cannot hold stays here to be mended, not stored with "?".
    const QString unsavable = TextCheck::refusal(Codec(), ui->templateFiller->filledTemplate(true));
    if (!unsavable.isEmpty()) {
        emit error(tr("Ошибка при открытии смены"), unsavable);
        return;
    }
    if (departmentKey_.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "could not create record: unknown workshift keyLink!";
        emit error(tr("Ошибка при открытии смены"), tr("Подразделение не найдено!"));
        close();
        return;
    }
    if (workerKey_.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "could not create record: unknown worker keyLink!";
        emit error(tr("Ошибка при открытии смены"), tr("Сотрудник не найден!"));
        close();
        return;
    }
    // A shift opened meanwhile on another workstation limits the start too.
    const bool checked = uploadLastWorkshift();
    const QDateTime start = chosenStart();
    // An invalid limit means there is none. The comparison is strict: after a shift that ended at
    // 08:00, a start at 08:00 passes and one at 07:59 is refused.
    if (lastWorkshiftEnd_.isValid() && start < lastWorkshiftEnd_) {
        qWarning().noquote() << Q_FUNC_INFO << "could not open workshift: it starts at" << start.toString(Qt::ISODate)
                             << "before the last workshift ends at" << lastWorkshiftEnd_.toString(Qt::ISODate);
        emit error(tr("Ошибка при открытии смены"),
                   tr("Начало смены раньше окончания последней смены подразделения (%1)!")
                       .arg(lastWorkshiftEnd_.toString(QStringLiteral("dd.MM.yyyy hh:mm"))));
        close();
        return;
    }
    // The opening goes on without the limit, but the dispatcher must know
    // that nothing kept it from overlapping the previous shift.
    if (openWorkshift(module) && !checked)
        emit error(tr("Открытие смены"),
                   tr("Не удалось проверить начало смены по окончанию последней смены подразделения."));
    // Reached whether or not the shift was written. openWorkshift() reports its own failure, so
    // the warning about the unchecked start follows only a successful opening.
    close();
}

// Relies on apply() for the keys, the text and the start limit, and tests none of them again.
// Returns true only when all three updates and the end of the block succeeded.
bool OpenWorkshiftDialog::openWorkshift(COrvCliMod* module)
{
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    const QString internal = tr("Произошла внутренняя ошибка при открытии смены!");
    if (!ses) {
        qWarning().noquote() << Q_FUNC_INFO << "error open workshift! no session!";
        emit error(tr("Ошибка открытия смены"), internal);
        return false;
    }
    // Every input is read before the first write.
    const double start = DateTime_To_KelTime(chosenStart());
    const double end = DateTime_To_KelTime(chosenEnd());
    // Read once, so createdAt, recordTime and eventTime carry the same moment, while startTime and
    // endTime come from the edits.
    const double now = DateTime_To_KelTime(ses->KelTimeToSesTime());
    // Made on the client because the worker rows and the opening record must refer to the shift
    // before anything is sent.
    const QByteArray shiftKey = GenGuid32();
    const QByteArray department = departmentKey_.toUtf8();
    const QByteArray worker = workerKey_.toUtf8();
    const QStringList composition = compositionKeys();
    const QString filled = ui->templateFiller->filledTemplate(true);
    QTextCodec* codec = Codec();
    // The same codec and the same filled text that apply() checked; without a codec the text goes
    // out as UTF-8.
    const QByteArray html = codec ? codec->fromUnicode(filled) : filled.toUtf8();

    Request workshift = request(LogbookWorkshiftFields, fieldCount(LogbookWorkshiftFields));
    InsertRow(workshift.get())
        .text("KeyLink", shiftKey)
        .text("DepartmentKey", department)
        .text("OpenWorkerKey", worker)
        .null("CloseWorkerKey")
        .time("createdAt", now)
        .time("startTime", start)
        .time("endTime", end)
        .post();

    Request workers = request(LogbookWorkersWorkshiftFields, fieldCount(LogbookWorkersWorkshiftFields));
    // Each worker gets a row with its own KeyLink and the shared shift key, so three keys give
    // three rows. An empty composition gives an array without rows, which is still passed to the
    // update below.
    for (const QString& key : composition)
        InsertRow(workers.get())
            .text("KeyLink", GenGuid32())
            .text("WorkshiftKey", shiftKey)
            .text("WorkerKey", key.toUtf8())
            .boolean("opening", true)
            .post();

    Request record = request(LogbookRecordFields, fieldCount(LogbookRecordFields));
    InsertRow(record.get())
        .text("KeyLink", GenGuid32())
        .text("ShiftKey", shiftKey)
        .text("WorkerKey", worker)
        .null("VisaWorkerKey")
        .null("ReceiverWorkerKey")
        .null("SecondMarkWorkerKey")
        .time("recordTime", now)
        .time("eventTime", now)
        .null("firstMarkTime")
        .null("secondMarkTime")
        .null("executionTime")
        .text("html", html)
        .int32("status", 0)
        .int32("direction", 0)
        .post();

    // One block: a refused step leaves nothing of the shift on the server.
    if (!ses->BlockBeg()) {
        qWarning().noquote() << Q_FUNC_INFO << "error open workshift! BlockBeg returned FALSE!";
        emit error(tr("Ошибка открытия смены"), internal);
        return false;
    }
    // An empty failure text doubles as the sign of success. The user sees the general message
    // unless the opening record is the step refused.
    QString failure, message = internal;
    // The shift goes first because the other two carry its key. The chain stops at the first
    // refusal, so later tables are not attempted.
    if (!ses->SqlUpdate(QStringLiteral("LogbookWorkshifts"), workshift.get(), true, nullptr)) {
        failure = QStringLiteral("error open workshift! SqlUpdate returned FALSE! Data: ") +
                  describe(QStringLiteral("LogbookWorkshifts"), workshift.get());
    } else if (!ses->SqlUpdate(QStringLiteral("LogbookWorkersWorkshift"), workers.get(), true, nullptr)) {
        failure = QStringLiteral("error open workshift! SqlUpdate returned FALSE! Data: ") +
                  describe(QStringLiteral("LogbookWorkersWorkshift"), workers.get());
    } else if (!ses->SqlUpdate(QStringLiteral("LogbookRecords"), record.get(), true, nullptr)) {
        failure = QStringLiteral("error create record about opening workshift! SqlUpdate returned FALSE! Data: ") +
                  describe(QStringLiteral("LogbookRecords"), record.get());
        message = tr("Не удалось создать запись об открытии смены!");
    }
    const bool applied = ses->BlockEnd(true, nullptr);
    // A refused step keeps its own text here, so the log names the first cause and not the end of
    // the block that followed it.
    if (failure.isEmpty() && !applied)
        failure = QStringLiteral("error open workshift! BlockEnd returned FALSE! Data: ") +
                  describe(QStringLiteral("LogbookWorkshifts"), workshift.get());
    if (!failure.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << failure;
        emit error(tr("Ошибка открытия смены"), message);
        return false;
    }
    return true;
}
