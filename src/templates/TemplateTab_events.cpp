// How a template tab follows the server: change notifications of the two
// template tables, its own saved and moved items selected; the context menu
// and keys.
#include "TemplateTab.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <EventNciParse.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

using TemplateRows::value;

namespace {

bool isTable(const TEventNciParse* n, const char* name)
{
    return n->tableName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Blocks the selection model's signals for a scope: tree changes made by a
// notification never save and never announce a selection.
class QuietSelection {
public:
    QuietSelection(QItemSelectionModel* selection, bool on) : selection_(on ? selection : nullptr)
    {
        if (selection_)
            old_ = selection_->blockSignals(true);
    }
    ~QuietSelection()
    {
        if (selection_)
            selection_->blockSignals(old_);
    }
    QuietSelection(const QuietSelection&) = delete;
    QuietSelection& operator=(const QuietSelection&) = delete;

private:
    QItemSelectionModel* selection_;
    bool old_ = false;
};

// A stand-alone insert notification of a whole row, as the server would send it.
struct InsertNote {
    TEventNciParse note;
    InsertNote(const TEventNciParse* like, const QByteArray& packed)
    {
        MDRTypInit(&note.recType);
        MDRRecInit(&note.rec);
        note.code = 601;
        note.keyLink = like->keyLink;
        note.tableText = like->tableText;
        note.tableName = like->tableName;
        if (MDRRecSet(&note.rec, packed.constData(), packed.size()))
            MDRTypGen(&note.recType, &note.rec, "NCI");
    }
    ~InsertNote() { MDRTypFree(&note.recType); }
    InsertNote(const InsertNote&) = delete;
    InsertNote& operator=(const InsertNote&) = delete;
};

}  // namespace

int TemplateTab::MessageData(TEventNciParse* n)
{
    if (!n || !n->keyLink || !sourceModel_)
        return 0;
    const bool cats = isTable(n, "LogbookCatsTemplate");
    if (!cats && !isTable(n, "LogbookTemplates"))
        return 0;
    switch (n->code) {
    case 601: applyInsert(n, cats, false); break;
    case 602: applyUpdate(n, cats); break;
    case 603: applyDelete(n, cats); break;
    default: return 0;
    }
    // Rows removed with the selection's signals blocked may have moved the current item.
    followCurrent();
    return 1;
}

bool TemplateTab::deleteEditRecord(CModelTable* table, TEventNciParse* n)
{
    MDRData* row = table && n ? recordByKeyLink(table, n->keyLink) : nullptr;
    if (!row)
        return false;
    QuietSelection quiet(ui->templatesTree->selectionModel(), true);
    removeRow(*table, row);
    return true;
}

bool TemplateTab::dropMoveHalf(CModelTable& moves, const QByteArray& key)
{
    MDRData* half = recordByKeyLink(&moves, key.constData());
    if (!half)
        return false;
    MDARecDel(moves.array, half);
    return true;
}

void TemplateTab::applyInsert(TEventNciParse* n, bool cats, bool select)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    CModelTable& moves = cats ? catsTemplateMove : templatesMove;
    const QByteArray key(n->keyLink);
    // The tab's own new or pasted item is saved now.
    const bool dropped = deleteEditRecord(&edit, n);
    if (dropped)
        updateEditStatus();
    if (recordByKeyLink(&copy, key.constData())) {
        dropMoveHalf(moves, key);  // announced twice: the copy has it already
        return;
    }
    int row = 0;
    QModelIndex parent;
    whereInsertRecord(row, parent, n);
    if (row < 0) {
        // Not in this tree now, but kept as the rows loaded at start are: an
        // update may bring it, and what lies below it, into this tree later.
        MDRData* kept = MDARecNew(copy.array);
        if (!changeRecord(&copy, kept, n))
            MDARecCancel(copy.array, kept);
        dropMoveHalf(moves, key);  // moved out of this tree
        return;
    }

    MDRData* posted = nullptr;
    bool moved = false;
    {
        QuietSelection quiet(ui->templatesTree->selectionModel(), dropped || select);
        MDRData* fresh = MDARecNew(copy.array);
        sourceModel_->beginInsertRow(row, parent);
        posted = changeRecord(&copy, fresh, n);
        sourceModel_->endInsertRow();
        if (!posted)
            MDARecCancel(copy.array, fresh);
        moved = dropMoveHalf(moves, key);
    }
    if (!posted || (!dropped && !moved && !select)) {
        updateEditStatus();  // another user's item: the selection stays
        return;
    }
    setFocusOn(posted);
    if (cats && moved) {
        const QModelIndex index = sourceModel_->indexByRecord(posted);
        if (index.isValid())
            ui->templatesTree->expand(proxy_->mapFromSource(index));
        else
            emit writeLog(QStringLiteral("void TemplateTab::MessageData(TEventNciParse*)"),
                          QStringLiteral("record pasted, but has invalid index"));
    }
    updateEditStatus();
}

void TemplateTab::dropPendingUnder(const QByteArray& categoryKey, int depth)
{
    // Pending items under a category that is gone would be saved as orphans.
    if (categoryKey.isEmpty() || depth > 64)
        return;
    auto pendingWith = [](const CModelTable& table, const char* field, const QByteArray& key) {
        QVector<MDRData*> rows;
        for (int i = 0; table.array && i < MDARecCount(table.array); ++i) {
            MDRData* row = MDARec(table.array, 0, i);
            if ((MDRGetFlags(row) & MDR_FLAG_INSERT) && value(row, field) == key)
                rows << row;
        }
        return rows;
    };
    for (MDRData* sub : pendingWith(catsTemplateEdit, "ParentKey", categoryKey)) {
        dropPendingUnder(value(sub, "KeyLink"), depth + 1);
        removeRow(catsTemplateEdit, sub);
    }
    for (MDRData* t : pendingWith(templatesEdit, "CategoryKey", categoryKey))
        removeRow(templatesEdit, t);
}

