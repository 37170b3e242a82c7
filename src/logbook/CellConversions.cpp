/*
 * Answers Qt's role questions for single cells of the records table: each data() handles the roles
 * it cares about and passes the others to AbstractKelCellConversion::data. DateTimeCell and
 * WorkerCell read the column's own field through cell.field; the others look fields up by name, so
 * what a cell shows can depend on another field of the row. An empty QVariant means the view draws
 * nothing for that role. Icons come from one process-wide store, and the marker and execution-time
 * cells also consult a TemplatePropsCache passed in from outside.
 */
#include "CellConversions.h"

#include "KelWrapper.h"
#include "TemplateProps.h"

#include <OrvCliSes.h>

#include <QBrush>
#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QTextCodec>

namespace {

const MDRField* field(const AbstractKelCellData& cell, const char* name) { return MDRFldByName(cell.array, name); }

// Accepts a null field, so a lookup result can be passed in directly. Empty text and numeric zero
// count as unset, just like null: a time of 0.0 is unset, 0.25 is set.
bool isSetValue(const MDRField* f, const MDRData* row)
{
    if (!f || !row || MDRIsNull(f, row))
        return false;
    if (f->type == MDR_TEXT || f->type == MDR_MEMO || f->type == MDR_BLOB)
        return MDRGetTextLen(f, row) > 0;
    return MDRGetAsDouble(f, row) != 0;
}

// Status 2 is the value for which StatusCell draws the deleted icon; keep the two in step. A
// missing or null status counts as not deleted.
bool isDeleted(const AbstractKelCellData& cell)
{
    const MDRField* s = field(cell, "status");
    return s && !MDRIsNull(s, cell.row) && MDRGetAsInt32(s, cell.row) == 2;
}

// Latin-1 maps each byte to the character of the same code, so the key's bytes survive unchanged
// whatever the cell's codec. Check the field with isSetValue first, as the callers here do.
QString keyText(const MDRField* f, const MDRData* row) { return QString::fromLatin1(MDRGetBytes(f, row)); }

QString decode(QTextCodec* codec, const std::string& bytes)
{
    const QByteArray b = QByteArray::fromStdString(bytes);
    return codec ? codec->toUnicode(b) : QString::fromUtf8(b);
}

// Entries are never removed, so a path keeps the icon first made for it, even one that has no
// image. The hash has no lock: call this from the GUI thread only.
QVariant iconOf(const QString& path)
{
    // A handful of icons asked for on every paint: each file is read once. Kept to the
    // process's end, so no icon outlives the application object's teardown in a destructor.
    static auto* icons = new QHash<QString, QIcon>;
    auto it = icons->constFind(path);
    if (it == icons->constEnd())
        it = icons->insert(path, QIcon(path));
    return *it;
}

}  // namespace

QVariant ColorCell::data(const AbstractKelCellData& cell) const
{
    // The empty value for other rows leaves the view its default text colour; the base class is
    // not asked.
    if (cell.role == Qt::ForegroundRole)
        return isDeleted(cell) ? QVariant(QBrush(Qt::gray)) : QVariant();
    return AbstractKelCellConversion::data(cell);
}

StrikeOutCell::StrikeOutCell(const QFont& font, QObject* parent) : AbstractKelCellConversion(parent), font_(font) {}

QVariant StrikeOutCell::data(const AbstractKelCellData& cell) const
{
    if (cell.role == Qt::FontRole) {
        // A copy, because the one font_ serves all rows: striking it out directly would carry over
        // to rows that are not deleted.
        QFont f = font_;
        if (isDeleted(cell))
            f.setStrikeOut(true);
        return f;
    }
    return AbstractKelCellConversion::data(cell);
}

DateTimeCell::DateTimeCell(const QString& format, COrvCliSes* session, QObject* parent)
    : AbstractKelCellConversion(parent), format_(format), session_(session)
{
}

QVariant DateTimeCell::data(const AbstractKelCellData& cell) const
{
    // Without a session there is no conversion to session time, so the cell falls back to the base
    // class's text.
    if (cell.role == Qt::DisplayRole && session_) {
        const MDRField* f = MDRFldByNum(cell.array, cell.field);
        // An unset time gives a blank cell instead of the date that zero would convert to.
        if (!isSetValue(f, cell.row))
            return QVariant();
        return session_->KelTimeToSesTime(MDRGetAsDouble(f, cell.row)).toString(format_);
    }
    return AbstractKelCellConversion::data(cell);
}

