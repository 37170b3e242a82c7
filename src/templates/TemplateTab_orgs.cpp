// The organisation-type tree: roots are the organisation types; an
// administrator edits it, a local administrator sees his own type.
#include "TemplateTab.h"

#include "TemplatesEditSourceModel.h"

#include <QTreeView>
#include "TemplatesProxyModel.h"

#include <OrvCliMod.h>
#include <OrvCliSes.h>

#include <memory>

// Three outcomes: an administrator gets the unfiltered tree, a local administrator gets the single
// root of his organisation's type, and everyone else has the tab hidden. A local administrator
// also loses the tab if any step from his organisation to its type fails.
void TemplateTab::applyTemplateFilter_Orgs()
{
    if (rights_ == Rights::Administrator)
        return;
    if (rights_ != Rights::LocalAdministrator) {
        emit hideMe();
        return;
    }
    const QString orgKey = userParam(QStringLiteral("ORGANIZATIONKEY"));
    if (orgKey.isEmpty()) {
        emit hideMe();
        return;
    }
    // The key is bound, never spliced into the statement.
    const QByteArray sql("SELECT * FROM Organizations WHERE KeyLink = ?;");
    COrvCliSes* ses = module_ ? module_->Ses() : nullptr;
    // The unique_ptr releases the answer on each return path. Without a module or session it holds
    // null, which the next check treats like an empty answer.
    std::unique_ptr<MDArray, void (*)(MDArray*)> answer(ses ? ses->SqlRequest(sql, {orgKey}) : nullptr, MDADestroy);
    if (!answer || MDARecCount(answer.get()) < 1) {
        emit writeLog(QStringLiteral("void TemplateTab::applyTemplateFilter_Orgs()"),
                      QStringLiteral("SQL request {%1} return 0 records. Failed check ").arg(QString::fromUtf8(sql)));
        emit hideMe();
        return;
    }
    const MDRData* org = MDARec(answer.get(), 0, 0);
    const MDRField* f = MDRFldByName(answer.get(), "OrgTypeKey");
    // An organisation without a type has no root to show, so a missing, null or empty field hides
    // the tab rather than leaving the tree unfiltered.
    if (!f || MDRIsNull(f, org) || MDRGetTextLen(f, org) < 1) {
        emit hideMe();
        return;
    }
    proxy_->setFilterRoot(QString::fromLatin1(MDRGetBytes(f, org)));
}

// Row and parent are references, so the shared helper can change the caller's insert position.
void TemplateTab::whereInsertRecord_Orgs(int& row, QModelIndex& parent, TEventNciParse* n)
{
    whereInsertVariant(row, parent, n, "OrgTypeKey", "DepartmentKey");
}

// Roots are rows of the organisation type table, which this tab does not edit.
bool TemplateTab::isRootCreatable_Orgs() const { return false; }

bool TemplateTab::isFolderCreatable_Orgs() const { return rights_ == Rights::Administrator; }

// Stricter than for folders: the current item must also pass isCurrentServerItem.
bool TemplateTab::isTemplateCreatable_Orgs() const
{
    return rights_ == Rights::Administrator && isCurrentServerItem();
}

void TemplateTab::newFolder_Orgs(QModelIndex index, MDRData* row)
{
    newFolderInGroup(index, row, OrgTypes, false, "void TemplateTab::newFolder_Orgs(QModelIndex, MDArrayRec*)",
                     "Not found organization type or parent key");
}

void TemplateTab::newTemplate_Orgs(QModelIndex index, MDRData* row)
{
    newTemplateIn(index, row, "void TemplateTab::newTemplate_Orgs(QModelIndex, MDArrayRec*)");
}

// The index is checked before currentRecord is asked for, and a current row found in OrgTypes is
// refused, so a root can't be deleted here.
bool TemplateTab::isItemDeletable_Orgs() const
{
    return rights_ == Rights::Administrator && ui->templatesTree->currentIndex().isValid() &&
           !isContains(OrgTypes, currentRecord());
}

bool TemplateTab::canEditPassport_Orgs() const { return rights_ == Rights::Administrator; }

bool TemplateTab::isCanCopy_Orgs() const { return isCanCopy_Public(); }

bool TemplateTab::isCanPaste_Orgs() const { return rights_ == Rights::Administrator && pasteCondition(); }
