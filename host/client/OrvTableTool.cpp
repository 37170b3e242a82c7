/*
 * Shows the records of an array in a table view. A read goes from the view through the proxy,
 * which filters and sorts, to the model, which finds the record by its key-0 position and turns
 * the field into a variant, through the column's conversion if there is one. Changes to the array
 * are bracketed by the model's begin and end calls. Its reset state tells the proxy when a filter
 * pass can be left out and when numbers may be cached for a sort. The tool owns model and proxy
 * and adds column fitting, tool tips and current-record handling on top of the view.
 */
#include "OrvTableTool.h"

#include "HtmlParser.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextCodec>
#include <QTimer>
#include <QToolTip>

#include <cstring>

// ---------------------------------------------------------------- conversions

AbstractKelCellConversion::AbstractKelCellConversion(QObject* parent) : QObject(parent) {}

// A conversion redirected to itself is ignored, because data() would then call itself without end.
// A second call for the same role replaces the first, and a null conversion brings back the stored
// value.
void AbstractKelCellConversion::setRoleRedirect(int role, AbstractKelCellConversion* conversion)
{
    if (conversion == this)
        return;
    redirects_.insert(role, conversion);
}

// The target gets the cell with its role unchanged and looks at its own redirects first. The map
// holds guarded pointers, so once a target is destroyed the role falls back to the stored value.
QVariant AbstractKelCellConversion::data(const AbstractKelCellData& cell) const
{
    const auto it = redirects_.constFind(cell.role);
    if (it != redirects_.constEnd() && it.value())
        return it.value()->data(cell);
    return storedValue(cell);
}

// An invalid variant stands for an unknown field, a missing row and NULL alike, so the view shows
// an empty cell for each. The display and edit roles differ only for memos.
QVariant AbstractKelCellConversion::storedValue(const AbstractKelCellData& cell)
{
    // No tool tip of its own: a stored key or number tells a reader nothing the
    // cell does not; the view shows an elided cell's whole text instead.
    if (cell.role != Qt::DisplayRole && cell.role != Qt::EditRole)
        return QVariant();
    const MDRField* f = MDRFldByNum(cell.array, cell.field);
    if (!f || !cell.row || MDRIsNull(f, cell.row))
        return QVariant();
    switch (f->type) {
    case MDR_BOOL: return MDRGetAsBool(f, cell.row);
    case MDR_BYTE:
    case MDR_INT32: return MDRGetAsInt32(f, cell.row);
    case MDR_TIME: {
        // A stored time of 0 counts as no time: the cell stays empty instead of showing a date.
        const double t = MDRGetAsDouble(f, cell.row);
        return t == 0 ? QVariant() : QVariant(KelTime_to_DateTime(t, -1));
    }
    case MDR_BLOB: return QVariant();
    default: {
        // Looking for '<' or '&' first spares memos without markup the parser. The edit role gets
        // the raw markup.
        QByteArray bytes = MDRGetBytes(f, cell.row);
        // A memo is markup: it is shown as what a reader sees.
        if (cell.role != Qt::EditRole && f->type == MDR_MEMO && (bytes.contains('<') || bytes.contains('&')))
            bytes = QByteArray::fromStdString(HtmlParser(bytes).plainText());
        return cell.codec ? cell.codec->toUnicode(bytes) : QString::fromUtf8(bytes);
    }
    }
}

// ---------------------------------------------------------------- filters

OrvTableFilterRow::OrvTableFilterRow(QObject* parent) : QObject(parent) {}

// Signals only a real change, since the proxy answers each signal with a pass over all rows.
void OrvTableFilterRow::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    emit changed();
}

// ---------------------------------------------------------------- model

