// The organisation-type tree: organisation types are the roots.
#pragma once

#include "TemplatesEditSourceModel.h"

// Supplies only what sets this tree apart, namely its group table, key field and flags. The rest
// comes from the base model.
class OrgsTemplatesEditSourceModel : public TemplatesEditSourceModel {
    Q_OBJECT
public:
    explicit OrgsTemplatesEditSourceModel(QObject* parent = nullptr);
    ~OrgsTemplatesEditSourceModel() override;
    // The table stored here provides the groups of the tree.
    void setOrgTypesTable(CModelTable* table) override;
    // Does nothing, because this tree has no departments. It lets callers hand the same tables to
    // any of the tree models.
    void setDepartmentsTable(CModelTable* table) override;

    // Drag and drop of server categories and templates.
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
    // Must stay the same as the field name passed to TemplatesDragDrop in the drag and drop
    // methods.
    const char* groupField() const override { return "OrgTypeKey"; }
    bool pendingCategoriesHaveChildren() const override { return false; }
    Qt::ItemFlags editableFlags(Kind kind) const override;
    // With no flags the root accepts no drops.
    Qt::ItemFlags rootFlags() const override { return Qt::NoItemFlags; }
};
