/*
 * Takes in what the tree is built from: the table pointers, the text codec and the edit mode. Each
 * change is wrapped in a model reset, so views drop the indexes they hold. A new table also clears
 * indexed_, which makes the next sync() rebuild the index. Until isReady() holds, the model
 * answers as an empty tree.
 */
#include "TemplatesEditSourceModel.h"

TemplatesEditSourceModel::TemplatesEditSourceModel(QObject* parent) : QAbstractItemModel(parent)
{
    clearTables();
}

TemplatesEditSourceModel::~TemplatesEditSourceModel() = default;

void TemplatesEditSourceModel::clearTables()
{
    beginResetModel();
    codec_ = nullptr;
    group_ = cats_ = templates_ = catsEdit_ = templatesEdit_ = nullptr;
    editable_ = false;
    indexed_ = false;
    endResetModel();
}

void TemplatesEditSourceModel::storeTable(CModelTable** slot, CModelTable* table)
{
    beginResetModel();
    *slot = table;
    // The index holds record pointers of the former table, so it must not be used again.
    indexed_ = false;
    endResetModel();
}

void TemplatesEditSourceModel::setTextCodec(QTextCodec* codec)
{
    beginResetModel();
    // The index stays valid, since it keeps raw key bytes and data() decodes on each call.
    codec_ = codec;
    endResetModel();
}

void TemplatesEditSourceModel::setOrgTypesTable(CModelTable*) {}

void TemplatesEditSourceModel::setDepartmentsTable(CModelTable*) {}

void TemplatesEditSourceModel::setCatsTemplateTable(CModelTable* table) { storeTable(&cats_, table); }

void TemplatesEditSourceModel::setTemplatesTable(CModelTable* table) { storeTable(&templates_, table); }

void TemplatesEditSourceModel::setCatsTemplateEdit(CModelTable* table) { storeTable(&catsEdit_, table); }

void TemplatesEditSourceModel::setTemplatesEdit(CModelTable* table) { storeTable(&templatesEdit_, table); }

void TemplatesEditSourceModel::setEditable(bool editable)
{
    beginResetModel();
    editable_ = editable;
    endResetModel();
}

bool TemplatesEditSourceModel::isReady() const
{
    // The group table is required only of a tree that has groups.
    return codec_ && cats_ && templates_ && catsEdit_ && templatesEdit_ && (!hasGroups() || group_);
}

bool TemplatesEditSourceModel::canMoveTo(const QByteArray&, bool, const QModelIndex&) const { return false; }
