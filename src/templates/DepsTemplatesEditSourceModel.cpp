/*
 * Configures the shared tree model for departments: their table becomes the group table, the
 * organisation-type table is ignored, and item flags come from groupTreeFlags.
 */
#include "DepsTemplatesEditSourceModel.h"

DepsTemplatesEditSourceModel::DepsTemplatesEditSourceModel(QObject* parent) : TemplatesEditSourceModel(parent) {}

DepsTemplatesEditSourceModel::~DepsTemplatesEditSourceModel() = default;

void DepsTemplatesEditSourceModel::setOrgTypesTable(CModelTable*) {}

void DepsTemplatesEditSourceModel::setDepartmentsTable(CModelTable* table) { storeTable(&group_, table); }

Qt::ItemFlags DepsTemplatesEditSourceModel::editableFlags(Kind kind) const { return groupTreeFlags(kind); }
