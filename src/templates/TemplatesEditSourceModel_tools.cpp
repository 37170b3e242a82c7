// The model's index of its tables: child lists per parent key and KeyLink
// maps, kept current by the row notifications.
#include "TemplatesEditSourceModel.h"

namespace {

bool hasKey(const QByteArray& key) { return !key.isNull() && !key.isEmpty(); }

// Fixes the order of siblings: groups or server categories, pending categories, server templates,
// pending templates. folderCount and serverInsertRow add up part sizes by these numbers, so they
// must change together with this function.
int partOf(TemplatesEditSourceModel::Kind kind)
{
    switch (kind) {
    case TemplatesEditSourceModel::PendingCategory:
        return 1;
    case TemplatesEditSourceModel::ServerTemplate:
        return 2;
    case TemplatesEditSourceModel::PendingTemplate:
        return 3;
    default:
        return 0;
    }
}

}  // namespace

// ---- child lists

MDRData* TemplatesEditSourceModel::Children::at(int i) const
{
    // The parts are read as one list. With sizes 2, 1 and 3, position 4 becomes 2 after the first
    // part and 1 after the second, so it is the second row of the third part. A negative position
    // reaches the inner check at once or runs out of parts, and gives nullptr both ways.
    for (const QVector<MDRData*>& p : part) {
        if (i < p.size())
            return i >= 0 ? p.at(i) : nullptr;
        i -= p.size();
    }
    return nullptr;
}

// Positions are cached in a hash that is filled again only when a lookup finds it stale, so a run
// of removals costs one pass and not one each. A row that is no child gives -1.
int TemplatesEditSourceModel::Children::indexOf(const MDRData* row) const
{
    if (posStale) {
        pos.clear();
        int i = 0;
        for (const QVector<MDRData*>& p : part)
            for (MDRData* r : p)
                pos.insert(r, i++);
        posStale = false;
    }
    return pos.value(row, -1);
}

// A row goes behind the others of its own part, not to the end of the whole list. A pending
// category added while templates are present shifts every template by one, so the cached positions
// turn stale.
void TemplatesEditSourceModel::Children::append(int group, MDRData* row)
{
    part[group].append(row);
    bool last = true;
    for (int g = group + 1; g < 4; ++g)
        last = last && part[g].isEmpty();
    // Appending behind every other child moves no position.
    if (last && !posStale)
        pos.insert(row, size() - 1);
    else
        posStale = true;
}

bool TemplatesEditSourceModel::Children::remove(const MDRData* row)
{
    for (QVector<MDRData*>& p : part) {
        const int i = p.indexOf(const_cast<MDRData*>(row));
        if (i >= 0) {
            p.remove(i);
            // Every row behind the removed one has moved up.
            posStale = true;
            return true;
        }
    }
    return false;
}

// ---- tables

CModelTable* TemplatesEditSourceModel::tableAt(int table) const
{
    switch (table) {
    case TableGroup:
        return group_;
    case TableCats:
        return cats_;
    case TableTemplates:
        return templates_;
    case TableCatsEdit:
        return catsEdit_;
    case TableTemplatesEdit:
        return templatesEdit_;
    default:
        return nullptr;
    }
}

// A row is matched to a table by the array it belongs to, without a search through the records. A
// row of no table of this model gives -1.
int TemplatesEditSourceModel::tableOf(const MDRData* row) const
{
    const MDArray* a = row ? MDARecArr(row) : nullptr;
    if (!a)
        return -1;
    for (int t = 0; t < TableCount; ++t) {
        const CModelTable* table = tableAt(t);
        if (table && table->array == a && MDARecCount(a) > 0)
            return t;
    }
    return -1;
}

TemplatesEditSourceModel::Kind TemplatesEditSourceModel::kindOf(const MDRData* row) const
{
    if (!isReady())
        return NoKind;
    switch (tableOf(row)) {
    case TableGroup:
        return GroupRow;
    case TableCats:
        return ServerCategory;
    case TableTemplates:
        return ServerTemplate;
    case TableCatsEdit:
        // Only rows flagged as inserts count as items here. Other rows of the pending tables get
        // NoKind, for which data() returns nothing.
        return (MDRGetFlags(row) & MDR_FLAG_INSERT) ? PendingCategory : NoKind;
    case TableTemplatesEdit:
        return (MDRGetFlags(row) & MDR_FLAG_INSERT) ? PendingTemplate : NoKind;
    default:
        return NoKind;
    }
}

