// The template editor module on a real server: rights by tree, the tabs that
// missing user parameters hide, the start-up errors, the routing of change
// notifications, the toolbar's enabling and where a tab places announced rows.
#include <EventNciParse.h>
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <PopMessageBox.h>

#include <templates/COrvTemplateEditor.h>
#include <templates/TemplateTab.h>
#include <templates/TemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "db_fixture.h"
#include "log_fixture.h"
#include "view_fixture.h"

using viewfixture::row;

namespace {

// The two keys are QJsonValue rather than text so that a null can be passed: U3 is built without a
// department and U5 without an organisation.
QJsonObject user(const char* key, const char* login, const QJsonValue& dep, const QJsonValue& org)
{
    return row({{"KeyLink", key}, {"login", login}, {"DepartmentKey", dep}, {"OrganizationKey", org}});
}

// Builds the JSON text that initTestCase() hands to loadDemo(): one object "tables" with an array
// of rows for each table name. Later tests count these rows and compare their names, so a row
// added here changes expected values there.
QByteArray fixture()
{
    QJsonObject t;
    t["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}}),
                               row({{"KeyLink", "OT2"}, {"name_", "РЭС"}})};
    t["Organizations"] = QJsonArray{row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}}),
                                    row({{"KeyLink", "ORG2"}, {"name_", "Без типа"}, {"OrgTypeKey", QJsonValue()}})};
    // Key order and name order differ: the first shown department is DEP2.
    t["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Служба подстанций"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
    };
    // Each login stands for one case. U3 has no department, U5 no organisation, U6 an organisation
    // whose type is null (ORG2), and U7 names ORGX, which Organizations does not hold. U4 sits in
    // DEP2, so a local administrator's department differs from that of the administrator and the
    // viewer.
    t["OrvUsers"] = QJsonArray{
        user("U1", "admin", "DEP1", "ORG1"),         user("U2", "both", "DEP1", "ORG1"),
        user("U3", "adminnodep", QJsonValue(), "ORG1"), user("U4", "local", "DEP2", "ORG1"),
        user("U5", "localnoorg", "DEP2", QJsonValue()), user("U6", "localnotype", "DEP2", "ORG2"),
        user("U7", "localbadorg", "DEP2", "ORGX"),   user("U8", "viewer", "DEP1", "ORG1"),
    };
    // U8 has no row here and must come out with rights 0. U2 has both rights, and the wider one
    // must win: the expected value is 2, the same as for U1.
    t["OrvRights"] = QJsonArray{
        row({{"KeyLink", "R1"}, {"UserKey", "U1"}, {"name_", "ADMINISTRATOR"}}),
        row({{"KeyLink", "R2"}, {"UserKey", "U2"}, {"name_", "ADMINISTRATOR"}}),
        row({{"KeyLink", "R3"}, {"UserKey", "U2"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}}),
        row({{"KeyLink", "R4"}, {"UserKey", "U3"}, {"name_", "ADMINISTRATOR"}}),
        row({{"KeyLink", "R5"}, {"UserKey", "U4"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}}),
        row({{"KeyLink", "R6"}, {"UserKey", "U5"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}}),
        row({{"KeyLink", "R7"}, {"UserKey", "U6"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}}),
        row({{"KeyLink", "R8"}, {"UserKey", "U7"}, {"name_", "ADMINISTRATOR_OPERLOG_LOCAL"}}),
    };
    // The owner key decides the tree: C1 and its child C2 carry neither key and are public, CO1
    // and CO2 belong to organisation types, CD1 and CD2 to departments.
    // tabsHoldTheRowsAndTheNames() expects exactly these six rows in each tab.
    t["LogbookCatsTemplate"] = QJsonArray{
        row({{"KeyLink", "C1"}, {"nameLoc", "Общие"}}),
        row({{"KeyLink", "C2"}, {"ParentKey", "C1"}, {"nameLoc", "Переключения"}}),
        row({{"KeyLink", "CO1"}, {"OrgTypeKey", "OT1"}, {"nameLoc", "Сетевой компании"}}),
        row({{"KeyLink", "CO2"}, {"OrgTypeKey", "OT2"}, {"nameLoc", "РЭС"}}),
        row({{"KeyLink", "CD1"}, {"DepartmentKey", "DEP1"}, {"nameLoc", "Подстанций"}}),
        row({{"KeyLink", "CD2"}, {"DepartmentKey", "DEP2"}, {"nameLoc", "Смена"}}),
    };
    t["LogbookTemplates"] = QJsonArray{
        row({{"KeyLink", "T1"}, {"CategoryKey", "C2"}, {"nameLoc", "Отключен выключатель"}, {"html", "<p>x</p>"}}),
        row({{"KeyLink", "T2"}, {"CategoryKey", "CD2"}, {"nameLoc", "Приём смены"}, {"html", "<p>y</p>"}}),
    };
    t["TemplateParamCategories"] = QJsonArray{row({{"KeyLink", "PC1"}, {"nameLoc", "Базовые параметры"}})};
    // P1 is the one parameter the server holds at the start; the other parameters found after
    // ModuleStart() are expected to be flagged as inserts.
    t["TemplateParams"] = QJsonArray{row({{"KeyLink", "P1"}, {"CategoryKey", "PC1"}, {"nameLoc", "Линия"},
                                          {"html", "<a href=\"orv-param:name=line&idx=0\">Линия</a>"}})};
    // TB2 stands before TB1, so a field name is found correctly only by following TablesKey and
    // not by the position of the table row.
    t["Tables"] = QJsonArray{row({{"KeyLink", "TB2"}, {"nameLat", "LogbookTemplates"}}),
                             row({{"KeyLink", "TB1"}, {"nameLat", "LogbookCatsTemplate"}})};
    t["Fields"] = QJsonArray{
        row({{"KeyLink", "F1"}, {"TablesKey", "TB1"}, {"nameLat", "nameLoc"}, {"nameLoc", "Наименование категории"}}),
        row({{"KeyLink", "F2"}, {"TablesKey", "TB2"}, {"nameLat", "nameLoc"}, {"nameLoc", "Наименование шаблона"}}),
    };
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

