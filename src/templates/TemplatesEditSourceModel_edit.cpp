// Row notifications: the tab wraps every change of its tables in them, and
// the index follows each one without a full pass.
#include "TemplatesEditSourceModel.h"

void TemplatesEditSourceModel::beginAppendRow(const QModelIndex& parent) { beginInsertRow(rowCount(parent), parent); }

void TemplatesEditSourceModel::endAppendRow() { endInsertRow(); }

void TemplatesEditSourceModel::beginInsertRow(int row, const QModelIndex& parent)
{
    sync();
    beginInsertRows(parent, row, row);
}

void TemplatesEditSourceModel::endInsertRow()
{
    // The new row is behind the known ones: sync takes it in.
    sync();
    endInsertRows();
}

void TemplatesEditSourceModel::beginRemoveRow(int row, const QModelIndex& parent)
{
    sync();
    const QModelIndex child = index(row, 0, parent);
    if (const MDRData* r = recordByIndex(child))
        removing_.append(r);
    beginRemoveRows(parent, row, row);
}

void TemplatesEditSourceModel::endRemoveRow()
{
    takeOutRemoved();
    endRemoveRows();
}

void TemplatesEditSourceModel::takeOutRemoved()
{
    QHash<int, int> removed;
    for (const MDRData* r : qAsConst(removing_)) {
        const auto it = places_.constFind(r);
        if (it != places_.constEnd())
            ++removed[it->table];
        unindexRow(r);
    }
    removing_.clear();
    // The removed rows are gone from their tables; anything else that changed
    // there unannounced is read again at the next call.
    for (auto it = removed.constBegin(); it != removed.constEnd(); ++it) {
        const CModelTable* table = tableAt(it.key());
        if (MDARecCount(table ? table->array : nullptr) == seenCount_[it.key()] - it.value())
            restamp(it.key());
    }
}

void TemplatesEditSourceModel::beginForgetRow(const MDRData* row)
{
    if (!row || !isReady())
        return;
    sync();
    if (indexByRecord(row).isValid()) {
        // Shown after all: the views must hear of it.
        forgetResets_ = true;
        beginResetModel();
        return;
    }
    removing_.append(row);
}

void TemplatesEditSourceModel::endForgetRow()
{
    if (forgetResets_) {
        forgetResets_ = false;
        removing_.clear();
        indexed_ = false;
        endResetModel();
        return;
    }
    takeOutRemoved();
}

bool TemplatesEditSourceModel::beginMoveRow(const QModelIndex& parent, int from, int to)
{
    sync();
    moving_ = beginMoveRows(parent, from, from, parent, to > from ? to + 1 : to);
    return moving_;
}

void TemplatesEditSourceModel::endMoveRow()
{
    // The order comes from the tables: read it again.
    indexed_ = false;
    if (moving_)
        endMoveRows();
    moving_ = false;
}

void TemplatesEditSourceModel::resetModel()
{
    beginResetModel();
    indexed_ = false;
    endResetModel();
}

void TemplatesEditSourceModel::updateView()
{
    const int n = rowCount();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, 0), {Qt::DisplayRole, Qt::DecorationRole});
}

void TemplatesEditSourceModel::updateRecord(MDRData* row)
{
    if (!row || !isReady())
        return;
    const int t = indexed_ ? tableOf(row) : -1;
    const auto it = places_.constFind(row);
    if (t >= 0 && it != places_.constEnd() && it->table == t) {
        const CModelTable* table = tableAt(t);
        if (MDARecCount(table->array) == seenCount_[t]) {
            // A change of this row's values: only its keys can move it.
            const Place now = placeOf(t, row);
            const Place& was = it.value();
            if (now.kind != was.kind || now.list != was.list || now.parentKey != was.parentKey ||
                now.keyLink != was.keyLink) {
                resetModel();
                return;
            }
            restamp(t);
        }
    }
    sync();
    const QModelIndex i = indexByRecord(row);
    if (i.isValid())
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::DecorationRole});
}
