// Template trees for the editor's tests and benchmark: tables built in
// memory as a template tab holds them, a generator of nested trees, and the
// plain walk of the tree rules that the models must agree with.
#pragma once

#include <logbook/FieldLists.h>

#include <kel.h>

#include <QByteArray>
#include <QString>
#include <QVector>

#include <random>

namespace templatefixture {

// A table with the field list and the single insertion-order key of a tab's table.
inline CModelTable* table(const char* name, const MDFldDesc* fields, int count)
{
    // The table and its array are two allocations, and destroy() is the counterpart that frees
    // both.
    auto* t = new CModelTable(QString::fromLatin1(name), MDACreate());
    MDAFldAdd(t->array, count, fields);
    t->result = 0;
    return t;
}

// The array goes first, as its pointer is read from the table. Null is accepted and ignored.
inline void destroy(CModelTable* t)
{
    if (!t)
        return;
    MDADestroy(t->array);
    delete t;
}

// Departments and organisation types share this list, which lets group() fill either table.
const MDFldDesc kGroupFields[2] = {{"KeyLink", 32, MDR_TEXT}, {"name_", 100, MDR_TEXT}};

// NULL for a null QByteArray.
inline void set(MDRData* row, const char* field, const QByteArray& value)
{
    // The field must exist in the row's table; get() below tests for that, this function does not.
    const MDRField* f = MDRFldByName(row, field);
    if (value.isNull())
        MDRSetNull(f, row);
    else
        MDRSetText(f, row, value);
}

// Keeps NULL apart from an empty text: NULL or an unknown field gives a null QByteArray, a stored
// "" an empty one that is not null. The tree rules treat both as no key, but a test can still see
// which one is stored.
inline QByteArray get(const MDRData* row, const char* field)
{
    const MDRField* f = MDRFldByName(row, field);
    if (!f || MDRIsNull(f, row))
        return QByteArray();
    QByteArray b = MDRGetBytes(f, row);
    return b.isNull() ? QByteArray("") : b;
}

// cats and templates play the server's rows, catsEdit and templatesEdit the changes not yet saved.
// The field counts are given by hand, so a field list that changes its length needs its count
// changed here too.
struct Tables {
    CModelTable* departments = table("Departments", kGroupFields, 2);
    CModelTable* orgTypes = table("OrgTypes", kGroupFields, 2);
    CModelTable* cats = table("LogbookCatsTemplate", LogbookCatsTemplateFields, 5);
    CModelTable* templates = table("LogbookTemplates", LogbookTemplatesFields, 4);
    CModelTable* catsEdit = table("LogbookCatsTemplate", LogbookCatsTemplateFields, 5);
    CModelTable* templatesEdit = table("LogbookTemplates", LogbookTemplatesFields, 4);

    Tables() = default;
    // The destructor frees raw pointers, so a copy would free the same tables twice.
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    ~Tables()
    {
        for (CModelTable* t : {departments, orgTypes, cats, templates, catsEdit, templatesEdit})
            destroy(t);
    }

