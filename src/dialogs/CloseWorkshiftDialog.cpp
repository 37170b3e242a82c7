/*
 * Closes a shift: the dispatcher fills in a closing template, may list the workers who accept the
 * shift, and apply() writes it all in one server block. Choosing a template loads its html into
 * the filler, and the filler's changes decide whether the closing button is enabled. apply()
 * gathers its input and builds its rows first, then begins the block, checks the shift and the
 * drafts again on the server and sends the updates one after another. The first failure skips the
 * remaining updates, the block is still ended, and the dialog stays open with its input. Shift key
 * and draft choice last for one showing, as closing the dialog resets them.
 */
#include "CloseWorkshiftDialog.h"

#include "DialogTools.h"
#include "ShiftChecks.h"
#include "ui_CloseWorkshiftDialog.h"

#include <logbook/FieldLists.h>
#include <logbook/KelWrapper.h>
#include <logbook/TextCheck.h>

#include <OrgStruct.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <QCloseEvent>
#include <QTextCodec>
#include <QTextDocumentFragment>

using namespace DialogTools;

namespace {
// The closing's warnings are led by the slot the button runs.
const char* const ApplySignature = "void CloseWorkshiftDialog::apply()";
}  // namespace

CloseWorkshiftDialog::CloseWorkshiftDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags), ui(new Ui_CloseWorkshiftDialog), picker_(new PickerConnection(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("Закрытие смены"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/department.png")));
    ui->templatesWidget->setTextCodec(Codec());
    ui->templatesWidget->setTemplateProps({QStringLiteral("close_wshift")}, true);
    ui->addWorkerButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/add.png")));
    ui->addWorkerButton->setToolTip(tr("Добавить сотрудника"));
    ui->removeWorkerButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/delete.png")));
    ui->removeWorkerButton->setToolTip(tr("Удалить сотрудника"));
    ui->clearWorkersButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/clear.png")));
    ui->clearWorkersButton->setToolTip(tr("Очистить сотрудников"));
    setupWorkersTable(ui->workersTable);
    // The template side is the wider one.
    ui->splitter_2->setSizes({420, 780});
    ui->splitter->setSizes({330, 450});
    ui->templateFiller->setModule(moduleOf(this));
    ui->templateFiller->setOrientation(Qt::Vertical);

    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->templateFiller, &TemplateFiller::templateChanged, this, &CloseWorkshiftDialog::updateStateControls);
    connect(ui->templateFiller, &TemplateFiller::requestEditor, this, &CloseWorkshiftDialog::showEditor);
    connect(ui->addWorkerButton, &QToolButton::clicked, this, &CloseWorkshiftDialog::addWorker);
    connect(ui->removeWorkerButton, &QToolButton::clicked, this, &CloseWorkshiftDialog::removeWorkers);
    connect(ui->clearWorkersButton, &QToolButton::clicked, this, &CloseWorkshiftDialog::clearWorkers);
    connect(ui->workersTable, &QTableWidget::currentCellChanged, this, &CloseWorkshiftDialog::updateWorkshiftControls);
    // apply() reports its own errors through error(), so here its result only decides whether the
    // dialog closes.
    connect(ui->closeWorkshiftButton, &QPushButton::clicked, this, [this] {
        // A failed closing stays open with what the dispatcher entered.
        if (apply())
            close();
    });
    connect(ui->templatesWidget, &TemplatesWidget::selectionChanged, this, &CloseWorkshiftDialog::reloadTemplateText);
    // No row exists yet, so this starts the remove and clear buttons off disabled.
    updateWorkshiftControls();
}

CloseWorkshiftDialog::~CloseWorkshiftDialog() { delete ui; }

QTextCodec* CloseWorkshiftDialog::Codec() const { return codecOf(this); }

// Tables are filed under their names and fetched again with table(). The string given here must
// match the one used in picked() and apply(), for example "LogbookWorkshifts"; the compiler will
// not notice a difference.
void CloseWorkshiftDialog::setWorkersTable(CModelTable* t) { setTable("Workers", t); }
void CloseWorkshiftDialog::setRecordsTable(CModelTable* t) { setTable("LogbookRecords", t); }
void CloseWorkshiftDialog::setWorkshiftsTable(CModelTable* t) { setTable("LogbookWorkshifts", t); }
void CloseWorkshiftDialog::setRolesTable(CModelTable* t) { setTable("Roles", t); }
void CloseWorkshiftDialog::setWorkerRolesTable(CModelTable* t) { setTable("WorkerRoles", t); }

void CloseWorkshiftDialog::setDepartmentsTable(CModelTable* t)
{
    // Tables that the template list needs too are set twice, once for this dialog and once for the
    // widget; both must get the same pointer.
    setTable("Departments", t);
    ui->templatesWidget->setDepartmentsTable(t);
}

void CloseWorkshiftDialog::setOrgTypesTable(CModelTable* t)
{
    setTable("OrgTypes", t);
    ui->templatesWidget->setOrgTypesTable(t);
}

void CloseWorkshiftDialog::setCatsTemplateTable(CModelTable* t)
{
    setTable("LogbookCatsTemplate", t);
    ui->templatesWidget->setCatsTemplateTable(t);
}

void CloseWorkshiftDialog::setTemplatesTable(CModelTable* t)
{
    setTable("LogbookTemplates", t);
    ui->templatesWidget->setTemplatesTable(t);
}

void CloseWorkshiftDialog::setDepartmentKey(const QString& key)
{
    departmentKey_ = key;
    ui->templatesWidget->setRootDepKeyLink(key);
}

void CloseWorkshiftDialog::setOrgTypeKey(const QString& key)
{
    orgTypeKey_ = key;
    ui->templatesWidget->setRootOrgKeyLink(key);
}

void CloseWorkshiftDialog::setCurrentWorkshift(MDRData* workshift) { shiftKey_ = bytesOf(workshift, "KeyLink"); }

int CloseWorkshiftDialog::MessageData(TEventNciParse* event) { return ui->templateFiller->MessageData(event); }

void CloseWorkshiftDialog::reloadTemplates()
{
    // A hidden dialog rebuilds its list when it is next shown (showEvent): a burst
    // of template changes costs it nothing meanwhile.
    if (isVisible())
        ui->templatesWidget->reloadTemplates();
}

// Gives the filled text as plain text, or an empty string when the dispatcher has entered nothing.
// The template's own wording does not count: at least one parameter must hold more than blanks, so
// a parameter of three spaces still means nothing to lose.
QString CloseWorkshiftDialog::unsavedText() const
{
    const TemplateFiller* filler = ui->templateFiller;
    bool typed = false;
    for (int i = 0; i < filler->countParameters() && !typed; ++i)
        typed = !filler->parameterValue(i).trimmed().isEmpty();
    if (!typed)
        return QString();
    return QTextDocumentFragment::fromHtml(filler->filledTemplate(false)).toPlainText().trimmed();
}

void CloseWorkshiftDialog::showEditor(const QString&, uint) {}

// ---------------------------------------------------------------- show and close

void CloseWorkshiftDialog::showEvent(QShowEvent* event)
{
    // The event time starts at the session's current time cut to the minute; the dispatcher can
    // change it before closing the shift.
    const QDateTime now = sessionNow(this);
    ui->eventDateEdit->setDate(now.date());
    ui->eventTimeEdit->setTime(toMinute(now.time()));
    // This reload is what lets reloadTemplates() ignore a hidden dialog: changes that came in
    // meanwhile are picked up here. It has to precede selectFirstTemplate(), which would otherwise
    // choose from the old list.
    ui->templatesWidget->reloadTemplates();
    ui->templatesWidget->selectFirstTemplate();
    updateStateControls();
    resize(1200, 500);
    moveToCenter();
    CPopTemplate::showEvent(event);
}

void CloseWorkshiftDialog::closeEvent(QCloseEvent* event)
{
    // The dialog object can be shown again, so what belonged to this closing is dropped.
    // setCurrentWorkshift() must be called again before the next showing, or apply() will look for
    // a shift with an empty key.
    shiftKey_.clear();
    // Approving drafts has to be asked for anew each time; a choice left over would approve the
    // drafts of the next shift unasked.
    approveDraftRecords_ = false;
    picker_->cut();
    clearWorkers();
    ui->templatesWidget->clearSelection();
    CPopTemplate::closeEvent(event);
}

// ---------------------------------------------------------------- template

void CloseWorkshiftDialog::reloadTemplateText()
{
    // The old text goes first, so with no current template or one without html the filler stays
    // empty and does not show the previous template's text.
    ui->templateFiller->setTemplate(QString());
    const MDRData* row = ui->templatesWidget->currentTemplate();
    if (!row)
        return;
    const QByteArray html = bytesOf(row, "html");
    if (html.isEmpty()) {
        qWarning("%s template does not contains html!", Q_FUNC_INFO);
        return;
    }
    QTextCodec* codec = Codec();
    // The stored bytes are decoded with the session's codec, the reverse of the encoding in
    // apply(); without a codec both sides use UTF-8.
    ui->templateFiller->setTemplate(codec ? codec->toUnicode(html) : QString::fromUtf8(html));
}

void CloseWorkshiftDialog::updateStateControls()
{
    // Runs on each templateChanged signal, so the shift can be closed from the button only while
    // the filler reports its template as filled.
    ui->closeWorkshiftButton->setEnabled(ui->templateFiller->isFilled());
}

// ---------------------------------------------------------------- accepting workers

void CloseWorkshiftDialog::addWorker()
{
    picker_->openForWorker(orgStructDialog_, departmentKey_, [this](const QString& key) { picked(key); });
}

void CloseWorkshiftDialog::picked(const QString& key)
{
    // A worker can be listed once: a second pick of the same key, or a pick without a key, changes
    // nothing.
    if (key.isEmpty() || rowOfWorker(ui->workersTable, key) >= 0)
        return;
    QTextCodec* codec = Codec();
    const QString name = KelWrapper::workerFullName(codec, table("Workers"), key);
    // A key whose full name comes back empty is not listed.
    if (name.isEmpty())
        return;
    appendWorkerRow(ui->workersTable, name, KelWrapper::workerRoles(codec, table("Roles"), table("WorkerRoles"), key), key);
    ui->workersTable->selectRow(0);
    updateWorkshiftControls();
}

void CloseWorkshiftDialog::removeWorkers()
{
    // Only the current row goes, one per click. With no current row nothing is removed, and the
    // buttons are refreshed all the same.
    const QModelIndex current = ui->workersTable->selectionModel()->currentIndex();
    if (current.isValid())
        ui->workersTable->removeRow(current.row());
    updateWorkshiftControls();
}

void CloseWorkshiftDialog::clearWorkers()
{
    ui->workersTable->setRowCount(0);
    updateWorkshiftControls();
}

void CloseWorkshiftDialog::updateWorkshiftControls()
{
    ui->clearWorkersButton->setEnabled(ui->workersTable->rowCount() >= 1);
    const QTableWidgetItem* current = ui->workersTable->currentItem();
    // A cell can be current without being selected, so both are asked: removal is offered only for
    // a row the dispatcher sees highlighted.
    ui->removeWorkerButton->setEnabled(current && current->isSelected());
}

// ---------------------------------------------------------------- closing

QString CloseWorkshiftDialog::recheck(COrvCliSes* ses)
{
    // Turns the server's answer into the text for the user, and an empty string means the closing
    // may go on. Closed and Unread are kept apart because a shift that could not be read may still
    // be open, so the user is not told that it is closed.
    switch (ShiftChecks::serverShiftState(ses, shiftKey_)) {
    case ShiftChecks::ShiftState::Open:
        return QString();
    case ShiftChecks::ShiftState::Closed:
        qWarning("%s failed closing workshift! The shift is closed or gone on the server: Data: Table[%s],%s[%s]",
                 ApplySignature, "LogbookWorkshifts", "KeyLink", shiftKey_.constData());
        return tr("Смена не найдена или уже закрыта!");
    case ShiftChecks::ShiftState::Unread:
        break;
    }
    qWarning("%s failed closing workshift! The shift could not be read: Data: Table[%s],%s[%s]", ApplySignature,
             "LogbookWorkshifts", "KeyLink", shiftKey_.constData());
    return tr("Произошла внутренняя ошибка при закрытии смены!");
}

bool CloseWorkshiftDialog::apply()
{
    const QString title = tr("Ошибка закрытия смены");
    const QString internal = tr("Произошла внутренняя ошибка при закрытии смены!");
    COrvCliSes* ses = sessionOf(this);
    // The shift may have been closed or removed elsewhere since the dialog opened.
    CModelTable* shifts = table("LogbookWorkshifts");
    const MDRData* shift = rowByKey(shifts, shiftKey_);
    // A missing session, an unknown shift and a shift that already has a closer all end here,
    // before any block is begun.
    if (!ses || !shift || !bytesOf(shift, "CloseWorkerKey").isEmpty()) {
        emit error(title, tr("Смена не найдена или уже закрыта!"));
        return false;
    }

    // Every input is read before the first write.
    QTextCodec* codec = Codec();
    const QDateTime event = chosenDateTime(ui->eventDateEdit, ui->eventTimeEdit);
    const QString html = ui->templateFiller->filledTemplate(true);
    const QByteArray worker = workerKey_.toUtf8();
    // A text the code page cannot hold stays in the dialog to be mended, not stored with "?".
    const QString unsavable = TextCheck::refusal(codec, html);
    if (!unsavable.isEmpty()) {
        emit error(title, unsavable);
        return false;
    }

    QList<QByteArray> drafts;
    // Collects candidates from the local table only; serverDrafts() later decides which of them
    // are still drafts.
    if (approveDraftRecords_) {
        // Only this shift's drafts, whoever wrote them.
        const CModelTable* records = table("LogbookRecords");
        const MDArray* a = records ? records->array : nullptr;
        // The field is looked up once on the array and used for each row. If the table has no
        // status field the loop does not run, and no draft is approved.
        const MDRField* status = MDRFldByName(a, "status");
        for (int i = 0; status && i < MDARecCount(a); ++i) {
            const MDRData* r = MDARec(a, 0, i);
            // Status 1 marks a draft, and approval writes 0 further down. A NULL status is not
            // taken for a draft, and the shift key keeps out drafts of other shifts held in the
            // same table.
            if (MDRIsNull(status, r) || MDRGetAsInt32(status, r) != 1 || bytesOf(r, "ShiftKey") != shiftKey_)
                continue;
            drafts << bytesOf(r, "KeyLink");
        }
    }

    ArrayPtr record = newRequest(LogbookRecordFields, fieldCount(LogbookRecordFields));
    MDRData* row = newChangeRow(record.get(), MDR_FLAG_INSERT);
    writeText(row, "KeyLink", GenGuid32());
    writeText(row, "ShiftKey", shiftKey_);
    writeText(row, "WorkerKey", worker);
    for (const char* f : {"VisaWorkerKey", "ReceiverWorkerKey", "SecondMarkWorkerKey", "firstMarkTime",
                          "secondMarkTime", "executionTime"})
        writeNull(row, f);
    // Both times come from the date and time chosen in the dialog, not from the clock, so a
    // closing entered late is recorded at the moment the dispatcher gave.
    writeTime(row, "recordTime", DateTime_To_KelTime(event));
    writeTime(row, "eventTime", DateTime_To_KelTime(event));
    writeText(row, "html", codec ? codec->fromUnicode(html) : html.toUtf8());
    writeInt(row, "status", 0);
    writeInt(row, "direction", 0);
    postRow(record.get(), row);

    // Only the closer changes: the planned end stays.
    ArrayPtr closing = newRequest(LogbookWorkshiftFields, fieldCount(LogbookWorkshiftFields));
    row = newChangeRow(closing.get(), MDR_FLAG_UPDATE);
    // KeyLink tells which shift the update is for; CloseWorkerKey is the one other field written,
    // and filling it is what makes the shift count as closed.
    MDRSetText(MDRFldByName(row, "KeyLink"), row, shiftKey_);
    writeText(row, "CloseWorkerKey", worker);
    postRow(closing.get(), row);

    ArrayPtr accepting = newRequest(LogbookWorkersWorkshiftFields, fieldCount(LogbookWorkersWorkshiftFields));
    for (int r = 0; r < ui->workersTable->rowCount(); ++r) {
        const QTableWidgetItem* item = ui->workersTable->item(r, 0);
        // The worker's key is kept in the first column's item under Qt::UserRole, not in its
        // visible text. A row without an item or key is skipped, as it names nobody.
        const QByteArray key = item ? item->data(Qt::UserRole).toString().toUtf8() : QByteArray();
        if (key.isEmpty())
            continue;
        MDRData* w = newChangeRow(accepting.get(), MDR_FLAG_INSERT);
        writeText(w, "KeyLink", GenGuid32());
        writeText(w, "WorkshiftKey", shiftKey_);
        writeText(w, "WorkerKey", key);
        // These workers take the shift over at its end, which opening = false records; workers
        // added while it runs are written with true.
        writeBool(w, "opening", false);
        postRow(accepting.get(), w);
    }

    // Until here nothing has reached the server, so a block that cannot begin needs no BlockEnd().
    if (!ses->BlockBeg()) {
        qWarning("%s failed closing workshift! BlockBeg returned FALSE!", ApplySignature);
        emit error(title, internal);
        return false;
    }
    // Read again under the write lock: another workstation may have closed the
    // shift, or approved or deleted a draft, before its message reached this one.
    QString failure = recheck(ses);
    // From here on failure steers the steps: while it is empty the next update is sent, and once
    // it holds a text the rest are skipped. The user thus sees the first cause and not one that
    // followed from it.
    ArrayPtr approval = newRequest(LogbookRecordFields, fieldCount(LogbookRecordFields));
    QSet<QByteArray> stillDrafts;
    // The server is asked for drafts only when the shift is still open and there is something to
    // approve. A failed read stops the closing, since the approval could not be decided.
    if (failure.isEmpty() && !drafts.isEmpty() && !ShiftChecks::serverDrafts(ses, shiftKey_, &stillDrafts)) {
        qWarning("%s failed approving draft records! The drafts could not be read: Data: Table[%s]", ApplySignature,
                 "LogbookRecords");
        failure = internal;
    }
    for (const QByteArray& key : qAsConst(drafts)) {
        // With local drafts A, B and C and a server that still lists A and C, two rows are built
        // and B is left alone: it was approved or deleted meanwhile. If the recheck failed,
        // stillDrafts was never filled and no row is built.
        if (!stillDrafts.contains(key))
            continue;
        MDRData* row = newChangeRow(approval.get(), MDR_FLAG_UPDATE);
        MDRSetText(MDRFldByName(row, "KeyLink"), row, key);
        writeInt(row, "status", 0);
        postRow(approval.get(), row);
    }
    // Having no drafts left to approve is no failure: the empty update is not sent and the closing
    // goes on.
    if (failure.isEmpty() && MDARecCount(approval.get()) > 0 && !ses->SqlUpdate(QStringLiteral("LogbookRecords"), approval.get(), true, nullptr)) {
        qWarning("%s failed approving draft records! SqlUpdate returned FALSE! Data: Table[%s]", ApplySignature,
                 "LogbookRecords");
        failure = tr("Не удалось утвердить черновые записи смены!");
    }
    // The record about the closing goes out while the shift is still open; the update that sets
    // its closer follows.
    if (failure.isEmpty() && !ses->SqlUpdate(QStringLiteral("LogbookRecords"), record.get(), true, nullptr)) {
        qWarning("%s error create record about closing workshift! SqlUpdate returned FALSE! Data: Table[%s],%s",
                 ApplySignature, "LogbookRecords", qPrintable(describeRow(record.get(), MDARec(record.get(), 0, 0))));
        failure = tr("Не удалось создать запись о закрытии смены!");
    }
    if (failure.isEmpty() && !ses->SqlUpdate(QStringLiteral("LogbookWorkshifts"), closing.get(), true, nullptr)) {
        qWarning("%s failed closing workshift! SqlUpdate returned FALSE! Data: Table[%s],%s[%s],%s[%s]", ApplySignature,
                 "LogbookWorkshifts", "KeyLink", shiftKey_.constData(), "CloseWorkerKey", worker.constData());
        failure = internal;
    }
    // The list of accepting workers may be empty, and then the shift is closed without this
    // update.
    if (failure.isEmpty() && MDARecCount(accepting.get()) > 0 &&
        !ses->SqlUpdate(QStringLiteral("LogbookWorkersWorkshift"), accepting.get(), true, nullptr)) {
        qWarning("%s failed closing workshift! SqlUpdate returned FALSE! Data: Table[%s]", ApplySignature,
                 "LogbookWorkersWorkshift");
        failure = internal;
    }
    // A refused step rolls the whole block back: nothing of the closing stays.
    if (!ses->BlockEnd(true, nullptr) && failure.isEmpty()) {
        // BlockEnd() stands first in the condition so that it runs in both cases; with the
        // operands swapped, a failed step would leave the block open. An earlier failure keeps its
        // own text, for example the one about drafts, and is not replaced by the general one.
        qWarning("%s failed closing workshift! BlockEnd returned FALSE!", ApplySignature);
        failure = internal;
    }
    if (!failure.isEmpty()) {
        // One message is sent for the whole closing, after the block has ended, so whatever
        // answers the signal does not hold up the server's write lock.
        emit error(title, failure);
        return false;
    }
    return true;
}