OrvTableModel::OrvTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Column numbers belong to one array, so the conversions are looked up again by field name. A name
// the new array lacks stays registered and can match a later array. The model keeps the bare
// pointer and does not delete the array.
void OrvTableModel::setCMDArray(CMDArray* array)
{
    beginResetModel();
    array_ = array;
    conversions_.clear();
    if (array_) {
        for (auto it = conversionsByName_.constBegin(); it != conversionsByName_.constEnd(); ++it) {
            const int col = fieldColumn(it.key());
            if (col >= 0)
                conversions_.insert(col, it.value());
        }
    }
    endResetModel();
}

// Text is decoded at each read, so telling the views to read again is enough. With no rows there
// is no valid index to name in the notice.
void OrvTableModel::setTextCodec(QTextCodec* codec)
{
    codec_ = codec;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The field's index in the array is also its column; -1 means there is no such field.
int OrvTableModel::fieldColumn(const QString& field) const
{
    const MDRField* f = MDRFldByName(array_, field.toLatin1().constData());
    return f ? f->index : -1;
}

// The name is kept even if the current array has no such field, so setCMDArray() can bind the
// conversion later.
void OrvTableModel::setCellConversion(const QString& field, AbstractKelCellConversion* conversion)
{
    conversionsByName_.insert(field, conversion);
    const int col = fieldColumn(field);
    if (col >= 0)
        conversions_.insert(col, conversion);
}

// Values are kept under the exact role given. One set with the default edit role is not what
// headerData() finds for the display role, so a visible title needs Qt::DisplayRole.
bool OrvTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal)
        return false;
    headers_.insert(qMakePair(section, role), value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

void OrvTableModel::setFieldHeader(const QString& field, const QVariant& value, int role)
{
    headersByName_.insert(qMakePair(field, role), value);
    const int col = fieldColumn(field);
    if (col >= 0)
        setHeaderData(col, Qt::Horizontal, value, role);
}

int OrvTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !array_ ? 0 : MDARecCount(array_);
}

int OrvTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !array_ ? 0 : MDAFldCount(array_);
}

// Hides the base's function, which is not virtual: only a call made through this class raises the
// count that makes the proxy's refilter() wait.
void OrvTableModel::beginResetModel()
{
    ++resetPending_;
    QAbstractTableModel::beginResetModel();
}

// The order matters: the base call emits modelReset, and the proxy sorts within it. The new serial
// and the flag must be in place by then, or the sort would find no reset in progress and read
// every number anew for each comparison. The pending count is held at 0 if an end comes without
// its begin.
void OrvTableModel::endResetModel()
{
    resetPending_ = qMax(0, resetPending_ - 1);
    ++resetSerial_;
    resetting_ = true;
    QAbstractTableModel::endResetModel();
    resetting_ = false;
}

MDRData* OrvTableModel::recordAt(int row) const { return array_ ? MDARec(array_, 0, row) : nullptr; }

// The reverse of recordAt(): the position in key 0 is the row. A record not in the array gives an
// invalid index.
QModelIndex OrvTableModel::indexOf(const MDRData* record, int column) const
{
    const int row = array_ ? MDARecPos(array_, 0, record) : -1;
    return row < 0 ? QModelIndex() : index(row, column);
}

QVariant OrvTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !array_)
        return QVariant();
    AbstractKelCellData cell;
    cell.array = array_;
    cell.row = recordAt(index.row());
    cell.field = index.column();
    cell.role = role;
    cell.codec = codec_;
    if (!cell.row)
        return QVariant();
    const auto it = conversions_.constFind(index.column());
    // A conversion answers every role of its column and its result goes out as it is; the date
    // format below applies only to columns without one.
    if (it != conversions_.constEnd() && it.value())
        return it.value()->data(cell);
    const QVariant v = AbstractKelCellConversion::storedValue(cell);
    if (role == Qt::DisplayRole && v.type() == QVariant::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    return v;
}

// A header set for the section and role wins, then the field name. Rows are numbered from 1, so
// section 0 shows 1.
QVariant OrvTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const auto it = headers_.constFind(qMakePair(section, role));
        if (it != headers_.constEnd())
            return it.value();
        if (role == Qt::DisplayRole) {
            const MDRField* f = MDRFldByNum(array_, section);
            return f ? QString::fromLatin1(f->name) : QVariant();
        }
        return QVariant();
    }
    if (role == Qt::DisplayRole)
        return section + 1;
    return QVariant();
}