// A started (or failed) editor of one login.
struct Editor {
    // The order of these three members matters. Each object is built on a raw pointer to the one
    // before it, and members are destroyed in reverse, so the module goes first, then the
    // application, then the session.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvTemplateEditor> module;
    // The result of ModuleStart(). The constructor does not assert it, because startupErrorLines()
    // needs an editor whose start failed.
    bool started = false;

    Editor(orv::OrvServer* server, const QString& login, const QString& codePage = "UTF-8")
    {
        ses = std::make_unique<COrvCliSes>(server, login, codePage);
        app = std::make_unique<COrvCliApp>(ses.get());
        module = std::make_unique<COrvTemplateEditor>(app.get());
        started = module->ModuleStart();
    }
    // Gives the tabs the numbers used throughout the tests: 0 public, 1 organisation types, and 2,
    // or any other value, departments. The digits of the expectation strings follow the same
    // order.
    TemplateTab* tab(int i) const
    {
        Ui_COrvTemplateEditor* f = module->form();
        return i == 0 ? f->publicTemplates : i == 1 ? f->orgsTemplates : f->depsTemplates;
    }
    // The page is looked up by widget, so the answer does not depend on the order of the pages.
    // isTabVisible() reads the flag of the tab itself and works although the tests do not show the
    // editor window.
    bool visible(int i) const
    {
        QTabWidget* tabs = module->form()->templatesTabWidget;
        return tabs->isTabVisible(tabs->indexOf(tab(i)));
    }
    // Reads the top level through the model attached to the view, so the names come out filtered
    // and sorted as the user would see them. A tree without a model gives an empty list.
    QStringList roots(int i) const
    {
        QStringList out;
        const QAbstractItemModel* m = tab(i)->form()->templatesTree->model();
        for (int r = 0; m && r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
};

}  // namespace

// All tests share one server and one database, and Qt Test runs the slots in the order they are
// declared. A test that writes must therefore restore what later ones read.
// announcedRowsFindTheirTree() leaves N1 to N6 behind and stands last, since the count of six
// categories would fail after it.
class TestTemplateEditor : public QObject, private HostLogFixture {
    Q_OBJECT
private:
    // Declared before server_, so the server is destroyed first and the directory with its
    // database file is removed afterwards.
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;

private slots:
    void initTestCase()
    {
        // Registers the icon resource explicitly, which Qt requires when resources come from a
        // static library. The macro must not be used inside a namespace; this member of a global
        // class meets that rule.
        Q_INIT_RESOURCE(icons);
        catchHostLog();
        server_ = std::make_unique<orv::OrvServer>();
        QString where;
        const QString location = testdb::fresh(dir_, QStringLiteral("templates.sqlite"), &where);
        QVERIFY2(!location.isEmpty(), qPrintable(where));
        QVERIFY2(server_->open(location), qPrintable(server_->lastError()));
        QString error;
        QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    }

