// The three template trees for 10^3, 10^4 and 10^5 templates in nested
// categories: building the models, sorting proxies and views and expanding
// every item, against a plain walk of the same rows (read each row's keys and
// decode its name). Then 10^4 server inserts announced to the open trees,
// against posting the same rows alone. Then 10^4 deletions of department
// templates, which the public and organisation-type trees hold but do not
// show: told to those trees as the tab tells them now, and left for them to
// find at their next call as before, against deleting the rows alone, for
// 10^3 to 10^5 other templates. Runs alternate, and so does which side goes
// first; medians are printed, with each target and whether it is met.
#include <templates/DepsTemplatesEditSourceModel.h>
#include <templates/OrgsTemplatesEditSourceModel.h>
#include <templates/PublicTemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCodec>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/template_fixture.h"

using namespace templatefixture;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads what a tree shows of every row once.
double plainWalk(const Tables& t, QTextCodec* codec)
{
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    for (const CModelTable* table : {t.departments, t.orgTypes, t.cats, t.templates, t.catsEdit, t.templatesEdit}) {
        const MDArray* a = table->array;
        const MDRField* key = MDRFldByName(a, "KeyLink");
        const MDRField* parent = MDRFldByName(a, table == t.templates ? "CategoryKey" : "ParentKey");
        const MDRField* name = MDRFldByName(a, table == t.departments || table == t.orgTypes ? "name_" : "nameLoc");
        for (int i = 0; i < MDARecCount(a); ++i) {
            const MDRData* r = MDARec(a, 0, i);
            sum += MDRGetTextLen(key, r) + (parent ? MDRGetTextLen(parent, r) : 0);
            sum += codec->toUnicode(MDRGetBytes(name, r)).size();
        }
    }
    if (sum < 0)
        std::printf("?");
    return timer.nsecsElapsed() / 1e6;
}

struct Tree {
    std::unique_ptr<TemplatesEditSourceModel> model;
    std::unique_ptr<TemplatesProxyModel> proxy;
    std::unique_ptr<QTreeView> view;
};

Tree openTree(int kind, Tables& t, QTextCodec* codec)
{
    Tree tree;
    if (kind == 0)
        tree.model = std::make_unique<PublicTemplatesEditSourceModel>();
    else if (kind == 1)
        tree.model = std::make_unique<OrgsTemplatesEditSourceModel>();
    else
        tree.model = std::make_unique<DepsTemplatesEditSourceModel>();
    tree.model->setTextCodec(codec);
    tree.model->setOrgTypesTable(t.orgTypes);
    tree.model->setDepartmentsTable(t.departments);
    tree.model->setCatsTemplateTable(t.cats);
    tree.model->setTemplatesTable(t.templates);
    tree.model->setCatsTemplateEdit(t.catsEdit);
    tree.model->setTemplatesEdit(t.templatesEdit);
    tree.model->setEditable(true);
    tree.proxy = std::make_unique<TemplatesProxyModel>();
    tree.proxy->setDynamicSortFilter(true);
    tree.proxy->setCatsTemplateTable(t.cats);
    tree.proxy->setCatsTemplateEdit(t.catsEdit);
    tree.proxy->setTemplatesTable(t.templates);
    tree.proxy->setTemplatesEdit(t.templatesEdit);
    tree.proxy->setSourceModel(tree.model.get());
    tree.view = std::make_unique<QTreeView>();
    tree.view->setSortingEnabled(true);
    tree.view->sortByColumn(0, Qt::AscendingOrder);
    tree.view->setModel(tree.proxy.get());
    tree.view->resize(400, 600);
    tree.view->expandAll();
    return tree;
}

// Every item of a tree, through the proxy as the view sees it.
int countItems(const QAbstractItemModel* m, const QModelIndex& parent)
{
    int n = 0;
    for (int r = 0; r < m->rowCount(parent); ++r)
        n += 1 + countItems(m, m->index(r, 0, parent));
    return n;
}

double openAll(Tables& t, QTextCodec* codec, int* items)
{
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    for (int kind = 0; kind < 3; ++kind) {
        Tree tree = openTree(kind, t, codec);
        count += countItems(tree.proxy.get(), QModelIndex());
    }
    *items = count;
    return timer.nsecsElapsed() / 1e6;
}