void TemplateTab::applyDelete(TEventNciParse* n, bool cats)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    MDRData* row = recordByKeyLink(&copy, n->keyLink);
    if (!row)
        return;
    bool dropped = deleteEditRecord(&edit, n);
    QuietSelection quiet(ui->templatesTree->selectionModel(), true);
    if (cats) {
        const int before = unsentCount(catsTemplateEdit) + unsentCount(templatesEdit);
        dropPendingUnder(QByteArray(n->keyLink), 0);
        dropped = dropped || before != unsentCount(catsTemplateEdit) + unsentCount(templatesEdit);
    }
    removeRow(copy, row);
    if (dropped)
        updateEditStatus();
}

bool TemplateTab::changesPlace(const MDRData* row, TEventNciParse* n, bool cats) const
{
    static const char* const catKeys[] = {"ParentKey", "OrgTypeKey", "DepartmentKey"};
    static const char* const tmplKeys[] = {"CategoryKey"};
    const char* const* keys = cats ? catKeys : tmplKeys;
    const int count = cats ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        const MDRField* f = MDRFldByName(&n->rec, keys[i]);
        // An empty key is no key, as NULL is.
        auto key = [](const MDRData* r, const char* field) {
            return TemplateRows::isEmpty(r, field) ? QByteArray() : value(r, field);
        };
        if (f && MDRIsUser(f, &n->rec) && key(&n->rec, keys[i]) != key(row, keys[i]))
            return true;
    }
    return false;
}

void TemplateTab::applyUpdate(TEventNciParse* n, bool cats)
{
    CModelTable& copy = cats ? catsTemplate : templates;
    CModelTable& edit = cats ? catsTemplateEdit : templatesEdit;
    // The server's change wins over a pending change of the same item.
    const bool dropped = deleteEditRecord(&edit, n);
    if (dropped)
        updateEditStatus();
    MDRData* row = recordByKeyLink(&copy, n->keyLink);
    if (!row)
        return;
    if (changesPlace(row, n, cats)) {
        relocate(row, n, cats);
        return;
    }
    {
        QuietSelection quiet(ui->templatesTree->selectionModel(), dropped);
        changeRecord(&copy, row, n);
    }
    sourceModel_->updateRecord(row);
    if (row == currentRecord()) {
        if (cats)
            reloadCategoryPassport(row);
        else
            reloadTemplatePassport(row);
    }
}

void TemplateTab::relocate(MDRData* row, TEventNciParse* n, bool cats)
{
    // A new parent key: the item leaves its place and comes in at the new one.
    CModelTable& copy = cats ? catsTemplate : templates;
    const bool wasCurrent = row == currentRecord();
    MDRData* merged = MDARecNew(copy.array);
    const MDRType* type = row->Type();
    for (int i = 0; type && i < type->FldCount(); ++i) {
        const MDRField* f = type->Fld(i);
        MDRVar v;
        if (MDRGetVal(f, row, &v))
            MDRSetVal(f, merged, &v);
        const MDRField* changed = MDRFldByName(&n->rec, f->name.constData());
        if (changed && MDRIsUser(changed, &n->rec) && MDRGetVal(changed, &n->rec, &v))
            MDRSetVal(f, merged, &v);
        MDRSetUser(f, merged, 1);
    }
    const QByteArray packed = MDRRecPack(merged);
    MDARecCancel(copy.array, merged);
    {
        QuietSelection quiet(ui->templatesTree->selectionModel(), true);
        removeRow(copy, row);
    }
    InsertNote insert(n, packed);
    applyInsert(&insert.note, cats, wasCurrent);
}

void TemplateTab::setFocusOn(MDRData* row)
{
    QTreeView* tree = ui->templatesTree;
    QItemSelectionModel* selection = tree->selectionModel();
    QModelIndex index, parent;
    {
        QuietSelection quiet(selection, true);
        index = proxy_->mapFromSource(sourceModel_->indexByRecord(row));
        parent = index.model() ? index.parent() : QModelIndex();
        if (selection) {
            selection->clearSelection();
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        raiseUpPassport(row);
    }
    tree->scrollTo(index);
    if (parent.isValid() && !tree->isExpanded(parent))
        tree->expand(parent);
}

void TemplateTab::contextMenuRequest(const QPoint& pos)
{
    if (rights_ == 0 || isExistUnsaved() || !menu_)
        return;
    rootFolderAction_->setEnabled(isRootCreatable());
    folderAction_->setEnabled(isFolderCreatable());
    templateAction_->setEnabled(isTemplateCreatable());
    copyAction_->setEnabled(isCanCopy());
    pasteAction_->setEnabled(isCanPaste());
    menu_->popup(ui->templatesTree->mapToGlobal(pos));
}

void TemplateTab::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_C && isCanCopy())
            copyAction_->trigger();
        else if (event->key() == Qt::Key_V && isCanPaste())
            pasteAction_->trigger();
        else if (event->key() == Qt::Key_F) {
            ui->searchEdit->selectAll();
            ui->searchEdit->setFocus(Qt::OtherFocusReason);
        }
    } else if (event->key() == Qt::Key_Delete && isItemDeletable()) {
        deleteSelected();
    }
    QWidget::keyPressEvent(event);
}