    // Qt Test calls this before each test function and before each data row. Without it a line
    // logged by an earlier row could satisfy logged(), or break the check that nothing was logged.
    void init() { log_.clear(); }

    void rightsByTree_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QStringList>("orgRoots");   // empty: the tab is hidden
        QTest::addColumn<QStringList>("depRoots");
        // One digit per tab, '1' for on: "001" means that only the department tab may be edited.
        QTest::addColumn<QString>("editable");       // public, organisation types, departments
        // The first digit is compared with the category action and the second with the subcategory
        // action. The third is read only through contains('1'), which gives the expected state of
        // the create button: "011" enables the button while the category action stays off.
        QTest::addColumn<QString>("creatable");      // roots, folders, templates on the shown tab
        // The names are listed in sorted order and not in key order: OT2 comes before OT1 here,
        // and DEP2 before DEP1 in the next list.
        const QStringList allOrgs{"РЭС", "Сетевая компания"};
        const QStringList allDeps{"Диспетчерская служба", "Служба подстанций"};
        QTest::newRow("administrator") << "admin" << "UTF-8" << 2 << "Администратор" << "#63D945" << allOrgs << allDeps
                                       << "111" << "011";
        // Same expectations as the row above. Only the code page of the session differs, so the
        // Cyrillic names must read the same through either encoding.
        QTest::newRow("administrator, Windows-1251") << "admin" << "Windows-1251" << 2 << "Администратор"
                                                     << "#63D945" << allOrgs << allDeps << "111" << "011";
        QTest::newRow("both rights") << "both" << "UTF-8" << 2 << "Администратор" << "#63D945" << allOrgs << allDeps << "111"
                                     << "011";
        // U4 belongs to DEP2 and to ORG1, whose type is OT1, so one root remains on each group
        // tab. Only the department tab may be changed.
        QTest::newRow("local administrator") << "local" << "UTF-8" << 1 << "Администратор локальный" << "#2ea36a"
                                             << QStringList{"Сетевая компания"}
                                             << QStringList{"Диспетчерская служба"} << "001" << "011";
        // U8 belongs to ORG1 just as the local administrator does, yet the organisation type tab
        // is expected to be hidden for a viewer.
        QTest::newRow("viewer") << "viewer" << "UTF-8" << 0 << "Просмотр" << "#169CBA" << QStringList()
                                << QStringList{"Служба подстанций"} << "000" << "000";
    }

