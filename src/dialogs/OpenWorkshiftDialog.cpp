/*
 * Collects what is needed to open a department's shift: the interval, the workers and a text made
 * from a template. Each show rebuilds the templates, the shift definitions and the workers list,
 * and then fills the template. Choosing a shift definition sets the date and time editors, whose
 * changes rewrite the interval in the text and re-evaluate the apply button. Choosing a template
 * replaces the text and fills its known parameters from the tables held by name in tables_.
 * Further workers come from a shared picker, one per opening, and the list items carry the worker
 * keys in Qt::UserRole.
 */
#include "OpenWorkshiftDialog.h"

#include "ui_OpenWorkshiftDialog.h"

#include "DialogTools.h"
#include "logbook/KelWrapper.h"

#include <OrgStruct.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <QCloseEvent>
#include <QEvent>
#include <QHeaderView>
#include <QShowEvent>
#include <QTextCodec>
#include <QtDebug>

namespace {

// Without a codec, which is the case when the parent is no module, the bytes are read as UTF-8.
QString decoded(QTextCodec* codec, const QByteArray& bytes)
{
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

void setUpTable(QTableWidget* t)
{
    t->setShowGrid(true);
    t->setAlternatingRowColors(true);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
}

QString roman(int group)
{
    static const char* const numerals[] = {"I", "II", "III", "IV", "V"};
    // Group 4 reads numerals[3] and gives "IV". Numbers outside 1 to 5 have no entry and are
    // written in digits, so 6 gives "6".
    return group >= 1 && group <= 5 ? QLatin1String(numerals[group - 1]) : QString::number(group);
}

}  // namespace

OpenWorkshiftDialog::OpenWorkshiftDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags), ui(new Ui_OpenWorkshiftDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("OpenWorkshiftDialog"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/department.png")));
    setWindowTitle(tr("Открытие смены"));

    ui->templatesWidget->setTextCodec(Codec());
    ui->templatesWidget->setTemplateProps({QStringLiteral("open_wshift")}, true);

    ui->addWorkerButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/add.png")));
    ui->removeWorkerButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/delete.png")));
    ui->clearWorkersButton->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/clear.png")));

    setUpTable(ui->workersTable);
    ui->workersTable->setColumnCount(2);
    ui->workersTable->setHorizontalHeaderLabels({tr("ФИО"), tr("Должность")});
    ui->workersTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->workersTable->horizontalHeader()->setStretchLastSection(true);
    setUpTable(ui->shiftsTable);

    ui->templateFiller->setModule(DialogTools::moduleOf(this));
    ui->templateFiller->setOrientation(Qt::Vertical);
    ui->changeTemplateCheck->setChecked(true);
    ui->splitter_3->setSizes({480, 720});
    ui->splitter_2->setSizes({280, 440});

    connect(ui->templateFiller, &TemplateFiller::templateChanged, this, &OpenWorkshiftDialog::updateStateControls);
    connect(ui->workersTable, &QTableWidget::currentCellChanged, this, &OpenWorkshiftDialog::updateWorkshiftControls);
    connect(ui->templateFiller, &TemplateFiller::requestEditor, this, &OpenWorkshiftDialog::showEditor);
    connect(ui->shiftsTable, &QTableWidget::currentCellChanged, this, &OpenWorkshiftDialog::changeSelectedShift);
    connect(ui->applyButton, &QPushButton::clicked, this, &OpenWorkshiftDialog::apply);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->addWorkerButton, &QToolButton::clicked, this, &OpenWorkshiftDialog::addWorker);
    connect(ui->removeWorkerButton, &QToolButton::clicked, this, &OpenWorkshiftDialog::removeWorkers);
    connect(ui->clearWorkersButton, &QToolButton::clicked, this, &OpenWorkshiftDialog::clearWorkers);
    // The order of the two slots matters: Qt calls them in the order of connection, so the
    // interval is written into the template before updateStateControls asks whether the template
    // is filled.
    for (auto slot : {&OpenWorkshiftDialog::changeIntervalTemplate, &OpenWorkshiftDialog::updateStateControls}) {
        connect(ui->startDateEdit, &QDateEdit::dateChanged, this, slot);
        connect(ui->endDateEdit, &QDateEdit::dateChanged, this, slot);
        connect(ui->startTimeEdit, &QTimeEdit::timeChanged, this, slot);
        connect(ui->endTimeEdit, &QTimeEdit::timeChanged, this, slot);
        // Ticking the box writes the current interval at once. Unticking leaves the text as it is,
        // because changeIntervalTemplate returns early. The box has no part in the apply rule, so
        // the second slot is not connected to it.
        if (slot == &OpenWorkshiftDialog::changeIntervalTemplate)
            connect(ui->changeTemplateCheck, &QCheckBox::clicked, this, slot);
    }
    connect(ui->templatesWidget, &TemplatesWidget::selectionChanged, this, &OpenWorkshiftDialog::templateChosen);
}

