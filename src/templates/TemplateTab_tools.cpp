// Small tools of the tab shared by its operations, and the generic gates.
#include "TemplateTab.h"

#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <logbook/FieldLists.h>

#include <EventNciParse.h>

#include <OrvCliMod.h>
#include <StringParams.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextCodec>
#include <QTreeView>

// ---- rows

QModelIndex TemplateTab::currentSourceIndex() const
{
    if (!proxy_)
        return QModelIndex();
    // The view's indexes belong to the proxy; the source model can't read them until they are
    // mapped.
    const QModelIndex current = ui->templatesTree->currentIndex();
    return current.isValid() ? proxy_->mapToSource(current) : QModelIndex();
}

MDRData* TemplateTab::currentRecord() const
{
    return sourceModel_ ? sourceModel_->recordByIndex(currentSourceIndex()) : nullptr;
}

bool TemplateTab::isContains(const CModelTable* table, const MDRData* row) const
{
    if (!table || !row || !table->array || MDAKeyCount(table->array) < 1 || MDARecCount(table->array) < 1)
        return false;
    // The row is asked for its array, so the table isn't scanned. The row must still exist: a
    // pointer to a deleted record can't be tested here.
    return MDARecArr(row) == table->array;
}

MDRData* TemplateTab::recordByKeyLink(const CModelTable* table, const char* key) const
{
    // The server copies are big: their keys are looked up in the model's map.
    if (sourceModel_ && key && key[0]) {
        // The server tables are recognised by address, so callers must pass the tab's own members.
        // The map's answer is final: a null from it doesn't lead to a scan.
        if (table == &catsTemplate)
            return sourceModel_->serverCategoryByKey(QByteArray(key));
        if (table == &templates)
            return sourceModel_->serverTemplateByKey(QByteArray(key));
    }
    return TemplateRows::recordByKeyLink(table, key);
}

MDRData* TemplateTab::changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n)
{
    return TemplateRows::changeRecord(table, row, n);
}

bool TemplateTab::isServerCategory(const MDRData* row) const { return isContains(&catsTemplate, row); }

bool TemplateTab::isServerTemplate(const MDRData* row) const { return isContains(&templates, row); }

bool TemplateTab::isCurrentServerItem() const
{
    // False for a group row or a pending row, and also when nothing is selected.
    const MDRData* row = currentRecord();
    return isServerCategory(row) || isServerTemplate(row);
}

bool TemplateTab::pasteCondition() const
{
    if (!isCurrentServerItem())
        return false;
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // The format may be present with no bytes behind it, so the content is tested too.
    return data && data->hasFormat(QStringLiteral("logbook_template")) &&
           !data->data(QStringLiteral("logbook_template")).isEmpty();
}

// Gives the category that a new item goes into: the row itself, or the category directly above it.
// The index is changed together with the result, so the two keep naming the same item; when null
// is returned it stays as it was.
MDRData* TemplateTab::parentCategory(QModelIndex& index, MDRData* row) const
{
    if (isServerCategory(row))
        return row;
    const QModelIndex parent = index.parent();
    MDRData* up = sourceModel_ ? sourceModel_->recordByIndex(parent) : nullptr;
    if (!isServerCategory(up))
        return nullptr;
    index = parent;
    return up;
}

QString TemplateTab::userParam(const QString& key) const
{
    // A missing module, missing parameters and an unknown key all give an empty string, so the
    // caller can't tell them apart.
    const CStringParams* params = module_ ? module_->UserParams() : nullptr;
    return params ? params->getValue(key, QString()) : QString();
}

// Works in two steps: the table's nameLat leads to its KeyLink, then the Fields row with that
// TablesKey and the wanted nameLat gives nameLoc. The result is empty when a table, column or row
// on this way is missing.
QString TemplateTab::fieldLocalName(const QString& table, const QString& field) const
{
    if (!Tables || !Tables->array || !Fields || !Fields->array)
        return QString();
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    auto decode = [codec](const QByteArray& b) { return codec ? codec->toUnicode(b) : QString::fromUtf8(b); };
    const MDArray* tables = Tables->array;
    const MDRField* tableName = MDRFldByName(tables, "nameLat");
    const MDRField* tableKey = MDRFldByName(tables, "KeyLink");
    if (!tableName || !tableKey)
        return QString();
    const QByteArray name = table.toUtf8();
    const MDRData* tableRow = nullptr;
    // The seek goes through key 1, which helps only if that key is ordered by nameLat; with
    // another key order the rows are scanned instead.
    if (MDAKeySpec(tables, 1) == "nameLat") {
        tableRow = MDARecSeekV(tables, 1, name.constData(), 0);
    } else {
        for (int i = 0; i < MDARecCount(tables) && !tableRow; ++i)
            if (MDRGetBytes(tableName, MDARec(tables, 0, i)) == name)
                tableRow = MDARec(tables, 0, i);
    }
    if (!tableRow || MDRIsNull(tableKey, tableRow))
        return QString();
    const QByteArray key = MDRGetBytes(tableKey, tableRow);
    const MDArray* fields = Fields->array;
    const MDRField* owner = MDRFldByName(fields, "TablesKey");
    const MDRField* fieldName = MDRFldByName(fields, "nameLat");
    const MDRField* local = MDRFldByName(fields, "nameLoc");
    if (!owner || !fieldName || !local)
        return QString();
    const QByteArray wanted = field.toUtf8();
    for (int i = 0; i < MDARecCount(fields); ++i) {
        const MDRData* row = MDARec(fields, 0, i);
        // The owner must match as well as the name, since different tables may have fields of the
        // same name. A NULL owner belongs to no table.
        if (MDRIsNull(owner, row) || MDRGetBytes(owner, row) != key || MDRGetBytes(fieldName, row) != wanted)
            continue;
        // The first matching row ends the search, even when its local name is NULL.
        return MDRIsNull(local, row) ? QString() : decode(MDRGetBytes(local, row));
    }
    return QString();
}