    void rightsByTree()
    {
        QFETCH(QString, login);
        QFETCH(QString, codePage);
        QFETCH(int, rights);
        QFETCH(QString, badge);
        QFETCH(QString, colour);
        QFETCH(QStringList, orgRoots);
        QFETCH(QStringList, depRoots);
        QFETCH(QString, editable);
        QFETCH(QString, creatable);
        Editor e(server_.get(), login, codePage);
        QVERIFY(e.started);
        QCOMPARE(int(e.module->rights()), rights);
        QCOMPARE(e.module->rightsBadge()->text(), badge);
        QVERIFY(e.module->rightsBadge()->styleSheet().contains(colour));
        QCOMPARE(e.roots(0), QStringList{"Общие"});
        QVERIFY(e.visible(0));
        // An empty list of organisation roots stands for a hidden tab; the roots are compared only
        // when the tab is shown.
        QCOMPARE(e.visible(1), !orgRoots.isEmpty());
        if (!orgRoots.isEmpty())
            QCOMPARE(e.roots(1), orgRoots);
        QCOMPARE(e.roots(2), depRoots);
        // The model, the dragging in the view and the passport pane are switched separately, so
        // all three are checked against the same digit.
        for (int i = 0; i < 3; ++i) {
            const bool on = editable.at(i) == QLatin1Char('1');
            QCOMPARE(e.tab(i)->sourceModel()->isEditable(), on);
            QCOMPARE(e.tab(i)->form()->templatesTree->dragEnabled(), on);
            QCOMPARE(e.tab(i)->canEditPassport(), on);
        }
        // The department tab is current; its first shown root is selected.
        TemplateTab* deps = e.tab(2);
        // Both sides are indexes of the proxy model. An index of the source model would never
        // compare equal, because QModelIndex equality includes the model.
        QCOMPARE(deps->form()->templatesTree->currentIndex(), deps->proxyModel()->index(0, 0));
        QCOMPARE(e.module->categoryAction()->isEnabled(), creatable.at(0) == QLatin1Char('1'));
        QCOMPARE(e.module->subcategoryAction()->isEnabled(), creatable.at(1) == QLatin1Char('1'));
        QCOMPARE(e.module->createButton()->isEnabled(), creatable.contains(QLatin1Char('1')));
        QVERIFY(!e.module->saveButton()->isEnabled());
        QVERIFY(!e.module->cancelButton()->isEnabled());
        // Roots of the groups cannot be deleted; the public tab's root category can by an administrator.
        QVERIFY(!deps->isItemDeletable());
        QTabWidget* tabs = e.module->form()->templatesTabWidget;
        // The toolbar follows the current tab. For an administrator the category action was off on
        // the department tab, where the roots are departments, and must turn on here, where a
        // category can itself be a root.
        tabs->setCurrentIndex(0);
        e.tab(0)->form()->templatesTree->setCurrentIndex(e.tab(0)->proxyModel()->index(0, 0));
        QCOMPARE(e.module->deleteButton()->isEnabled(), rights == 2);
        QCOMPARE(e.module->categoryAction()->isEnabled(), rights == 2);
    }

    void missingParametersHideTabs_data()
    {
        QTest::addColumn<QString>("login");
        // The number of the one tab that must be hidden. The column after it holds a part of the
        // expected log text; an empty text means that applyTemplateFilter must not have logged at
        // all.
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QString>("line");
        QTest::newRow("administrator without department") << "adminnodep" << 2
                                                          << "not found department key in {m_app->m_user_params} by key DEPARTMENTKEY";
        QTest::newRow("local without organisation") << "localnoorg" << 1 << "";
        QTest::newRow("organisation without type") << "localnotype" << 1 << "";
        QTest::newRow("unknown organisation") << "localbadorg" << 1
                                              << "SQL request {SELECT * FROM Organizations WHERE KeyLink = ?;} return 0 records. Failed check ";
    }

    void missingParametersHideTabs()
    {
        QFETCH(QString, login);
        QFETCH(int, hidden);
        QFETCH(QString, line);
        Editor e(server_.get(), login);
        QVERIFY(e.started);
        // Checks all three tabs, so hiding one tab too many fails just as hiding none does.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(e.visible(i), i != hidden);
        // The comparison works both ways: a case with a text needs a line from
        // applyTemplateFilter, and a case without one fails if such a line appears. The exact text
        // is looked for only after that.
        const bool anyTemplateTabLine = logged("TemplateTab::applyTemplateFilter");
        QCOMPARE(anyTemplateTabLine, !line.isEmpty());
        if (!line.isEmpty())
            QVERIFY2(logged(line), qPrintable(log_.join('\n')));
        // The hidden tab keeps working behind the scenes.
        QVERIFY(e.tab(hidden)->isInit());
    }

