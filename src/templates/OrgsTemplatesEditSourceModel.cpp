#include "OrgsTemplatesEditSourceModel.h"

OrgsTemplatesEditSourceModel::OrgsTemplatesEditSourceModel(QObject* parent) : TemplatesEditSourceModel(parent) {}

OrgsTemplatesEditSourceModel::~OrgsTemplatesEditSourceModel() = default;

void OrgsTemplatesEditSourceModel::setOrgTypesTable(CModelTable* table) { storeTable(&group_, table); }

void OrgsTemplatesEditSourceModel::setDepartmentsTable(CModelTable*) {}

Qt::ItemFlags OrgsTemplatesEditSourceModel::editableFlags(Kind kind) const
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
