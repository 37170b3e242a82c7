// The log-book window's start-up, the user's context, worker names, record
// filters, the department picker, the tab base's search and the comments painter.
#include <HostLog.h>
#include <LiteModel.h>
#include <OrgStruct.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>
#include <PopMessageBox.h>
#include <StringParams.h>

#include <logbook/COrvLogBook.h>
#include <logbook/FieldLists.h>
#include <logbook/Filters.h>
#include <logbook/KelWrapper.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookTab.h>
#include <logbook/LogBookWidget.h>
#include <logbook/MessageListDelegate.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "log_fixture.h"
#include "view_fixture.h"

using viewfixture::row;

namespace {


// Two organisations, three departments, workers with roles, and users.
QByteArray fixture()
{
    // Tables are linked by plain text keys, such as DepartmentKey or UserKey, and the tests below
    // expect exact keys, names and row order. A row that looks incomplete is there for one
    // particular case, so add rows with new keys rather than completing these.
    QJsonObject tables;
    tables["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}})};
    // ORG2 carries a JSON null as its type. contextLookups() needs this to show that an
    // organisation without a type gives an empty type key and is still no error.
    tables["Organizations"] = QJsonArray{
        row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}}),
        row({{"KeyLink", "ORG2"}, {"name_", "Заречные РЭС"}, {"OrgTypeKey", QJsonValue()}}),
    };
    tables["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Служба подстанций"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP3"}, {"name_", "ОДГ"}, {"OrganizationKey", "ORG2"}}),
    };
    // U1 has live rows in two departments, so a lookup needs both keys: U1 with DEP1 gives W1,
    // with DEP2 gives W2. W2 has no deleted_ value at all and still counts as live. W4 lacks a
    // last name for the name tests. W5 gives U4 a worker, so that this login gets as far as the
    // organisation check.
    tables["Workers"] = QJsonArray{
        // A deleted row of the same user comes first: the live one is taken.
        row({{"KeyLink", "W0"}, {"UserKey", "U1"}, {"DepartmentKey", "DEP1"}, {"deleted_", true},
             {"lastName", "Старый"}, {"firstName", "Иван"}}),
        row({{"KeyLink", "W1"}, {"UserKey", "U1"}, {"DepartmentKey", "DEP1"}, {"deleted_", false},
             {"lastName", "Иванов"}, {"firstName", "Иван"}, {"patronymicName", "Петрович"}}),
        row({{"KeyLink", "W2"}, {"UserKey", "U1"}, {"DepartmentKey", "DEP2"}, {"lastName", "Другой"}}),
        row({{"KeyLink", "W3"}, {"UserKey", "U3"}, {"DepartmentKey", "DEP3"}, {"lastName", "Петров"},
             {"firstName", "Олег"}}),
        row({{"KeyLink", "W4"}, {"firstName", "Анна"}, {"patronymicName", "Сергеевна"}}),
        row({{"KeyLink", "W5"}, {"UserKey", "U4"}, {"DepartmentKey", "DEP3"}, {"lastName", "Без организации"}}),
    };
    // R3 has a null name and is linked to W1 by WR3. workerNamesAndRoles() uses it to show that a
    // role without a name adds neither text nor a separator.
    tables["Roles"] = QJsonArray{
        row({{"KeyLink", "R1"}, {"DepartmentKey", "DEP1"}, {"name_", "Диспетчер"}}),
        row({{"KeyLink", "R2"}, {"DepartmentKey", "DEP1"}, {"name_", "Ведущий диспетчер"}}),
        row({{"KeyLink", "R3"}, {"DepartmentKey", "DEP1"}, {"name_", QJsonValue()}}),
    };
    // WR4 points to R9, which is not among the roles. A link that leads nowhere must give W3 an
    // empty role text.
    tables["WorkerRoles"] = QJsonArray{
        row({{"KeyLink", "WR1"}, {"WorkerKey", "W1"}, {"RoleKey", "R1"}}),
        row({{"KeyLink", "WR2"}, {"WorkerKey", "W1"}, {"RoleKey", "R2"}}),
        row({{"KeyLink", "WR3"}, {"WorkerKey", "W1"}, {"RoleKey", "R3"}}),
        row({{"KeyLink", "WR4"}, {"WorkerKey", "W3"}, {"RoleKey", "R9"}}),
    };
    // Each login from U1 to U4 ends differently at start-up: U1 is complete, U2 has no worker row
    // in DEP2, U3 has no department, and U4 has a worker but no organisation.
    tables["OrvUsers"] = QJsonArray{
        row({{"KeyLink", "U1"}, {"login", "dispatcher"}, {"DepartmentKey", "DEP1"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U2"}, {"login", "noworker"}, {"DepartmentKey", "DEP2"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "U3"}, {"login", "nodepartment"}, {"OrganizationKey", "ORG2"}}),
        row({{"KeyLink", "U4"}, {"login", "noorganization"}, {"DepartmentKey", "DEP3"}}),
        row({{"KeyLink", "U5"}, {"login", "other"}, {"DepartmentKey", "DEP3"}, {"OrganizationKey", "ORG2"}}),
    };
    return QJsonDocument(QJsonObject{{"tables", tables}}).toJson();
}

// A tab whose records table shows a given array, for the search.
class SearchTab : public LogBookTab {
public:
    // Stands in for the loading a real tab does: the caller's array goes straight to the table
    // tool, after the tool has been given its view. search() holds the array in a unique_ptr
    // declared before the tab, so the array outlives it.
    explicit SearchTab(CMDArray* records) : LogBookTab(nullptr)
    {
        tableTool_ = new OrvTableTool(this);
        tableTool_->setTableView(recordsTable);
        tableTool_->setCMDArray(records);
    }
    // Both overrides do without a module. init() ignores its arguments and just sets the flag, and
    // MessageData() answers 0, so the search can be tested with no session or server.
    void init(COrvCliMod*, LocationInfo*) override { initialised_ = true; }
    int MessageData(TEventNciParse*) override { return 0; }
    QToolButton* up() const { return upSearchButton; }
    QToolButton* down() const { return downSearchButton; }
    QLineEdit* edit() const { return searchEdit; }
    QTableView* table() const { return recordsTable; }
};

}  // namespace

// One server and one database serve all the tests, and Qt Test runs the slots in the order they
// are declared. A test that changes stored data must therefore put it back, as
// startFailsOnMissingTables() does, or stand last, as namesShowAsStored() does. The private base
// supplies log_, catchHostLog() and logged().
class TestLogBook : public QObject, private HostLogFixture {
    Q_OBJECT
private:
    // Declared before the server, so it is destroyed after it: the server lets go of its database
    // before the directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;

    // Each call makes a new session on the shared server, held there by raw pointer. Tests declare
    // the session before the application and the window that use it, so that it is destroyed last.
    std::unique_ptr<COrvCliSes> session(const QString& login, const QString& page = "UTF-8")
    {
        return std::make_unique<COrvCliSes>(server_.get(), login, page);
    }

    // Reference tables as the module loads them.
    std::unique_ptr<CLiteModel> loadTables(COrvCliMod* module, const QStringList& names)
    {
        // The model taken from the loader belongs to the caller. The tests fetch CModelTable
        // pointers out of it and do not free them, so they keep the returned model in a local
        // variable until they end.
        CToolLiteModel loader(module);
        loader.SetTableNames(names);
        loader.Perform(false);
        return std::unique_ptr<CLiteModel>(loader.TakeLiteModel());
    }

private slots:
    void initTestCase()
    {
        // Registers the icon resources explicitly. Qt needs this when a resource file is linked in
        // from a static library, because nothing else refers to its initialiser.
        Q_INIT_RESOURCE(icons);
        catchHostLog();
        // The database is opened before the fixture is loaded into it. If loading fails, the error
        // text goes into the test's output, and Qt Test skips the test functions after a failed
        // initTestCase().
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(dir_.filePath("logbook.sqlite")));
        QString error;
        QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    }

    // Runs before every test function and every data row, so logged() finds messages of the
    // current row alone. Without it, a table name logged by an earlier row would break the checks
    // that something was not logged.
    void init() { log_.clear(); }

    // Where two tables cannot be read, the start stops at the first one it loads, and the second
    // must not be logged. The rows thereby fix the load order: Departments before Workers,
    // Organizations and Workers before OrgTypes. In "departments first" the list names Workers
    // first, yet Departments is expected.
    void startFailsOnMissingTables_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("notLogged");
        QTest::newRow("departments") << QStringList{"Departments"} << "Departments" << "";
        QTest::newRow("departments first") << QStringList{"Workers", "Departments"} << "Departments" << "Workers";
        QTest::newRow("organizations") << QStringList{"Organizations", "OrgTypes"} << "Organizations" << "OrgTypes";
        QTest::newRow("workers") << QStringList{"Workers", "OrgTypes"} << "Workers" << "OrgTypes";
        QTest::newRow("org types") << QStringList{"OrgTypes"} << "OrgTypes" << "";
    }

    void startFailsOnMissingTables()
    {
        QFETCH(QStringList, missing);
        QFETCH(QString, logged);
        QFETCH(QString, notLogged);
        // A table the server cannot read does not load.
        QSqlQuery q(server_->database());
        // The tables are renamed rather than dropped, so their rows survive and can be put back
        // under the old names for the later tests.
        for (const QString& t : missing)
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_gone").arg(t)));
        auto ses = session("dispatcher");
        COrvCliApp app(ses.get());
        COrvLogBook book(&app);
        // The result is kept and checked after the tables have their names back. QVERIFY returns
        // from the function when it fails, so checking here would leave the shared database
        // without these tables and make later tests fail too.
        const bool started = book.ModuleStart();
        for (const QString& t : missing)
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1_gone RENAME TO %1").arg(t)));

        QVERIFY(!started);
        // The local variable fetched as "logged" hides the fixture's method of the same name, so
        // the method has to be called through this.
        QVERIFY(this->logged(QStringLiteral("Не удалось загрузить таблицу %1").arg(logged)));
        if (!notLogged.isEmpty())
            QVERIFY(!this->logged(QStringLiteral("Не удалось загрузить таблицу %1").arg(notLogged)));
        // A failed start must leave the window inert: no button for adding a department, a message
        // box for the user, and a home tab that was not initialised.
        QVERIFY(!book.addLogbookButton()->isEnabled());
        auto* box = book.findChild<CPopMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Ошибка"));
        QCOMPARE(box->text(), QStringLiteral("<center>Не удалось загрузить данные!</center>"));
        QCOMPARE(box->iconType(), 1);
        QCOMPARE(box->buttonsType(), 2);
        QVERIFY(!book.form()->homeLogbook->isInit());
    }

    // Traced through the fixture: DEP2 holds a worker of U1 but none of U2; U3 has worker W3 in
    // DEP3, but the user's own row names no department, so the lookup finds nobody; U4 finds W5
    // and then fails on the organisation. An empty error text marks the row that must succeed.
    void startChecksTheContext_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("error");
        QTest::newRow("no worker in the department") << "noworker" << "Сотрудник не определен!";
        QTest::newRow("no department: no worker") << "nodepartment" << "Сотрудник не определен!";
        QTest::newRow("no organisation") << "noorganization" << "Организация не определена!";
        QTest::newRow("complete") << "dispatcher" << "";
    }

    void startChecksTheContext()
    {
        QFETCH(QString, login);
        QFETCH(QString, error);
        auto ses = session(login);
        QVERIFY(ses->IsConnected());
        COrvCliApp app(ses.get());
        COrvLogBook book(&app);
        // The expected result is derived from the error text, so one body serves the good row and
        // the failing ones; the branch below then checks what each kind leaves behind.
        QCOMPARE(book.ModuleStart(), error.isEmpty());
        QCOMPARE(book.windowTitle(), QStringLiteral("Оперативный журнал"));
        auto* box = book.findChild<CPopMessageBox*>();
        if (error.isEmpty()) {
            // A successful start may have created the box without showing it, so either no box or
            // a hidden one passes.
            QVERIFY(!box || !box->isVisible());
            QVERIFY(book.addLogbookButton()->isEnabled());
            QVERIFY(book.form()->homeLogbook->isInit());
            QCOMPARE(book.form()->logbooks->tabText(0), QStringLiteral("Диспетчерская служба, Энергосеть"));
            QCOMPARE(book.homeLocation()->workerKey(), QStringLiteral("W1"));
            QCOMPARE(book.homeLocation()->orgTypeKey(), QStringLiteral("OT1"));
            // The home tab has no close button, and a close request leaves it.
            QTabBar* bar = book.form()->logbooks->tabBar();
            // Both sides are checked because the platform's style decides on which side of a tab
            // its close button goes.
            QVERIFY(!bar->tabButton(0, QTabBar::RightSide) && !bar->tabButton(0, QTabBar::LeftSide));
            book.closeLogbook(0);
            QCOMPARE(book.form()->logbooks->count(), 1);
        } else {
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("<center>%1</center>").arg(error));
            QVERIFY(!book.addLogbookButton()->isEnabled());
            QVERIFY(!book.form()->homeLogbook->isInit());
        }
    }

    // Guards the positional agreement between the client's field lists and the server's tables.
    // Columns are compared by index for name, type and width, so inserting or moving a field on
    // one side alone fails here.
    void serverTablesMatchTheFieldLists()
    {
        auto ses = session("dispatcher");
        const struct {
            const char* table;
            const MDFldDesc* list;
            // The count is stored beside the list because the list is kept as a bare pointer,
            // which no longer knows its length.
            int count;
        } cases[] = {
            {"LogbookRecords", LogbookRecordFields, fieldCount(LogbookRecordFields)},
            {"LogbookWorkshifts", LogbookWorkshiftFields, fieldCount(LogbookWorkshiftFields)},
            {"LogbookWorkersWorkshift", LogbookWorkersWorkshiftFields, fieldCount(LogbookWorkersWorkshiftFields)},
            {"LogbookComments", LogbookCommentFields, fieldCount(LogbookCommentFields)},
            {"LogbookFiles", LogbookFilesFields, fieldCount(LogbookFilesFields)},
            {"LogbookCatsTemplate", LogbookCatsTemplateFields, fieldCount(LogbookCatsTemplateFields)},
            {"LogbookTemplates", LogbookTemplatesFields, fieldCount(LogbookTemplatesFields)},
        };
        for (const auto& c : cases) {
            // The array belongs to the caller and is freed at the end of each turn. A null result
            // stops the test with the table's name as the message.
            std::unique_ptr<MDArray> a(ses->SqlRequest(QByteArray("SELECT * FROM ") + c.table));
            QVERIFY2(a, c.table);
            QCOMPARE(MDAFldCount(a.get()), c.count);
            for (int i = 0; i < c.count; ++i) {
                const MDRField* f = MDRFldByNum(a.get(), i);
                QCOMPARE(f->name, QByteArray(c.list[i].name));
                QCOMPARE(int(f->type), int(c.list[i].type));
                QCOMPARE(int(f->width), int(c.list[i].width));
            }
        }
        // The local records table is the server's fields and three display fields.
        for (int i = 0; i < fieldCount(LogbookRecordFields); ++i)
            QCOMPARE(QByteArray(LogbookRecordExtFields[i].name), QByteArray(LogbookRecordFields[i].name));
    }

    // Tests LocationInfo directly, without starting the window: first with no tables, then with
    // tables registered by hand, and last with parameters passed to init().
    void contextLookups()
    {
        auto ses = session("dispatcher");
        COrvCliApp app(ses.get());
        COrvLogBook book(&app);
        auto tables = loadTables(&book, {"Workers", "Organizations"});
        CModelTable* workers = tables->GetTableByName("Workers");
        LocationInfo loc(nullptr);
        QCOMPARE(loc.workerKey("U1", "DEP1"), QString());  // no table registered
        QVERIFY(!loc.table("Workers"));
        loc.setWorkersTable(workers);
        loc.setOrganizationsTable(tables->GetTableByName("Organizations"));
        // Table names are matched with their case, and so are keys: "workers" is not found, nor is
        // user "u1" below.
        QVERIFY(!loc.table("workers"));
        // W0 has the same user and department and stands before W1, but it is marked deleted and
        // so passed over. U1 has no row in DEP3, which gives an empty key rather than a worker
        // from another department.
        QCOMPARE(loc.workerKey("U1", "DEP1"), QStringLiteral("W1"));
        QCOMPARE(loc.workerKey("U1", "DEP2"), QStringLiteral("W2"));
        QCOMPARE(loc.workerKey("U1", "DEP3"), QString());
        QCOMPARE(loc.workerKey("u1", "DEP1"), QString());
        QCOMPARE(loc.workerKey("", "DEP1"), QString());
        QCOMPARE(loc.orgTypeKey("ORG1"), QStringLiteral("OT1"));
        QCOMPARE(loc.orgTypeKey("ORG2"), QString());
        QCOMPARE(loc.orgTypeKey("NOPE"), QString());

        // The parameters use upper-case names. With U3, DEP3 and ORG2 the worker W3 is found, and
        // the null type of ORG2 leaves the type key empty without setting an error.
        CStringParams params;
        params.setValue("KEYLINK", "U3");
        params.setValue("DEPARTMENTKEY", "DEP3");
        params.setValue("ORGANIZATIONKEY", "ORG2");
        loc.init(params);
        QVERIFY(!loc.hasError());  // no organisation type is no error
        QCOMPARE(loc.orgTypeKey(), QString());

        // A matching row whose key is empty decides: no later row is tried.
        MDRData* w3 = MDARecSeekV(workers->array, 0, "W3", 0);
        QVERIFY(w3);
        // The edit changes the loaded array and sends nothing to the server, so the stored W3 is
        // intact when workerNamesAndRoles() loads the table again.
        MDRSetText(MDRFldByName(workers->array, "KeyLink"), MDARecEdit(workers->array, w3), "");
        MDARecPost(workers->array, w3);
        QCOMPARE(loc.workerKey("U3", "DEP3"), QString());

        // With no parameters at all, the error reported is the one about the user.
        LocationInfo empty(nullptr);
        empty.init(CStringParams());
        QCOMPARE(empty.errorString(), QStringLiteral("Пользователь не определен!"));
    }

    void workerNamesAndRoles()
    {
        // The session uses a single-byte code page, so the texts in the tables must be decoded
        // with the session's codec. Decoding them as UTF-8 would garble the Cyrillic names
        // compared below.
        auto ses = session("dispatcher", "Windows-1251");
        COrvCliApp app(ses.get());
        COrvLogBook book(&app);
        auto tables = loadTables(&book, {"Workers", "Roles", "WorkerRoles"});
        CModelTable* workers = tables->GetTableByName("Workers");
        QTextCodec* codec = ses->Codec();
        // A part that is not stored leaves no stray space or dot. W4 has no last name and gives
        // just two initials in the short form; W2 has a last name alone, so both forms are equal.
        // An unknown key and an empty key give empty text.
        const struct {
            const char* key;
            QString shortName, fullName;
        } cases[] = {
            {"W1", "Иванов И. П.", "Иванов Иван Петрович"},
            {"W3", "Петров О.", "Петров Олег"},
            {"W2", "Другой", "Другой"},
            {"W4", "А. С.", "Анна Сергеевна"},
            {"NOPE", "", ""},
            {"", "", ""},
        };
        for (const auto& c : cases) {
            QCOMPARE(KelWrapper::workerShortName(codec, workers, c.key), c.shortName);
            QCOMPARE(KelWrapper::workerFullName(codec, workers, c.key), c.fullName);
        }
        QVERIFY(KelWrapper::workerShortName(codec, nullptr, "W1").isEmpty());
        CModelTable* roles = tables->GetTableByName("Roles");
        CModelTable* workerRoles = tables->GetTableByName("WorkerRoles");
        // The expected names stand in alphabetical order and not in the order of the links: WR1
        // leads to the name that comes second here. W1 has three links but two names, as R3 has
        // none.
        QCOMPARE(KelWrapper::workerRoles(codec, roles, workerRoles, "W1"), QStringLiteral("Ведущий диспетчер/Диспетчер"));
        QCOMPARE(KelWrapper::workerRoles(codec, roles, workerRoles, "W3"), QString());
        QCOMPARE(KelWrapper::workerRoles(codec, nullptr, workerRoles, "W1"), QString());
    }

    // The arrays are built in memory from the field lists, so the three filters run without a
    // server. Each case feeds one record to all of them.
    void recordFilters()
    {
        std::unique_ptr<MDArray> records(MDACreate());
        MDAFldAdd(records.get(), fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
        std::unique_ptr<MDArray> comments(MDACreate());
        MDAFldAdd(comments.get(), fieldCount(LogbookCommentFields), LogbookCommentFields);
        CModelTable commentsTable("LogbookComments", comments.get());
        // A null key or an invalid status leaves the field unset, so the cases get true nulls and
        // not an empty string or 0. The returned record pointer is what the filters are given.
        auto addRecord = [&](const char* key, QVariant status) {
            MDRData* r = MDARecNew(records.get());
            if (key)
                MDRSetText(MDRFldByName(records.get(), "KeyLink"), r, key);
            if (status.isValid())
                MDRSetInt32(MDRFldByName(records.get(), "status"), r, status.toInt());
            return MDARecPost(records.get(), r);
        };
        // An invalid QVariant leaves readedTime null. The unread filter must treat null and 0.0
        // alike, which is why R-ZERO gets a stored zero instead.
        auto addComment = [&](const char* record, QVariant readed) {
            MDRData* c = MDARecNew(comments.get());
            MDRSetText(MDRFldByName(comments.get(), "KeyLink"), c, GenGuid32());
            MDRSetText(MDRFldByName(comments.get(), "RecordKey"), c, record);
            if (readed.isValid())
                MDRSetDouble(MDRFldByName(comments.get(), "readedTime"), c, readed.toDouble());
            MDARecPost(comments.get(), c);
        };
        addComment("R-MIXED", 1.7e9);
        addComment("R-MIXED", QVariant());
        addComment("R-READ", 1.7e9);
        addComment("R-ZERO", 0.0);

        FilterByStatus byStatus;
        FilterOnlyApprove onlyApprove;
        FilterUnreadedComments unread;
        unread.setCommentsTable(&commentsTable);
        // Status 1 is the one value the status filter turns away; 0, 2 and null pass. The approval
        // filter takes 0 alone and does not read a null as 0. For the unread filter, one unread
        // comment is enough, so R-MIXED passes although its other comment was read.
        const struct {
            const char* name;
            const char* key;
            QVariant status;
            bool byStatus, approve, unread;
        } cases[] = {
            {"approved, unread and read comments", "R-MIXED", 0, true, true, true},
            {"draft, all read", "R-READ", 1, false, false, false},
            {"deleted, readedTime 0", "R-ZERO", 2, true, false, true},
            {"null status, no comments", "R-NONE", QVariant(), true, false, false},
            {"no key", nullptr, 0, true, true, false},
        };
        for (const auto& c : cases) {
            MDRData* r = addRecord(c.key, c.status);
            QVERIFY2(byStatus.isAcceptRow(records.get(), r) == c.byStatus, c.name);
            QVERIFY2(onlyApprove.isAcceptRow(records.get(), r) == c.approve, c.name);
            QVERIFY2(unread.isAcceptRow(records.get(), r) == c.unread, c.name);
        }
        // The unread set follows changes of the comments.
        MDRData* read = addRecord("R-LATE", 0);
        QVERIFY(!unread.isAcceptRow(records.get(), read));
        // The filter has already answered for this record, so a set of unread keys kept from that
        // call would now be out of date. The next call must see the new comment.
        addComment("R-LATE", QVariant());
        QVERIFY(unread.isAcceptRow(records.get(), read));
        // Disabled filters accept everything; a missing table rejects.
        byStatus.setEnabled(false);
        QVERIFY(byStatus.isAcceptRow(records.get(), MDARec(records.get(), 0, 1)));
        // The record was accepted a moment ago; without a comments table there is nothing to show
        // that it has an unread comment, so it is rejected.
        unread.setCommentsTable(nullptr);
        QVERIFY(!unread.isAcceptRow(records.get(), read));
    }

    // Follows the department picker through the window: one shared dialog is shown, a key is
    // picked in it, and the window either activates an open tab or adds a new one. The steps build
    // on each other, so the tab counts depend on their order.
    void departmentPicker()
    {
        auto ses = session("dispatcher");
        COrvCliApp app(ses.get());
        COrvLogBook book(&app);
        QVERIFY(book.ModuleStart());
        QTabWidget* tabs = book.form()->logbooks;
        OrgStructDialog* picker = book.orgStructDialog();
        QVERIFY(picker);

        // The user's own department activates the home tab.
        book.showDepartmentPicker();
        QVERIFY(picker->widget()->pickKey("DEP1"));
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->currentIndex(), 0);

        // Shown twice, picked once: one tab, once.
        book.showDepartmentPicker();
        // If each showing added one more connection to the picker, the single pick below would be
        // handled twice. The second showing must not do that.
        book.showDepartmentPicker();
        QVERIFY(picker->widget()->pickKey("DEP3"));
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->tabText(1), QStringLiteral("ОДГ, Заречные РЭС"));
        auto* view = qobject_cast<LogBookWidget*>(tabs->widget(1));
        QVERIFY(view && view->isInit());
        // The tab shows DEP3, but the context still names the user's own worker from DEP1, and not
        // somebody who belongs to the opened department.
        QCOMPARE(view->locationInfo()->workerKey(), QStringLiteral("W1"));
        // Being a child of the view, the context is deleted together with it by Qt's parent
        // ownership. The closing step further down relies on this.
        QCOMPARE(view->locationInfo()->parent(), view);
        QVERIFY(!view->locationInfo()->table("OrgTypes"));

        // An open department is activated after the tabs were moved.
        book.appendLogbook("ORG1", "DEP2");
        QCOMPARE(tabs->count(), 3);
        tabs->tabBar()->moveTab(1, 0);  // ОДГ first, home second
        // After the move the order is DEP3, home, DEP2, and the last tab is made current. Opening
        // DEP3 again must therefore find its tab at a new index and really switch to it, which is
        // why the check compares the widget and not a number.
        tabs->setCurrentIndex(2);
        book.appendLogbook("ORG2", "DEP3");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentWidget(), view);
        // The picker offers departments only: an organisation is not picked.
        book.showDepartmentPicker();
        QVERIFY(!picker->widget()->pickKey("ORG1"));
        picker->close();

        // Closing a department tab deletes it with its context; the home tab stays wherever it is.
        QPointer<LogBookWidget> closed(view);
        // A QPointer turns null when its object is destroyed. No event loop runs between the close
        // and the check, so the view has to be deleted within closeLogbook() and not by a deferred
        // delete.
        QPointer<LocationInfo> closedLoc(view->locationInfo());
        book.closeLogbook(tabs->indexOf(view));
        QVERIFY(!closed && !closedLoc);
        // With DEP3 gone the home tab has index 0 again, but the index is looked up rather than
        // assumed. The two tabs left are home and DEP2.
        book.closeLogbook(tabs->indexOf(book.form()->homeLogbook));
        QCOMPARE(tabs->count(), 2);
        QVERIFY(tabs->indexOf(book.form()->homeLogbook) >= 0);
    }

    void search()
    {
        std::unique_ptr<MDArray> records(MDACreate());
        MDAFldAdd(records.get(), fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
        // Rows 0, 2 and 4 contain the searched word in three different spellings of case, two of
        // them inside markup. Rows 1 and 3 do not contain it, so moving from hit to hit must skip
        // a row each time.
        const char* texts[] = {"<p>Авария на ПС Северная</p>", "Допуск бригады", "<b>АВАРИЯ</b> Л-110",
                               "Снято заземление", "Повторная авария"};
        for (const char* t : texts) {
            MDRData* r = MDARecNew(records.get());
            MDRSetText(MDRFldByName(records.get(), "KeyLink"), r, GenGuid32());
            MDRSetText(MDRFldByName(records.get(), "html"), r, t);
            MDARecPost(records.get(), r);
        }
        SearchTab tab(records.get());
        tab.show();
        const int html = tab.tableTool()->model()->fieldColumn("html");
        auto currentRow = [&] { return tab.table()->currentIndex().row(); };
        // The colour is read before the first search, so the later comparison works with whatever
        // palette the platform supplies.
        const QColor normal = tab.edit()->palette().color(QPalette::Text);

        // Three hits, case ignored (markup is not searched).
        tab.edit()->setText("авария");
        QCOMPARE(tab.matcheIndexes("авария").size(), 3);
        QCOMPARE(currentRow(), 0);
        // The buttons show whether there is a hit further on in that direction: at row 0 just
        // down, at row 2 both, at row 4 just up. They do not wrap, unlike the Enter key.
        QVERIFY(tab.down()->isEnabled() && !tab.up()->isEnabled());
        tab.searchDown();
        QCOMPARE(currentRow(), 2);
        QVERIFY(tab.up()->isEnabled() && tab.down()->isEnabled());
        tab.searchDown();
        QCOMPARE(currentRow(), 4);
        QVERIFY(!tab.down()->isEnabled());
        tab.searchUp();
        QCOMPARE(currentRow(), 2);
        tab.searchDown();
        // Enter at the last hit wraps to the first.
        QTest::keyClick(tab.edit(), Qt::Key_Return);
        QCOMPARE(currentRow(), 0);
        QVERIFY(!tab.up()->isEnabled());

        // A current cell that is no hit: down goes to the first hit.
        tab.table()->setCurrentIndex(tab.tableTool()->proxy()->index(1, html));
        // Row 1 lies between two hits, yet the step goes to row 0 and not on to row 2: from a cell
        // that is no hit, the search starts over.
        tab.searchDown();
        QCOMPARE(currentRow(), 0);

        // A miss turns the text crimson; a match restores the colour.
        tab.edit()->setText("аварияz");
        QCOMPARE(tab.edit()->palette().color(QPalette::Text), QColor("#DC143C"));
        QVERIFY(!tab.up()->isEnabled() && !tab.down()->isEnabled());
        tab.edit()->setText("Допуск");
        QCOMPARE(tab.edit()->palette().color(QPalette::Text), normal);
        QCOMPARE(currentRow(), 1);
        // With a single hit, which is already current, neither direction leads anywhere, so both
        // buttons are off.
        QVERIFY(!tab.down()->isEnabled() && !tab.up()->isEnabled());
        // Clearing keeps the selection.
        tab.edit()->clear();
        QCOMPARE(currentRow(), 1);

        // The search command clears the text when it hides the bar; the close button does not.
        tab.switchVisibleSearch();
        tab.edit()->setText("Снято");
        tab.switchVisibleSearch();
        QVERIFY(tab.edit()->text().isEmpty());
        tab.switchVisibleSearch();
        tab.edit()->setText("Снято");
        tab.findChild<QToolButton*>("closeSearchButton")->click();
        QCOMPARE(tab.edit()->text(), QStringLiteral("Снято"));
    }

    void commentsPainter()
    {
        QListWidget list;
        list.resize(300, 400);
        // The delegate lives on the stack and is a child of the list. Declared after it, it is
        // destroyed first and leaves its parent; in the other order the list would delete an
        // object it did not allocate.
        MessageListDelegate delegate(&list);
        list.setItemDelegate(&delegate);
        auto* item = new QListWidgetItem(&list);
        item->setData(MessageListDelegate::AuthorRole, "Иванов И. П.");
        item->setData(MessageListDelegate::TimeRole, "26.12.2026 10:00");
        list.show();
        // The option is filled by hand because the delegate is called directly. It takes font and
        // palette from the list, and its rectangle has the same 300 by 100 size as the image
        // painted below.
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = QRect(0, 0, 300, 100);
        const QModelIndex index = list.model()->index(0, 0);
        const int L = option.fontMetrics.height();

        // Empty text: two lines, half a line and one empty wrapped line.
        const int emptyHeight = delegate.sizeHint(option, index).height();
        // Worked example: with a line height of 16 and 16 for the empty text, the row is 16 + 8 +
        // 16 + 16 = 56 high.
        QCOMPARE(emptyHeight, L + L / 2 + delegate.messageTextHeight(option, QString()) + L);
        item->setText(QStringLiteral("слово ").repeated(60));
        QVERIFY(delegate.sizeHint(option, index).height() > emptyHeight + L);

        // The read mark sits at the right end of the time line of a read comment only.
        auto render = [&](bool read) {
            // Both renderings use the same text, author and time and differ in the read flag
            // alone, so any difference in the part cut out comes from the mark.
            item->setText("Проверено");
            item->setData(MessageListDelegate::ReadRole, read);
            QImage img(300, 100, QImage::Format_ARGB32);
            // A new QImage has undefined pixels. Without the fill, two pictures could differ by
            // chance where nothing was painted.
            img.fill(Qt::white);
            QPainter p(&img);
            delegate.paint(&p, option, index);
            p.end();
            const int S = delegate.messageBlockSpacing(option);
            const int T = delegate.messageTextHeight(option, item->text());
            // Cuts one square of a line's height at the right end of the time line. With L = 16, S
            // = 8 and T = 16, it starts at x = 282 and y = 41. A change to the delegate's margins
            // or layout has to be followed here.
            return img.copy(1 + 300 - 3 - L, 1 + L + S + T, L, L);
        };
        QVERIFY(render(true) != render(false));
    }

    // Last: it adds a department and an organisation named with "&".
    void namesShowAsStored()
    {
        {
            auto admin = session("dispatcher");
            // Builds a one-row array whose columns are just the given fields, marks each field and
            // flags the row as an insert before sending it. The values are UTF-8 bytes from the
            // source, which matches the session's default code page.
            auto insert = [&](const char* table, std::initializer_list<std::pair<const char*, QByteArray>> values) {
                std::unique_ptr<MDArray> a(MDACreate());
                for (const auto& v : values)
                    MDAFldAdd(a.get(), v.first, 0, MDR_MEMO);
                MDRData* r = MDARecNew(a.get());
                for (const auto& v : values) {
                    MDRSetText(MDRFldByName(a.get(), v.first), r, v.second);
                    MDRSetUser(MDRFldByName(a.get(), v.first), r, 1);
                }
                MDRSetFlags(r, MDR_FLAG_INSERT);
                MDARecPost(a.get(), r);
                return admin->SqlUpdate(QString::fromLatin1(table), a.get(), true, nullptr);
            };
            QVERIFY(insert("Organizations", {{"KeyLink", "ORGAMP"}, {"name_", "Сети A&B"}}));
            QVERIFY(insert("Departments", {{"KeyLink", "DEPAMP"}, {"name_", "Служба A&B"}, {"OrganizationKey", "ORGAMP"}}));
        }
        auto ses = session("dispatcher");
        COrvCliApp app(ses.get());
        // The window is created after the inserts, so its reference tables already contain the two
        // new rows when it starts.
        COrvLogBook book(&app);
        QVERIFY(book.ModuleStart());
        book.appendLogbook("ORGAMP", "DEPAMP");
        QTabWidget* tabs = book.form()->logbooks;
        QCOMPARE(tabs->count(), 2);
        // What the tab bar shows: "&&" is one "&", a single "&" marks a shortcut.
        const QString text = tabs->tabText(1);
        QString shown = text;
        // Replays the tab bar's rule. Pairs are first set aside as a control character, then
        // single marks are removed, and then the pairs come back as one "&". "A&&B" ends as "A&B",
        // while "A&B" would end as "AB" and fail. Removing single marks first would destroy the
        // pairs.
        shown.replace("&&", QChar(0x1)).remove('&').replace(QChar(0x1), '&');
        QCOMPARE(shown, QStringLiteral("Служба A&B, Сети A&B"));
        QVERIFY(QKeySequence::mnemonic(text).isEmpty());
    }
};

// Builds a main() with a QApplication, which the widgets need. The generated moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestLogBook)
#include "test_logbook.moc"
