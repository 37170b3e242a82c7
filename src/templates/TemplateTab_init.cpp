/*
 * Turns one tab into a public, organisation-type or department template tree by filling a set of
 * member-function pointers, so the rest of the class can call through them without asking for the
 * type again. The setters only store table pointers; init hands them to the source model and,
 * through createPassport, to the template editor, so they must run before init. Data goes from the
 * tables through the source model and the proxy to the tree view. Selection changes come back
 * through reloadFor and drops through moveItem.
 */
#include "TemplateTab.h"

#include "DepsTemplatesEditSourceModel.h"
#include "OrgsTemplatesEditSourceModel.h"
#include "PublicTemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <OrvCliMod.h>
#include <PopMessageBox.h>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTreeView>

void TemplateTab::setTablesTable(CModelTable* table) { Tables = table; }

void TemplateTab::setFieldsTable(CModelTable* table) { Fields = table; }

void TemplateTab::setOrgTypesTable(CModelTable* table) { OrgTypes = table; }

void TemplateTab::setDepartmentsTable(CModelTable* table) { Departments = table; }

// Read once, when createTemplatePassport hands it to the template editor; a pointer set after init
// does not reach that editor.
void TemplateTab::setCatsParameterTable(CModelTable* table) { TemplateParamCategories = table; }

void TemplateTab::setParametersTable(CModelTable* table) { TemplateParams = table; }

