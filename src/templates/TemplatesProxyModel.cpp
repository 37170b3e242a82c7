/*
 * Filters and sorts a template tree on top of Qt's proxy. Rows are told apart by the table array
 * their record belongs to, so the proxy needs the same four tables as its source model. While one
 * of them is not set, isReadyData() is false and sorting falls back to Qt's plain comparison. The
 * root filter works without the tables, as it compares keys read through the source model.
 */
#include "TemplatesProxyModel.h"

TemplatesProxyModel::TemplatesProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

TemplatesProxyModel::~TemplatesProxyModel() = default;

void TemplatesProxyModel::setCatsTemplateTable(CModelTable* table)
{
    beginResetModel();
    catsTemplate_ = table;
    endResetModel();
}

void TemplatesProxyModel::setCatsTemplateEdit(CModelTable* table)
{
    beginResetModel();
    catsTemplateEdit_ = table;
    endResetModel();
}

void TemplatesProxyModel::setTemplatesTable(CModelTable* table)
{
    beginResetModel();
    templates_ = table;
    endResetModel();
}

void TemplatesProxyModel::setTemplatesEdit(CModelTable* table)
{
    beginResetModel();
    templatesEdit_ = table;
    endResetModel();
}

void TemplatesProxyModel::setFilterRoot(const QString& keyLink)
{
    beginResetModel();
    filterRoot_ = keyLink;
    endResetModel();
    // Has filterAcceptsRow asked again for rows that were already judged by the former root.
    invalidateFilter();
}

bool TemplatesProxyModel::isReadyData() const
{
    return catsTemplate_ && templates_ && catsTemplateEdit_ && templatesEdit_;
}

void TemplatesProxyModel::clear()
{
    beginResetModel();
    catsTemplate_ = templates_ = catsTemplateEdit_ = templatesEdit_ = nullptr;
    endResetModel();
}

// The cast holds only for indexes of the source model, which keep a record in their internal
// pointer. Indexes of this proxy carry Qt's own mapping data there and must go through mapToSource
// first.
MDRData* TemplatesProxyModel::recordByIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return nullptr;
    return static_cast<MDRData*>(index.internalPointer());
}

bool TemplatesProxyModel::isContains(const CModelTable* table, const MDRData* row)
{
    return table && row && table->array && MDARecArr(row) == table->array;
}

bool TemplatesProxyModel::isCategory(const QModelIndex& index) const
{
    const MDRData* row = recordByIndex(index);
    return isReadyData() && row && (isContains(catsTemplate_, row) || isContains(catsTemplateEdit_, row));
}

bool TemplatesProxyModel::isTemplate(const QModelIndex& index) const
{
    const MDRData* row = recordByIndex(index);
    return isReadyData() && row && (isContains(templates_, row) || isContains(templatesEdit_, row));
}

bool TemplatesProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Only the top level is filtered by key. Rows below a kept root go through Qt's own filter.
    if (filterRoot_.isEmpty() || sourceParent.isValid() || !sourceModel())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    const QModelIndex root = sourceModel()->index(sourceRow, 0);
    if (!root.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    return sourceModel()->data(root, Qt::UserRole).toString() == filterRoot_;
}

// The kind decides before the name: a category "Z" sorts before a template "A". Two rows of one
// kind pass both checks and are compared by Qt.
bool TemplatesProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (isReadyData()) {
        if (isTemplate(left) && !isTemplate(right))
            return false;
        if (isCategory(left) && !isCategory(right))
            return true;
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
