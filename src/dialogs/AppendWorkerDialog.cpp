/*
 * Lets a dispatcher add workers to an open shift and writes them together with a log record that
 * names them. Each pick goes two ways: a change row in pending_ for the server and a visible row
 * in the workers table, which also serves as the guard against duplicates. The record's text is
 * rebuilt from pending_ after each pick and kept in the template label, from where apply() takes
 * it. apply() checks the local tables first, and sendBlock() then repeats the shift check on the
 * server before it writes. The shift key must be set before the dialog is shown, because showing
 * it runs reload().
 */
#include "AppendWorkerDialog.h"

#include "DialogTools.h"
#include "ShiftChecks.h"
#include "ui_AppendWorkerDialog.h"

#include <logbook/FieldLists.h>
#include <logbook/KelWrapper.h>
#include <logbook/TextCheck.h>

#include <HtmlParser.h>
#include <OrgStruct.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QKeyEvent>
#include <QTextCodec>

using namespace DialogTools;

namespace {
// The block is sent for apply(), whose signature leads its warnings.
const char* const ApplySignature = "void AppendWorkerDialog::apply()";
}  // namespace

AppendWorkerDialog::AppendWorkerDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags),
      ui(new Ui_AppendWorkerDialog),
      pending_(QStringLiteral("LogbookWorkersWorkshift"), MDACreate()),
      picker_(new PickerConnection(this))
{
    // The array needs its fields before picked() can make rows in it. pending_ only holds the
    // pointer made by MDACreate(), so the destructor destroys the array itself.
    MDAFldAdd(pending_.array, fieldCount(LogbookWorkersWorkshiftFields), LogbookWorkersWorkshiftFields);
    ui->setupUi(this);
    setWindowTitle(tr("Добавление диспетчера в смену"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/info.png")));
    ui->addButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/add.png")));
    setupWorkersTable(ui->workersTable);
    connect(ui->templateLabel, &QLabel::linkActivated, this, &AppendWorkerDialog::workerLinkClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->applyButton, &QPushButton::clicked, this, &AppendWorkerDialog::apply);
    connect(ui->addButton, &QToolButton::clicked, this, &AppendWorkerDialog::showOrgStructDialog);
}

AppendWorkerDialog::~AppendWorkerDialog()
{
    delete ui;
    MDADestroy(pending_.array);
}

QTextCodec* AppendWorkerDialog::Codec() const { return codecOf(this); }

void AppendWorkerDialog::setWorkshiftRecord(MDRData* record) { shiftKey_ = bytesOf(record, "KeyLink"); }

void AppendWorkerDialog::reload()
{
    // Picks that were not applied are dropped here. As showEvent() calls reload(), each showing
    // starts with no pending rows, also after a successful apply().
    MDAClearRec(pending_.array);
    updateTemplate();
    ui->workersTable->setRowCount(0);
    // With no such shift in the local table the dialog stays empty and nothing can be picked,
    // since there would be no shift to add a worker to.
    const bool hasShift = rowByKey(workshifts_, shiftKey_) != nullptr;
    ui->addButton->setEnabled(hasShift);
    if (!hasShift)
        return;
    QTextCodec* codec = Codec();
    // Only this shift's members: the view's table may hold another open shift's too.
    const QList<MDRData*> members = shiftWorkers(workersWorkshift_, shiftKey_);
    ui->workersTable->setRowCount(members.size());
    for (int i = 0; i < members.size(); ++i) {
        const QByteArray key = bytesOf(members.at(i), "WorkerKey");
        const MDRField* worker = MDRFldByName(members.at(i), "WorkerKey");
        if (!worker || MDRIsNull(worker, members.at(i)))
            continue;
        const QString k = QString::fromUtf8(key);
        setWorkerRow(ui->workersTable, i, KelWrapper::workerShortName(codec, workers_, k),
                     KelWrapper::workerRoles(codec, roles_, workerRoles_, k), k);
    }
}

void AppendWorkerDialog::showOrgStructDialog()
{
    picker_->openForWorker(orgStructDialog_, departmentKey_, [this](const QString& key) { picked(key); });
}

void AppendWorkerDialog::picked(const QString& key)
{
    // A current member or an earlier pick is not added twice.
    if (key.isEmpty() || rowOfWorker(ui->workersTable, key) >= 0)
        return;
    MDRData* row = newChangeRow(pending_.array, MDR_FLAG_INSERT);
    writeText(row, "KeyLink", GenGuid32());
    writeText(row, "WorkshiftKey", shiftKey_);
    writeText(row, "WorkerKey", key.toUtf8());
    // Workers added during a shift get opening = true; those entered when a shift is closed get
    // false, and this field tells the two apart.
    writeBool(row, "opening", true);
    postRow(pending_.array, row);

    QTextCodec* codec = Codec();
    // The new row's index comes back from appendWorkerRow(), so the worker just picked ends up
    // selected. The key stored with the row is what the duplicate check finds next time.
    ui->workersTable->selectRow(appendWorkerRow(ui->workersTable, KelWrapper::workerShortName(codec, workers_, key),
                                                KelWrapper::workerRoles(codec, roles_, workerRoles_, key), key));
    // Text and button both depend on the number of pending rows, so both are refreshed after the
    // row is posted.
    updateTemplate();
    updateApplyEnabled();
}

// Builds the text with placeholders, not names: for n = 2 it is the plural head followed by two
// parameters with idx 0 and 1, joined by a comma. updateTemplate() fills in the names afterwards.
QString AppendWorkerDialog::hardTemplate(int n) const
{
    if (n <= 0)
        return QString();
    QString text = n == 1 ? tr("В смену дополнительно добавлен диспетчер: ")
                          : tr("В смену дополнительно добавлены диспетчеры: ");
    const std::string name = tr("ФИО").toStdString();
    QStringList params;
    for (int i = 0; i < n; ++i)
        params << QString::fromStdString(HtmlParser::createParameter(
                      {{"name", "employee_fio"}, {"idx", std::to_string(i)}, {"locname", name}}, name));
    return text + params.join(QStringLiteral(", "));
}

QStringList AppendWorkerDialog::pickedNames() const
{
    QStringList names;
    QTextCodec* codec = Codec();
    for (int i = 0; i < MDARecCount(pending_.array); ++i)
        names << KelWrapper::workerShortName(codec, workers_,
                                             QString::fromUtf8(bytesOf(MDARec(pending_.array, 0, i), "WorkerKey")));
    return names;
}

void AppendWorkerDialog::updateTemplate()
{
    ui->templateLabel->clear();
    const int n = MDARecCount(pending_.array);
    if (n == 0)
        return;
    HtmlParser parser(hardTemplate(n).toUtf8());
    QTextCodec* codec = Codec();
    // Parameter i belongs to pending row i, because hardTemplate(n) made exactly one parameter per
    // row in the same order. The "data" attribute carries the worker's key for
    // workerLinkClicked().
    for (int i = 0; i < n; ++i) {
        const QByteArray key = bytesOf(MDARec(pending_.array, 0, i), "WorkerKey");
        parser.setDisplayText(i, KelWrapper::workerShortName(codec, workers_, QString::fromUtf8(key)).toStdString());
        parser.setParameterAttribute(i, "data", key.toStdString());
    }
    // This label is more than a preview: apply() reads its text back and stores it as the record's
    // html.
    ui->templateLabel->setText(QString::fromStdString(parser.readyHtml(true)));
}

void AppendWorkerDialog::workerLinkClicked(const QString& link)
{
    const QString key = QString::fromStdString(HtmlParser::dataFromProperties(link.toStdString()));
    // A link without a key, or with a key that has no row in the table, leaves the selection as it
    // was.
    const int row = key.isEmpty() ? -1 : rowOfWorker(ui->workersTable, key);
    if (row >= 0)
        ui->workersTable->selectRow(row);
}

void AppendWorkerDialog::updateApplyEnabled() { ui->applyButton->setEnabled(MDARecCount(pending_.array) > 0); }

void AppendWorkerDialog::apply()
{
    if (MDARecCount(pending_.array) == 0)
        return;
    const QString title = tr("Ошибка добавления диспетчера");
    // The shift may have been closed or removed elsewhere since the dialog opened.
    const MDRData* shift = rowByKey(workshifts_, shiftKey_);
    // An empty CloseWorkerKey means the shift is open; bytesOf() gives the same empty value for
    // NULL. This look at the local table spares a server block when the answer is already known.
    if (!shift || !bytesOf(shift, "CloseWorkerKey").isEmpty()) {
        emit error(title, tr("Смена не найдена или уже закрыта!"));
        return;
    }
    COrvCliSes* ses = sessionOf(this);
    QTextCodec* codec = Codec();
    const QString html = ui->templateLabel->text();
    // The text is tested before a row is built, so a refusal leaves nothing to undo and the picks
    // stay in the dialog.
    const QString unsavable = TextCheck::refusal(codec, html);
    if (!unsavable.isEmpty()) {
        emit error(title, unsavable);
        return;
    }
    ArrayPtr record = newRequest(LogbookRecordFields, fieldCount(LogbookRecordFields));
    MDRData* row = newChangeRow(record.get(), MDR_FLAG_INSERT);
    // One reading of the clock serves both recordTime and eventTime, so the two are equal in the
    // record.
    const double now = GetKelTime();
    writeText(row, "KeyLink", GenGuid32());
    writeText(row, "ShiftKey", shiftKey_);
    writeText(row, "WorkerKey", workerKey_.toUtf8());
    for (const char* f : {"VisaWorkerKey", "ReceiverWorkerKey", "SecondMarkWorkerKey", "OriginRecordKey",
                          "firstMarkTime", "executionTime", "secondMarkTime"})
        writeNull(row, f);
    writeTime(row, "recordTime", now);
    writeTime(row, "eventTime", now);
    // The text is stored in the session's code page, or as UTF-8 when there is no codec.
    writeText(row, "html", codec ? codec->fromUnicode(html) : html.toUtf8());
    writeInt(row, "status", 0);
    writeInt(row, "direction", 0);
    postRow(record.get(), row);

    bool closedElsewhere = false;
    // The session is tested first because sendBlock() uses it without a check of its own.
    // closedElsewhere stays false unless the server was asked and reported the shift closed, so
    // other failures get the general message.
    if (!ses || !sendBlock(record.get(), &closedElsewhere)) {
        // The pending rows stay for another try.
        emit error(title, closedElsewhere ? tr("Смена не найдена или уже закрыта!")
                                          : tr("Не удалось добавить диспетчеров в смену!"));
        return;
    }
    close();
}

// Writes the pending workers and the record between one BlockBeg() and one BlockEnd(). Once the
// block has begun, each way out passes through BlockEnd(), also when the shift turns out not to be
// open and nothing was written.
bool AppendWorkerDialog::sendBlock(MDArray* record, bool* closedElsewhere)
{
    COrvCliSes* ses = sessionOf(this);
    if (!ses->BlockBeg()) {
        qWarning("%s fail request COrvCliSes::BlockBeg!", ApplySignature);
        return false;
    }
    // Read again under the write lock: the shift may have been closed on
    // another workstation before its message reached this one.
    const ShiftChecks::ShiftState state = ShiftChecks::serverShiftState(ses, shiftKey_);
    *closedElsewhere = state == ShiftChecks::ShiftState::Closed;
    if (state != ShiftChecks::ShiftState::Open) {
        qWarning("%s the shift is %s on the server: Data: Table[%s],KeyLink[%s]", ApplySignature,
                 *closedElsewhere ? "closed or gone" : "unreadable", "LogbookWorkshifts", shiftKey_.constData());
        ses->BlockEnd(true, nullptr);
        return false;
    }
    bool ok = ses->SqlUpdate(pending_.name, pending_.array, true, nullptr);
    if (!ok)
        qWarning("%s fail request COrvCliSes::SqlUpdate update %s!", ApplySignature, "LogbookWorkersWorkshift");
    // The record names the workers, so it is not sent when their rows were refused.
    if (ok && !ses->SqlUpdate(QStringLiteral("LogbookRecords"), record, true, nullptr)) {
        qWarning("%s fail request COrvCliSes::SqlUpdate update %s!", ApplySignature, "LogbookRecords");
        ok = false;
    }
    // A refused change rolls the whole block back.
    if (!ses->BlockEnd(true, nullptr)) {
        // When an update has already failed it has logged its own warning; this one is for a
        // failure of the block's end alone.
        if (ok)
            qWarning("%s fail request COrvCliSes::BlockEnd!", ApplySignature);
        ok = false;
    }
    return ok;
}

void AppendWorkerDialog::keyPressEvent(QKeyEvent* event)
{
    if (boundKey(event) == Key::Close)
        close();
    CPopTemplate::keyPressEvent(event);
}

void AppendWorkerDialog::showEvent(QShowEvent* event)
{
    // reload() must come before updateApplyEnabled(): it empties pending_, so the button starts
    // disabled and does not reflect picks from an earlier showing.
    reload();
    updateApplyEnabled();
    resize(400, 300);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