    void startupErrorLines_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("text");
        // The tables are given in a shuffled order while the expected text has a fixed one, so the
        // order must come from the start-up code. The parts are joined by a line break tag with
        // none after the last.
        QTest::newRow("all in order")
            << QStringList{"TemplateParams", "LogbookTemplates", "OrgTypes", "TemplateParamCategories", "Departments",
                           "LogbookCatsTemplate"}
            << "Не удалось загрузить таблицу OrgTypes!<br/>Не удалось загрузить таблицу Departments!<br/>"
               "Не удалось загрузить таблицу TemplateParamCategories!<br/>"
               "Не удалось загрузить таблицу TemplateParams!<br/>"
               "Таблица LogbookCatsTemplate не содержит полей!<br/>Таблица LogbookTemplates не содержит полей!";
        // An empty text stands for a successful start: the lack of Tables and Fields costs only
        // the local field names.
        QTest::newRow("names of fields are optional") << QStringList{"Tables", "Fields"} << "";
    }

    void startupErrorLines()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, text);
        // Works directly on the server's own database connection, so the tables can be taken away
        // without going through SqlUpdate().
        QSqlQuery q(server_->database());
        for (const QString& t : missing)
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_gone").arg(t)));
        Editor e(server_.get(), "admin");
        // The names are put back before the first check on the editor, because a failing QCOMPARE
        // returns at once and would leave the later tests without their tables. The update of
        // LogbookCatsTemplate further down needs its table back as well.
        for (const QString& t : missing)
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1_gone RENAME TO %1").arg(t)));
        QCOMPARE(e.started, text.isEmpty());
        auto* box = e.module->findChild<CPopMessageBox*>();
        if (text.isEmpty()) {
            QVERIFY(!box || !box->isVisible());
            // Without field names the panes fall back to their own labels.
            QVERIFY(e.tab(0)->fieldLocalName("LogbookCatsTemplate", "nameLoc").isEmpty());
            return;
        }
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Ошибка"));
        QCOMPARE(box->text(), QStringLiteral("<center>%1</center>").arg(text));
        QVERIFY(logged(QStringLiteral("virtual bool COrvTemplateEditor::ModuleStart(): ") + text));
        // After a failed start the toolbar does not exist: createButton() returns null, and the
        // tabs are not initialised.
        QVERIFY(!e.module->createButton());
        QVERIFY(!e.tab(0)->isInit());
        // Messages reach an unstarted editor and change nothing.
        KELCliParam* seen = nullptr;
        // Starts at -1, a value the test does not expect from MessageData(), so the 0 checked at
        // the end proves that the call was made.
        int answer = -1;
        QObject::connect(e.ses.get(), &COrvCliSes::message, [&](KELCliParam* m) {
            seen = m;
            answer = e.module->MessageData(m);
        });
        // A second session makes the change, so the notice reaches the editor's session from
        // outside.
        COrvCliSes writer(server_.get(), "admin");
        // The deleter frees the array on each way out, including the early return of a failed
        // QVERIFY.
        std::unique_ptr<MDArray, void (*)(MDArray*)> change(MDACreate(), MDADestroy);
        MDAFldAdd(change.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(change.get(), "nameLoc", 100, MDR_TEXT);
        MDRData* r = MDARecNew(change.get());
        MDRSetText(MDRFldByName(change.get(), "KeyLink"), r, "C1");
        MDRSetText(MDRFldByName(change.get(), "nameLoc"), r, "Общие");
        // The user mark goes on the field being changed and not on the key.
        // parameterNotifications() does the same and marks KeyLink only for an insert.
        MDRSetUser(MDRFldByName(change.get(), "nameLoc"), r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDARecPost(change.get(), r);
        // The new name equals the one from fixture(), so the update causes a notice but leaves the
        // shared data as it was for the tests that follow.
        QVERIFY(writer.SqlUpdate("LogbookCatsTemplate", change.get(), true, nullptr));
        // The notice arrives through the event loop; QTRY_VERIFY keeps the loop running until it
        // comes or the wait times out.
        QTRY_VERIFY(seen);
        QCOMPARE(answer, 0);
    }

    void tabsHoldTheRowsAndTheNames()
    {
        Editor e(server_.get(), "admin");
        QVERIFY(e.started);
        // The module's own category and template arrays stay empty, without even fields. The rows
        // live in the tabs, each of which has its own copy.
        QCOMPARE(MDARecCount(e.module->categories().array), 0);
        QCOMPARE(MDARecCount(e.module->templates().array), 0);
        QVERIFY(MDAFldCount(e.module->categories().array) == 0);
        // Each tab holds the rows of all trees, not only its own: the public tab too has six
        // categories, CO1 and CD1 among them. Which rows appear is settled later by the tree
        // model.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(MDARecCount(e.tab(i)->catsTemplateTable()->array), 6);
            QCOMPARE(MDARecCount(e.tab(i)->templatesTable()->array), 2);
            QCOMPARE(MDAKeyCount(e.tab(i)->catsTemplateTable()->array), 1);
            QVERIFY(MDAKeySpec(e.tab(i)->catsTemplateTable()->array, 0).isEmpty());
        }
        // The base parameters are there, not yet saved.
        const MDArray* params = e.module->templateParams()->array;
        // Counts the rows flagged as inserts. With n rows the result must be n - 1, the exception
        // being P1, which came from the server and has no flag.
        int added = 0;
        for (int i = 0; i < MDARecCount(params); ++i)
            added += MDRGetFlags(MDARec(params, 0, i)) == MDR_FLAG_INSERT;
        QCOMPARE(added, MDARecCount(params) - 1);
        QCOMPARE(MDRGetFlags(MDARecSeekV(params, 0, "P1", 0)), 0);
        QCOMPARE(e.tab(2)->fieldLocalName("LogbookCatsTemplate", "nameLoc"), QStringLiteral("Наименование категории"));
        QCOMPARE(e.tab(2)->fieldLocalName("LogbookTemplates", "nameLoc"), QStringLiteral("Наименование шаблона"));
        // Fields has no row for html and Tables none for "Nothing"; both lookups must give an
        // empty string rather than fail.
        QVERIFY(e.tab(2)->fieldLocalName("LogbookTemplates", "html").isEmpty());
        QVERIFY(e.tab(2)->fieldLocalName("Nothing", "nameLoc").isEmpty());
        // The delete button names its shortcut.
        QCOMPARE(e.module->deleteButton()->toolTip(), QStringLiteral("Удалить Del"));
        QCOMPARE(e.module->cancelButton()->toolTip(), QStringLiteral("Отменить изменения Esc"));
    }

    void pendingEditsLockTheOtherTabs()
    {
        // This login has no department, so its department tab is hidden from the start. That lets
        // the test show that locking and unlocking the tabs does not bring a hidden one back.
        Editor e(server_.get(), "adminnodep");
        QVERIFY(e.started);
        QTabWidget* tabs = e.module->form()->templatesTabWidget;
        tabs->setCurrentWidget(e.tab(0));
        TemplateTab* current = e.tab(0);
        // Created after the start, so signals sent while the editor was being set up are not
        // counted.
        QSignalSpy edit(e.module.get(), &COrvCliMod::editChanged);
        MDArray* pending = current->catsTemplateEditTable()->array;
        MDRData* r = MDARecNew(pending);
        MDRSetText(MDRFldByName(pending, "KeyLink"), r, GenGuid32());
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(pending, r);
        // The row was put straight into the edit table, past the panes, so the tab's signal is
        // sent by hand. It comes after the post, when the pending row is already there to be
        // found.
        emit current->dataEdited();
        QVERIFY(e.module->IsEdit());
        QCOMPARE(edit.count(), 1);
        QVERIFY(!tabs->isTabEnabled(tabs->indexOf(e.tab(1))));
        QVERIFY(!tabs->isTabEnabled(tabs->indexOf(e.tab(2))));
        QVERIFY(!e.visible(2));  // hidden stays hidden
        QVERIFY(e.module->saveButton()->isEnabled());
        QVERIFY(e.module->cancelButton()->isEnabled());
        // Pending edits also stop the current tab from creating or deleting further items, so the
        // create button goes off with them.
        QVERIFY(!current->isRootCreatable() && !current->isFolderCreatable() && !current->isTemplateCreatable() &&
                !current->isItemDeletable());
        QVERIFY(!e.module->createButton()->isEnabled());

        // The way back keeps the same order: first the pending row goes, then the signal tells the
        // module to look again.
        MDARecDel(pending, r);
        emit current->editDataReseted();
        QVERIFY(!e.module->IsEdit());
        QVERIFY(tabs->isTabEnabled(tabs->indexOf(e.tab(1))));
        QVERIFY(!e.module->saveButton()->isEnabled());
        QVERIFY(e.module->createButton()->isEnabled());
    }

    // Parameter changes go to the module's own tables; a change that cannot be applied answers 0.
    void parameterNotifications()
    {
        Editor e(server_.get(), "admin");
        QVERIFY(e.started);
        QVector<int> answers;
        QObject::connect(e.ses.get(), &COrvCliSes::message, [&](KELCliParam* m) {
            // Each message is applied twice to see what a repeated notice answers, so the list
            // grows by two per change: 2, 4 and then 6 entries.
            answers << e.module->MessageData(m) << e.module->MessageData(m);
        });
        CModelTable* params = e.module->templateParams();
        // The array also holds the unsaved base parameters, so the test compares with this count
        // and not with a fixed number.
        const int before = MDARecCount(params->array);
        auto send = [&](int flag, const char* key, const char* name) {
            std::unique_ptr<MDArray, void (*)(MDArray*)> a(MDACreate(), MDADestroy);
            MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
            MDAFldAdd(a.get(), "nameLoc", 100, MDR_TEXT);
            MDRData* r = MDARecNew(a.get());
            MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key);
            MDRSetText(MDRFldByName(a.get(), "nameLoc"), r, name);
            MDRSetUser(MDRFldByName(a.get(), "KeyLink"), r, flag == MDR_FLAG_INSERT);
            MDRSetUser(MDRFldByName(a.get(), "nameLoc"), r, 1);
            MDRSetFlags(r, flag);
            MDARecPost(a.get(), r);
            return e.ses->SqlUpdate("TemplateParams", a.get(), true, nullptr);
        };
        QVERIFY(send(MDR_FLAG_INSERT, "P9", "Новый"));
        // The first pass inserts P9 and answers 1; the second finds the key already there and
        // answers 0.
        QTRY_COMPARE(answers, (QVector<int>{1, 0}));
        QCOMPARE(MDARecCount(params->array), before + 1);
        QVERIFY(send(MDR_FLAG_UPDATE, "P1", "Линия электропередачи"));
        QTRY_COMPARE(answers.size(), 4);
        // mid(2) skips the two answers of the insert. An update can be applied again, so both
        // passes answer 1, unlike the insert and the delete.
        QCOMPARE(answers.mid(2), (QVector<int>{1, 1}));
        QCOMPARE(QString::fromUtf8(MDRGetBytes(MDRFldByName(params->array, "nameLoc"),
                                               MDARecSeekV(params->array, 0, "P1", 0))),
                 QStringLiteral("Линия электропередачи"));
        // Removing P9 brings the count back to its start. P1 keeps its new name in the shared
        // database, which the one test after this does not read.
        QVERIFY(send(MDR_FLAG_DELETE, "P9", ""));
        QTRY_COMPARE(answers.size(), 6);
        QCOMPARE(answers.mid(4), (QVector<int>{1, 0}));
        QCOMPARE(MDARecCount(params->array), before);
    }

    // Rows announced by the server: where each tab would show them.
    void announcedRowsFindTheirTree()
    {
        Editor e(server_.get(), "admin");
        QVERIFY(e.started);
        // rows[k][i] is the position that tab i gives for the k-th announced row, with -1 where
        // the tab would not show it. parents has the same layout and holds the key of the parent
        // item.
        QVector<QVector<int>> rows;
        QVector<QVector<QString>> parents;
        // The handler only asks for positions and does not call MessageData(), so the tabs keep
        // the rows they started with and each answer is measured against the same trees.
        QObject::connect(e.ses.get(), &COrvCliSes::message, [&](KELCliParam* m) {
            TEventNciParse n;
            if (ParseEventNci(m, &n) != 1)
                return;
            QVector<int> r;
            QVector<QString> p;
            for (int i = 0; i < 3; ++i) {
                // Set to 0, so a -1 in the result must have been written by whereInsertRecord().
                int row = 0;
                QModelIndex parent;
                e.tab(i)->whereInsertRecord(row, parent, &n);
                r << row;
                // An invalid parent, as for a root of the public tree, has no data and gives an
                // empty string.
                p << parent.data(Qt::UserRole).toString();
            }
            rows << r;
            parents << p;
            // The parsed record type is released here, after the last tab has used the notice.
            MDRTypFree(&n.recType);
        });
        auto insert = [&](const char* table, std::initializer_list<std::pair<const char*, const char*>> fields) {
            std::unique_ptr<MDArray, void (*)(MDArray*)> a(MDACreate(), MDADestroy);
            for (const auto& f : fields)
                MDAFldAdd(a.get(), f.first, 100, MDR_TEXT);
            MDRData* r = MDARecNew(a.get());
            for (const auto& f : fields) {
                MDRSetText(MDRFldByName(a.get(), f.first), r, f.second);
                MDRSetUser(MDRFldByName(a.get(), f.first), r, 1);
            }
            MDRSetFlags(r, MDR_FLAG_INSERT);
            MDARecPost(a.get(), r);
            return e.ses->SqlUpdate(table, a.get(), true, nullptr);
        };
        QVERIFY(insert("LogbookCatsTemplate", {{"KeyLink", "N1"}, {"ParentKey", "C1"}, {"nameLoc", "Под общей"}}));
        QVERIFY(insert("LogbookCatsTemplate", {{"KeyLink", "N2"}, {"DepartmentKey", "DEP2"}, {"nameLoc", "Отдела"}}));
        QVERIFY(insert("LogbookCatsTemplate", {{"KeyLink", "N3"}, {"ParentKey", "CO1"}, {"nameLoc", "Под типом"}}));
        QVERIFY(insert("LogbookTemplates", {{"KeyLink", "N4"}, {"CategoryKey", "CD2"}, {"nameLoc", "В отделе"}}));
        QVERIFY(insert("LogbookTemplates", {{"KeyLink", "N5"}, {"CategoryKey", "N1"}, {"nameLoc", "Нигде"}}));
        QVERIFY(insert("LogbookCatsTemplate", {{"KeyLink", "N6"}, {"nameLoc", "Новый корень"}}));
        QTRY_COMPARE(rows.size(), 6);
        // public, organisation types, departments; C1 holds the sub-category C2 already.
        QCOMPARE(rows[0], (QVector<int>{1, -1, -1}));
        QCOMPARE(parents[0][0], QStringLiteral("C1"));
        // DEP2 already holds the category CD2, so the new one gets row 1.
        QCOMPARE(rows[1], (QVector<int>{-1, -1, 1}));
        QCOMPARE(parents[1][2], QStringLiteral("DEP2"));
        // N3 carries only a parent key and no type of its own; its tree is found through CO1. That
        // category is still empty, hence row 0.
        QCOMPARE(rows[2], (QVector<int>{-1, 0, -1}));
        QCOMPARE(parents[2][1], QStringLiteral("CO1"));
        // A template goes after the category's categories and templates.
        QCOMPARE(rows[3], (QVector<int>{-1, -1, 1}));
        // N1 is not in the tab's copy until the tab takes its notification in.
        QCOMPARE(rows[4], (QVector<int>{-1, -1, -1}));
        // C1 is the one public root, so a category without any parent or group key goes to row 1
        // at the top level.
        QCOMPARE(rows[5], (QVector<int>{1, -1, -1}));
        QVERIFY(parents[5][0].isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestTemplateEditor)
#include "test_template_editor.moc"