OpenWorkshiftDialog::~OpenWorkshiftDialog()
{
    // Gives the shared picker back while this object is still whole: the connection and the event
    // filter go, and the picker's root is reset if a pick was pending.
    dropPickerConnection();
    delete ui;
}

QTextCodec* OpenWorkshiftDialog::Codec() const { return DialogTools::codecOf(this); }

// ---------------------------------------------------------------- setters

void OpenWorkshiftDialog::setOrgStructDialog(OrgStructDialog* dialog) { orgStructDialog_ = dialog; }
// The names used in these setters are the ones that table() is asked for later; a name changed in
// one place only makes the lookup come back empty.
void OpenWorkshiftDialog::setWorkersTable(CModelTable* t) { tables_.insert(QStringLiteral("Workers"), t); }
void OpenWorkshiftDialog::setOrganizationsTable(CModelTable* t) { tables_.insert(QStringLiteral("Organizations"), t); }
void OpenWorkshiftDialog::setShiftsTable(CModelTable* t) { tables_.insert(QStringLiteral("Shifts"), t); }
void OpenWorkshiftDialog::setRolesTable(CModelTable* t) { tables_.insert(QStringLiteral("Roles"), t); }
void OpenWorkshiftDialog::setWorkerRolesTable(CModelTable* t) { tables_.insert(QStringLiteral("WorkerRoles"), t); }

void OpenWorkshiftDialog::setDepartmentsTable(CModelTable* t)
{
    // The table has two readers: the dialog finds it by name when it fills the template, and the
    // templates widget gets it directly. The setters below that also call the widget work the same
    // way.
    tables_.insert(QStringLiteral("Departments"), t);
    ui->templatesWidget->setDepartmentsTable(t);
}

void OpenWorkshiftDialog::setOrgTypesTable(CModelTable* t)
{
    tables_.insert(QStringLiteral("OrgTypes"), t);
    ui->templatesWidget->setOrgTypesTable(t);
}

void OpenWorkshiftDialog::setCatsTemplateTable(CModelTable* t)
{
    tables_.insert(QStringLiteral("LogbookCatsTemplate"), t);
    ui->templatesWidget->setCatsTemplateTable(t);
}

void OpenWorkshiftDialog::setTemplatesTable(CModelTable* t)
{
    tables_.insert(QStringLiteral("LogbookTemplates"), t);
    ui->templatesWidget->setTemplatesTable(t);
}

void OpenWorkshiftDialog::setDepartmentKey(const QString& key)
{
    // The key is used in three ways: it selects the shift definitions, limits the worker picker
    // and fills the template's department parameter. The list of shifts is not rebuilt here but at
    // the next show.
    departmentKey_ = key;
    ui->templatesWidget->setRootDepKeyLink(key);
}

void OpenWorkshiftDialog::setOrgTypeKey(const QString& key)
{
    orgTypeKey_ = key;
    ui->templatesWidget->setRootOrgKeyLink(key);
}

int OpenWorkshiftDialog::MessageData(TEventNciParse* event) { return ui->templateFiller->MessageData(event); }

void OpenWorkshiftDialog::reloadTemplates()
{
    // A hidden dialog rebuilds its list when it is next shown (showEvent): a burst
    // of template changes costs it nothing meanwhile.
    if (isVisible())
        ui->templatesWidget->reloadTemplates();
}

void OpenWorkshiftDialog::showEditor(const QString&, uint) {}

// ---------------------------------------------------------------- show and close

