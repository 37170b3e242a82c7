#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/DateTimeRangeDialog.h>
#include <dialogs/DialogTools.h>
#include <dialogs/ReportDialog.h>
#include <dialogs/WorkshiftInfoDialog.h>
#include <dialogs/WorkshiftsDialog.h>
#include <dialogs/OpenWorkshiftDialog.h>

#include <OrvCliMod.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCodec>

// ---------------------------------------------------------------- helpers

bool LogBookWidget::isSet(const MDRField* field, const MDRData* row) const
{
    if (!field || !row || MDRIsNull(field, row))
        return false;
    if (field->type == MDR_TEXT || field->type == MDR_MEMO || field->type == MDR_BLOB)
        return MDRGetTextLen(field, row) > 0;
    return true;
}

int LogBookWidget::recordStatus(const MDRData* record) const
{
    const MDRField* s = MDRFldByName(records_.array, "status");
    if (!s || !record || MDRIsNull(s, record))
        return -1;
    return MDRGetAsInt32(s, record);
}

QByteArray LogBookWidget::textOf(const MDArray* array, const MDRData* row, const char* field) const
{
    const MDRField* f = MDRFldByName(array, field);
    return f && row && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

static QByteArray userKey(const LocationInfo* location)
{
    return location ? location->workerKey().toUtf8() : QByteArray();
}

// ---------------------------------------------------------------- shift

bool LogBookWidget::isOpenWorkshift() const
{
    return currentWorkshift_ && textOf(workshifts_.array, currentWorkshift_, "CloseWorkerKey").isEmpty();
}

bool LogBookWidget::isCloseWorkshift() const { return !isOpenWorkshift(); }

bool LogBookWidget::isWorkerInWorkshift() const
{
    if (!currentWorkshift_)
        return false;
    const QByteArray user = userKey(location);
    if (user.isEmpty())
        return false;
    if (textOf(workshifts_.array, currentWorkshift_, "OpenWorkerKey") == user)
        return true;
    const QByteArray shift = textOf(workshifts_.array, currentWorkshift_, "KeyLink");
    const MDArray* a = workersWorkshift_.array;
    const MDRField* opening = MDRFldByName(a, "opening");
    for (int i = 0; opening && i < MDARecCount(a); ++i) {
        const MDRData* r = MDARec(a, 0, i);
        if (MDRIsNull(opening, r) || !MDRGetAsBool(opening, r))
            continue;
        if (textOf(a, r, "WorkshiftKey") == shift && textOf(a, r, "WorkerKey") == user)
            return true;
    }
    return false;
}

bool LogBookWidget::isEditableWorkshift() const { return mode_ == 1 && isOpenWorkshift() && isWorkerInWorkshift(); }
bool LogBookWidget::isRecordCreatable() const { return isEditableWorkshift(); }
bool LogBookWidget::isHideDraft() const { return !isEditableWorkshift(); }

const LogBookWidget::RecordsSummary& LogBookWidget::summary() const
{
    const MDArray* a = records_.array;
    const QByteArray user = userKey(location);
    if (summary_.array == a && summary_.changes == MDAChangeCount(a) && summary_.user == user)
        return summary_;
    RecordsSummary s;
    s.array = a;
    s.changes = MDAChangeCount(a);
    s.user = user;
    const MDRField* status = MDRFldByName(a, "status");
    const MDRField* author = MDRFldByName(a, "WorkerKey");
    for (int i = 0; status && author && i < MDARecCount(a); ++i) {
        const MDRData* r = MDARec(a, 0, i);
        if (MDRIsNull(status, r))
            continue;
        const int st = MDRGetAsInt32(status, r);
        const QByteArray who = MDRIsNull(author, r) ? QByteArray() : MDRGetBytes(author, r);
        if (st == 1) {
            s.drafts = true;
            s.myDrafts = s.myDrafts || (!user.isEmpty() && who == user);
        } else if (st == 0 && !who.isEmpty() && who != user) {
            s.noSign = true;  // signable: approved and by another worker
        }
    }
    summary_ = s;
    return summary_;
}

bool LogBookWidget::isExistDrafts() const { return isEditableWorkshift() && summary().drafts; }

bool LogBookWidget::isExistMyDrafts() const { return isEditableWorkshift() && summary().myDrafts; }

bool LogBookWidget::isExistNoSign() const { return summary().noSign; }

bool LogBookWidget::isRecordPastable() const
{
    if (!isEditableWorkshift())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QStringLiteral("logbook_record"));
}

