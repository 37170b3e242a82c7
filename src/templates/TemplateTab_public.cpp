// The public tree: roots are the public top categories; only an administrator edits it.
#include "TemplateTab.h"

#include "TemplatesEditSourceModel.h"

#include <QTreeView>

// Both group fields are null, as categories here hang under other categories or stand at the root,
// not under group rows.
void TemplateTab::whereInsertRecord_Public(int& row, QModelIndex& parent, TEventNciParse* n)
{
    whereInsertVariant(row, parent, n, nullptr, nullptr);
}

bool TemplateTab::isRootCreatable_Public() const { return rights_ == Rights::Administrator; }

// Stricter than the generic isFolderCreatable, which rules out ViewOnly but no other rights; that
// gate adds the checks for unsaved edits and a current item.
bool TemplateTab::isFolderCreatable_Public() const { return rights_ == Rights::Administrator; }

bool TemplateTab::isTemplateCreatable_Public() const { return rights_ == Rights::Administrator; }

void TemplateTab::newFolder_Public(QModelIndex index, MDRData* row)
{
    // On a template, parentCategory also moves index up to the category, so insertNewFolder gets
    // the index that belongs to parent.
    MDRData* parent = parentCategory(index, row);
    if (!parent) {
        emit writeLog(QStringLiteral("void TemplateTab::newFolder_Public(QModelIndex, MDArrayRec*)"),
                      QStringLiteral("failed get record by index. Can't find parent category record."));
        return;
    }
    // The parent's key alone places the folder; both group keys stay empty.
    insertNewFolder(index, MDRGetBytes(MDRFldByName(parent, "KeyLink"), parent), QByteArray(), QByteArray());
}

void TemplateTab::newTemplate_Public(QModelIndex index, MDRData* row)
{
    newTemplateIn(index, row, "void TemplateTab::newTemplate_Public(QModelIndex, MDArrayRec*)");
}

bool TemplateTab::isItemDeletable_Public() const
{
    // The index is tested here because the generic isItemDeletable, unlike the create gates,
    // doesn't ask for a current item.
    return rights_ == Rights::Administrator && ui->templatesTree->currentIndex().isValid();
}

bool TemplateTab::canEditPassport_Public() const { return rights_ == Rights::Administrator; }

bool TemplateTab::isCanCopy_Public() const
{
    // With nothing selected currentRecord gives null, which isServerTemplate answers with false.
    return rights_ != Rights::ViewOnly && isServerTemplate(currentRecord());
}

bool TemplateTab::isCanPaste_Public() const { return rights_ == Rights::Administrator && pasteCondition(); }

void TemplateTab::newTemplateIn(QModelIndex index, MDRData* row, const char* function)
{
    MDRData* category = parentCategory(index, row);
    if (!category) {
        emit writeLog(QString::fromLatin1(function),
                      QStringLiteral("failed get record by index. Can't find parent category record."));
        return;
    }
    insertNewTemplate(index, category);
}

void TemplateTab::newFolderInGroup(QModelIndex index, MDRData* row, const CModelTable* groups, bool departments,
                                   const char* function, const char* failure)
{
    QByteArray groupKey;
    QByteArray parentKey;
    auto keyOf = [](const MDRData* r) { return MDRGetBytes(MDRFldByName(r, "KeyLink"), r); };
    // A row of groups owns the new folder itself, so it is tested before parentCategory, which
    // accepts only server categories. Just one of the two keys gets filled.
    if (isContains(groups, row))
        groupKey = keyOf(row);
    else if (MDRData* parent = parentCategory(index, row))
        parentKey = keyOf(parent);
    // Also stops when the owner was found but its KeyLink is empty.
    if (groupKey.isEmpty() && parentKey.isEmpty()) {
        emit writeLog(QString::fromLatin1(function), QString::fromLatin1(failure));
        return;
    }
    // The group key goes last for a department and third for the other kind of group.
    if (departments)
        insertNewFolder(index, parentKey, QByteArray(), groupKey);
    else
        insertNewFolder(index, parentKey, groupKey, QByteArray());
}