void OpenWorkshiftDialog::showEvent(QShowEvent* event)
{
    // The codec is read from the module again at each show, before the templates are reloaded, so
    // the widget does not keep the one from construction.
    ui->templatesWidget->setTextCodec(Codec());
    ui->templatesWidget->reloadTemplates();
    ui->templatesWidget->selectFirstTemplate();

    reloadShifts();
    if (ui->shiftsTable->rowCount() > 0)
        ui->shiftsTable->selectRow(0);
    // Selecting a row already runs this through currentCellChanged. The direct call serves an
    // empty list, where no signal comes and the default interval of one hour has to be set.
    changeSelectedShift();

    // Called directly because the editors signal only a changed value: an interval equal to the
    // one they already held would send nothing.
    changeIntervalTemplate();
    autoFillTemplate();
    setDefaultWorkshiftComposition();
    uploadLastWorkshift();
    // These two come last, as they read the editors, the template and the workers list that the
    // steps above have set.
    updateStateControls();
    updateWorkshiftControls();

    resize(1200, 600);
    moveToCenter();
    CPopTemplate::showEvent(event);
}

void OpenWorkshiftDialog::closeEvent(QCloseEvent* event)
{
    // Workers picked but not applied are dropped together with the template choice, so they do not
    // carry over to the next opening.
    clearWorkers();
    ui->templatesWidget->clearSelection();
    CPopTemplate::closeEvent(event);
}

// ---------------------------------------------------------------- shift definitions

void OpenWorkshiftDialog::reloadShifts()
{
    QTableWidget* t = ui->shiftsTable;
    // Clearing the table can move the current cell to none. Unblocked, that would run
    // changeSelectedShift and put the default interval into the editors during the rebuild.
    const QSignalBlocker block(t);
    t->clear();
    t->setRowCount(0);
    CModelTable* shifts = table(QStringLiteral("Shifts"));
    // Leaves the list empty, which showEvent and changeSelectedShift treat as a shift without a
    // definition.
    if (departmentKey_.isEmpty() || !shifts || !shifts->array)
        return;
    const MDArray* a = shifts->array;
    const MDRField* dep = MDRFldByName(a, "DepartmentKey");
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* name = MDRFldByName(a, "name_");
    const MDRField* start = MDRFldByName(a, "startTime");
    const MDRField* end = MDRFldByName(a, "endTime");
    if (!dep || !key)
        return;
    const QByteArray mine = departmentKey_.toUtf8();
    // The matching rows are gathered first, so the table can be given its final row count before
    // any item is set.
    QVector<const MDRData*> rows;
    for (int i = 0; i < MDARecCount(a); ++i) {
        const MDRData* r = MDARec(a, 0, i);
        if (!MDRIsNull(dep, r) && MDRGetBytes(dep, r) == mine)
            rows << r;
    }
    // The clear above also removed the header texts, so they are set again at each rebuild.
    t->setColumnCount(2);
    t->setRowCount(rows.size());
    t->setHorizontalHeaderLabels({tr("Наименование"), tr("Интервал")});
    t->verticalHeader()->hide();
    for (int row = 0; row < rows.size(); ++row) {
        const MDRData* r = rows[row];
        const QString keyLink = decoded(Codec(), MDRGetBytes(key, r));
        const QString title = name && !MDRIsNull(name, r) ? decoded(Codec(), MDRGetBytes(name, r)) : QString();
        QDateTime from, to;
        // A missing time field counts as 0. With both missing, the interval runs from midnight
        // today to midnight tomorrow, as equal ends are stretched to 24 hours.
        toCurrentInterval(start ? MDRGetAsDouble(start, r) : 0, end ? MDRGetAsDouble(end, r) : 0, from, to);
        const QString interval = from.toString(QStringLiteral("dd.MM hh:mm")) + QStringLiteral(" - ") +
                                 to.toString(QStringLiteral("dd.MM hh:mm"));
        int column = 0;
        for (const QString& text : {title, interval}) {
            auto* item = new QTableWidgetItem(text);
            // Both columns carry the key, so a row can be identified from either;
            // changeSelectedShift reads it from column 1.
            item->setData(Qt::UserRole, keyLink);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            t->setItem(row, column++, item);
        }
    }
    t->resizeColumnsToContents();
}

