// The three template trees on a real server with odd data: empty-text keys,
// categories whose parent lies in another department, a local administrator's
// one department; and a random run of the tabs' own operations and another
// workstation's changes, checked by Qt's model tester and compared after every
// step with the trees of a freshly started editor.
#include <HostLog.h>
#include <OrvServer.h>
#include <PopMessageBox.h>

#include <templates/TemplateRows.h>
#include <templates/TemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <random>

#include "db_fixture.h"
#include "template_tab_fixture.h"

namespace {

using templatetabfixture::deliver;
using templatetabfixture::Editor;
using TemplateRows::value;

MDRData* serverRow(TemplateTab* tab, const QByteArray& key)
{
    MDRData* row = tab->recordByKeyLink(tab->catsTemplateTable(), key.constData());
    return row ? row : tab->recordByKeyLink(tab->templatesTable(), key.constData());
}

QModelIndex sourceIndex(TemplateTab* tab, const QByteArray& key)
{
    TemplatesEditSourceModel* m = tab->sourceModel();
    MDRData* row = serverRow(tab, key);
    return m->indexByRecord(row ? row : m->groupRowByKey(key));
}

bool select(TemplateTab* tab, const QModelIndex& source)
{
    const QModelIndex index = tab->proxyModel()->mapFromSource(source);
    tab->form()->templatesTree->setCurrentIndex(index);
    return index.isValid() && tab->currentRecord() == tab->sourceModel()->recordByIndex(source);
}

QString boxText(TemplateTab* tab)
{
    CPopMessageBox* box = tab->messageBox();
    return box && box->isVisible() ? box->text() : QString();
}

void answerYes(TemplateTab* tab)
{
    if (QAbstractButton* yes = tab->messageBox()->findChild<QAbstractButton*>(QStringLiteral("yesButton")))
        yes->click();
}

// Every server item of a tree as "path|name", the path made of the keys from
// the root; pending items are not on the server and not listed. Sorted, so
// items of equal names compare whatever their order.
void collect(const QAbstractItemModel* m, const QModelIndex& parent, const QString& path, QStringList* out,
             int depth = 0)
{
    if (depth > 200) {
        *out << QStringLiteral("<too deep>");
        return;
    }
    for (int i = 0; i < m->rowCount(parent); ++i) {
        const QModelIndex child = m->index(i, 0, parent);
        const QString key = child.data(Qt::UserRole).toString();
        if (child.data(Qt::DisplayRole).isNull() && key.isEmpty()) {
            *out << path + QStringLiteral("/<blank row>");
            continue;
        }
        const QString at = path + QLatin1Char('/') + key;
        *out << at + QLatin1Char('|') + child.data(Qt::DisplayRole).toString();
        collect(m, child, at, out, depth + 1);
    }
}

QStringList treeOf(const QAbstractItemModel* m, const TemplateTab* tab)
{
    QStringList out;
    collect(m, QModelIndex(), QString(), &out);
    // Pending rows carry keys that the server does not know yet.
    QStringList pending;
    for (CModelTable* t : {const_cast<TemplateTab*>(tab)->catsTemplateEditTable(),
                           const_cast<TemplateTab*>(tab)->templatesEditTable()})
        for (int i = 0; i < MDARecCount(t->array); ++i)
            pending << QString::fromUtf8(value(MDARec(t->array, 0, i), "KeyLink"));
    QStringList kept;
    for (const QString& line : out) {
        bool own = false;
        for (const QString& k : pending)
            own = own || line.contains(QLatin1Char('/') + k + QLatin1Char('|'));
        if (!own)
            kept << line;
    }
    kept.sort();
    return kept;
}

}  // namespace

class TestTemplateTrees : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;
    int databases_ = 0;

    bool sql(const QString& statement)
    {
        QSqlQuery q(server_->database());
        return q.exec(statement);
    }

    // Another workstation's change of one row.
    bool write(const char* table, int flag, const QByteArray& key,
               const QList<QPair<const char*, QVariant>>& values = {})
    {
        return templatetabfixture::writeElsewhere(server_.get(), table, flag, key, values);
    }