void OrvTableModel::beginAppendRows(int count)
{
    // Rows land at the end only when key 0 is the insertion order.
    appendByReset_ = !array_ || !MDAKeySpec(array_, 0).isEmpty();
    if (appendByReset_) {
        beginResetModel();
        return;
    }
    // Must run before the records are added, as the old row count is the first new row: with 10
    // rows and a count of 3, rows 10 to 12 are announced. A count below 1 is taken as 1.
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + qMax(1, count) - 1);
}

// Closes what beginAppendRows() opened, going by the flag saved there, so that both calls take the
// same path.
void OrvTableModel::endAppendRows()
{
    if (appendByReset_)
        endResetModel();
    else
        endInsertRows();
    appendByReset_ = false;
}

// Call this while the record is still in the array, because its row is looked up here. For an
// unknown record nothing is announced, and removing_ keeps endRemoveRecord() from closing a
// removal that was not begun.
void OrvTableModel::beginRemoveRecord(const MDRData* record)
{
    const int row = array_ ? MDARecPos(array_, 0, record) : -1;
    removing_ = row >= 0;
    if (removing_)
        beginRemoveRows(QModelIndex(), row, row);
}

void OrvTableModel::endRemoveRecord()
{
    if (removing_)
        endRemoveRows();
    removing_ = false;
}

// A record not in the array is ignored. The notices also reach the proxy, which tests the row
// again, so a changed value can hide the row or bring it in.
void OrvTableModel::updateRecord(const MDRData* record, const QVector<int>& roles)
{
    const QModelIndex first = indexOf(record, 0);
    if (!first.isValid())
        return;
    // Cell by cell: a view repaints a single changed cell, but its whole viewport
    // for a range of cells.
    for (int c = 0; c < columnCount(); ++c) {
        const QModelIndex cell = index(first.row(), c);
        emit dataChanged(cell, cell, roles);
    }
}

// ---------------------------------------------------------------- proxy

OrvTableProxyModel::OrvTableProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Rows are re-filtered when their values change (a status set by a notification).
    setDynamicSortFilter(true);
}

// A null filter removes all filters.
void OrvTableProxyModel::setFilterRows(OrvTableFilterRow* filter)
{
    setFilterRows(filter ? QList<OrvTableFilterRow*>{filter} : QList<OrvTableFilterRow*>{});
}

// The old filters are disconnected first, so a filter no longer in use cannot start a pass. The
// proxy does not own them: a filter destroyed elsewhere turns null in the list and is skipped.
void OrvTableProxyModel::setFilterRows(const QList<OrvTableFilterRow*>& filters)
{
    for (const auto& f : filters_)
        if (f)
            disconnect(f, nullptr, this, nullptr);
    filters_.clear();
    for (OrvTableFilterRow* f : filters) {
        if (!f)
            continue;
        filters_ << f;
        connect(f, &OrvTableFilterRow::changed, this, &OrvTableProxyModel::refilter);
    }
    invalidateFilter();
}

QList<OrvTableFilterRow*> OrvTableProxyModel::filterRows() const
{
    QList<OrvTableFilterRow*> out;
    for (const auto& f : filters_)
        if (f)
            out << f.data();
    return out;
}

void OrvTableProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Lets go of the former model, whose resets would otherwise still clear the cache.
    disconnect(resetSorted_);
    QSortFilterProxyModel::setSourceModel(model);
    // Connected after the proxy's own handler, so this runs once the reset's
    // sort is done: the numbers it read are of no use any more.
    if (model)
        resetSorted_ = connect(model, &QAbstractItemModel::modelReset, this, [this] { sortCache_ = SortCache(); });
}