// Places a shift's stored times on the current day. The sign of the start alone selects the
// reading for both values: negative ones give just their time of day, others are added to today's
// midnight. A shift from 20:00 to 08:00 first gets both moments today; as 08:00 is not after
// 20:00, the end moves on by 86400 seconds to tomorrow 08:00. A shift from 08:00 to 20:00 stays
// within today.
void OpenWorkshiftDialog::toCurrentInterval(double start, double end, QDateTime& from, QDateTime& to) const
{
    COrvCliSes* ses = DialogTools::sessionOf(this);
    // The day is the session's where there is one, so near midnight the interval follows the
    // session's clock and not that of this computer.
    QDateTime today = ses ? ses->KelTimeToSesTime() : QDateTime::currentDateTime();
    today.setTime(QTime(0, 0));
    if (start < 0) {
        from = QDateTime(today.date(), KelTime_to_DateTime(start, -1).time());
        to = QDateTime(today.date(), KelTime_to_DateTime(end, -1).time());
    } else {
        const double base = DateTime_To_KelTime(today);
        from = KelTime_to_DateTime(base + start, -1);
        to = KelTime_to_DateTime(base + end, -1);
    }
    // A night shift ends the next day; one whose end equals its start lasts 24 hours.
    // The two moments on today's date decide, not the raw values: times of the
    // day given as negative values carry dates that mean nothing.
    if (to <= from)
        to = to.addSecs(86400);
}

void OpenWorkshiftDialog::changeSelectedShift()
{
    const int row = ui->shiftsTable->currentRow();
    QTableWidgetItem* item = row >= 0 ? ui->shiftsTable->item(row, 1) : nullptr;
    QDateTime from, to;
    if (!item) {
        // Without a chosen definition the interval starts now and lasts one hour. At 23:30 it ends
        // at 00:30 of the next day, which is why the end date is set along with the time.
        from = DialogTools::sessionNow(this);
        to = from.addSecs(3600);
    } else {
        const QByteArray key = item->data(Qt::UserRole).toString().toUtf8();
        if (key.isEmpty())
            return;
        CModelTable* shifts = table(QStringLiteral("Shifts"));
        // The row is looked up again by its key, since the list keeps no pointer into the table.
        // If it has gone meanwhile, the editors keep their values.
        const MDRData* r = DialogTools::rowByKey(shifts, key);
        if (!r)
            return;
        const MDRField* start = MDRFldByName(shifts->array, "startTime");
        const MDRField* end = MDRFldByName(shifts->array, "endTime");
        toCurrentInterval(start ? MDRGetAsDouble(start, r) : 0, end ? MDRGetAsDouble(end, r) : 0, from, to);
    }
    // Each setter that changes a value signals at once, so the connected slots may see a mix of
    // old and new values in between. The last change leaves them with the final interval.
    ui->startDateEdit->setDate(from.date());
    ui->startTimeEdit->setTime(DialogTools::toMinute(from.time()));
    ui->endDateEdit->setDate(to.date());
    ui->endTimeEdit->setTime(DialogTools::toMinute(to.time()));
}

QDateTime OpenWorkshiftDialog::chosenStart() const
{
    return DialogTools::chosenDateTime(ui->startDateEdit, ui->startTimeEdit);
}

QDateTime OpenWorkshiftDialog::chosenEnd() const { return DialogTools::chosenDateTime(ui->endDateEdit, ui->endTimeEdit); }

void OpenWorkshiftDialog::changeIntervalTemplate()
{
    if (!ui->changeTemplateCheck->isChecked())
        return;
    // A template may lack this parameter, and then nothing is written. When it occurs more than
    // once, the first place is filled.
    const QList<int> found = ui->templateFiller->findParameter(QStringLiteral("interval"));
    if (found.isEmpty())
        return;
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
    ui->templateFiller->setParameterValue(
        found.first(), tr("с %1 по %2").arg(chosenStart().toString(format), chosenEnd().toString(format)), QString());
}

// ---------------------------------------------------------------- composition

QString OpenWorkshiftDialog::fullName(const QString& key) const
{
    return KelWrapper::workerFullName(Codec(), table(QStringLiteral("Workers")), key);
}