WorkerCell::WorkerCell(CModelTable* workers, QObject* parent) : AbstractKelCellConversion(parent), workers_(workers) {}

QVariant WorkerCell::data(const AbstractKelCellData& cell) const
{
    if (cell.role == Qt::DisplayRole && workers_) {
        const MDRField* f = MDRFldByNum(cell.array, cell.field);
        if (!isSetValue(f, cell.row))
            return QVariant();
        // A key for which no name comes back leaves the cell blank; the raw key is not shown in
        // its place.
        const QString name = KelWrapper::workerShortName(cell.codec, workers_, keyText(f, cell.row));
        return name.isEmpty() ? QVariant() : QVariant(name);
    }
    return AbstractKelCellConversion::data(cell);
}

QVariant StatusCell::data(const AbstractKelCellData& cell) const
{
    // The empty text keeps the status number from being printed beside its icon.
    if (cell.role == Qt::DisplayRole)
        return QVariant();
    if (cell.role == Qt::DecorationRole) {
        const MDRField* s = field(cell, "status");
        if (!s || MDRIsNull(s, cell.row))
            return QVariant();
        switch (MDRGetAsInt32(s, cell.row)) {
        case 0: return iconOf(QStringLiteral(":/icons/apply.png"));
        case 1: return iconOf(QStringLiteral(":/icons/draft.png"));
        case 2: return iconOf(QStringLiteral(":/icons/deleted.png"));
        default: return QVariant();
        }
    }
    return AbstractKelCellConversion::data(cell);
}

SignCell::SignCell(CModelTable* workers, QObject* parent) : AbstractKelCellConversion(parent), workers_(workers) {}

QVariant SignCell::data(const AbstractKelCellData& cell) const
{
    const MDRField* visa = field(cell, "VisaWorkerKey");
    switch (cell.role) {
    case Qt::DisplayRole: return QVariant();
    case Qt::DecorationRole:
        // The icon depends only on the key being set, not on whether a name can be found for it.
        return isSetValue(visa, cell.row) ? iconOf(QStringLiteral(":/icons/sign.png")) : QVariant();
    case Qt::ToolTipRole:
        if (!isSetValue(visa, cell.row))
            return QVariant();
        return KelWrapper::workerShortName(cell.codec, workers_, keyText(visa, cell.row));
    default: return AbstractKelCellConversion::data(cell);
    }
}

// Shared by the comment and file cells: an icon when the named boolean field is true, nothing when
// it is missing, null or false. The text is always empty.
static QVariant flagIcon(const AbstractKelCellData& cell, const char* name, const char* icon,
                         const AbstractKelCellConversion* self)
{
    if (cell.role == Qt::DisplayRole)
        return QVariant();
    if (cell.role == Qt::DecorationRole) {
        const MDRField* f = MDRFldByName(cell.array, name);
        return f && !MDRIsNull(f, cell.row) && MDRGetAsBool(f, cell.row) ? iconOf(QLatin1String(icon)) : QVariant();
    }
    // The qualified call bypasses virtual dispatch. A plain self->data(cell) would land in the
    // derived data(), which calls this function again without end.
    return self->AbstractKelCellConversion::data(cell);
}

QVariant CommentCell::data(const AbstractKelCellData& cell) const
{
    return flagIcon(cell, "comment", ":/icons/comment.png", this);
}

QVariant FileCell::data(const AbstractKelCellData& cell) const
{
    return flagIcon(cell, "file", ":/icons/affix.png", this);
}

QVariant DirectionCell::data(const AbstractKelCellData& cell) const
{
    if (cell.role == Qt::DisplayRole)
        return QVariant();
    if (cell.role == Qt::DecorationRole) {
        const MDRField* d = field(cell, "direction");
        if (!d || MDRIsNull(d, cell.row))
            return QVariant();
        // 1 gives the left arrow and 2 the right; any other value, 0 included, leaves the cell
        // empty.
        switch (MDRGetAsInt32(d, cell.row)) {
        case 1: return iconOf(QStringLiteral(":/icons/arrow_left.png"));
        case 2: return iconOf(QStringLiteral(":/icons/arrow_right.png"));
        default: return QVariant();
        }
    }
    return AbstractKelCellConversion::data(cell);
}