// Keeps NULL apart from empty: a null array means the field is absent or NULL, a non-null empty
// one means it holds an empty value. decoded() in data() relies on this.
QByteArray TemplatesEditSourceModel::text(const MDRData* row, const char* field) const
{
    const MDRField* f = MDRFldByName(row, field);
    if (!f || MDRIsNull(f, row))
        return QByteArray();
    QByteArray bytes = MDRGetBytes(f, row);
    if (bytes.isNull())
        bytes = QByteArray("");  // empty, not NULL
    return bytes;
}

// Works out where a row belongs from its own fields alone, so it also serves rows that are not
// indexed, as in whereServerRow. List 0 is the root, 1 is keyed by group and 2 by category. A row
// that matches no rule keeps the default list and is not shown.
TemplatesEditSourceModel::Place TemplatesEditSourceModel::placeOf(int table, MDRData* row) const
{
    Place p;
    p.table = table;
    p.keyLink = text(row, "KeyLink");
    switch (table) {
    case TableGroup:
        p.kind = GroupRow;
        p.list = 0;
        return p;
    case TableCats:
    case TableCatsEdit: {
        if (table == TableCatsEdit && !(MDRGetFlags(row) & MDR_FLAG_INSERT))
            return p;  // an update copy is no item of its own
        p.kind = table == TableCats ? ServerCategory : PendingCategory;
        const QByteArray parentKey = text(row, "ParentKey");
        // In a tree with groups the group key wins over the parent key: a category with both hangs
        // directly under its group. One with neither key has no place, since the root level is
        // kept for the groups.
        if (hasGroups()) {
            const QByteArray groupKey = text(row, groupField());
            if (hasKey(groupKey)) {
                p.list = 1;
                p.parentKey = groupKey;
            } else if (hasKey(parentKey)) {
                p.list = 2;
                p.parentKey = parentKey;
            }
            return p;
        }
        // An empty key means no key, as NULL does.
        if (hasKey(parentKey)) {
            p.list = 2;
            p.parentKey = parentKey;
        } else if (p.kind == PendingCategory ||
                   (!hasKey(text(row, "OrgTypeKey")) && !hasKey(text(row, "DepartmentKey")))) {
            // Public roots: a server category bound to no organisation type and no department.
            p.list = 0;
        }
        return p;
    }
    case TableTemplates:
    case TableTemplatesEdit: {
        if (table == TableTemplatesEdit && !(MDRGetFlags(row) & MDR_FLAG_INSERT))
            return p;
        p.kind = table == TableTemplates ? ServerTemplate : PendingTemplate;
        // A template without a category is never put at the root, it simply has no place.
        const QByteArray categoryKey = text(row, "CategoryKey");
        if (hasKey(categoryKey)) {
            p.list = 2;
            p.parentKey = categoryKey;
        }
        return p;
    }
    default:
        return p;
    }
}

// The hash operator creates a missing list, which is what indexRow needs for the first child of a
// key. Lookups that must not leave empty lists behind use constFind, as childrenOf does.
TemplatesEditSourceModel::Children* TemplatesEditSourceModel::listOf(const Place& place) const
{
    switch (place.list) {
    case 0:
        return &root_;
    case 1:
        return &groupChildren_[place.parentKey];
    case 2:
        return &catChildren_[place.parentKey];
    default:
        return nullptr;
    }
}

void TemplatesEditSourceModel::indexRow(int table, MDRData* row) const
{
    const Place p = placeOf(table, row);
    // The place is stored as it was at this moment. unindexRow works from this copy, so it finds
    // the right lists even after the row's keys have changed.
    places_.insert(row, p);
    rowsOf_[table].insert(row);
    if (hasKey(p.keyLink))
        byKey_[table][p.keyLink].append(row);
    // A child is listed under its parent key even if no owner with that key is indexed yet. Once
    // the owner arrives, childrenOf finds the list ready, so the order in which tables are read
    // does not matter.
    if (Children* list = listOf(p))
        list->append(partOf(p.kind), row);
}

