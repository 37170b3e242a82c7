#include "DepsTemplatesEditSourceModel.h"

DepsTemplatesEditSourceModel::DepsTemplatesEditSourceModel(QObject* parent) : TemplatesEditSourceModel(parent) {}

DepsTemplatesEditSourceModel::~DepsTemplatesEditSourceModel() = default;

void DepsTemplatesEditSourceModel::setOrgTypesTable(CModelTable*) {}

void DepsTemplatesEditSourceModel::setDepartmentsTable(CModelTable* table) { storeTable(&group_, table); }

Qt::ItemFlags DepsTemplatesEditSourceModel::editableFlags(Kind kind) const
{
    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    switch (kind) {
    case GroupRow:
        return base | Qt::ItemIsDropEnabled;
    case ServerCategory:
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    case ServerTemplate:
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    default:
        return base;
    }
}
