// The department tree: departments are the roots.
#pragma once

#include "TemplatesEditSourceModel.h"

class DepsTemplatesEditSourceModel : public TemplatesEditSourceModel {
    Q_OBJECT
public:
    explicit DepsTemplatesEditSourceModel(QObject* parent = nullptr);
    ~DepsTemplatesEditSourceModel() override;
    void setOrgTypesTable(CModelTable* table) override;
    void setDepartmentsTable(CModelTable* table) override;

protected:
    bool hasGroups() const override { return true; }
    const char* groupField() const override { return "DepartmentKey"; }
    bool pendingCategoriesHaveChildren() const override { return false; }
    bool toolTipIsKey() const override { return true; }
    Qt::ItemFlags editableFlags(Kind kind) const override;
    Qt::ItemFlags rootFlags() const override { return Qt::NoItemFlags; }
};
