/*
 * Configures the shared tree model for public templates, which ignores both group tables and lets
 * items be dragged and dropped on.
 */
#include "PublicTemplatesEditSourceModel.h"

PublicTemplatesEditSourceModel::PublicTemplatesEditSourceModel(QObject* parent) : TemplatesEditSourceModel(parent)
{
}

PublicTemplatesEditSourceModel::~PublicTemplatesEditSourceModel() = default;

void PublicTemplatesEditSourceModel::setOrgTypesTable(CModelTable*) {}

void PublicTemplatesEditSourceModel::setDepartmentsTable(CModelTable*) {}

Qt::ItemFlags PublicTemplatesEditSourceModel::editableFlags(Kind kind) const
{
    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (kind == ServerCategory)
        return base;
    // Tells views not to look for children under kinds other than ServerCategory.
    return base | Qt::ItemNeverHasChildren;
}