void OrvTableProxyModel::refilter()
{
    auto* m = qobject_cast<OrvTableModel*>(sourceModel());
    if (m && m->isResetPending())
        return;
    // invalidateFilter() would remove or insert the rows range by range, each
    // range costing the views work in proportion to all rows: with every other
    // row a draft that is quadratic. One layout change costs one pass.
    invalidate();
}

// A row must pass every enabled filter, so with none it is shown. A source that is not an
// OrvTableModel is not filtered, and a row without a record is left out.
bool OrvTableProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    auto* m = qobject_cast<OrvTableModel*>(sourceModel());
    if (!m)
        return true;
    MDRData* row = m->recordAt(sourceRow);
    if (!row)
        return false;
    for (const auto& f : filters_)
        if (f && f->isEnabled() && !f->isAcceptRow(m->cmdArray(), row))
            return false;
    return true;
}

bool OrvTableProxyModel::numberAt(const OrvTableModel* m, const MDRField* f, int row, double* value) const
{
    // A sort of all rows, after a reset or asked for: the array does not change
    // meanwhile, so each row's value is read once, not once per comparison.
    const quint64 reset = m->resetInProgress();
    // Gives each run its own number: reset 3 becomes 6 and sort 3 becomes 7, so even and odd
    // cannot meet. 0 means neither is running; values are then read directly.
    const quint64 pass = reset ? reset * 2 : (sorting_ ? sorting_ * 2 + 1 : 0);
    SortCache& c = sortCache_;
    if (!pass) {
        if (!c.state.empty())
            c = SortCache();  // the values may change from now on
        return MDRGetNumber(f, m->recordAt(row), value);
    }
    const size_t rows = size_t(m->rowCount());
    // A new run, another column or another row count makes the cached numbers void.
    if (c.pass != pass || c.column != f->index || c.state.size() != rows) {
        c.pass = pass;
        c.column = f->index;
        c.values.assign(rows, 0);
        c.state.assign(rows, 0);
    }
    const size_t i = size_t(row);
    if (i >= rows)
        return MDRGetNumber(f, m->recordAt(row), value);
    // State 1 also remembers a read that gave no number, so a NULL is not looked up again.
    if (!c.state[i])
        c.state[i] = MDRGetNumber(f, m->recordAt(row), &c.values[i]) ? 2 : 1;
    *value = c.values[i];
    return c.state[i] == 2;
}

// sorting_ is set only around the base call, whose comparisons reach numberAt() through
// lessThan(). The cache is dropped afterwards because the values may change once the sort is over.
void OrvTableProxyModel::sort(int column, Qt::SortOrder order)
{
    sorting_ = ++sortSerial_;
    QSortFilterProxyModel::sort(column, order);
    sorting_ = 0;
    sortCache_ = SortCache();
}

// The answer is kept for the reset and column, so the first comparison pays for one pass and the
// rest cost nothing. NULL, 2, 2, 5 is in order; 2, NULL is not, nor is 5, 3.
bool OrvTableProxyModel::rowsInOrder(const OrvTableModel* m, const MDRField* f) const
{
    const quint64 reset = m->resetInProgress();
    if (inOrderReset_ == reset && inOrderColumn_ == f->index)
        return inOrder_;
    inOrderReset_ = reset;
    inOrderColumn_ = f->index;
    // One pass in the order the rows arrived: NULLs first, then ascending, as
    // lessThan() orders them (an order the other way round is sorted as usual).
    inOrder_ = sortOrder() == Qt::AscendingOrder;
    bool seenValue = false;
    double last = 0;
    for (int r = 0; inOrder_ && r < m->rowCount(); ++r) {
        double v = 0;
        if (!MDRGetNumber(f, m->recordAt(r), &v)) {
            inOrder_ = !seenValue;
            continue;
        }
        inOrder_ = !seenValue || last <= v;
        seenValue = true;
        last = v;
    }
    return inOrder_;
}