void TemplatesEditSourceModel::unindexRow(const MDRData* row) const
{
    const auto it = places_.constFind(row);
    if (it == places_.constEnd())
        return;
    // Copied before the erase, which invalidates the iterator.
    const Place p = it.value();
    places_.erase(it);
    rowsOf_[p.table].remove(row);
    if (hasKey(p.keyLink)) {
        auto k = byKey_[p.table].find(p.keyLink);
        if (k != byKey_[p.table].end()) {
            k->removeOne(const_cast<MDRData*>(row));
            // An emptied entry has to go, because ownerOf and the lookups by key call first() on
            // whatever they find.
            if (k->isEmpty())
                byKey_[p.table].erase(k);
        }
    }
    if (p.list == 0) {
        root_.remove(row);
    } else if (p.list == 1 || p.list == 2) {
        QHash<QByteArray, Children>& lists = p.list == 1 ? groupChildren_ : catChildren_;
        auto l = lists.find(p.parentKey);
        if (l != lists.end()) {
            l->remove(row);
            if (l->size() == 0)
                lists.erase(l);
        }
    }
}

// The full pass drops everything and reads all tables again. Within one part of a child list the
// rows keep the order of their table, which is why endMoveRow asks for this pass.
void TemplatesEditSourceModel::rebuild() const
{
    ++fullPasses_;
    root_ = Children();
    groupChildren_.clear();
    catChildren_.clear();
    places_.clear();
    for (auto& k : byKey_)
        k.clear();
    for (auto& r : rowsOf_)
        r.clear();
    indexed_ = true;
    for (int t = 0; t < TableCount; ++t) {
        const CModelTable* table = tableAt(t);
        const MDArray* a = table ? table->array : nullptr;
        const int n = MDARecCount(a);
        for (int i = 0; i < n; ++i)
            indexRow(t, MDARec(a, 0, i));
    }
    stampAll();
}

// Records the state sync() compares against: the change count, the row count and the last record.
// Call it only when the index matches the table, or a change goes unnoticed.
void TemplatesEditSourceModel::restamp(int table) const
{
    const CModelTable* t = tableAt(table);
    const MDArray* a = t ? t->array : nullptr;
    seenChange_[table] = MDAChangeCount(a);
    seenCount_[table] = MDARecCount(a);
    lastRow_[table] = seenCount_[table] > 0 ? MDARec(a, 0, seenCount_[table] - 1) : nullptr;
}

void TemplatesEditSourceModel::stampAll() const
{
    for (int t = 0; t < TableCount; ++t)
        restamp(t);
}

// Returns false without touching the index when the change is anything but an append. With 5 rows
// seen and 7 present, record 4 must still be the remembered last row, and then records 5 and 6 are
// indexed.
bool TemplatesEditSourceModel::appendNewRows(int table) const
{
    const CModelTable* t = tableAt(table);
    const MDArray* a = t ? t->array : nullptr;
    const int count = MDARecCount(a);
    const int seen = seenCount_[table];
    // Only rows added behind the known ones, in an array kept in insertion
    // order, are taken in without a full pass.
    if (!a || count <= seen || !MDAKeySpec(a, 0).isEmpty())
        return false;
    // A different record at the old end means rows were also removed or moved, so the new ones
    // cannot be told by position.
    if (seen > 0 && MDARec(a, 0, seen - 1) != lastRow_[table])
        return false;
    for (int i = seen; i < count; ++i)
        indexRow(table, MDARec(a, 0, i));
    restamp(table);
    return true;
}

void TemplatesEditSourceModel::reindexTable(int table) const
{
    // The loop walks a copy, since unindexRow removes each row from rowsOf_ itself.
    const QSet<const MDRData*> rows = rowsOf_[table];
    for (const MDRData* r : rows)
        unindexRow(r);
    const CModelTable* t = tableAt(table);
    const MDArray* a = t ? t->array : nullptr;
    const int n = MDARecCount(a);
    for (int i = 0; i < n; ++i)
        indexRow(table, MDARec(a, 0, i));
    restamp(table);
}