// n server templates announced one by one under existing categories of the open trees.
double announce(Tables& t, QTextCodec* codec, int n, bool toTrees)
{
    std::vector<Tree> trees;
    if (toTrees)
        for (int kind = 0; kind < 3; ++kind)
            trees.push_back(openTree(kind, t, codec));
    const int categories = MDARecCount(t.cats->array);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        const MDRData* cat = MDARec(t.cats->array, 0, (i * 7919) % categories);
        const QByteArray catKey = get(cat, "KeyLink");
        MDRData* r = t.templ(key("NEW", i), catKey, "Пришёл", false, 0, false);
        if (!toTrees) {
            MDARecPost(t.templates->array, r);
            continue;
        }
        // The tree that shows the category takes the row; the others leave it.
        QVector<TemplatesEditSourceModel*> takers;
        QVector<QModelIndex> parents;
        for (Tree& tree : trees) {
            const QModelIndex parent = tree.model->indexByRecord(tree.model->serverCategoryByKey(catKey));
            if (parent.isValid()) {
                takers << tree.model.get();
                parents << parent;
            }
        }
        for (int k = 0; k < takers.size(); ++k)
            takers[k]->beginInsertRow(takers[k]->serverInsertRow(parents[k], false), parents[k]);
        MDARecPost(t.templates->array, r);
        for (int k = takers.size() - 1; k >= 0; --k)
            takers[k]->endInsertRow();
    }
    return timer.nsecsElapsed() / 1e6;
}

// Templates of the department tree: the deletion victims, in the two department top categories.
QVector<MDRData*> addVictims(Tables& t, int n)
{
    QVector<MDRData*> rows;
    for (int i = 0; i < n; ++i)
        rows << t.templ(key("V", i), i % 2 ? "C4" : "C5", "Удаляемый");
    return rows;
}

enum class Road { Alone, Told, Untold };