// Equal values fall back to the row number, which keeps the result definite. Qt sorts descending
// by swapping the two arguments, so NULLs then come last and equal values stand in reverse row
// order.
bool OrvTableProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Called n log n times per sort: one look-up per value, no variants.
    const auto* m = static_cast<const OrvTableModel*>(left.model());
    if (m != sourceModel() || !m->cmdArray())
        return QSortFilterProxyModel::lessThan(left, right);
    const MDRField* f = MDRFldByNum(m->cmdArray(), left.column());
    const MDRData* a = m->recordAt(left.row());
    const MDRData* b = m->recordAt(right.row());
    if (!f || !a || !b)
        return left.row() < right.row();
    // Text is compared by its stored bytes, without codec or locale: "Z" comes before "a". If one
    // text begins the other, the shorter is first: "ab" against "abc" gives 2 - 3 = -1. Memos
    // compare with their markup, not as shown.
    if (f->type == MDR_TEXT || f->type == MDR_MEMO || f->type == MDR_BLOB) {
        const bool na = MDRIsNull(f, a), nb = MDRIsNull(f, b);
        if (na || nb)
            return na != nb ? na : left.row() < right.row();
        const int la = MDRGetTextLen(f, a), lb = MDRGetTextLen(f, b);
        int c = std::memcmp(MDRGetTextPtr(f, a), MDRGetTextPtr(f, b), size_t(qMin(la, lb)));
        if (c == 0)
            c = la - lb;
        return c != 0 ? c < 0 : left.row() < right.row();
    }
    if (m->resetInProgress() && rowsInOrder(m, f))
        return left.row() < right.row();
    double x = 0, y = 0;
    const bool ha = numberAt(m, f, left.row(), &x), hb = numberAt(m, f, right.row(), &y);
    if (!ha || !hb)
        return ha != hb ? !ha : left.row() < right.row();
    return x != y ? x < y : left.row() < right.row();
}

// ---------------------------------------------------------------- tool

OrvTableTool::OrvTableTool(QObject* parent)
    : QObject(parent), model_(new OrvTableModel(this)), proxy_(new OrvTableProxyModel(this))
{
    // Model and proxy stay joined for the tool's life. Another array arrives as a model reset, so
    // the view keeps its model and its selection model.
    proxy_->setSourceModel(model_);
}

void OrvTableTool::setTableView(QTableView* view)
{
    view_ = view;
    if (!view_)
        return;
    // Must come before the connection below: setModel() gives the view a new selection model, and
    // that is the one to listen to.
    view_->setModel(proxy_);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { emit currentRecordChanged(recordByIndex(current)); });
    // Both objects are watched: the show event comes to the view, the tool tip event to its
    // viewport.
    view_->installEventFilter(this);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
    // New rows on screen: the widths follow them once the view is in sight.
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
        if (fitColumns_)
            fitWhenShown();
    });
    connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!fitting_ && view_->horizontalHeader()->stretchLastSection() &&
            logical == view_->horizontalHeader()->logicalIndex(view_->horizontalHeader()->count() - 1))
            return;  // the stretched column follows the window, not the user
        // fitColumns() causes the same signal, so fitting_ tells its widths from the user's. A
        // resize while the view is hidden is not taken as the user's either.
        if (!fitting_ && view_->isVisible())
            userSized_.insert(logical);
    });
}

void OrvTableTool::setCMDArray(CMDArray* array) { model_->setCMDArray(array); }

