// The template tree models and the filter and sort proxy: the trees agree
// with a plain walk of the tree rules through inserts, removals and changes,
// hold Qt's model tester, and order and filter as the editor shows them.
#include <templates/DepsTemplatesEditSourceModel.h>
#include <templates/OrgsTemplatesEditSourceModel.h>
#include <templates/PublicTemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <random>

#include "template_fixture.h"

using namespace templatefixture;

namespace {

// Builds the model of one tree over the tables of t. The model gets the table pointers and the
// tests go on changing those same tables, so t has to be declared before the model and outlive it.
std::unique_ptr<TemplatesEditSourceModel> makeModel(Walk::Tree tree, Tables& t, bool editable)
{
    std::unique_ptr<TemplatesEditSourceModel> m;
    if (tree == Walk::Public)
        m = std::make_unique<PublicTemplatesEditSourceModel>();
    else if (tree == Walk::Orgs)
        m = std::make_unique<OrgsTemplatesEditSourceModel>();
    else
        m = std::make_unique<DepsTemplatesEditSourceModel>();
    // The names in these tests are UTF-8 bytes from the source text; the codec turns them into the
    // QString values that data() returns.
    m->setTextCodec(QTextCodec::codecForName("UTF-8"));
    m->setOrgTypesTable(t.orgTypes);
    m->setDepartmentsTable(t.departments);
    m->setCatsTemplateTable(t.cats);
    m->setTemplatesTable(t.templates);
    m->setCatsTemplateEdit(t.catsEdit);
    m->setTemplatesEdit(t.templatesEdit);
    m->setEditable(editable);
    return m;
}

// Every level of the model against the walk; false with a message at the first difference.
bool sameTree(const TemplatesEditSourceModel& m, const Walk& w, const QModelIndex& parent, const MDRData* row,
              bool closedAbove, QString* why, int depth = 0)
{
    // Parent keys may form a loop, as CY and CZ do. If the model and the walk both followed one,
    // the recursion would not end, so it stops with a message.
    if (depth > 64) {
        *why = "tree too deep";
        return false;
    }
    // A null row stands for the root, matching the invalid index on the model's side.
    const QVector<MDRData*> ref = w.children(row);
    // The counts are compared before the rows, so the loop below asks only for rows that both
    // sides claim to have.
    if (m.rowCount(parent) != ref.size()) {
        *why = QString("rowCount %1 instead of %2 at depth %3").arg(m.rowCount(parent)).arg(ref.size()).arg(depth);
        return false;
    }
    for (int i = 0; i < ref.size(); ++i) {
        const QModelIndex child = m.index(i, 0, parent);
        // Compares record pointers and not keys, which tells apart two rows with the same KeyLink
        // such as the second C1.
        if (m.recordByIndex(child) != ref[i]) {
            *why = QString("row %1 at depth %2 is another record").arg(i).arg(depth);
            return false;
        }
        if (m.parent(child) != parent) {
            *why = QString("parent of row %1 at depth %2 differs").arg(i).arg(depth);
            return false;
        }
        // Looks the record up in the other direction. Below an item flagged as having no children
        // the lookup must give an invalid index; anywhere else it must give exactly the child
        // reached from above.
        const QModelIndex found = m.indexByRecord(ref[i]);
        if (closedAbove ? found.isValid() : found != child) {
            *why = QString("indexByRecord of row %1 at depth %2").arg(i).arg(depth);
            return false;
        }
        // Once closed, a branch stays closed at all deeper levels, because the flag is handed down
        // with each call.
        const bool closed = closedAbove || (m.flags(child) & Qt::ItemNeverHasChildren);
        if (!sameTree(m, w, child, ref[i], closed, why, depth + 1))
            return false;
    }
    return true;
}

// A random item of the tree (the root's children and below), or an invalid index.
QModelIndex randomItem(const TemplatesEditSourceModel& m, std::mt19937& rnd)
{
    // Starts at the root and goes down by random steps. At depth 0 only an empty tree ends the
    // loop, so an invalid result means there are no items; deeper down each level stops with a
    // chance of one in three.
    QModelIndex at;
    for (int depth = 0; depth < 8; ++depth) {
        const int n = m.rowCount(at);
        if (n == 0 || (depth > 0 && rnd() % 3 == 0))
            break;
        at = m.index(int(rnd() % unsigned(n)), 0, at);
    }
    return at;
}

}  // namespace