    MDRData* group(CModelTable* t, const QByteArray& key, const QByteArray& name)
    {
        MDRData* r = MDARecNew(t->array);
        set(r, "KeyLink", key);
        set(r, "name_", name);
        return MDARecPost(t->array, r);
    }
    // A new row, posted unless post is false (the caller posts it between notifications).
    MDRData* category(const QByteArray& key, const QByteArray& parent, const QByteArray& org, const QByteArray& dep,
                      const QByteArray& name, bool pending = false, int flags = MDR_FLAG_INSERT, bool post = true)
    {
        // pending chooses the edit table. The flags matter only there; a row of the server table
        // keeps those it was created with.
        MDArray* a = pending ? catsEdit->array : cats->array;
        MDRData* r = MDARecNew(a);
        set(r, "KeyLink", key);
        set(r, "ParentKey", parent);
        set(r, "OrgTypeKey", org);
        set(r, "DepartmentKey", dep);
        set(r, "nameLoc", name);
        if (pending)
            MDRSetFlags(r, flags);
        return post ? MDARecPost(a, r) : r;
    }
    MDRData* templ(const QByteArray& key, const QByteArray& category, const QByteArray& name, bool pending = false,
                   int flags = MDR_FLAG_INSERT, bool post = true)
    {
        // Works as category() does. The html is the same for every template, since the tree rules
        // never read it.
        MDArray* a = pending ? templatesEdit->array : templates->array;
        MDRData* r = MDARecNew(a);
        set(r, "KeyLink", key);
        set(r, "CategoryKey", category);
        set(r, "nameLoc", name);
        set(r, "html", QByteArray("<p>x</p>"));
        if (pending)
            MDRSetFlags(r, flags);
        return post ? MDARecPost(a, r) : r;
    }
};

// key("C", 12) gives "C12".
inline QByteArray key(const char* prefix, int i) { return QByteArray(prefix) + QByteArray::number(i); }

// n templates in nested categories of all three trees: two departments and two
// organisation types, each scope with top categories holding sub-categories,
// about ten templates per category.
inline void generate(Tables& t, int n, unsigned seed = 1)
{
    // Within one build the same n and seed give the same tree. Every rnd() call moves the sequence
    // on, so adding or removing one changes all that is generated after it.
    std::mt19937 rnd(seed);
    t.group(t.departments, "D1", "Служба 1");
    t.group(t.departments, "D2", "Служба 2");
    t.group(t.orgTypes, "O1", "Тип 1");
    t.group(t.orgTypes, "O2", "Тип 2");
    // At least six, so that each of the six root slots below gets a category: n = 30 gives 6, n =
    // 200 gives 20.
    const int categories = std::max(6, n / 10);
    QVector<QByteArray> catKeys;
    for (int c = 0; c < categories; ++c) {
        const QByteArray k = key("C", c);
        const QByteArray name = QByteArray("Категория ") + QByteArray::number(int(rnd() % 1000));
        // The first six are top categories without a draw, so catKeys is filled before the other
        // branch takes a remainder by its size. After them about one in four is a top category.
        if (c < 6 || rnd() % 4 == 0) {
            // A top category of one of the six roots.
            switch (c % 6) {
            // Two of the six slots are public; each organisation type and each department has one.
            case 0:
            case 1:
                t.category(k, QByteArray(), QByteArray(), QByteArray(), name);
                break;
            case 2:
                t.category(k, QByteArray(), "O1", QByteArray(), name);
                break;
            case 3:
                t.category(k, QByteArray(), "O2", QByteArray(), name);
                break;
            case 4:
                t.category(k, QByteArray(), QByteArray(), "D1", name);
                break;
            default:
                t.category(k, QByteArray(), QByteArray(), "D2", name);
            }
        } else {
            // A sub-category carries its parent's key and no group key; its scope follows from the
            // chain of parents.
            t.category(k, catKeys[int(rnd() % catKeys.size())], QByteArray(), QByteArray(), name);
        }
        // Added after the category is made, so a parent is an earlier category and the tree has no
        // cycles.
        catKeys << k;
    }
    // Keys are unique, but names are drawn from 100000 values and may repeat.
    for (int i = 0; i < n; ++i)
        t.templ(key("T", i), catKeys[int(rnd() % catKeys.size())],
                QByteArray("Шаблон ") + QByteArray::number(int(rnd() % 100000)));
}

// The tree rules, walked over the tables from their first row on every call.
struct Walk {
    // Public has categories at its top level; the other two have group rows there, organisation
    // types or departments.
    enum Tree { Public, Orgs, Deps };
    Tree tree;
    // A reference, so the tables must outlive the walk. Nothing is cached: changes to the tables
    // show in the next call.
    const Tables& t;
    // Of the rows in an edit table only new ones are nodes of their own. A pending change or
    // delete carries another flag and concerns a row the server table already has.
    bool pendingOnly(const MDRData* r) const { return MDRGetFlags(r) & MDR_FLAG_INSERT; }
    static bool has(const QByteArray& k) { return !k.isNull() && !k.isEmpty(); }
    const char* groupField() const { return tree == Deps ? "DepartmentKey" : "OrgTypeKey"; }
    // Meaningful only when tree is not Public, which callers test first; for Public it would
    // return the organisation types.
    CModelTable* groups() const { return tree == Deps ? t.departments : t.orgTypes; }