FirstMarkerCell::FirstMarkerCell(TemplatePropsCache* props, QObject* parent)
    : AbstractKelCellConversion(parent), props_(props)
{
}

QVariant FirstMarkerCell::data(const AbstractKelCellData& cell) const
{
    if (cell.role == Qt::DisplayRole)
        return QVariant();
    if (cell.role == Qt::DecorationRole) {
        // Tested before the cache is consulted, so a row without a mark needs no template
        // properties.
        if (!isSetValue(field(cell, "firstMarkTime"), cell.row))
            return QVariant();
        const TemplateProps& p = props_->of(cell.array, cell.row);
        // The icon needs both sides: a mark time in the record and a template that names an icon
        // path for it.
        if (!p.hasHtml || !p.hasFirstMark || p.firstMark.empty())
            return QVariant();
        return iconOf(QString::fromStdString(p.firstMark));
    }
    return AbstractKelCellConversion::data(cell);
}

SecondMarkerCell::SecondMarkerCell(CModelTable* workers, TemplatePropsCache* props, QObject* parent)
    : AbstractKelCellConversion(parent), workers_(workers), props_(props)
{
}

QVariant SecondMarkerCell::data(const AbstractKelCellData& cell) const
{
    switch (cell.role) {
    case Qt::DisplayRole: return QVariant();
    case Qt::DecorationRole: {
        if (!isSetValue(field(cell, "secondMarkTime"), cell.row))
            return QVariant();
        const TemplateProps& p = props_->of(cell.array, cell.row);
        if (!p.hasHtml || !p.hasSecondMark || p.secondMark.empty())
            return QVariant();
        return iconOf(QString::fromStdString(p.secondMark));
    }
    case Qt::ToolTipRole: {
        // The tip depends on the worker key, while the icon above depends on the mark time and the
        // template.
        const MDRField* worker = field(cell, "SecondMarkWorkerKey");
        if (!isSetValue(worker, cell.row))
            return QVariant();
        const QString name = KelWrapper::workerShortName(cell.codec, workers_, keyText(worker, cell.row));
        const QString when =
            KelTime_to_DateTime(MDRGetAsDouble(field(cell, "secondMarkTime"), cell.row), -1).toString("dd.MM.yyyy hh:mm");
        const TemplateProps& p = props_->of(cell.array, cell.row);
        const QString command = p.hasCommand ? decode(cell.codec, p.command) : QString();
        // The three-argument arg() replaces all places in one pass, so a "%1" inside a name or
        // command stays as it is. Chained single calls would substitute into it. The command goes
        // on a second line, left out when empty.
        if (!command.isEmpty())
            return QStringLiteral("%1: %2\n%3").arg(name, when, command);
        return QStringLiteral("%1: %2").arg(name, when);
    }
    default: return AbstractKelCellConversion::data(cell);
    }
}

TimeExecutionCell::TimeExecutionCell(TemplatePropsCache* props, QObject* parent)
    : AbstractKelCellConversion(parent), props_(props)
{
}

QVariant TimeExecutionCell::data(const AbstractKelCellData& cell) const
{
    // Text and tip share the path below and differ only in the final format: "09:05" in the cell,
    // the full date with the time in the tip.
    if (cell.role != Qt::DisplayRole && cell.role != Qt::ToolTipRole)
        return AbstractKelCellConversion::data(cell);
    const TemplateProps& p = props_->of(cell.array, cell.row);
    // Templates that do not ask for an execution time leave the cell blank, which keeps them apart
    // from those still waiting for one.
    if (!p.hasHtml || !p.timeExec)
        return QVariant();
    const MDRField* f = field(cell, "executionTime");
    // Reached only when the template asks for the time; a missing field, null and zero all read as
    // not done.
    if (!isSetValue(f, cell.row))
        return QCoreApplication::translate("QObject", "Не выполнено");
    const QDateTime t = KelTime_to_DateTime(MDRGetAsDouble(f, cell.row), -1);
    return t.toString(cell.role == Qt::DisplayRole ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm"));
}