// Tries the cheapest way first for each table: nothing changed, rows appended, a pending table
// read again, values changed in place, and last a full rebuild. It sends no signals, so changes in
// the rows have to be wrapped in the row notifications for the views to follow them.
void TemplatesEditSourceModel::sync() const
{
    if (!isReady())
        return;
    if (!indexed_) {
        rebuild();
        return;
    }
    for (int t = 0; t < TableCount; ++t) {
        const CModelTable* table = tableAt(t);
        const MDArray* a = table ? table->array : nullptr;
        if (MDAChangeCount(a) == seenChange_[t] && MDARecCount(a) == seenCount_[t])
            continue;
        if (appendNewRows(t))
            continue;
        // The pending tables are small: a change there is read again at once;
        // one of the big tables is indexed again in full.
        if (t == TableCatsEdit || t == TableTemplatesEdit) {
            reindexTable(t);
            continue;
        }
        // The same rows with other values: a row being filled, or a change
        // the tab announces with updateRecord.
        const int count = MDARecCount(a);
        // The places keep their old keys here. updateRecord compares them with the row's present
        // keys and resets the model if the row has to move.
        if (count == seenCount_[t] && (count == 0 || MDARec(a, 0, count - 1) == lastRow_[t])) {
            restamp(t);
            continue;
        }
        // The rebuild covers and stamps every table, so the remaining ones need no check.
        rebuild();
        return;
    }
}

// Finds the row that owns a child list. When several rows share a KeyLink, the first one indexed
// owns it, and a server category goes before a pending one with the same key.
MDRData* TemplatesEditSourceModel::ownerOf(int list, const QByteArray& key) const
{
    if (!hasKey(key))
        return nullptr;
    if (list == 1) {
        const auto it = byKey_[TableGroup].constFind(key);
        return it == byKey_[TableGroup].constEnd() ? nullptr : it->first();
    }
    if (list != 2)
        return nullptr;
    const auto it = byKey_[TableCats].constFind(key);
    if (it != byKey_[TableCats].constEnd())
        return it->first();
    if (!pendingCategoriesHaveChildren())
        return nullptr;
    const auto p = byKey_[TableCatsEdit].constFind(key);
    if (p == byKey_[TableCatsEdit].constEnd())
        return nullptr;
    // Rows that are no inserts are in byKey_ as well, because placeOf fills keyLink before it
    // turns them away. They must not become parents.
    for (MDRData* r : *p)
        if (MDRGetFlags(r) & MDR_FLAG_INSERT)
            return r;
    return nullptr;
}

const TemplatesEditSourceModel::Children* TemplatesEditSourceModel::childrenOf(const MDRData* row) const
{
    const auto it = places_.constFind(row);
    if (it == places_.constEnd())
        return nullptr;
    const Place& p = it.value();
    if (!hasKey(p.keyLink))
        return nullptr;
    QHash<QByteArray, Children>* lists = nullptr;
    int list = 0;
    if (p.kind == GroupRow) {
        lists = &groupChildren_;
        list = 1;
    } else if (p.kind == ServerCategory || (p.kind == PendingCategory && pendingCategoriesHaveChildren())) {
        lists = &catChildren_;
        list = 2;
    } else {
        return nullptr;
    }
    // Of several rows with the same KeyLink only the owner shows the children. Otherwise a child
    // would appear under two items while parent() names just one of them.
    if (ownerOf(list, p.keyLink) != row)
        return nullptr;
    const auto l = lists->constFind(p.keyLink);
    return l == lists->constEnd() ? nullptr : &l.value();
}

// ---- lookups

MDRData* TemplatesEditSourceModel::recordByIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
        return nullptr;
    return static_cast<MDRData*>(index.internalPointer());
}

bool TemplatesEditSourceModel::isAncestorClosed(const MDRData* row) const
{
    // Items that never have children are not searched below, as a view would not.
    return editable_ && (editableFlags(kindOf(row)) & Qt::ItemNeverHasChildren);
}

// Gives an index only if the row can be reached from the root. A row may be in a child list and
// still have a missing or closed ancestor, and then no view can show it.
QModelIndex TemplatesEditSourceModel::indexByRecord(const MDRData* row) const
{
    if (!row || !isReady())
        return QModelIndex();
    sync();
    const auto it = places_.constFind(row);
    if (it == places_.constEnd() || it->list < 0)
        return QModelIndex();
    // Walk up to the root: every ancestor must own its child list.
    const MDRData* child = row;
    Place p = it.value();
    int depth = 0;
    while (p.list != 0) {
        const MDRData* owner = ownerOf(p.list, p.parentKey);
        // The depth limit ends a loop in the data. If category A names B as its parent and B names
        // A, the walk never meets list 0, but it stops once it has taken more steps than there are
        // indexed rows.
        if (!owner || isAncestorClosed(owner) || ++depth > places_.size())
            return QModelIndex();
        const auto o = places_.constFind(owner);
        if (o == places_.constEnd() || o->list < 0)
            return QModelIndex();
        child = owner;
        p = o.value();
    }
    Q_UNUSED(child)
    const Children* list = listOf(places_.value(row));
    const int pos = list ? list->indexOf(row) : -1;
    return pos < 0 ? QModelIndex() : createIndex(pos, 0, const_cast<MDRData*>(row));
}