void OrvTableTool::setDefaultSettingsView()
{
    if (!view_)
        return;
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(true);
    view_->verticalHeader()->setVisible(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setSectionsMovable(true);
    view_->horizontalHeader()->setHighlightSections(false);
    // No sort until one is asked for: the rows keep their order, and the first
    // load is not sorted by a column nobody chose.
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Comes after the indicator is cleared, because turning sorting on sorts at once by the column
    // the indicator names.
    view_->setSortingEnabled(true);
}

void OrvTableTool::setCellConversion(const QString& field, AbstractKelCellConversion* conversion)
{
    model_->setCellConversion(field, conversion);
}

void OrvTableTool::setHeaderData(const QString& field, int role, const QVariant& value)
{
    model_->setFieldHeader(field, value, role);
}

void OrvTableTool::setColumnHidden(const QString& field, bool hidden)
{
    // The model's column serves for the view too: the proxy filters and reorders rows, not
    // columns.
    const int col = model_->fieldColumn(field);
    if (view_ && col >= 0)
        view_->setColumnHidden(col, hidden);
}

// moveSection() works with visual positions, hence the conversion. Moving a field from position 4
// to 0 shifts those at 0 to 3 one to the right, so the order of several calls matters.
void OrvTableTool::setColumnPosition(const QString& field, int visualPosition)
{
    const int col = model_->fieldColumn(field);
    if (!view_ || col < 0)
        return;
    QHeaderView* h = view_->horizontalHeader();
    h->moveSection(h->visualIndex(col), visualPosition);
}

void OrvTableTool::sortByField(const QString& field, Qt::SortOrder order)
{
    const int col = model_->fieldColumn(field);
    if (col < 0)
        return;
    // Going through the view keeps the header's sort indicator in step with the sort.
    if (view_)
        view_->sortByColumn(col, order);
    else
        proxy_->sort(col, order);
}

// Interactive mode lets both the code and the user set widths. fitColumns_ stays set, so each
// later reset fits the columns again.
void OrvTableTool::adjustColumnsWidth()
{
    if (!view_)
        return;
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    fitColumns_ = true;
    fitWhenShown();
}

void OrvTableTool::fitWhenShown()
{
    // A hidden view (a tab not in front) has no rows on screen to measure.
    if (view_->isVisible())
        fitColumns();
    else
        fitPending_ = true;
}

void OrvTableTool::fitColumns()
{
    fitPending_ = false;
    QHeaderView* h = view_->horizontalHeader();
    // Finds the rightmost visible column in the order shown, not by field number; it is left out
    // of the fitting.
    int last = -1;
    for (int v = h->count() - 1; v >= 0 && last < 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            last = h->logicalIndex(v);
    // The rows on screen decide, not all rows of a long log.
    const int rowHeight = qMax(1, view_->verticalHeader()->defaultSectionSize());
    const int top = qMax(0, view_->rowAt(0));
    int bottom = view_->rowAt(view_->viewport()->height() - 1);
    // rowAt() gives -1 when the rows end above the lower edge. With 5 rows of 24 pixels in a 300
    // pixel viewport this gives min(5, 0 + 12 + 1) - 1 = 4, the last row. With no rows it gives
    // -1, so the loop below is skipped and the headers alone decide.
    if (bottom < 0)
        bottom = qMin(proxy_->rowCount(), top + view_->viewport()->height() / rowHeight + 1) - 1;
    const QStyleOptionViewItem option = cellOption();
    const int grid = view_->showGrid() ? 1 : 0;
    // No column pushes the text out of sight.
    const int widest = qMax(64, view_->viewport()->width() / 4);
    fitting_ = true;
    for (int c = 0; c < h->count(); ++c) {
        if (c == last || h->isSectionHidden(c) || userSized_.contains(c))
            continue;
        int width = h->sectionSizeHint(c);
        for (int r = top; r <= bottom; ++r) {
            const QModelIndex index = proxy_->index(r, c);
            if (QAbstractItemDelegate* delegate = view_->itemDelegate(index))
                width = qMax(width, delegate->sizeHint(option, index).width() + grid);
        }
        // The cap holds for wide headers too: a viewport of 1000 pixels allows 250, one of 200
        // still allows 64.
        view_->setColumnWidth(c, qMin(width, widest));
    }
    fitting_ = false;
}

QStyleOptionViewItem OrvTableTool::cellOption() const
{
    // A cell's text on one line, as the delegate lays it out unwrapped.
    QStyleOptionViewItem option;
    option.initFrom(view_->viewport());
    option.font = view_->font();
    option.fontMetrics = view_->fontMetrics();
    option.decorationSize = view_->iconSize().isValid() ? view_->iconSize() : QSize(16, 16);
    option.showDecorationSelected = true;
    return option;
}

// Too little height counts as well as too little width: text needing 180 by 20 pixels is elided in
// a cell of 120 by 24.
bool OrvTableTool::isElided(const QModelIndex& index) const
{
    if (!view_ || !index.isValid() || index.data(Qt::DisplayRole).toString().isEmpty())
        return false;
    QAbstractItemDelegate* delegate = view_->itemDelegate(index);
    if (!delegate)
        return false;
    const QSize hint = delegate->sizeHint(cellOption(), index);
    const QRect cell = view_->visualRect(index);
    return hint.width() > cell.width() || hint.height() > cell.height();
}

// Columns without a conversion have no tip of their own, since the stored value answers only the
// display and edit roles; for them only an elided cell gets a tip.
QString OrvTableTool::toolTipAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        return own;
    return isElided(index) ? index.data(Qt::DisplayRole).toString() : QString();
}

bool OrvTableTool::eventFilter(QObject* watched, QEvent* event)
{
    // Only the event type and the pointers first: the view may be on its way out.
    if (event->type() == QEvent::Show && fitPending_ && view_ && watched == view_) {
        // Once the layout has given the view its size.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the view may have been destroyed, hidden or already fitted
            // before the timer fires. If it is hidden, fitPending_ stays set for the next show.
            if (view_ && fitPending_ && view_->isVisible())
                fitColumns();
        });
    } else if (event->type() == QEvent::ToolTip && view_ && viewport_ && watched == viewport_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_->indexAt(help->pos());
        const QString tip = toolTipAt(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, view_->viewport(), view_->visualRect(index));
        // Ends the event here, so the view's own tool tip handling does not run after it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Sorting and filtering make proxy rows differ from array positions, so a proxy index is mapped
// first. An index of any other model gives null.
MDRData* OrvTableTool::recordByIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.model() == proxy_)
        return model_->recordAt(proxy_->mapToSource(index).row());
    if (index.model() == model_)
        return model_->recordAt(index.row());
    return nullptr;
}