// Each test builds its own tables and models, so the tests share no data and do not depend on the
// order they run in.
class TestTemplateModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Q_INIT_RESOURCE(icons); }

    void matchesThePlainWalk_data()
    {
        QTest::addColumn<int>("tree");
        QTest::addColumn<bool>("editable");
        for (bool editable : {false, true}) {
            const char* e = editable ? " editable" : "";
            QTest::newRow(qPrintable(QString("public%1").arg(e))) << int(Walk::Public) << editable;
            QTest::newRow(qPrintable(QString("organisation types%1").arg(e))) << int(Walk::Orgs) << editable;
            QTest::newRow(qPrintable(QString("departments%1").arg(e))) << int(Walk::Deps) << editable;
        }
    }

    void matchesThePlainWalk()
    {
        QFETCH(int, tree);
        QFETCH(bool, editable);
        Tables t;
        // The seed depends on the tree alone: each tree gets its own data, the same in each run
        // and the same for the editable and the view-only case.
        generate(t, 300, unsigned(tree + 7));
        // Rows at the edges of the rules.
        t.category("P1", QByteArray(), QByteArray(), QByteArray(), "Новая", true);              // pending root
        t.category("P2", "C0", QByteArray(), QByteArray(), "Новая под", true);                 // pending sub
        t.category("P3", QByteArray(), QByteArray(), "D1", "Новая отдела", true);              // pending of a group
        t.templ("PT1", "P1", "Шаблон в новой", true);                                          // under a pending category
        t.templ("PT2", "", "Ничей", true);                                                     // empty category key
        t.templ("PT3", "C1", "Новый шаблон", true);
        t.category("C1", "C0", QByteArray(), QByteArray(), "Копия ключа");                    // second row of a key
        t.category("CX", QByteArray(), "O1", "D1", "Двух групп");                              // both group keys
        // Empty keys are no keys.
        t.category("CE", "", QByteArray(), QByteArray(), "Пустой родитель");
        t.category("CE2", QByteArray(), "", "", "Пустые группы");
        t.category("CE3", "C0", "", QByteArray(), "Пустой тип");
        t.category("CE4", "C0", QByteArray(), "", "Пустой отдел");
        t.category("CE5", "", QByteArray(), "D2", "Отдела без родителя");
        t.category("P4", "", QByteArray(), QByteArray(), "Новая пустая", true);
        t.templ("TE1", "CE", "В пустом родителе");
        t.templ("TE2", "", "Без категории");
        t.category("C2", QByteArray(), QByteArray(), QByteArray(), "Правка", true, MDR_FLAG_UPDATE);  // update copy
        // CY and CZ name each other as parent, so no path leads to them from a root. They must
        // stay out of the tree, and a climb from child to parent must still come to an end.
        t.category("CY", "CZ", QByteArray(), QByteArray(), "Цикл");
        t.category("CZ", "CY", QByteArray(), QByteArray(), "Цикл");

        // Built once and used after every step, so the walk has to read the tables as they stand
        // at that moment.
        const Walk w{Walk::Tree(tree), t};
        auto m = makeModel(Walk::Tree(tree), t, editable);
        // Stays attached during all the steps and listens to the model's signals. A change
        // announced with wrong rows fails the test even where the final tree looks right.
        QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString why;
        QVERIFY2(sameTree(*m, w, QModelIndex(), nullptr, false, &why), qPrintable(why));

        // A fixed seed repeats the same sequence of steps, so the step number in a failure message
        // can be reached again.
        std::mt19937 rnd(unsigned(tree) * 31 + editable);
        int serial = 0;
        for (int step = 0; step < 240; ++step) {
            // The serial number grows with each step, even when the step does nothing, so no two
            // new rows share a key.
            const QByteArray k = key("N", serial++);
            const QModelIndex at = randomItem(*m, rnd);
            MDRData* atRow = m->recordByIndex(at);
            const auto kind = m->kindOf(atRow);
            const QByteArray atKey = atRow ? get(atRow, "KeyLink") : QByteArray();
            // Taken before the step, to be compared afterwards when the step is marked quiet.
            const int passes = m->fullPasses();
            bool quiet = false;  // a step the index must follow without a full pass
            // An item of the wrong kind makes a case break without a change; the tree is compared
            // all the same. A remainder of 8 goes to the default case.
            switch (rnd() % 9) {
            case 0: {  // a server category announced by the server
                if (kind != TemplatesEditSourceModel::ServerCategory && kind != TemplatesEditSourceModel::GroupRow &&
                    at.isValid())
                    break;
                const bool group = kind == TemplatesEditSourceModel::GroupRow;
                // A row under a group gets the group's key and no parent, a row under a category
                // only the parent key. Under department D1, for example, ParentKey is null and
                // DepartmentKey is "D1".
                QByteArray parentKey = group || !at.isValid() ? QByteArray() : atKey;
                QByteArray org = group && tree == Walk::Orgs ? atKey : QByteArray();
                QByteArray dep = group && tree == Walk::Deps ? atKey : QByteArray();
                // With no item picked the new row would become a root, and only the public tree
                // has categories as roots.
                if (!at.isValid() && tree != Walk::Public)
                    break;
                MDRData* r = t.category(k, parentKey, org, dep, "Пришла", false, 0, false);
                // The row was built without being posted, so that the post falls between the begin
                // and end calls. The position has to be asked for before that, while the tree
                // still lacks the new row.
                m->beginInsertRow(m->serverInsertRow(at, true), at);
                MDARecPost(t.cats->array, r);
                m->endInsertRow();
                break;
            }
            case 1: {  // a server template
                if (kind != TemplatesEditSourceModel::ServerCategory)
                    break;
                MDRData* r = t.templ(k, atKey, "Пришёл", false, 0, false);
                m->beginInsertRow(m->serverInsertRow(at, false), at);
                MDARecPost(t.templates->array, r);
                m->endInsertRow();
                break;
            }
            case 2: {  // a pending template appended to a category
                if (kind != TemplatesEditSourceModel::ServerCategory)
                    break;
                MDRData* r = t.templ(k, atKey, "Новый", true, MDR_FLAG_INSERT, false);
                // No position is given here: a pending row goes behind all the others of its
                // parent.
                m->beginAppendRow(at);
                MDARecPost(t.templatesEdit->array, r);
                m->endAppendRow();
                break;
            }
            case 3: {  // a removed item
                if (!at.isValid() || kind == TemplatesEditSourceModel::GroupRow)
                    break;
                // The position is announced while the index is still good. After the deletion
                // neither at nor atRow may be used.
                m->beginRemoveRow(at.row(), at.parent());
                // MDARecArr() finds the array that holds the record, so the same line removes
                // server rows and pending ones. Only this record is deleted; the rows below it
                // stay in the tables.
                MDARecDel(MDARecArr(atRow), atRow);
                m->endRemoveRow();
                break;
            }
            case 4: {  // a renamed item
                if (!atRow || kind == TemplatesEditSourceModel::GroupRow)
                    break;
                set(atRow, "nameLoc", QByteArray("Переименован ") + k);
                MDARecPost(MDARecArr(atRow), atRow);
                // Called after the post, when the record already has its new name.
                m->updateRecord(atRow);
                break;
            }
            case 5: {  // a server category moved under another one by an update
                if (kind == TemplatesEditSourceModel::ServerCategory && rnd() % 2) {
                    // NULL and empty keys swapped: the item stays where it is, unannounced.
                    QSignalSpy reset(m.get(), &QAbstractItemModel::modelReset);
                    for (const char* f : {"ParentKey", "OrgTypeKey", "DepartmentKey"}) {
                        const QByteArray v = get(atRow, f);
                        // isEmpty() is true for null and for empty text, so a null key becomes ""
                        // and an empty one becomes null, while a key such as "D1" is left alone.
                        if (v.isEmpty())
                            set(atRow, f, v.isNull() ? QByteArray("") : QByteArray());
                    }
                    MDARecPost(t.cats->array, atRow);
                    m->updateRecord(atRow);
                    QVERIFY2(reset.isEmpty(), qPrintable(QString("step %1 reset the tree").arg(step)));
                    break;
                }
                // Reached when the coin toss above fails, so a picked server category is moved in
                // one case out of eight. If it is C3 itself or an ancestor of C3, the move closes
                // a loop and cuts the branch off from the root.
                if (kind != TemplatesEditSourceModel::ServerCategory || rnd() % 4)
                    break;
                set(atRow, "ParentKey", "C3");
                set(atRow, "OrgTypeKey", QByteArray());
                set(atRow, "DepartmentKey", QByteArray());
                MDARecPost(t.cats->array, atRow);
                // No begin or end call surrounds this change: updateRecord() alone has to notice
                // that the category now belongs elsewhere.
                m->updateRecord(atRow);
                break;
            }
            case 6: {  // rows of another tree come and go unannounced
                // The group key is chosen so that the row belongs elsewhere: an organisation type
                // for the departments tree, a department for the other two. The model is told
                // nothing and must still match the walk.
                MDRData* r = t.category(k, QByteArray(), tree == Walk::Deps ? "O1" : QByteArray(),
                                        tree == Walk::Deps ? QByteArray() : "D2", "Чужая");
                if (rnd() % 2)
                    MDARecDel(t.cats->array, r);
                break;
            }
            case 7: {  // a row this tree does not show leaves, as a tab drops another tree's row
                CModelTable* table = rnd() % 2 ? t.cats : t.templates;
                const int n = MDARecCount(table->array);
                MDRData* gone = nullptr;
                // Searches from a random start and wraps around the end, so with 10 rows and a
                // start at 7 the order is 7, 8, 9, 0 and on. An empty table skips the loop and the
                // division by zero.
                for (int i = 0, from = n ? int(rnd() % unsigned(n)) : 0; i < n && !gone; ++i) {
                    MDRData* r = MDARec(table->array, 0, (from + i) % n);
                    if (!m->indexByRecord(r).isValid())
                        gone = r;
                }
                if (!gone)
                    break;
                quiet = true;
                // The record is named before it is deleted, since its pointer is of no use
                // afterwards.
                m->beginForgetRow(gone);
                MDARecDel(table->array, gone);
                m->endForgetRow();
                break;
            }
            // Changes the first pending template without telling the model, which must keep
            // showing the same record in the same place.
            default: {  // the pending rows are changed in place, as the panes do
                if (MDARecCount(t.templatesEdit->array) == 0)
                    break;
                MDRData* r = MDARec(t.templatesEdit->array, 0, 0);
                set(r, "html", QByteArray("<p>") + k + "</p>");
                MDARecPost(t.templatesEdit->array, r);
            }
            }
            QVERIFY2(sameTree(*m, w, QModelIndex(), nullptr, false, &why),
                     qPrintable(QString("step %1: %2").arg(step).arg(why)));
            // Checked after the comparison on purpose: its lookups would also bring out an
            // indexing pass put off until the next use.
            if (quiet)
                QVERIFY2(m->fullPasses() == passes, qPrintable(QString("step %1 indexed all rows again").arg(step)));
        }
    }

    // What the walk cannot show: the flags, the data and the change signals.
    void flagsDataAndSignals()
    {
        Tables t;
        t.group(t.departments, "D1", "Служба");
        MDRData* cat = t.category("C1", QByteArray(), QByteArray(), "D1", "Смена");
        MDRData* tpl = t.templ("T1", "C1", "Приём");
        t.category("C1", QByteArray(), QByteArray(), QByteArray(), "Смена правка", true, MDR_FLAG_UPDATE);
        MDRData* nameless = t.templ("T2", "C1", QByteArray());
        MDRData* pending = t.templ("T3", "C1", "Новый", true);
        // No category C9 exists, so this template has no place in the tree and serves as the row
        // without an index.
        MDRData* stranger = t.templ("T4", "C9", "Чужой");

        // Three models read the same tables, so the differences in flags below come only from the
        // tree and from the editable switch.
        auto viewOnly = makeModel(Walk::Deps, t, false);
        auto edit = makeModel(Walk::Deps, t, true);
        auto pub = makeModel(Walk::Public, t, true);
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        QCOMPARE(viewOnly->flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(edit->flags(QModelIndex()), Qt::NoItemFlags);
        // Only the public tree accepts a drop on its root, since a category can be a root there;
        // in the departments tree the roots are the departments themselves.
        QCOMPARE(pub->flags(QModelIndex()), Qt::ItemIsDropEnabled);
        for (MDRData* r : {cat, tpl, pending})
            QCOMPARE(viewOnly->flags(viewOnly->indexByRecord(r)), base);
        // The first item is the department row: it takes drops but cannot be dragged away.
        QCOMPARE(edit->flags(edit->index(0, 0)), base | Qt::ItemIsDropEnabled);
        QCOMPARE(edit->flags(edit->indexByRecord(cat)), base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        QCOMPARE(edit->flags(edit->indexByRecord(tpl)),
                 base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren);
        // A pending row can be neither dragged nor dropped on, even in the editable model.
        QCOMPARE(edit->flags(edit->indexByRecord(pending)), base);

        // The update copy adds no item and leaves the server row's icon.
        const QModelIndex catIndex = edit->indexByRecord(cat);
        // The three children are T1, T2 and the pending T3. The update copy with the key C1 is not
        // counted, and T4 hangs on another key.
        QCOMPARE(edit->rowCount(catIndex), 3);
        QCOMPARE(edit->data(catIndex).toString(), QStringLiteral("Смена"));
        QCOMPARE(edit->data(catIndex, Qt::UserRole).toString(), QStringLiteral("C1"));
        QCOMPARE(edit->data(catIndex, Qt::ToolTipRole).toString(), QStringLiteral("C1"));
        QCOMPARE(edit->data(edit->index(0, 0)).toString(), QStringLiteral("Служба"));
        // A null name gives an invalid variant and not an empty string, which the proxy test
        // relies on to show "<null>".
        QVERIFY(!edit->data(edit->indexByRecord(nameless)).isValid());
        const QIcon folder = qvariant_cast<QIcon>(edit->data(catIndex, Qt::DecorationRole));
        const QIcon edited = qvariant_cast<QIcon>(edit->data(edit->indexByRecord(pending), Qt::DecorationRole));
        QVERIFY(!folder.isNull());
        QCOMPARE(folder.availableSizes().value(0), QSize(20, 20));
        // QIcon has no comparison operator, so the icons are drawn at the same size and compared
        // as images.
        QVERIFY(folder.pixmap(20).toImage() != edited.pixmap(20).toImage());
        QVERIFY(!pub->data(pub->indexByRecord(cat), Qt::ToolTipRole).isValid());

        // Only valid indexes are announced as changed.
        QSignalSpy changed(edit.get(), &QAbstractItemModel::dataChanged);
        // T4 has no index in this tree, so the update passes without a signal.
        edit->updateRecord(stranger);
        QCOMPARE(changed.count(), 0);
        edit->updateRecord(tpl);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), edit->indexByRecord(tpl));
        edit->updateView();
        QCOMPARE(changed.count(), 2);
        QVERIFY(changed.at(1).at(0).toModelIndex().isValid());

        // Where the server's new rows show: after the server categories, after the server templates.
        QCOMPARE(edit->serverInsertRow(catIndex, true), 0);
        QCOMPARE(edit->serverInsertRow(catIndex, false), 2);
        QCOMPARE(edit->folderCount(catIndex), 0);
        QCOMPARE(edit->folderCount(QModelIndex()), 1);

        // A shown row given to forget resets the model rather than vanish unannounced.
        QSignalSpy reset(edit.get(), &QAbstractItemModel::modelReset);
        const int before = edit->rowCount(catIndex);
        edit->beginForgetRow(nameless);
        MDARecDel(t.templates->array, nameless);
        edit->endForgetRow();
        QCOMPARE(reset.count(), 1);
        // The reset has made catIndex stale, so the category is looked up again by its record. The
        // count falls from 3 to 2.
        QCOMPARE(edit->rowCount(edit->indexByRecord(cat)), before - 1);

        // A model without its tables is empty.
        DepsTemplatesEditSourceModel bare;
        QCOMPARE(bare.rowCount(), 0);
        QVERIFY(!bare.index(0, 0).isValid());
        QVERIFY(!bare.indexByRecord(cat).isValid());
    }

    void proxyOrdersEveryLevel()
    {
        Tables t;
        t.category("C1", QByteArray(), QByteArray(), QByteArray(), "Корень");
        // Every name is used twice, for a template and for a category, so the result shows whether
        // the kind comes before the name in the order. The last pair has a null name.
        for (auto [k, name] : {std::pair<const char*, const char*>{"A", "яблоко"}, {"B", "Яблоко"}, {"C", "Banana"},
                               {"D", "apple"}, {"E", nullptr}}) {
            t.templ(QByteArray("T") + k, "C1", name ? QByteArray(name) : QByteArray());
            t.category(QByteArray("S") + k, "C1", QByteArray(), QByteArray(), name ? QByteArray(name) : QByteArray());
        }
        t.category("PN", "C1", QByteArray(), QByteArray(), "Банан", true);
        auto m = makeModel(Walk::Public, t, true);

        TemplatesProxyModel proxy;
        proxy.setSourceModel(m.get());
        // Makes the proxy sort again by itself when the source reports a change, which the rename
        // at the end relies on.
        proxy.setDynamicSortFilter(true);
        proxy.sort(0, Qt::AscendingOrder);
        // Lists the children of the first root, C1, in the order shown, and writes an invalid name
        // as "<null>" so that it can be told from an empty one.
        auto names = [&proxy] {
            QStringList out;
            const QModelIndex root = proxy.index(0, 0);
            for (int i = 0; i < proxy.rowCount(root); ++i) {
                const QVariant v = proxy.index(i, 0, root).data();
                out << (v.isValid() ? v.toString() : QStringLiteral("<null>"));
            }
            return out;
        };
        // Without the tables the proxy orders by name only.
        QCOMPARE(names().mid(0, 4), QStringList({"Banana", "Banana", "apple", "apple"}));

        proxy.setCatsTemplateTable(t.cats);
        proxy.setCatsTemplateEdit(t.catsEdit);
        proxy.setTemplatesTable(t.templates);
        proxy.setTemplatesEdit(t.templatesEdit);
        proxy.sort(0, Qt::AscendingOrder);
        // Capital letters come before small ones, Latin before Cyrillic, and a missing name goes
        // last. The pending category "Банан" takes its place by name among the server ones.
        const QStringList kind = {"Banana", "apple", "Банан", "Яблоко", "яблоко", "<null>"};
        QStringList expected = kind;
        // The templates follow the categories in the same order, but none is called "Банан", so
        // entry 2 is taken out. That makes 6 categories and 5 templates, with the templates at
        // rows 6 to 10.
        expected.removeAt(2);
        QCOMPARE(names(), kind + expected);

        // The order follows a rename.
        MDRData* banana = t.templates->array ? MDARec(t.templates->array, 0, 2) : nullptr;
        set(banana, "nameLoc", "zebra");
        // The renamed row is TC, at position 2 after TA and TB. Its old name put it first among
        // the templates; "zebra" moves it behind "apple" but still before the Cyrillic names.
        MDARecPost(t.templates->array, banana);
        m->updateRecord(banana);
        QCOMPARE(names().at(6), QStringLiteral("apple"));
        QCOMPARE(names().at(7), QStringLiteral("zebra"));
    }

    void proxyFiltersTheRoot()
    {
        Tables t;
        t.group(t.departments, "D1", "Первая");
        t.group(t.departments, "D2", "Вторая");
        t.category("C1", QByteArray(), QByteArray(), "D2", "Смена");
        auto m = makeModel(Walk::Deps, t, false);
        TemplatesProxyModel proxy;
        proxy.setCatsTemplateTable(t.cats);
        proxy.setCatsTemplateEdit(t.catsEdit);
        proxy.setTemplatesTable(t.templates);
        proxy.setTemplatesEdit(t.templatesEdit);
        proxy.setSourceModel(m.get());
        // Both departments are shown although D1 has no categories at all.
        QCOMPARE(proxy.rowCount(), 2);

        QSignalSpy reset(&proxy, &QAbstractItemModel::modelReset);
        // The change is expected to cause exactly one model reset.
        proxy.setFilterRoot("D2");
        QCOMPARE(reset.count(), 1);
        QCOMPARE(proxy.rowCount(), 1);
        QCOMPARE(proxy.index(0, 0).data().toString(), QStringLiteral("Вторая"));
        // The filter looks at the top level only: category C1 has another key than "D2" and still
        // shows under its department.
        QCOMPARE(proxy.rowCount(proxy.index(0, 0)), 1);
        proxy.setFilterRoot("d2");  // keys compare exactly
        QCOMPARE(proxy.rowCount(), 0);
        // A null string turns the filter off and both roots return, whereas a key that matches
        // nothing leaves the tree empty.
        proxy.setFilterRoot(QString());
        QCOMPARE(proxy.rowCount(), 2);
    }
};

// The test's own main() brings up the application object, without which the icons could not be
// drawn as pixmaps.
QTEST_MAIN(TestTemplateModels)
#include "test_template_models.moc"