// ---- pending state and gates

bool TemplateTab::isRootCreatable() const
{
    // The member pointer holds the tree's own rule and is tested first, because calling through a
    // null one is undefined. Whatever that rule says, a root needs an administrator and no unsaved
    // edits.
    return isRootCreatable_ && rights_ == Rights::Administrator && !isExistUnsaved() && (this->*isRootCreatable_)();
}

bool TemplateTab::isFolderCreatable() const
{
    // A folder is placed relative to the current item, so one must be selected; a root needs none.
    return isFolderCreatable_ && rights_ != Rights::ViewOnly && !isExistUnsaved() &&
           ui->templatesTree->currentIndex().isValid() && (this->*isFolderCreatable_)();
}

bool TemplateTab::isTemplateCreatable() const
{
    return isTemplateCreatable_ && rights_ != Rights::ViewOnly && !isExistUnsaved() &&
           ui->templatesTree->currentIndex().isValid() && (this->*isTemplateCreatable_)();
}

bool TemplateTab::isItemDeletable() const
{
    // Whether an item must be selected is left to the tree's own rule.
    return isItemDeletable_ && rights_ != Rights::ViewOnly && !isExistUnsaved() && (this->*isItemDeletable_)();
}

// Unlike the create and delete gates, this one and the two below don't ask for unsaved edits or
// rights; the tree's rule decides alone.
bool TemplateTab::canEditPassport() const { return canEditPassport_ && (this->*canEditPassport_)(); }

bool TemplateTab::isCanCopy() const { return isCanCopy_ && (this->*isCanCopy_)(); }

bool TemplateTab::isCanPaste() const { return isCanPaste_ && (this->*isCanPaste_)(); }

// ---- where an announced row belongs

bool TemplateTab::readAnnounced(TEventNciParse* n, const MDFldDesc* fields, int count, MDArray** holder,
                                MDRData** row)
{
    *holder = MDACreate();
    // The fields go in before MDARecNew, so that the record is made with them.
    MDAFldAdd(*holder, count, fields);
    CModelTable temp(QString(), *holder);
    *row = MDARecNew(*holder);
    // The holder is the caller's to destroy in either case. After a false result *row may still be
    // set, and that record has to be cancelled first.
    return *row && changeRecord(&temp, *row, n);
}

void TemplateTab::whereInsertVariant(int& row, QModelIndex& parent, TEventNciParse* n, const char* groupField,
                                     const char* otherGroupField)
{
    // Set before the first return, so a caller finds -1 and an invalid parent whenever no place is
    // worked out.
    row = -1;
    parent = QModelIndex();
    if (!sourceModel_ || !n)
        return;
    const bool category = n->tableName.compare(QLatin1String("LogbookCatsTemplate"), Qt::CaseInsensitive) == 0;
    const bool tmpl = n->tableName.compare(QLatin1String("LogbookTemplates"), Qt::CaseInsensitive) == 0;
    // A row of another table has no place in the tree.
    if (!category && !tmpl)
        return;
    MDArray* holder = nullptr;
    MDRData* announced = nullptr;
    const bool read = category ? readAnnounced(n, LogbookCatsTemplateFields, fieldCount(LogbookCatsTemplateFields),
                                               &holder, &announced)
                               : readAnnounced(n, LogbookTemplatesFields, fieldCount(LogbookTemplatesFields),
                                               &holder, &announced);
    // The announced row lives in the temporary holder, not in the tab's tables, so its place must
    // be worked out before the holder is destroyed.
    if (read) {
        if (category)
            whereInsertCategory(row, parent, announced, holder, groupField, otherGroupField);
        else
            whereInsertTemplate(row, parent, announced, holder);
    } else if (announced) {
        // The record was created but couldn't be filled; it is given up before its array goes.
        MDARecCancel(holder, announced);
    }
    MDADestroy(holder);
}

void TemplateTab::whereInsertRecord(int& row, QModelIndex& parent, TEventNciParse* n)
{
    // Reset here too, because a tab without a rule never reaches whereInsertVariant.
    row = -1;
    parent = QModelIndex();
    if (whereInsertRecord_ && n)
        (this->*whereInsertRecord_)(row, parent, n);
}

void TemplateTab::whereInsertCategory(int& row, QModelIndex& parent, const MDRData* cat, const MDArray*,
                                      const char*, const char*)
{
    // The model's own rules decide, so a fresh start would show the row at the same place.
    sourceModel_->whereServerRow(cat, true, &row, &parent);
}

void TemplateTab::whereInsertTemplate(int& row, QModelIndex& parent, const MDRData* tmpl, const MDArray*)
{
    // The false marks the row as a template, which goes after its parent's categories and server
    // templates.
    sourceModel_->whereServerRow(tmpl, false, &row, &parent);
}
