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
    bool hasGroups() const override { return false; }
    const char* groupField() const override { return nullptr; }
    bool pendingCategoriesHaveChildren() const override { return true; }
    Qt::ItemFlags editableFlags(Kind kind) const override;
    // The public root takes drops (a category dropped on the empty area).
    Qt::ItemFlags rootFlags() const override { return Qt::ItemIsDropEnabled; }
};
