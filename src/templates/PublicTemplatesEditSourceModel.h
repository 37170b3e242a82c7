// The public tree: the public top categories are the roots.
#pragma once

#include "TemplatesEditSourceModel.h"

class PublicTemplatesEditSourceModel : public TemplatesEditSourceModel {
    Q_OBJECT
public:
    explicit PublicTemplatesEditSourceModel(QObject* parent = nullptr);
    ~PublicTemplatesEditSourceModel() override;
    void setOrgTypesTable(CModelTable* table) override;
    void setDepartmentsTable(CModelTable* table) override;

    // Drag and drop of categories and templates: not built yet (mimeTypes,
    // mimeData, canDropMimeData, dropMimeData, supportedDropActions).

protected:
    bool hasGroups() const override { return false; }
    const char* groupField() const override { return nullptr; }
    bool pendingCategoriesHaveChildren() const override { return true; }
    Qt::ItemFlags editableFlags(Kind kind) const override;
    // The public root takes drops (a category dropped on the empty area).
    Qt::ItemFlags rootFlags() const override { return Qt::ItemIsDropEnabled; }
};