// ---------------------------------------------------------------- selected record

bool LogBookWidget::isRecordDeletable() const
{
    const MDRData* r = currentRecord();
    return mode_ == 1 && r && recordStatus(r) != 2 && isOpenWorkshift() && isWorkerInWorkshift();
}

bool LogBookWidget::isRecordDraft() const
{
    const MDRData* r = currentRecord();
    return mode_ == 1 && r && isOpenWorkshift() && isWorkerInWorkshift() && recordStatus(r) == 1;
}

bool LogBookWidget::isRecordSignable() const { return isRecordSignable(currentRecord()); }

bool LogBookWidget::isRecordSignable(MDRData* record) const
{
    if (!record || recordStatus(record) != 0)
        return false;
    const QByteArray author = textOf(records_.array, record, "WorkerKey");
    return !author.isEmpty() && author != userKey(location);
}

bool LogBookWidget::isRecordHasOrigin() const
{
    const MDRData* r = currentRecord();
    return r && !textOf(records_.array, r, "OriginRecordKey").isEmpty();
}

bool LogBookWidget::isRecordCopyable() const
{
    const MDRData* r = currentRecord();
    if (!r || recordStatus(r) != 0)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && !p.openWshift && !p.closeWshift;
}

bool LogBookWidget::isSecondMarkSettable() const
{
    const MDRData* r = currentRecord();
    if (!isEditableWorkshift() || !r || recordStatus(r) != 1)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && p.hasSecondMark && !p.secondMark.empty();
}

bool LogBookWidget::isTimeExecutionChangable() const
{
    const MDRData* r = currentRecord();
    if (!isEditableWorkshift() || !r || recordStatus(r) == 2)
        return false;
    const TemplateProps& p = props_->of(records_.array, r);
    return p.hasHtml && p.timeExec;
}

QString LogBookWidget::secondMarkIconPath() const
{
    if (!isSecondMarkSettable())
        return QString();
    return QString::fromStdString(props_->of(records_.array, currentRecord()).secondMark);
}

QString LogBookWidget::secondMarkCommand() const
{
    if (!isSecondMarkSettable())
        return QString();
    const TemplateProps& p = props_->of(records_.array, currentRecord());
    return p.hasCommand ? QString::fromStdString(p.command) : QString();
}

QString LogBookWidget::iconPathToName(const QString& path) const
{
    const struct {
        const char* icon;
        const char* name;
    } markers[] = {
        {"exclamation_mark", QT_TR_NOOP("Авария")},
        {"worker_red", QT_TR_NOOP("Допуск бригады")},
        {"worker_blue", QT_TR_NOOP("Завершение работ бригады")},
        {"arrow_up_blue", QT_TR_NOOP("Передача вышестоящей организации")},
        {"arrow_down_red", QT_TR_NOOP("Передача от вышестоящей организации")},
        {"thunder_blue", QT_TR_NOOP("Снято заземление")},
        {"thunder_red", QT_TR_NOOP("Установлено заземление")},
    };
    for (const auto& m : markers)
        if (path == QStringLiteral(":/markers/%1.png").arg(QLatin1String(m.icon)))
            return tr(m.name);
    return QString();
}

// ---------------------------------------------------------------- title