MDRData* OrvTableTool::currentRecord() const
{
    if (!view_ || !view_->selectionModel())
        return nullptr;
    return recordByIndex(view_->selectionModel()->currentIndex());
}

// Without a column, takes the one at the viewport's left edge, or 0 if there is none. A record
// that is filtered out gives an invalid index.
QModelIndex OrvTableTool::proxyIndexOf(const MDRData* record, int column) const
{
    int col = column;
    if (col < 0)
        col = view_ ? qMax(0, view_->horizontalHeader()->logicalIndexAt(0)) : 0;
    return proxy_->mapFromSource(model_->indexOf(record, col));
}

// Keeps the current column, so only the row moves. If the record is filtered out or not in the
// array, the current cell stays as it was.
void OrvTableTool::setCurrentRecord(const MDRData* record)
{
    if (!view_)
        return;
    int col = view_->currentIndex().isValid() ? view_->currentIndex().column() : -1;
    if (col < 0) {
        // The first visible column, in the order the user sees.
        QHeaderView* h = view_->horizontalHeader();
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v))) {
                col = h->logicalIndex(v);
                break;
            }
    }
    const QModelIndex idx = proxyIndexOf(record, qMax(0, col));
    if (!idx.isValid())
        return;
    view_->setCurrentIndex(idx);
    view_->scrollTo(idx);
}

// With no rows shown the current index is cleared. Otherwise the first row in the proxy's order is
// taken, which need not be the array's first record.
void OrvTableTool::setCurrentFirst()
{
    if (!view_)
        return;
    if (proxy_->rowCount() == 0) {
        view_->selectionModel()->clearCurrentIndex();
        return;
    }
    setCurrentRecord(recordByIndex(proxy_->index(0, 0)));
}

void OrvTableTool::updateView(const MDRData* record, const QVector<int>& roles) { model_->updateRecord(record, roles); }