private slots:
    void init()
    {
        SetOrvHostLogSink([](const QString&) {});
        QApplication::clipboard()->clear();
        server_ = std::make_unique<orv::OrvServer>();
        QString where;
        const QString location = testdb::fresh(
            dir_, QStringLiteral("trees-%1-%2.sqlite").arg(QTest::currentTestFunction()).arg(++databases_), &where);
        QVERIFY2(!location.isEmpty(), qPrintable(where));
        QVERIFY2(server_->open(location), qPrintable(server_->lastError()));
        QString error;
        QVERIFY2(server_->loadDemo(templatetabfixture::fixture(), &error), qPrintable(error));
        // Odd rows: a public top category and a sub-category with empty, not NULL,
        // keys; a category named under DEPC that its department key puts under DEP2.
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, "PUBN", {{"nameLoc", "Пустой родитель"}}));
        QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "TN", {{"CategoryKey", "PUBN"}, {"nameLoc", "В пустом"}, {"html", "<p>n</p>"}}));
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, "DEPE",
                      {{"ParentKey", "DEPC"}, {"DepartmentKey", ""}, {"nameLoc", "Пустой отдел"}}));
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, "XDEP",
                      {{"ParentKey", "DEPC"}, {"DepartmentKey", "DEP2"}, {"nameLoc", "Чужая служба"}}));
        QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "TX", {{"CategoryKey", "XDEP"}, {"nameLoc", "Чужой"}, {"html", "<p>x</p>"}}));
        QVERIFY(sql("UPDATE LogbookCatsTemplate SET ParentKey = '', OrgTypeKey = '', DepartmentKey = '' WHERE KeyLink = 'PUBN'"));
        QSqlQuery q(server_->database());
        QVERIFY(q.exec("SELECT COUNT(*) FROM LogbookCatsTemplate WHERE ParentKey = '' AND DepartmentKey = ''"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    void cleanup() { server_.reset(); }

    // Empty keys mean no key: at start, in another workstation's rows and updates.
    void emptyKeysAreNoKeys()
    {
        Editor e(server_.get(), "admin");
        QVERIFY(e.started);
        TemplateTab* pub = e.pub();
        QAbstractItemModelTester proxyTester(pub->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(sourceIndex(pub, "PUBN").isValid());
        QVERIFY(!sourceIndex(pub, "PUBN").parent().isValid());
        QCOMPARE(sourceIndex(pub, "TN").parent(), sourceIndex(pub, "PUBN"));
        // Under DEPC in the department tree: its department key is empty.
        QCOMPARE(sourceIndex(e.deps(), "DEPE").parent(), sourceIndex(e.deps(), "DEPC"));

        // A new public top category with an empty parent: a row of its own, with its name.
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, "PUBN2", {{"ParentKey", ""}, {"nameLoc", "Ещё пустой"}}));
        deliver();
        QVERIFY(sourceIndex(pub, "PUBN2").isValid());
        const QStringList tree = treeOf(pub->proxyModel(), pub);
        QVERIFY2(!tree.join('\n').contains("<blank row>"), qPrintable(tree.join('\n')));
        QVERIFY(tree.contains("/PUBN2|Ещё пустой"));

        // From NULL to empty and back: the item stays, nothing is reset.
        QSignalSpy reset(pub->sourceModel(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(pub->sourceModel(), &QAbstractItemModel::rowsRemoved);
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, "PUB", {{"ParentKey", ""}}));
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, "PUBN", {{"ParentKey", QVariant()}}));
        deliver();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 0);
        QVERIFY(!sourceIndex(pub, "PUB").parent().isValid());
        QCOMPARE(sourceIndex(pub, "PUB2").parent(), sourceIndex(pub, "PUB"));

        // A top category with an empty parent does not move onto the empty area.
        TemplatesEditSourceModel* m = pub->sourceModel();
        std::unique_ptr<QMimeData> data(m->mimeData({sourceIndex(pub, "PUB")}));
        QVERIFY(!m->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, QModelIndex()));
        server_->setRecording(true);
        emit m->moveToCategory("PUB", QModelIndex());
        QVERIFY(server_->requests().isEmpty());
    }

    // Another workstation's updates move a category out of a tree and back:
    // the tree that let it go takes it in again, as a fresh start shows it.
    void updatesMoveItemsBetweenTrees()
    {
        Editor e(server_.get(), "admin");
        // No parent and no group: a public top category, gone from the department tree.
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, "DEPS", {{"ParentKey", QVariant()}}));
        deliver();
        QVERIFY(sourceIndex(e.pub(), "DEPS").isValid());
        QVERIFY(!sourceIndex(e.deps(), "DEPS").isValid());
        QCOMPARE(sourceIndex(e.pub(), "T3").parent(), sourceIndex(e.pub(), "DEPS"));
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, "DEPS", {{"DepartmentKey", "DEP2"}, {"nameLoc", "Вернулась"}}));
        deliver();
        QVERIFY(!sourceIndex(e.pub(), "DEPS").isValid());
        const QModelIndex back = sourceIndex(e.deps(), "DEPS");
        QCOMPARE(back.parent(), sourceIndex(e.deps(), "DEP2"));
        QCOMPARE(back.data().toString(), QStringLiteral("Вернулась"));
        QCOMPARE(sourceIndex(e.deps(), "T3").parent(), back);
        Editor fresh(server_.get(), "admin");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(treeOf(e.tab(i)->proxyModel(), e.tab(i)), treeOf(fresh.tab(i)->proxyModel(), fresh.tab(i)));
    }

    // The question names what goes, and only what the tree shows goes.
    void deletionTakesWhatTheTreeShows()
    {
        Editor e(server_.get(), "admin");
        TemplateTab* deps = e.deps();
        // XDEP names DEPC as its parent but shows under DEP2.
        QCOMPARE(sourceIndex(deps, "XDEP").parent(), sourceIndex(deps, "DEP2"));
        QVERIFY(select(deps, sourceIndex(deps, "DEPC")));
        deps->deleteSelected();
        QCOMPARE(boxText(deps), QString("Категория не пуста, удалится также содержимой этой категории.\n"
                                        "Будет удалено категорий: 3, шаблонов: 3.\nУдалить категорию?"));
        // Another workstation adds to the subtree meanwhile: the answer asks again.
        QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "TNEW", {{"CategoryKey", "DEPS"}, {"nameLoc", "Новый"}, {"html", "<p>н</p>"}}));
        deliver();
        server_->setRecording(true);
        answerYes(deps);
        QVERIFY(server_->requests().isEmpty());
        QCOMPARE(boxText(deps), QString("Категория не пуста, удалится также содержимой этой категории.\n"
                                        "Будет удалено категорий: 3, шаблонов: 4.\nУдалить категорию?"));
        answerYes(deps);
        server_->setRecording(false);
        QStringList deleted;
        for (const orv::ObservedRequest& r : server_->requests())
            for (const orv::ObservedRow& row : r.rows)
                deleted << row.keyLink;
        QCOMPARE(deleted, QStringList({"T3", "T4", "TNEW", "T5", "DEPS", "DEPE", "DEPC"}));
        deliver();
        QVERIFY(!serverRow(deps, "DEPC"));
        QCOMPARE(sourceIndex(deps, "XDEP").parent(), sourceIndex(deps, "DEP2"));
        QCOMPARE(sourceIndex(deps, "TX").parent(), sourceIndex(deps, "XDEP"));
    }

    // A local administrator sees and changes his own department only.
    void dropsStayInTheShownTree()
    {
        QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, "DEP2C", {{"DepartmentKey", "DEP2"}, {"nameLoc", "Подстанции"}}));
        QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, "T2C", {{"CategoryKey", "DEP2C"}, {"nameLoc", "Подст"}, {"html", "<p>п</p>"}}));
        Editor e(server_.get(), "local");
        QVERIFY(e.started);
        TemplateTab* deps = e.deps();
        TemplatesEditSourceModel* m = deps->sourceModel();
        QCOMPARE(deps->proxyModel()->rowCount(), 1);
        const QModelIndex own = sourceIndex(deps, "DEPC");
        QVERIFY(sourceIndex(deps, "DEP2C").isValid());  // in the model, not in the view
        QVERIFY(!m->isShownRow(serverRow(deps, "DEP2C")));
        struct Case {
            const char* dragged;
            QModelIndex target;
        };
        const Case refused[] = {
            {"DEP2C", own},                         // another department's category into his own
            {"T2C", own},                           // and its template
            {"DEPS", sourceIndex(deps, "DEP2")},    // his own onto a department he does not see
            {"DEPS", sourceIndex(deps, "DEP2C")},   // onto another department's category
            {"XDEP", sourceIndex(deps, "DEP1")},
        };
        server_->setRecording(true);
        for (const Case& c : refused) {
            std::unique_ptr<QMimeData> data(m->mimeData({sourceIndex(deps, c.dragged)}));
            QVERIFY2(!data->formats().isEmpty(), c.dragged);
            QVERIFY2(!m->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, c.target), c.dragged);
            QVERIFY2(!m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, c.target), c.dragged);
            // The tab's move checks again, whoever asks for it.
            emit m->moveToCategory(QString::fromLatin1(c.dragged), c.target);
        }
        // Not his tree to change at all.
        emit e.pub()->sourceModel()->moveToCategory("PUB2", sourceIndex(e.pub(), "PUBE"));
        QVERIFY(server_->requests().isEmpty());
        // His own items move within his department.
        std::unique_ptr<QMimeData> data(m->mimeData({sourceIndex(deps, "T5")}));
        QVERIFY(m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, sourceIndex(deps, "DEPS")));
        QCOMPARE(server_->requests().size(), 4);
        deliver();
        QCOMPARE(sourceIndex(deps, "T5").parent(), sourceIndex(deps, "DEPS"));
    }

    // The tabs' own operations and another workstation's changes in a random
    // order: the models hold Qt's model tester, and after each step the trees
    // are those of an editor started afresh.
    void randomRunMatchesAFreshEditor_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("seed 2026") << 2026u;
        QTest::newRow("seed 7") << 7u;
    }

    void randomRunMatchesAFreshEditor()
    {
        QFETCH(unsigned, seed);
        Editor e(server_.get(), "admin");
        QVERIFY(e.started);
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (int i = 0; i < 3; ++i)
            for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(e.tab(i)->sourceModel()),
                                          static_cast<QAbstractItemModel*>(e.tab(i)->proxyModel())})
                testers.push_back(std::make_unique<QAbstractItemModelTester>(
                    m, QAbstractItemModelTester::FailureReportingMode::QtTest));

        std::mt19937 rnd(seed);
        auto pick = [&rnd](int n) { return n > 0 ? int(rnd() % unsigned(n)) : 0; };
        // A random item the tab shows, as a source index; invalid when the tree is empty.
        auto randomItem = [&](TemplateTab* tab) {
            const QAbstractItemModel* proxy = tab->proxyModel();
            QModelIndex at;
            for (int depth = 0; depth < 6; ++depth) {
                const int n = proxy->rowCount(at);
                if (n == 0 || (depth > 0 && rnd() % 3 == 0))
                    break;
                at = proxy->index(pick(n), 0, at);
            }
            return tab->proxyModel()->mapToSource(at);
        };
        auto serverKeys = [&](TemplateTab* tab, bool categories) {
            QVector<QByteArray> keys;
            const CModelTable* t = categories ? tab->catsTemplateTable() : tab->templatesTable();
            for (int i = 0; i < MDARecCount(t->array); ++i)
                keys << value(MDARec(t->array, 0, i), "KeyLink");
            return keys;
        };
        auto emptyOrNull = [&rnd]() { return rnd() % 2 ? QVariant(QString("")) : QVariant(); };
        int serial = 0;

        // A tab whose new item stays pending over another workstation's change.
        TemplateTab* pendingTab = nullptr;
        for (int step = 0; step < 120; ++step) {
            const int which = pick(3);
            TemplateTab* tab = e.tab(which);
            if (pendingTab && rnd() % 2) {
                const bool saved = rnd() % 3 && pendingTab->applyChanges();
                if (!saved)
                    pendingTab->cancelChanges();
                pendingTab = nullptr;
                deliver();
            }
            const QModelIndex at = randomItem(tab);
            MDRData* atRow = tab->sourceModel()->recordByIndex(at);
            const auto kind = tab->sourceModel()->kindOf(atRow);
            const bool category = kind == TemplatesEditSourceModel::ServerCategory;
            const bool group = kind == TemplatesEditSourceModel::GroupRow;
            const QByteArray atKey = value(atRow, "KeyLink");
            const QByteArray k = "R" + QByteArray::number(++serial);
            QString what;
            // While an edit is pending, only another workstation changes the trees.
            switch (pendingTab ? 6 + pick(5) : pick(11)) {
            case 0:  // a new category, saved, cancelled or left pending
            case 1: {
                if (!at.isValid() && which != 0)
                    break;
                if (at.isValid() && !select(tab, at))
                    break;
                const bool root = which == 0 && rnd() % 3 == 0;
                root ? tab->createRootFolder() : tab->createFolder();
                what = QString("new category in %1 under %2").arg(which).arg(QString(atKey));
                const int next = pick(3);
                if (next == 0 && tab->isExistUnsaved())
                    pendingTab = tab;
                else if (next == 1 || !tab->applyChanges())
                    tab->cancelChanges();
                break;
            }
            case 2: {  // a new template with a text, saved
                if (!select(tab, at))
                    break;
                tab->createTemplate();
                if (MDARecCount(tab->templatesEditTable()->array) == 1) {
                    MDRData* row = MDARec(tab->templatesEditTable()->array, 0, 0);
                    TemplateRows::set(row, "html", "<p>" + k + "</p>", true);
                }
                what = QString("new template in %1 under %2").arg(which).arg(QString(atKey));
                if (!tab->applyChanges())
                    tab->cancelChanges();
                break;
            }
            case 3: {  // delete what is selected
                if (!(category || kind == TemplatesEditSourceModel::ServerTemplate) || !select(tab, at))
                    break;
                tab->deleteSelected();
                answerYes(tab);
                what = QString("delete %1 in %2").arg(QString(atKey)).arg(which);
                break;
            }
            case 4: {  // copy a template of one tree, paste it into a category of another
                if (kind != TemplatesEditSourceModel::ServerTemplate || !select(tab, at))
                    break;
                tab->copyItem();
                TemplateTab* into = e.tab(pick(3));
                const QModelIndex target = randomItem(into);
                if (!target.isValid() || !select(into, target))
                    break;
                into->pasteItem();
                what = QString("paste %1 into %2").arg(QString(atKey)).arg(QString(value(into->currentRecord(), "KeyLink")));
                if (!into->applyChanges())
                    into->cancelChanges();
                break;
            }
            case 5: {  // drag an item onto another of the same tree
                if (!(category || kind == TemplatesEditSourceModel::ServerTemplate))
                    break;
                TemplatesEditSourceModel* m = tab->sourceModel();
                const QModelIndex target = rnd() % 5 ? randomItem(tab) : QModelIndex();
                std::unique_ptr<QMimeData> data(m->mimeData({at}));
                if (m->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, target))
                    QVERIFY(m->dropMimeData(data.get(), Qt::MoveAction, -1, -1, target));
                what = QString("drop %1 onto %2").arg(QString(atKey)).arg(target.data(Qt::UserRole).toString());
                break;
            }
            case 6: {  // another workstation's category, keys NULL or empty where none
                const QVector<QByteArray> cats = serverKeys(e.pub(), true);
                QList<QPair<const char*, QVariant>> values{{"nameLoc", QString("Чужая %1").arg(serial)}};
                const int place = pick(4);
                values << QPair<const char*, QVariant>("ParentKey", place == 0 && !cats.isEmpty() ? QVariant(QString(cats[pick(cats.size())])) : emptyOrNull());
                values << QPair<const char*, QVariant>("OrgTypeKey", place == 1 ? QVariant(QString(rnd() % 2 ? "OT1" : "OT2")) : emptyOrNull());
                values << QPair<const char*, QVariant>("DepartmentKey", place == 2 ? QVariant(QString(rnd() % 2 ? "DEP1" : "DEP2")) : emptyOrNull());
                QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_INSERT, k, values));
                what = QString("other: category %1").arg(QString(k));
                break;
            }
            case 7: {  // another workstation's template
                const QVector<QByteArray> cats = serverKeys(e.pub(), true);
                if (cats.isEmpty())
                    break;
                QVERIFY(write("LogbookTemplates", MDR_FLAG_INSERT, k,
                              {{"CategoryKey", QString(cats[pick(cats.size())])}, {"nameLoc", QString("Чужой %1").arg(serial)},
                               {"html", "<p>ч</p>"}}));
                what = QString("other: template %1").arg(QString(k));
                break;
            }
            case 8: {  // another workstation renames or deletes a shown item
                if (!(category || kind == TemplatesEditSourceModel::ServerTemplate))
                    break;
                const char* table = category ? "LogbookCatsTemplate" : "LogbookTemplates";
                if (rnd() % 3)
                    QVERIFY(write(table, MDR_FLAG_UPDATE, atKey, {{"nameLoc", QString("Иначе %1").arg(serial)}}));
                else
                    QVERIFY(write(table, MDR_FLAG_DELETE, atKey));
                what = QString("other: rename or delete %1").arg(QString(atKey));
                break;
            }
            case 9: {  // another workstation swaps NULL and empty keys of a category
                if (!category)
                    break;
                QList<QPair<const char*, QVariant>> values;
                for (const char* f : {"ParentKey", "OrgTypeKey", "DepartmentKey"})
                    if (TemplateRows::isEmpty(atRow, f))
                        values << qMakePair(f, TemplateRows::isNull(atRow, f) ? QVariant(QString("")) : QVariant());
                if (!values.isEmpty())
                    QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, atKey, values));
                what = QString("other: empty keys of %1").arg(QString(atKey));
                break;
            }
            default: {  // another workstation moves a category under a shown one, by an update
                if (!category && !group)
                    break;
                // Now and then out of another tree: the row may come back to a tree that let it go.
                TemplateTab* from = rnd() % 3 ? tab : e.tab(pick(3));
                const QModelIndex moved = randomItem(from);
                MDRData* movedRow = from->sourceModel()->recordByIndex(moved);
                if (from->sourceModel()->kindOf(movedRow) != TemplatesEditSourceModel::ServerCategory ||
                    value(movedRow, "KeyLink") == atKey)
                    break;
                // Not into its own subtree.
                bool inside = false;
                for (QModelIndex up = at; up.isValid(); up = up.parent())
                    inside = inside || up.data(Qt::UserRole) == moved.data(Qt::UserRole);
                if (inside)
                    break;
                const char* field = group ? (which == 1 ? "OrgTypeKey" : "DepartmentKey") : "ParentKey";
                QList<QPair<const char*, QVariant>> values;
                for (const char* f : {"ParentKey", "OrgTypeKey", "DepartmentKey"})
                    values << qMakePair(f, qstrcmp(f, field) == 0 ? QVariant(QString(atKey)) : emptyOrNull());
                QVERIFY(write("LogbookCatsTemplate", MDR_FLAG_UPDATE, value(movedRow, "KeyLink"), values));
                what = QString("other: move %1 under %2").arg(QString(value(movedRow, "KeyLink"))).arg(QString(atKey));
            }
            }
            deliver();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QString("step %1 (%2)").arg(step).arg(what)));

            Editor fresh(server_.get(), "admin");
            QVERIFY(fresh.started);
            for (int i = 0; i < 3; ++i) {
                const QStringList now = treeOf(e.tab(i)->proxyModel(), e.tab(i));
                const QStringList expected = treeOf(fresh.tab(i)->proxyModel(), fresh.tab(i));
                if (now != expected) {
                    QStringList extra, missing;
                    for (const QString& l : now)
                        if (!expected.contains(l))
                            extra << l;
                    for (const QString& l : expected)
                        if (!now.contains(l))
                            missing << l;
                    QFAIL(qPrintable(QString("step %1 (%2), tree %3: shown but not at a fresh start: %4; "
                                             "missing: %5")
                                         .arg(step)
                                         .arg(what)
                                         .arg(i)
                                         .arg(extra.join(", "), missing.join(", "))));
                }
            }
        }
    }
};

QTEST_MAIN(TestTemplateTrees)
#include "test_template_trees.moc"