static QString nameOf(const COrvCliMod* module, const CModelTable* table, const QString& key)
{
    if (key.isEmpty() || !table || !table->array)
        return QString();
    const MDRData* row = MDARecSeekV(table->array, 0, key.toUtf8().constData(), 0);
    const MDRField* name = MDRFldByName(table->array, "name_");
    if (!row || !name || MDRIsNull(name, row))
        return QString();
    const QByteArray bytes = MDRGetBytes(name, row);
    QTextCodec* codec = module ? module->Codec() : nullptr;
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QString LogBookWidget::title() const
{
    const QString department =
        location ? nameOf(module, location->table(QStringLiteral("Departments")), location->departmentKey()) : QString();
    const QString organization =
        location ? nameOf(module, location->table(QStringLiteral("Organizations")), location->organizationKey()) : QString();
    return QStringLiteral("%1, %2").arg(department, organization);
}

// ---------------------------------------------------------------- dialog launchers

// The adding and information dialogs read the same five tables of the shift.
template <class Dialog>
void LogBookWidget::handShiftTables(Dialog* dialog, CModelTable* workers)
{
    dialog->setWorkersTable(workers);
    dialog->setWorkshiftsTable(&workshifts_);
    dialog->setWorkersWorkshiftTable(&workersWorkshift_);
    dialog->setRolesTable(&roles_);
    dialog->setWorkersRoleTable(&workerRoles_);
}

void LogBookWidget::closeWorkshiftRequest()
{
    if (!closeWorkshiftDialog_)
        return;
    const QByteArray shift = textOf(workshifts_.array, currentWorkshift_, "KeyLink");
    // Only the drafts of the shift being closed are asked about (and approved).
    bool drafts = false;
    if (isEditableWorkshift() && !shift.isEmpty()) {
        const MDArray* a = records_.array;
        for (int i = 0; i < MDARecCount(a) && !drafts; ++i) {
            const MDRData* r = MDARec(a, 0, i);
            drafts = recordStatus(r) == 1 && textOf(a, r, "ShiftKey") == shift;
        }
    }
    if (drafts) {
        closeQuestionShift_ = shift;
        showMsgBox(tr("Утверждение записей"),
                   QStringLiteral("<center>") + tr("Смена содержит черновые записи!") + QStringLiteral("<br/><br/>") +
                       tr("Утвердить все черновые записи?") + QStringLiteral("</center>"),
                   CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons,
                   SLOT(closeWorkshiftAnswer(QAbstractButton*)));
        return;
    }
    closeWorkshiftDialog_->setCurrentWorkshift(currentWorkshift_);
    closeWorkshiftDialog_->show();
}

void LogBookWidget::closeWorkshiftAnswer(QAbstractButton* clickedButton)
{
    closeMsgBox(clickedButton);
    // The box is shared: a later message replaces this slot, so only our question's buttons land here.
    const QByteArray shift = closeQuestionShift_;
    closeQuestionShift_.clear();
    if (!clickedButton || shift.isEmpty() || !closeWorkshiftDialog_)
        return;
    MDRData* row = DialogTools::rowByKey(&workshifts_, shift);
    if (!row || !textOf(workshifts_.array, row, "CloseWorkerKey").isEmpty()) {
        showMsgBox(tr("Ошибка закрытия смены"), tr("Смена не найдена или уже закрыта!"), CPopMessageBox::ErrorIcon,
                   CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
        return;
    }
    closeWorkshiftDialog_->setApproveDraftRecords(CPopMessageBox::ButtonRole(clickedButton) == 5);
    closeWorkshiftDialog_->setCurrentWorkshift(row);
    closeWorkshiftDialog_->show();
}

void LogBookWidget::appendWorkerRequest()
{
    if (!appendWorkerDialog_)
        return;
    AppendWorkerDialog* d = appendWorkerDialog_;
    handShiftTables(d, table(QStringLiteral("Workers")));
    d->setWorkshiftRecord(currentWorkshift_);
    if (location) {
        d->setOrganizationKey(location->organizationKey());
        d->setDepartmentKey(location->departmentKey());
        d->setWorkerKey(location->workerKey());
    }
    d->setOrgStructDialog(orgStructDialog_);
    d->show();
}

void LogBookWidget::showWorkshiftInfoDialog()
{
    if (!workshiftInfoDialog_)
        return;
    WorkshiftInfoDialog* d = workshiftInfoDialog_;
    handShiftTables(d, table(QStringLiteral("Workers")));
    d->setWorkshiftRecord(currentWorkshift_);
    d->show();
}

// The choosers' results were connected once when the view was built.
void LogBookWidget::showDateTimeDialog()
{
    if (dateTimeRangeDialog_)
        dateTimeRangeDialog_->show();
}

void LogBookWidget::showWorkshiftsDialog()
{
    if (!workshiftsDialog_)
        return;
    workshiftsDialog_->setDepartmentKey(location ? location->departmentKey() : QString());
    workshiftsDialog_->show();
}

void LogBookWidget::showReportDialog()
{
    if (!reportDialog_)
        return;
    const QDateTime start = displayedPeriodStart();
    const QDateTime end = displayedPeriodEnd();
    QString period;
    if (start.isValid() && end.isValid()) {
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        period = QStringLiteral("%1 - %2").arg(start.toString(format), end.toString(format));
        if (mode_ == 1 || mode_ == 3)
            period = tr("Смена %1").arg(period);
    }
    reportDialog_->setRecordsTable(&records_);
    reportDialog_->setReportTitle(title(), period);
    reportDialog_->show();
}

void LogBookWidget::openWorkshiftRequest()
{
    // Its tables and keys were set when the view was built; it refreshes itself when shown.
    if (openWorkshiftDialog_)
        openWorkshiftDialog_->show();
}