    template <typename F>
    void each(const CModelTable* table, F f) const
    {
        for (int i = 0; i < MDARecCount(table->array); ++i)
            f(MDARec(table->array, 0, i));
    }
    // What a row is follows from the array that holds it, not from its key, so a department and a
    // category with equal keys are not confused.
    bool isGroup(const MDRData* r) const { return tree != Public && MDARecArr(r) == groups()->array; }
    bool isServerCat(const MDRData* r) const { return MDARecArr(r) == t.cats->array; }
    bool isPendingCat(const MDRData* r) const { return MDARecArr(r) == t.catsEdit->array && pendingOnly(r); }

    QVector<MDRData*> children(const MDRData* parent) const
    {
        QVector<MDRData*> out;
        // A null parent asks for the top level.
        if (!parent) {
            if (tree != Public) {
                each(groups(), [&](MDRData* r) { out << r; });
                return out;
            }
            // An empty key is no key, as NULL is.
            each(t.cats, [&](MDRData* r) {
                if (!has(get(r, "ParentKey")) && !has(get(r, "OrgTypeKey")) && !has(get(r, "DepartmentKey")))
                    out << r;
            });
            // For a pending category the parent key alone decides; its group keys are not looked
            // at here.
            each(t.catsEdit, [&](MDRData* r) {
                if (pendingOnly(r) && !has(get(r, "ParentKey")))
                    out << r;
            });
            return out;
        }
        const QByteArray k = get(parent, "KeyLink");
        // Without this a parent with an empty key would match every row whose ParentKey is empty.
        if (!has(k))
            return out;
        // A category of a group model belongs to its group first.
        auto underCategory = [&](const MDRData* r) {
            // With ParentKey C1 and DepartmentKey D1, a category is listed under D1 in the Deps
            // tree, but under C1 in the Public and Orgs trees.
            if (tree != Public && has(get(r, groupField())))
                return false;
            return get(r, "ParentKey") == k;
        };
        // A group lists categories and no templates.
        if (isGroup(parent)) {
            each(t.cats, [&](MDRData* r) { if (get(r, groupField()) == k) out << r; });
            each(t.catsEdit, [&](MDRData* r) { if (pendingOnly(r) && get(r, groupField()) == k) out << r; });
            return out;
        }
        // In the group trees a pending category is a leaf, and a template is one in every tree.
        const bool owner = isServerCat(parent) || (tree == Public && isPendingCat(parent));
        if (!owner)
            return out;
        // Only the first row of a key owns its children.
        const MDRData* first = nullptr;
        // The server table is searched first; a pending row can own the key only if no server row
        // has it.
        each(t.cats, [&](MDRData* r) { if (!first && get(r, "KeyLink") == k) first = r; });
        if (!first && tree == Public)
            each(t.catsEdit, [&](MDRData* r) { if (!first && pendingOnly(r) && get(r, "KeyLink") == k) first = r; });
        // Compares row pointers, so a second row with the same key gets no children.
        if (first != parent)
            return out;
        // The order of the result is part of the rule: server categories, pending categories,
        // server templates, pending templates, each in table order.
        each(t.cats, [&](MDRData* r) { if (underCategory(r)) out << r; });
        each(t.catsEdit, [&](MDRData* r) { if (pendingOnly(r) && underCategory(r)) out << r; });
        each(t.templates, [&](MDRData* r) { if (get(r, "CategoryKey") == k) out << r; });
        each(t.templatesEdit, [&](MDRData* r) { if (pendingOnly(r) && get(r, "CategoryKey") == k) out << r; });
        return out;
    }
};

}  // namespace templatefixture
