// The department tree: roots are the departments; an administrator edits all
// of them, a local administrator his own department.
#include "TemplateTab.h"

#include "TemplatesEditSourceModel.h"

#include <QTreeView>
#include "TemplatesProxyModel.h"

// The key is required of everyone, administrators included: without it the tab logs the reason and
// asks to be hidden.
void TemplateTab::applyTemplateFilter_Deps()
{
    const QString depKey = userParam(QStringLiteral("DEPARTMENTKEY"));
    if (depKey.isEmpty()) {
        emit writeLog(QStringLiteral("void TemplateTab::applyTemplateFilter_Deps()"),
                      QStringLiteral("not found department key in {m_app->m_user_params} by key DEPARTMENTKEY"));
        emit hideMe();
        return;
    }
    // Other users see the tree from their own department down; for an administrator no root is
    // set.
    if (rights_ != Rights::Administrator)
        proxy_->setFilterRoot(depKey);
}

void TemplateTab::whereInsertRecord_Deps(int& row, QModelIndex& parent, TEventNciParse* n)
{
    // The order of the two names matters: this tree's own link comes first.
    whereInsertVariant(row, parent, n, "DepartmentKey", "OrgTypeKey");
}

// The roots are departments, not categories, so createRootFolder does nothing here.
bool TemplateTab::isRootCreatable_Deps() const { return false; }

bool TemplateTab::isFolderCreatable_Deps() const { return rights_ != Rights::ViewOnly; }

// Besides the right to edit, the current item must pass isCurrentServerItem; a new folder has no
// such condition.
bool TemplateTab::isTemplateCreatable_Deps() const { return rights_ != Rights::ViewOnly && isCurrentServerItem(); }

void TemplateTab::newFolder_Deps(QModelIndex index, MDRData* row)
{
    newFolderInGroup(index, row, Departments, true, "void TemplateTab::newFolder_Deps(QModelIndex, MDArrayRec*)",
                     "Not found department or parent key");
}

void TemplateTab::newTemplate_Deps(QModelIndex index, MDRData* row)
{
    newTemplateIn(index, row, "void TemplateTab::newTemplate_Deps(QModelIndex, MDArrayRec*)");
}

bool TemplateTab::isItemDeletable_Deps() const
{
    // A department is only a root to hang categories on, so it cannot be deleted here.
    return rights_ != Rights::ViewOnly && ui->templatesTree->currentIndex().isValid() &&
           !isContains(Departments, currentRecord());
}

bool TemplateTab::canEditPassport_Deps() const { return rights_ != Rights::ViewOnly; }

// Copying follows the public tree's rule, while pasting also needs the right to edit.
bool TemplateTab::isCanCopy_Deps() const { return isCanCopy_Public(); }

bool TemplateTab::isCanPaste_Deps() const { return rights_ != Rights::ViewOnly && pasteCondition(); }
