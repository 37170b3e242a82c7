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

    // Drag and drop as in the organisation-type tree, with departments as the roots:
    // the tree's items carry the flags and its view takes drops.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    bool canMoveTo(const QByteArray& keyLink, bool isCategory, const QModelIndex& parent) const override;

protected:
    bool hasGroups() const override { return true; }
    const char* groupField() const override { return "DepartmentKey"; }
    bool pendingCategoriesHaveChildren() const override { return false; }
    bool toolTipIsKey() const override { return true; }
    Qt::ItemFlags editableFlags(Kind kind) const override;
    Qt::ItemFlags rootFlags() const override { return Qt::NoItemFlags; }
};