// The first two parts hold the groups and categories. They come before all templates, so the count
// is also the row of the first template.
int TemplatesEditSourceModel::folderCount(const QModelIndex& index) const
{
    if (!isReady())
        return 0;
    sync();
    if (!index.isValid())
        return root_.part[0].size() + root_.part[1].size();
    const Children* c = childrenOf(recordByIndex(index));
    return c ? c->part[0].size() + c->part[1].size() : 0;
}

// Tells where a row appended to a server table will show up: behind the last one of its part. With
// part sizes 3, 1, 4 and 2, a category goes to row 3 and a template to row 3 + 1 + 4 = 8.
int TemplatesEditSourceModel::serverInsertRow(const QModelIndex& parent, bool category) const
{
    if (!isReady())
        return 0;
    sync();
    const Children* c = parent.isValid() ? childrenOf(recordByIndex(parent)) : &root_;
    // A parent without a child list has no children yet, so the first one gets row 0.
    if (!c)
        return 0;
    return category ? c->part[0].size() : c->part[0].size() + c->part[1].size() + c->part[2].size();
}

// Pending categories are not searched, so a key found only there gives nullptr.
MDRData* TemplatesEditSourceModel::serverCategoryByKey(const QByteArray& keyLink) const
{
    if (!isReady() || !hasKey(keyLink))
        return nullptr;
    sync();
    const auto it = byKey_[TableCats].constFind(keyLink);
    return it == byKey_[TableCats].constEnd() ? nullptr : it->first();
}

MDRData* TemplatesEditSourceModel::serverTemplateByKey(const QByteArray& keyLink) const
{
    if (!isReady() || !hasKey(keyLink))
        return nullptr;
    sync();
    const auto it = byKey_[TableTemplates].constFind(keyLink);
    return it == byKey_[TableTemplates].constEnd() ? nullptr : it->first();
}

MDRData* TemplatesEditSourceModel::groupRowByKey(const QByteArray& keyLink) const
{
    if (!isReady() || !hasGroups() || !hasKey(keyLink))
        return nullptr;
    sync();
    return ownerOf(1, keyLink);
}

// Answers where a server row would appear, even before it is in its table, so that an insert can
// be announced with the right parent and row. On false, at stays -1 and parent invalid.
bool TemplatesEditSourceModel::whereServerRow(const MDRData* row, bool category, int* at, QModelIndex* parent) const
{
    *at = -1;
    *parent = QModelIndex();
    if (!row || !isReady())
        return false;
    sync();
    // The same rules as for the rows of the tables: the tree shows it there.
    const Place p = placeOf(category ? TableCats : TableTemplates, const_cast<MDRData*>(row));
    if (p.list < 0)
        return false;
    if (p.list > 0) {
        // The owner of a list is a row that has children in this tree.
        const QModelIndex index = indexByRecord(ownerOf(p.list, p.parentKey));
        // The owner is missing or is itself not reachable, so the row would not be visible either.
        if (!index.isValid())
            return false;
        *parent = index;
    }
    *at = serverInsertRow(*parent, category);
    return true;
}

void TemplatesEditSourceModel::setShownFilter(std::function<bool(const QModelIndex&)> shown)
{
    shown_ = std::move(shown);
}

bool TemplatesEditSourceModel::isShown(const QModelIndex& index) const
{
    if (!index.isValid())
        return true;  // the root
    // Without a filter every index of this model counts as shown. Indexes of another model never
    // do.
    return index.model() == this && (!shown_ || shown_(index));
}

bool TemplatesEditSourceModel::isShownRow(const MDRData* row) const
{
    const QModelIndex index = indexByRecord(row);
    return index.isValid() && isShown(index);
}
