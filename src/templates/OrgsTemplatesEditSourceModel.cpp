/*
 * Configures the shared tree model for organisation types: their table becomes the group table,
 * the department table is ignored, and item flags come from groupTreeFlags.
 */
#include "OrgsTemplatesEditSourceModel.h"

OrgsTemplatesEditSourceModel::OrgsTemplatesEditSourceModel(QObject* parent) : TemplatesEditSourceModel(parent) {}

OrgsTemplatesEditSourceModel::~OrgsTemplatesEditSourceModel() = default;

void OrgsTemplatesEditSourceModel::setOrgTypesTable(CModelTable* table) { storeTable(&group_, table); }

void OrgsTemplatesEditSourceModel::setDepartmentsTable(CModelTable*) {}

Qt::ItemFlags OrgsTemplatesEditSourceModel::editableFlags(Kind kind) const { return groupTreeFlags(kind); }
