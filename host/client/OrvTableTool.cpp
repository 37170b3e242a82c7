#include "OrvTableTool.h"

#include "HtmlParser.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextCodec>

#include <cstring>

// ---------------------------------------------------------------- conversions

AbstractKelCellConversion::AbstractKelCellConversion(QObject* parent) : QObject(parent) {}

void AbstractKelCellConversion::setRoleRedirect(int role, AbstractKelCellConversion* conversion)
{
    if (conversion == this)
        return;
    redirects_.insert(role, conversion);
}

QVariant AbstractKelCellConversion::data(const AbstractKelCellData& cell) const
{
    const auto it = redirects_.constFind(cell.role);
    if (it != redirects_.constEnd() && it.value())
        return it.value()->data(cell);
    return storedValue(cell);
}

QVariant AbstractKelCellConversion::storedValue(const AbstractKelCellData& cell)
{
    if (cell.role != Qt::DisplayRole && cell.role != Qt::EditRole && cell.role != Qt::ToolTipRole)
        return QVariant();
    const MDRField* f = MDRFldByNum(cell.array, cell.field);
    if (!f || !cell.row || MDRIsNull(f, cell.row))
        return QVariant();
    switch (f->type) {
    case MDR_BOOL: return MDRGetAsBool(f, cell.row);
    case MDR_BYTE:
    case MDR_INT32: return MDRGetAsInt32(f, cell.row);
    case MDR_TIME: {
        const double t = MDRGetAsDouble(f, cell.row);
        return t == 0 ? QVariant() : QVariant(KelTime_to_DateTime(t, -1));
    }
    case MDR_BLOB: return QVariant();
    default: {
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

void OrvTableFilterRow::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    emit changed();
}

// ---------------------------------------------------------------- model

OrvTableModel::OrvTableModel(QObject* parent) : QAbstractTableModel(parent) {}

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

void OrvTableModel::setTextCodec(QTextCodec* codec)
{
    codec_ = codec;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int OrvTableModel::fieldColumn(const QString& field) const
{
    const MDRField* f = MDRFldByName(array_, field.toLatin1().constData());
    return f ? f->index : -1;
}

void OrvTableModel::setCellConversion(const QString& field, AbstractKelCellConversion* conversion)
{
    conversionsByName_.insert(field, conversion);
    const int col = fieldColumn(field);
    if (col >= 0)
        conversions_.insert(col, conversion);
}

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

void OrvTableModel::beginResetModel()
{
    ++resetPending_;
    QAbstractTableModel::beginResetModel();
}

void OrvTableModel::endResetModel()
{
    resetPending_ = qMax(0, resetPending_ - 1);
    ++resetSerial_;
    resetting_ = true;
    QAbstractTableModel::endResetModel();
    resetting_ = false;
}

MDRData* OrvTableModel::recordAt(int row) const { return array_ ? MDARec(array_, 0, row) : nullptr; }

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
    if (it != conversions_.constEnd() && it.value())
        return it.value()->data(cell);
    const QVariant v = AbstractKelCellConversion::storedValue(cell);
    if (role == Qt::DisplayRole && v.type() == QVariant::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    return v;
}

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
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + qMax(1, count) - 1);
}

void OrvTableModel::endAppendRows()
{
    if (appendByReset_)
        endResetModel();
    else
        endInsertRows();
    appendByReset_ = false;
}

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

void OrvTableProxyModel::setFilterRows(OrvTableFilterRow* filter)
{
    setFilterRows(filter ? QList<OrvTableFilterRow*>{filter} : QList<OrvTableFilterRow*>{});
}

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

void OrvTableProxyModel::setSourceModel(QAbstractItemModel* model) { QSortFilterProxyModel::setSourceModel(model); }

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
    const quint64 pass = reset ? reset * 2 : (sorting_ ? sorting_ * 2 + 1 : 0);
    SortCache& c = sortCache_;
    if (!pass) {
        if (!c.state.empty())
            c = SortCache();  // the values may change from now on
        return MDRGetNumber(f, m->recordAt(row), value);
    }
    const size_t rows = size_t(m->rowCount());
    if (c.pass != pass || c.column != f->index || c.state.size() != rows) {
        c.pass = pass;
        c.column = f->index;
        c.values.assign(rows, 0);
        c.state.assign(rows, 0);
    }
    const size_t i = size_t(row);
    if (i >= rows)
        return MDRGetNumber(f, m->recordAt(row), value);
    if (!c.state[i])
        c.state[i] = MDRGetNumber(f, m->recordAt(row), &c.values[i]) ? 2 : 1;
    *value = c.values[i];
    return c.state[i] == 2;
}

void OrvTableProxyModel::sort(int column, Qt::SortOrder order)
{
    sorting_ = ++sortSerial_;
    QSortFilterProxyModel::sort(column, order);
    sorting_ = 0;
}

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
    proxy_->setSourceModel(model_);
}

void OrvTableTool::setTableView(QTableView* view)
{
    view_ = view;
    if (!view_)
        return;
    view_->setModel(proxy_);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { emit currentRecordChanged(recordByIndex(current)); });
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
    const int col = model_->fieldColumn(field);
    if (view_ && col >= 0)
        view_->setColumnHidden(col, hidden);
}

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
    if (view_)
        view_->sortByColumn(col, order);
    else
        proxy_->sort(col, order);
}

void OrvTableTool::adjustColumnsWidth()
{
    if (!view_)
        return;
    // Contents decide the widths, within bounds, and the last column takes
    // the rest: the record text must stay in sight.
    QHeaderView* h = view_->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    // The rows on screen and some more decide: not a thousand rows of a long log.
    h->setResizeContentsPrecision(100);
    view_->resizeColumnsToContents();
    int last = -1;
    for (int v = h->count() - 1; v >= 0 && last < 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            last = h->logicalIndex(v);
    const int iconWidth = view_->iconSize().isValid() ? view_->iconSize().width() + 14 : 30;
    for (int c = 0; c < h->count(); ++c) {
        if (c == last)
            continue;
        // A column headed by an icon alone shows icons: it needs no more room.
        const QVariant text = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole);
        if (text.isValid() && text.toString().isEmpty())
            view_->setColumnWidth(c, qMax(iconWidth, 30));
        else if (c == view_->horizontalHeader()->logicalIndex(0) && view_->columnWidth(c) > 64)
            view_->setColumnWidth(c, 64);  // the leading status icons
        else if (view_->columnWidth(c) > 104)
            view_->setColumnWidth(c, 104);
    }
}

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

QModelIndex OrvTableTool::proxyIndexOf(const MDRData* record, int column) const
{
    int col = column;
    if (col < 0)
        col = view_ ? qMax(0, view_->horizontalHeader()->logicalIndexAt(0)) : 0;
    return proxy_->mapFromSource(model_->indexOf(record, col));
}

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
