#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

#include <OrvCliMod.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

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

namespace {

// One record's share of the summary: draft, own draft, signable.
struct Share {
    int drafts = 0, myDrafts = 0, signable = 0;
};

Share shareOf(const MDRField* status, const MDRField* author, const MDRData* r, const QByteArray& user)
{
    Share s;
    if (!status || !author || !r || MDRIsNull(status, r))
        return s;
    const int st = MDRGetAsInt32(status, r);
    if (st != 0 && st != 1)
        return s;
    // Compared in place: no copy of the key per record.
    const int len = MDRIsNull(author, r) ? 0 : MDRGetTextLen(author, r);
    const bool mine = len > 0 && !user.isEmpty() && len == user.size() &&
                      std::memcmp(MDRGetTextPtr(author, r), user.constData(), size_t(len)) == 0;
    if (st == 1) {
        s.drafts = 1;
        s.myDrafts = mine ? 1 : 0;
    } else if (len > 0 && (user.isEmpty() || !mine)) {
        s.signable = 1;  // approved and by another worker
    }
    return s;
}

}  // namespace

const LogBookWidget::RecordsSummary& LogBookWidget::summary() const
{
    if (isSummaryCurrent())
        return summary_;
    const MDArray* a = records_.array;
    RecordsSummary s;
    s.array = a;
    s.changes = summaryStamp();
    s.user = userKey(location);
    const MDRField* status = MDRFldByName(a, "status");
    const MDRField* author = MDRFldByName(a, "WorkerKey");
    for (int i = 0; i < MDARecCount(a); ++i) {
        const Share one = shareOf(status, author, MDARec(a, 0, i), s.user);
        s.drafts += one.drafts;
        s.myDrafts += one.myDrafts;
        s.signable += one.signable;
    }
    summary_ = s;
    return summary_;
}

bool LogBookWidget::isSummaryCurrent() const
{
    const MDArray* a = records_.array;
    return summary_.array == a && a && summary_.changes == summaryStamp() && summary_.user == userKey(location);
}

uint64_t LogBookWidget::summaryStamp() const
{
    // Only the rows, their status and their author count: the display fields may change freely.
    const MDArray* a = records_.array;
    return std::max(MDAChangeCount(a, MDRFldByName(a, "status")), MDAChangeCount(a, MDRFldByName(a, "WorkerKey")));
}

void LogBookWidget::countRecord(const MDRData* record, int sign)
{
    const MDArray* a = records_.array;
    const Share one = shareOf(MDRFldByName(a, "status"), MDRFldByName(a, "WorkerKey"), record, summary_.user);
    summary_.drafts += sign * one.drafts;
    summary_.myDrafts += sign * one.myDrafts;
    summary_.signable += sign * one.signable;
}

void LogBookWidget::stampSummary() { summary_.changes = summaryStamp(); }

bool LogBookWidget::isExistDrafts() const { return isEditableWorkshift() && summary().drafts > 0; }

bool LogBookWidget::isExistMyDrafts() const { return isEditableWorkshift() && summary().myDrafts > 0; }

bool LogBookWidget::isExistNoSign() const { return summary().signable > 0; }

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