// Module and rights are stored first because the filter and the pane building further down read
// them. An unknown type returns before any model, proxy or connection is made, and type_ keeps its
// former value.
void TemplateTab::init(COrvCliMod* module, TemplateTab::TemplateTypes type, Rights::AdminRights rights)
{
    module_ = module;
    rights_ = rights;
    bool editable = false;
    switch (type) {
    case Public:
        // Null means that this type has no start-up filter, which is why the call below is
        // guarded.
        applyTemplateFilter_ = nullptr;
        whereInsertRecord_ = &TemplateTab::whereInsertRecord_Public;
        isRootCreatable_ = &TemplateTab::isRootCreatable_Public;
        isFolderCreatable_ = &TemplateTab::isFolderCreatable_Public;
        isTemplateCreatable_ = &TemplateTab::isTemplateCreatable_Public;
        newFolder_ = &TemplateTab::newFolder_Public;
        newTemplate_ = &TemplateTab::newTemplate_Public;
        isItemDeletable_ = &TemplateTab::isItemDeletable_Public;
        canEditPassport_ = &TemplateTab::canEditPassport_Public;
        isCanCopy_ = &TemplateTab::isCanCopy_Public;
        isCanPaste_ = &TemplateTab::isCanPaste_Public;
        sourceModel_ = new PublicTemplatesEditSourceModel(this);
        editable = rights == Rights::Administrator;
        break;
    case Orgs:
        applyTemplateFilter_ = &TemplateTab::applyTemplateFilter_Orgs;
        whereInsertRecord_ = &TemplateTab::whereInsertRecord_Orgs;
        isRootCreatable_ = &TemplateTab::isRootCreatable_Orgs;
        isFolderCreatable_ = &TemplateTab::isFolderCreatable_Orgs;
        isTemplateCreatable_ = &TemplateTab::isTemplateCreatable_Orgs;
        newFolder_ = &TemplateTab::newFolder_Orgs;
        newTemplate_ = &TemplateTab::newTemplate_Orgs;
        isItemDeletable_ = &TemplateTab::isItemDeletable_Orgs;
        canEditPassport_ = &TemplateTab::canEditPassport_Orgs;
        isCanCopy_ = &TemplateTab::isCanCopy_Orgs;
        isCanPaste_ = &TemplateTab::isCanPaste_Orgs;
        sourceModel_ = new OrgsTemplatesEditSourceModel(this);
        editable = rights == Rights::Administrator;
        break;
    case Deps:
        applyTemplateFilter_ = &TemplateTab::applyTemplateFilter_Deps;
        whereInsertRecord_ = &TemplateTab::whereInsertRecord_Deps;
        isRootCreatable_ = &TemplateTab::isRootCreatable_Deps;
        isFolderCreatable_ = &TemplateTab::isFolderCreatable_Deps;
        isTemplateCreatable_ = &TemplateTab::isTemplateCreatable_Deps;
        newFolder_ = &TemplateTab::newFolder_Deps;
        newTemplate_ = &TemplateTab::newTemplate_Deps;
        isItemDeletable_ = &TemplateTab::isItemDeletable_Deps;
        canEditPassport_ = &TemplateTab::canEditPassport_Deps;
        isCanCopy_ = &TemplateTab::isCanCopy_Deps;
        isCanPaste_ = &TemplateTab::isCanPaste_Deps;
        sourceModel_ = new DepsTemplatesEditSourceModel(this);
        // Wider than the other two types: here any right except ViewOnly may edit the tree, while
        // those require Administrator.
        editable = rights != Rights::ViewOnly;
        break;
    default:
        return;
    }
    type_ = type;

    msgBox_ = new CPopMessageBox(module);
    proxy_ = new TemplatesProxyModel(this);

    sourceModel_->setTextCodec(module ? module->Codec() : nullptr);
    sourceModel_->setOrgTypesTable(OrgTypes);
    sourceModel_->setDepartmentsTable(Departments);
    // The models get the addresses of the tab's own tables, server copies and pending edits alike,
    // so both models and the tab work on the same rows.
    sourceModel_->setCatsTemplateTable(&catsTemplate);
    sourceModel_->setTemplatesTable(&templates);
    sourceModel_->setCatsTemplateEdit(&catsTemplateEdit);
    sourceModel_->setTemplatesEdit(&templatesEdit);
    sourceModel_->setEditable(editable);

    // Keeps the proxy sorted and filtered as source rows change, not only at the moment
    // sortByColumn is called.
    proxy_->setDynamicSortFilter(true);
    proxy_->setCatsTemplateTable(&catsTemplate);
    proxy_->setCatsTemplateEdit(&catsTemplateEdit);
    proxy_->setTemplatesTable(&templates);
    proxy_->setTemplatesEdit(&templatesEdit);

    // Must follow the creation of the proxy, since the organisation filter sets the root on it,
    // and comes before the source model is attached, so the first rows are already filtered.
    if (applyTemplateFilter_)
        (this->*applyTemplateFilter_)();

    proxy_->setSourceModel(sourceModel_);
    // What the view shows is what drops and moves may touch: every level up to
    // the root passes the proxy (a local administrator sees one root).
    sourceModel_->setShownFilter([this](const QModelIndex& index) {
        // A visible item under a hidden ancestor is still refused: for root, folder, template the
        // loop tests the template, then the folder, then the root. An invalid index skips the loop
        // and counts as shown.
        for (QModelIndex at = index; at.isValid(); at = at.parent())
            if (!proxy_->mapFromSource(at).isValid())
                return false;
        return true;
    });
    QTreeView* tree = ui->templatesTree;
    tree->setModel(proxy_);
    tree->sortByColumn(0, Qt::AscendingOrder);

    if (editable) {
        tree->setDragEnabled(true);
        tree->setAcceptDrops(true);
        tree->viewport()->setAcceptDrops(true);
        tree->setDropIndicatorShown(true);
        tree->setDragDropMode(QAbstractItemView::DragDrop);
        // A plain drag moves the item instead of copying it.
        tree->setDefaultDropAction(Qt::MoveAction);
        tree->setDragDropOverwriteMode(false);
    } else {
        tree->setDragEnabled(false);
        tree->setAcceptDrops(false);
        tree->viewport()->setAcceptDrops(false);
        tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    }

    // The editors have to exist before currentChanged is connected, as showing an item writes into
    // them.
    createPassport();

    // setModel gives the view a new selection model, so this connection is made after it; another
    // setModel call would leave it on the old one.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TemplateTab::reloadFor);
    connect(sourceModel_, &TemplatesEditSourceModel::moveToCategory, this, &TemplateTab::moveItem);
}