// The victims deleted one by one in the open public and organisation-type
// trees (the department tree's own removal is its view's cost, not this one),
// each told as its tab tells it: a tree that shows the row removes it; the
// others forget it (told), or say nothing and meet the changed table at their
// next call (untold).
double deleteVictims(Tables& t, QTextCodec* codec, const QVector<MDRData*>& victims, Road road, int* passes)
{
    std::vector<Tree> trees;
    if (road != Road::Alone)
        for (int kind = 0; kind < 2; ++kind)
            trees.push_back(openTree(kind, t, codec));
    int before = 0;
    for (Tree& tree : trees)
        before += tree.model->fullPasses();
    QElapsedTimer timer;
    timer.start();
    for (MDRData* row : victims) {
        if (road == Road::Alone) {
            MDARecDel(t.templates->array, row);
            continue;
        }
        QVector<TemplatesEditSourceModel*> shown, other;
        for (Tree& tree : trees) {
            const QModelIndex index = tree.model->indexByRecord(row);
            if (index.isValid()) {
                tree.model->beginRemoveRow(index.row(), index.parent());
                shown << tree.model.get();
            } else if (road == Road::Told) {
                tree.model->beginForgetRow(row);
                other << tree.model.get();
            }
        }
        MDARecDel(t.templates->array, row);
        for (TemplatesEditSourceModel* m : qAsConst(other))
            m->endForgetRow();
        for (TemplatesEditSourceModel* m : qAsConst(shown))
            m->endRemoveRow();
    }
    for (Tree& tree : trees)
        tree.model->rowCount();  // the last deletion's cost
    const double ms = timer.nsecsElapsed() / 1e6;
    int after = 0;
    for (Tree& tree : trees)
        after += tree.model->fullPasses();
    *passes = after - before;
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(icons);
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    const bool quick = app.arguments().contains("--quick");
    const int runs = quick ? 3 : 5;

    std::printf("build and expand the three trees (median of %d, ms):\n", runs);
    double firstRatio = 0, lastTree = 0;
    int lastItems = 0;
    bool treesMet = true;
    for (int n : {1000, 10000, 100000}) {
        if (quick && n > 10000)
            break;
        Tables t;
        generate(t, n);
        plainWalk(t, codec);  // warm
        int items = 0;
        openAll(t, codec, &items);
        std::vector<double> walks, trees;
        for (int r = 0; r < runs; ++r) {
            if (r % 2) {
                trees.push_back(openAll(t, codec, &items));
                walks.push_back(plainWalk(t, codec));
            } else {
                walks.push_back(plainWalk(t, codec));
                trees.push_back(openAll(t, codec, &items));
            }
        }
        const double walk = median(walks), tree = median(trees);
        const double ratio = tree / walk;
        if (firstRatio == 0)
            firstRatio = ratio;
        std::printf("  %6d templates, %6d items: plain walk %8.2f, trees %9.2f, ratio %6.1f (x%.2f of the ratio at 10^3)\n",
                    n, items, walk, tree, ratio, ratio / firstRatio);
        // N log N: each tenfold of the items costs at most 10 x log(10n) / log(n), with a fifth for the noise.
        if (lastTree > 0) {
            const double expected = 10.0 * std::log(double(items)) / std::log(double(lastItems));
            std::printf("    growth x%.1f for x10 templates (N log N: x%.1f)\n", tree / lastTree, expected);
            if (tree / lastTree > 1.2 * expected)
                treesMet = false;
        }
        lastTree = tree;
        lastItems = items;
    }
    std::printf("  target: the trees grow as N log N: %s\n", treesMet ? "met" : "NOT met");

    const int inserts = 10000;
    std::vector<double> floors, applied;
    for (int r = 0; r < runs; ++r) {
        Tables a, b;
        generate(a, 10000);
        generate(b, 10000);
        if (r % 2) {
            applied.push_back(announce(b, codec, inserts, true));
            floors.push_back(announce(a, codec, inserts, false));
        } else {
            floors.push_back(announce(a, codec, inserts, false));
            applied.push_back(announce(b, codec, inserts, true));
        }
    }
    const double floor = median(floors), tree = median(applied);
    std::printf("%d inserts announced to the open trees of 10^4 templates: posting alone %.2f ms, with the trees "
                "%.2f ms (%.1f us each), ratio %.1f\n",
                inserts, floor, tree, tree * 1000 / inserts, tree / floor);
    // Three trees take each row where the floor only posts it: a seek and an
    // insert per tree, no pass over the tree.
    std::printf("  target: at most 50 us an insert: %s\n", tree * 1000 / inserts <= 50 ? "met" : "NOT met");

    // Untold deletions index every row again: a few hundred show their cost.
    const int deletions = 10000, untold = quick ? 50 : 100;
    std::printf("deletions of department templates in the two open trees that do not show them (us per deletion, "
                "median of %d):\n", runs);
    double toldAt1000 = 0, toldLast = 0;
    int toldPassesLast = 0;
    for (int n : {1000, 10000, 100000}) {
        if (quick && n > 10000)
            break;
        std::vector<double> alone, told, before;
        int toldPasses = 0, untoldPasses = 0;
        for (int r = 0; r < runs; ++r) {
            auto runAlone = [&] {
                int passes = 0;
                Tables a;
                generate(a, n);
                alone.push_back(deleteVictims(a, codec, addVictims(a, deletions), Road::Alone, &passes) * 1000 / deletions);
            };
            auto runTold = [&] {
                Tables b;
                generate(b, n);
                told.push_back(deleteVictims(b, codec, addVictims(b, deletions), Road::Told, &toldPasses) * 1000 / deletions);
            };
            auto runUntold = [&] {
                Tables c;
                generate(c, n);
                const QVector<MDRData*> victims = addVictims(c, deletions).mid(0, untold);
                before.push_back(deleteVictims(c, codec, victims, Road::Untold, &untoldPasses) * 1000 / untold);
            };
            if (r % 2) {
                runUntold();
                runTold();
                runAlone();
            } else {
                runAlone();
                runTold();
                runUntold();
            }
        }
        std::printf("  %6d other templates: deleting alone %7.2f, told (now) %8.2f with %d full passes, untold (before) "
                    "%10.2f with %d full passes over %d deletions\n",
                    n, median(alone), median(told), toldPasses, median(before), untoldPasses, untold);
        if (n == 1000)
            toldAt1000 = median(told);
        toldLast = median(told);
        toldPassesLast = toldPasses;
    }
    std::printf("  target: a told deletion flat in the other templates (at most 2x from 10^3) and no full pass: %s\n",
                toldLast <= 2 * toldAt1000 && toldPassesLast == 0 ? "met" : "NOT met");
    return 0;
}