QString OpenWorkshiftDialog::roles(const QString& key) const
{
    return KelWrapper::workerRoles(Codec(), table(QStringLiteral("Roles")), table(QStringLiteral("WorkerRoles")), key);
}

void OpenWorkshiftDialog::appendWorkerRow(const QString& key, const QString& name, const QString& roleText, bool own)
{
    QTableWidget* t = ui->workersTable;
    const int row = t->rowCount();
    // The row is inserted before its items are set. Both items get the key, so the current cell
    // identifies the worker in either column.
    t->insertRow(row);
    auto* nameItem = new QTableWidgetItem(COrvCliMod::icon(QStringLiteral(":/icons/employee.png")), name);
    auto* rolesItem = new QTableWidgetItem(roleText);
    for (QTableWidgetItem* item : {nameItem, rolesItem}) {
        item->setData(Qt::UserRole, key);
        // The user's own row can be neither chosen nor removed.
        item->setFlags(own ? Qt::NoItemFlags : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    t->setItem(row, 0, nameItem);
    t->setItem(row, 1, rolesItem);
}

// Reduces the list to the user's own row, which is therefore row 0 and present even when no name
// is found. Other code relies on this: workerPicked makes row 0 current, and a list of one row
// counts as having nothing to clear.
void OpenWorkshiftDialog::setDefaultWorkshiftComposition()
{
    ui->workersTable->setRowCount(0);
    appendWorkerRow(workerKey_, fullName(workerKey_), roles(workerKey_), true);
}

void OpenWorkshiftDialog::clearWorkers()
{
    setDefaultWorkshiftComposition();
    updateWorkshiftControls();
}

// Returns the keys from top to bottom, the user's own first. Rows with an empty key are left out,
// so the result can be shorter than the list.
QStringList OpenWorkshiftDialog::compositionKeys() const
{
    QStringList keys;
    for (int row = 0; row < ui->workersTable->rowCount(); ++row)
        if (QTableWidgetItem* item = ui->workersTable->item(row, 0))
            if (!item->data(Qt::UserRole).toString().isEmpty())
                keys << item->data(Qt::UserRole).toString();
    return keys;
}

void OpenWorkshiftDialog::addWorker()
{
    if (!orgStructDialog_)
        return;
    // Must come before setRootDepartment, because dropping a pending connection resets the
    // picker's root. It also keeps a repeated click from connecting twice.
    dropPickerConnection();
    pickConnection_ = connect(orgStructDialog_, &OrgStructDialog::itemSelected, this, &OpenWorkshiftDialog::workerPicked);
    // The picker is shared: once it closes, its picks are another dialog's.
    orgStructDialog_->removeEventFilter(this);
    orgStructDialog_->installEventFilter(this);
    orgStructDialog_->widget()->setRootDepartment(departmentKey_);
    orgStructDialog_->widget()->setSelectionType(OrgStruct::Worker);
    orgStructDialog_->show();
}

bool OpenWorkshiftDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The connection is part of the test, so hiding the picker has no effect here once a pick has
    // been taken. The event is passed on in either case.
    if (watched == orgStructDialog_ && event->type() == QEvent::Hide && pickConnection_) {
        // The picker emits its pick right after it closes: let that pick arrive first.
        QMetaObject::invokeMethod(this, [this] { dropPickerConnection(); }, Qt::QueuedConnection);
    }
    return CPopTemplate::eventFilter(watched, event);
}

void OpenWorkshiftDialog::dropPickerConnection()
{
    // Without a connection of its own the dialog leaves the picker untouched; its root may have
    // been set by another dialog.
    if (!pickConnection_)
        return;
    disconnect(pickConnection_);
    pickConnection_ = QMetaObject::Connection();
    if (orgStructDialog_) {
        orgStructDialog_->removeEventFilter(this);
        orgStructDialog_->widget()->resetRoot();
    }
}

void OpenWorkshiftDialog::workerPicked(const OrgStruct::SelectedItem& item)
{
    // Dropped on the first pick, whether it is usable or not, so each opening of the picker adds
    // at most one worker.
    dropPickerConnection();
    const QString key = item.workerKey;
    if (key.isEmpty())
        return;
    // A worker already in the list is skipped without a message. This includes the user, whose row
    // is compared like the others.
    for (int row = 0; row < ui->workersTable->rowCount(); ++row)
        if (QTableWidgetItem* it = ui->workersTable->item(row, 0))
            if (it->data(Qt::UserRole).toString() == key)
                return;
    const QString name = fullName(key);
    // A key that yields no name is not added, so no blank row appears for a picked worker.
    if (name.isEmpty())
        return;
    appendWorkerRow(key, name, roles(key), false);
    // The own row has no flags, so the view would refuse it as current.
    QTableWidget* t = ui->workersTable;
    // With the user's own row current, updateWorkshiftControls disables the remove button, and
    // another row has to be chosen before anything can be removed.
    t->selectionModel()->setCurrentIndex(t->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    updateWorkshiftControls();
}

void OpenWorkshiftDialog::removeWorkers()
{
    const QModelIndex current = ui->workersTable->selectionModel()->currentIndex();
    // Tested here too and not just through the button, because the user's own row can be current
    // after a pick. The row to remove is the current one.
    if (current.isValid() && current.data(Qt::UserRole).toString() != workerKey_)
        ui->workersTable->removeRow(current.row());
    updateWorkshiftControls();
}

void OpenWorkshiftDialog::updateWorkshiftControls()
{
    // One row is the user's own, so clearing has an effect from the second row on.
    ui->clearWorkersButton->setEnabled(ui->workersTable->rowCount() >= 2);
    QTableWidgetItem* current = ui->workersTable->currentItem();
    ui->removeWorkerButton->setEnabled(current && current->data(Qt::UserRole).toString() != workerKey_);
}

// ---------------------------------------------------------------- template

void OpenWorkshiftDialog::templateChosen()
{
    // The text is replaced before anything is filled in, since the values belong to the parameters
    // of the template just loaded. Without a chosen template the filler is left empty.
    reloadTemplateText();
    if (!ui->templatesWidget->currentTemplate())
        return;
    changeIntervalTemplate();
    autoFillTemplate();
}

void OpenWorkshiftDialog::reloadTemplateText()
{
    // Emptied first, so that the returns below do not leave the text of the template chosen
    // before.
    ui->templateFiller->setTemplate(QString());
    const MDRData* row = ui->templatesWidget->currentTemplate();
    if (!row)
        return;
    const MDRField* html = MDRFldByName(row, "html");
    if (!html || MDRIsNull(html, row) || MDRGetTextLen(html, row) == 0) {
        qWarning().noquote() << Q_FUNC_INFO << "template does not contains html!";
        return;
    }
    ui->templateFiller->setTemplate(decoded(Codec(), MDRGetBytes(html, row)));
}

// Writes a parameter's visible text and the key behind it. A template without the parameter is
// left as it is; with several of the same name, the first is filled.
void OpenWorkshiftDialog::fillFirst(const char* parameter, const QString& text, const QString& data)
{
    const QList<int> found = ui->templateFiller->findParameter(QLatin1String(parameter));
    if (!found.isEmpty())
        ui->templateFiller->setParameterValue(found.first(), text, data);
}

void OpenWorkshiftDialog::autoFillTemplate()
{
    // Each step checks for its own parameter and returns if the template has none, so a template
    // may use any subset of them.
    autoFillWorker();
    autoFillDepartment();
    autoFillOrganization();
    autoFillWorkshiftWorkers();
    autoFillWorkshiftWorkersGroups();
}

void OpenWorkshiftDialog::autoFillWorker()
{
    // Checked before the name is looked up, so the warning appears only for a template that asks
    // for the name.
    if (ui->templateFiller->findParameter(QStringLiteral("employee_fio")).isEmpty())
        return;
    const QString name = fullName(workerKey_);
    if (name.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "can not auto fill employee: full name is empty!";
        return;
    }
    fillFirst("employee_fio", name, workerKey_);
}

// Fills a parameter with the name_ of the row that has the given key. The table name must be one
// used by the setters, and the message in missing needs a %1 for the key. An unused parameter, an
// empty key or an empty name ends it silently; a key without a row is logged.
void OpenWorkshiftDialog::autoFillNamed(const char* parameter, const char* tableName, const QString& key,
                                        const char* missing)
{
    if (ui->templateFiller->findParameter(QLatin1String(parameter)).isEmpty() || key.isEmpty())
        return;
    CModelTable* t = table(QLatin1String(tableName));
    QTextCodec* codec = Codec();
    // rowByKey compares stored bytes, so the key is encoded with the module's codec first. It also
    // accepts a null table; once a row is found, the table used below is known to exist.
    const MDRData* row = DialogTools::rowByKey(t, codec ? codec->fromUnicode(key) : key.toUtf8());
    if (!row) {
        qWarning().noquote() << Q_FUNC_INFO << QString::fromLatin1(missing).arg(key);
        return;
    }
    const MDRField* name = MDRFldByName(t->array, "name_");
    if (!name || MDRIsNull(name, row) || MDRGetTextLen(name, row) == 0)
        return;
    fillFirst(parameter, decoded(codec, MDRGetBytes(name, row)), key);
}

void OpenWorkshiftDialog::autoFillDepartment()
{
    autoFillNamed("department", "Departments", departmentKey_, "Not found department %1!");
}

void OpenWorkshiftDialog::autoFillOrganization()
{
    autoFillNamed("organization", "Organizations", organizationKey_, "Not found organization %1!");
}

// Uses the shared picker's widget as a lookup: it selects the user there and reads the item back,
// which changes the picker's selection. A first name starting with A and a patronymic starting
// with P give "LastName A. P."; an empty part is left out with its dot. On failure the name is
// empty and the group is 0.
QString OpenWorkshiftDialog::workerShortName(int* group)
{
    *group = 0;
    if (!orgStructDialog_ || workerKey_.isEmpty())
        return QString();
    OrgStructWidget* w = orgStructDialog_->widget();
    w->setSelectionType(OrgStruct::Worker);
    w->setCurrectItem(OrgStruct::Worker, workerKey_);
    const OrgStruct::SelectedItem item = w->selectedItem();
    // Only the user's own item may give the user's name.
    if (item.type != OrgStruct::Worker || item.workerKey != workerKey_)
        return QString();
    QString name = item.lastName;
    if (!item.firstName.isEmpty())
        name += QStringLiteral(" ") + item.firstName.left(1) + QStringLiteral(".");
    if (!item.patronymicName.isEmpty())
        name += QStringLiteral(" ") + item.patronymicName.left(1) + QStringLiteral(".");
    *group = item.group;
    return name;
}

void OpenWorkshiftDialog::autoFillWorkshiftWorkers()
{
    if (ui->templateFiller->findParameter(QStringLiteral("shift_workers")).isEmpty())
        return;
    // workerShortName needs a place for the group, but this parameter shows the name alone.
    int group = 0;
    const QString name = workerShortName(&group);
    if (name.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "can not auto fill shift_workers: full name is empty!";
        return;
    }
    fillFirst("shift_workers", name, workerKey_);
}

void OpenWorkshiftDialog::autoFillWorkshiftWorkersGroups()
{
    if (ui->templateFiller->findParameter(QStringLiteral("shift_workers_groups")).isEmpty())
        return;
    int group = 0;
    QString name = workerShortName(&group);
    if (name.isEmpty()) {
        qWarning().noquote() << Q_FUNC_INFO << "can not auto fill shift_workers_groups: full name is empty!";
        return;
    }
    // Group 4 appends " гр.IV" to the name. Group 0 or less adds nothing, so the parameter then
    // holds the same text as shift_workers.
    if (group > 0)
        name += QStringLiteral(" ") + tr("гр.") + roman(group);
    fillFirst("shift_workers_groups", name, workerKey_);
}

// ---------------------------------------------------------------- enabling

void OpenWorkshiftDialog::updateStateControls()
{
    // The start has to lie before the end and, where the end of the last shift is known, not
    // before that moment. If the last shift ended at 08:00, a start at 08:00 passes and one at
    // 07:59 does not. An invalid lastWorkshiftEnd_ means no such limit. Adding or removing workers
    // need not call this, as the user's own row keeps the count at one or more.
    const QDateTime start = chosenStart();
    const bool ok = ui->workersTable->rowCount() >= 1 && start < chosenEnd() && ui->templateFiller->isFilled() &&
                    (!lastWorkshiftEnd_.isValid() || start >= lastWorkshiftEnd_);
    ui->applyButton->setEnabled(ok);
}
