// The records view: loads of each display mode, display fields, state rules,
// cell presentation and the record menu, against a real server.
#include <HostLog.h>
#include <LiteModel.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>

#include <logbook/Filters.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "view_fixture.h"

using namespace viewfixture;

namespace {

// A view of one department with "me" as the given worker.
struct ViewFixture {
    // Each of these objects is built from a raw pointer to the one before it. Members are
    // destroyed in reverse order of declaration, so tables, module and app go before the session;
    // keep this order when adding a member.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvCliMod> module;
    std::unique_ptr<CLiteModel> tables;
    LocationInfo* location = nullptr;
    // A raw pointer deleted by the destructor body. That body runs before any member is destroyed,
    // so the view goes while its module, session and reference tables still exist.
    LogBookWidget* view = nullptr;

    // Builds a session, a module, the reference tables and the view, then runs the view's first
    // load through init(). beforeInit is called after the reference tables are in and just before
    // init(), so a server failure armed there hits the view's own first request and not the
    // loader's.
    ViewFixture(orv::OrvServer* server, const QString& department, const QString& me,
                const std::function<void()>& beforeInit = {})
    {
        ses = std::make_unique<COrvCliSes>(server, "dispatcher");
        app = std::make_unique<COrvCliApp>(ses.get());
        module = std::make_unique<COrvCliMod>(app.get());
        CToolLiteModel loader(module.get());
        loader.SetTableNames({"Workers", "Departments", "Organizations", "OrgTypes"});
        loader.Perform(false);
        // The loader is local to this constructor, while location keeps using the tables. The
        // model is therefore taken out of it and owned by the fixture.
        tables.reset(loader.TakeLiteModel());
        view = new LogBookWidget(module.get());
        module->setCentralWidget(view);
        location = new LocationInfo(view);
        location->setWorkersTable(tables->GetTableByName("Workers"));
        location->setDepartmentsTable(tables->GetTableByName("Departments"));
        location->setOrganizationsTable(tables->GetTableByName("Organizations"));
        location->setWorkerKey(me);
        location->setDepartmentKey(department);
        location->setOrganizationKey("ORG1");
        if (beforeInit)
            beforeInit();
        // Must come last: the department and worker keys set above decide which shift is loaded
        // and what the worker may do with it.
        view->init(module.get(), location);
    }
    ~ViewFixture() { delete view; }

    // Makes the record with this KeyLink current and tells whether that worked. It searches the
    // loaded array, not the filtered rows. Call it before cell() or any state rule that depends on
    // the current record.
    bool select(const char* key)
    {
        MDRData* r = MDARecSeekV(view->table("LogbookRecords")->array, 0, key, 0);
        if (!r) {
            // Loaded records are in insertion order: walk them.
            CModelTable* t = view->table("LogbookRecords");
            // The loop ends at the first match, so with duplicate keys the earliest record would
            // win.
            for (int i = 0; i < MDARecCount(t->array) && !r; ++i) {
                MDRData* x = MDARec(t->array, 0, i);
                if (QByteArray(MDRGetTextPtr(MDRFldByName(t->array, "KeyLink"), x)) == key)
                    r = x;
            }
        }
        view->tableTool()->setCurrentRecord(r);
        // The trailing test of r matters for an unknown key: r is then null, and if no record is
        // current the equality alone would report success.
        return view->currentRecord() == r && r;
    }
    // Reads one role of one field of the current record straight from the source model. Sorting
    // and the drafts filter, which belong to the proxy, do not affect the result.
    QVariant cell(const char* field, int role)
    {
        OrvTableTool* tool = view->tableTool();
        const QModelIndex idx = tool->model()->indexOf(view->currentRecord(), tool->model()->fieldColumn(field));
        return tool->model()->data(idx, role);
    }
    // The tables the view asked for, in order; the reference tables are the module's.
    QStringList tablesAsked(orv::OrvServer* server) const
    {
        // The fixture's loader asks for these on the same server, so a test that records the whole
        // construction sees them too. Leaving them out keeps the list to the log book's own loads.
        static const QStringList reference{"Workers", "Departments", "Organizations", "OrgTypes"};
        QStringList out;
        for (const auto& r : server->requests())
            if (r.kind == "SqlRequest") {
                // The table name is the word after FROM: "SELECT * FROM LogbookWorkshifts ..."
                // gives FROM at index 2 and the name at index 3. The match is exact and case
                // sensitive, so it relies on FROM standing alone between spaces in capitals.
                const QStringList words = r.sql.split(' ', Qt::SkipEmptyParts);
                int from = words.indexOf("FROM");
                // Rows by a list of keys: the table is the one joined to the list.
                if (from >= 0 && from + 1 < words.size() && words.at(from + 1).startsWith("json_each"))
                    from = words.indexOf("JOIN");
                // A statement with no recognisable table is listed by its full SQL text, so an
                // unexpected request shows up in a comparison instead of vanishing.
                const QString table = from >= 0 && from + 1 < words.size() ? words.at(from + 1) : r.sql;
                if (!reference.contains(table))
                    out << table;
            }
        return out;
    }
};

// Reads the status field of a record that must belong to this view's LogbookRecords, since the
// field is looked up in that table's array.
int recordStatusOf(LogBookWidget* view, MDRData* record)
{
    return MDRGetAsInt32(MDRFldByName(view->table("LogbookRecords")->array, "status"), record);
}

}  // namespace

// The test functions run in order of declaration and share one server with demo data loaded once.
// They count exact rows, so a test that has to add data should open its own server, as
// annexesOfALongShift does. Views are built anew in every test, while the server's list of
// recorded requests is shared: clear it before recording.
class TestView : public QObject {
    Q_OBJECT
private:
    // Declared before server_ so that it is destroyed after it: the server lets go of view.sqlite
    // before the directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;

private slots:
    // A failed check in here makes Qt Test skip all the test functions, so none of them has to
    // check that the demo data is present.
    void initTestCase()
    {
        // Registers the icon resource by hand, which Qt requires when a resource is linked in from
        // a static library. The cell tests expect icons from it.
        Q_INIT_RESOURCE(icons);
        // Replaces the log output with a handler that does nothing, so the load failure provoked
        // on purpose later does not clutter the test output.
        SetOrvHostLogSink([](const QString&) {});
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(dir_.filePath("view.sqlite")));
        QString error;
        QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    }

    void realTimeLoad()
    {
        // Recording starts before the fixture is built because the load under test happens inside
        // its constructor.
        server_->clearRequests();
        server_->setRecording(true);
        ViewFixture f(server_.get(), "DEP1", "W2");
        server_->setRecording(false);
        QCOMPARE(f.view->mode(), 1);
        QCOMPARE(f.view->workshiftKeyLink(), QStringLiteral("SO"));
        // Both the set and the order of the loads are fixed here. Comments and files have to
        // follow the records, as they are asked for by the keys of the records just loaded. A load
        // added to the view must be added to this list.
        QCOMPARE(f.tablesAsked(server_.get()),
                 (QStringList{"LogbookWorkshifts", "LogbookWorkersWorkshift", "LogbookRecords", "LogbookComments",
                              "LogbookFiles", "Shifts", "Roles", "WorkerRoles", "LogbookCatsTemplate",
                              "LogbookTemplates"}));
        // Outside values are bound, never written into the statement.
        for (const auto& r : server_->requests())
            QVERIFY2(!r.sql.contains("DEP1") && !r.sql.contains("'SO'"), qPrintable(r.sql));
        for (const auto& r : server_->requests())
            if (r.sql.startsWith("SELECT * FROM LogbookWorkshifts"))
                QCOMPARE(r.params, (QVariantList{"DEP1"}));
        // The five records are RM, RA, RD, RX and RO. The count is taken from the array, so it
        // includes drafts whether or not the filter shows them.
        QCOMPARE(MDARecCount(f.view->table("LogbookRecords")->array), 5);
        QCOMPARE(MDARecCount(f.view->table("LogbookWorkersWorkshift")->array), 3);
        QCOMPARE(MDARecCount(f.view->table("Shifts")->array), 1);
        QCOMPARE(MDARecCount(f.view->table("LogbookTemplates")->array), 1);
        // Compares pointers: the view hands out the location's own Workers table, not a copy.
        QCOMPARE(f.view->table("Workers"), f.location->table("Workers"));
        // Table names are case sensitive, and an unknown name gives null.
        QVERIFY(!f.view->table("logbookrecords"));
        QCOMPARE(f.view->displayedPeriodStart(), f.ses->KelTimeToSesTime(T0));
        QCOMPARE(f.view->title(), QStringLiteral("Диспетчерская служба, Энергосеть"));

        // Home in the real-time mode loads nothing.
        server_->clearRequests();
        server_->setRecording(true);
        QTest::keyClick(f.view, Qt::Key_Home);
        server_->setRecording(false);
        QVERIFY(server_->requests().isEmpty());
    }

    // Thousands of records: their comments and files come in one request each,
    // exactly those of the loaded records.
    void annexesOfALongShift()
    {
        // Uses a database of its own, since thousands of extra records in shift SC would upset the
        // counts other tests expect from the shared one. The directory again comes before the
        // server so that it outlives it.
        QTemporaryDir dir;
        orv::OrvServer server;
        QVERIFY(server.open(dir.filePath("long.sqlite")));
        QString error;
        QVERIFY2(server.loadDemo(fixture(), &error), qPrintable(error));
        QSqlDatabase db = server.database();
        // A single transaction spares SQLite a commit per insert. It has to be committed before
        // the view is built, so that the load finds the rows.
        db.transaction();
        QSqlQuery q(db);
        // The statement is prepared once. After each exec() the next addBindValue() starts again
        // at the first placeholder, so two calls per row are enough.
        q.prepare("INSERT INTO LogbookRecords (KeyLink, ShiftKey, WorkerKey, status, recordTime) VALUES (?, 'SC', 'W2', 0, ?)");
        const int n = 2500;
        for (int i = 0; i < n; ++i) {
            q.addBindValue(QStringLiteral("L%1").arg(i));
            // Gives each record a time of its own, from T0 - 40000 for L0 to T0 - 37501 for L2499.
            q.addBindValue(T0 - 40000 + i);
            QVERIFY(q.exec());
        }
        // A key with the characters a list of keys must escape.
        const QString odd = QStringLiteral("L\"odd\\\t");
        // The key holds a quote, a backslash and a tab. If the list of keys were built without
        // escaping, this record would lose its comment or the whole request would break.
        q.addBindValue(odd);
        q.addBindValue(T0 - 1000);
        QVERIFY(q.exec());
        q.prepare("INSERT INTO LogbookComments (KeyLink, RecordKey, WorkerKey) VALUES (?, ?, 'W3')");
        // Every hundredth record gets a comment: L0, L100 up to L2400, which makes 25. The odd key
        // below brings it to 26.
        for (int i = 0; i < n; i += 100) {
            q.addBindValue(QStringLiteral("LC%1").arg(i));
            q.addBindValue(QStringLiteral("L%1").arg(i));
            QVERIFY(q.exec());
        }
        q.addBindValue(QStringLiteral("LCODD"));
        q.addBindValue(odd);
        QVERIFY(q.exec());
        QVERIFY(db.commit());
        ViewFixture f(&server, "DEP1", "W2");
        server.clearRequests();
        server.setRecording(true);
        f.view->uploadRecordsIn(QStringLiteral("SC"));
        server.setRecording(false);
        // A count of exactly one rules out a request per record as well as a split into batches.
        // Files are asked for once even though the long shift adds none.
        QCOMPARE(f.tablesAsked(&server).count("LogbookComments"), 1);
        QCOMPARE(f.tablesAsked(&server).count("LogbookFiles"), 1);
        const MDArray* a = f.view->table("LogbookRecords")->array;
        // 2500 numbered records, the odd one, and the two that the demo data already has in SC
        // make 2503.
        QCOMPARE(MDARecCount(a), n + 3);
        // CM1 belongs to RA of the open shift: not loaded here.
        QCOMPARE(MDARecCount(f.view->table("LogbookComments")->array), n / 100 + 1);
        // Counts the records whose comment flag is set. Equality with the 26 loaded comments shows
        // that each comment marked one record and that no other record was marked.
        int flagged = 0;
        for (int i = 0; i < MDARecCount(a); ++i)
            flagged += MDRGetAsBool(MDRFldByName(a, "comment"), MDARec(a, 0, i)) ? 1 : 0;
        QCOMPARE(flagged, n / 100 + 1);
        const MDRData* oddRecord = f.view->recordByKeyLink(f.view->table("LogbookRecords"), odd.toUtf8().constData());
        QVERIFY(oddRecord && MDRGetAsBool(MDRFldByName(a, "comment"), oddRecord));
    }

    void displayFields()
    {
        ViewFixture f(server_.get(), "DEP1", "W2");
        const MDArray* a = f.view->table("LogbookRecords")->array;
        const struct {
            const char* key;
            const char* object;  // null: NULL
            bool comment, file;
        } cases[] = {
            {"RA", "ПС Северная/Л-110", true, false},
            {"RD", "Л-35", false, true},
            {"RX", nullptr, false, false},
        };
        // The three cases differ in their flags as well: RA has a comment only, RD a file only, RX
        // neither, so a mix-up of the two fields would show.
        for (const auto& c : cases) {
            QVERIFY(f.select(c.key));
            const MDRData* r = f.view->currentRecord();
            // Only the field is looked up here. Its value is read after cell() has asked for the
            // display text, and that order matters because showing the column is what fills the
            // field.
            const MDRField* object = MDRFldByName(a, "object");
            // The column shows the object, and the field holds it from then on.
            const QString shown = f.cell("object", Qt::DisplayRole).toString();
            if (c.object) {
                QCOMPARE(shown, QString::fromUtf8(c.object));
                QCOMPARE(QString::fromUtf8(MDRGetTextPtr(object, r)), QString::fromUtf8(c.object));
            } else {
                // A record without an object must keep a real NULL in the field, not an empty
                // string, besides showing nothing.
                QVERIFY2(shown.isEmpty() && MDRIsNull(object, r), c.key);
            }
            QCOMPARE(MDRGetAsBool(MDRFldByName(a, "comment"), r), c.comment);
            QCOMPARE(MDRGetAsBool(MDRFldByName(a, "file"), r), c.file);
        }
    }

    // Sorted by the object column, the records stand in the order of their objects,
    // shown on screen or not, also after a reload.
    void sortingByTheObjectColumn()
    {
        ViewFixture f(server_.get(), "DEP1", "W2");
        QTableView* table = f.view->findChild<QTableView*>(QStringLiteral("recordsTable"));
        QVERIFY(table);
        const int column = f.view->tableTool()->model()->fieldColumn(QStringLiteral("object"));
        // Reads the column through the proxy from top to bottom, so it returns the order on
        // screen, including rows scrolled out of sight.
        auto objects = [&] {
            QStringList out;
            QAbstractItemModel* proxy = f.view->tableTool()->proxy();
            for (int r = 0; r < proxy->rowCount(); ++r)
                out << proxy->index(r, column).data(Qt::DisplayRole).toString();
            return out;
        };
        // Empty first, then by the stored bytes.
        auto sorted = [](QStringList texts, Qt::SortOrder order) {
            // Two empty texts compare as equal because the second half of the test is then false.
            // std::stable_sort needs this: a comparison that put each before the other would not
            // be a valid ordering.
            std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
                if (a.isEmpty() || b.isEmpty())
                    return a.isEmpty() && !b.isEmpty();
                return a.toUtf8() < b.toUtf8();
            });
            // Reversing puts the empty texts last for descending order. Only texts are compared,
            // so the swapped order of equal ones does not matter.
            if (order == Qt::DescendingOrder)
                std::reverse(texts.begin(), texts.end());
            return texts;
        };
        // The expected list is the shown one sorted again, so this checks the order alone. The
        // named last object at the end of the test ties it to real content.
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            table->sortByColumn(column, order);
            const QStringList shown = objects();
            QCOMPARE(shown, sorted(shown, order));
        }
        // The loop leaves the table in descending order. Ascending is set again before the reload,
        // which then has to keep it without another call to sortByColumn.
        table->sortByColumn(column, Qt::AscendingOrder);
        const QDateTime from = KelTime_to_DateTime(T0 - 43200, -1), to = KelTime_to_DateTime(T0 + 300, -1);
        f.view->uploadRecordsIn(from, to);
        const QStringList shown = objects();
        QCOMPARE(shown, sorted(shown, Qt::AscendingOrder));
        QCOMPARE(shown.last(), QStringLiteral("ПС Северная/Л-110"));
    }

    void otherModes()
    {
        ViewFixture f(server_.get(), "DEP1", "W1");
        // Selected shift: the closed one, without reloading the shift definitions.
        server_->clearRequests();
        server_->setRecording(true);
        f.view->uploadRecordsIn(QStringLiteral("SC"));
        server_->setRecording(false);
        QCOMPARE(f.view->mode(), 3);
        QCOMPARE(f.view->workshiftKeyLink(), QStringLiteral("SC"));
        QVERIFY(!f.tablesAsked(server_.get()).contains("Shifts"));
        // These are RB and RC, the two records of the closed shift.
        QCOMPARE(MDARecCount(f.view->table("LogbookRecords")->array), 2);
        QCOMPARE(MDARecCount(f.view->table("Shifts")->array), 1);  // kept

        // Interval: both bounds included, joined by department, no current shift.
        server_->clearRequests();
        server_->setRecording(true);
        const QDateTime from = KelTime_to_DateTime(T0 - 43200, -1), to = KelTime_to_DateTime(T0 + 240, -1);
        f.view->uploadRecordsIn(from, to);
        server_->setRecording(false);
        QCOMPARE(f.view->mode(), 2);
        QVERIFY(!f.view->currentWorkshift());
        QCOMPARE(f.view->displayedPeriodStart(), from);
        QCOMPARE(f.view->displayedPeriodEnd(), to);
        QStringList keys;
        const MDArray* a = f.view->table("LogbookRecords")->array;
        // Walks the array and not the proxy, so the draft RD is found although the filter hides it
        // in this mode. RM is absent because it has no record time and so falls into no interval.
        for (int i = 0; i < MDARecCount(a); ++i)
            keys << MDRGetTextPtr(MDRFldByName(a, "KeyLink"), MDARec(a, 0, i));
        // Sorted because only membership is checked here; the order of loading is not.
        keys.sort();
        QCOMPARE(keys, (QStringList{"RA", "RB", "RC", "RD", "RO", "RX"}));
        // The records request comes first and carries the department and both bounds as bound
        // values. No shift key is among them, since an interval can span several shifts.
        QCOMPARE(server_->requests().first().params, (QVariantList{"DEP1", T0 - 43200, T0 + 240}));
        QVERIFY(f.view->isHideDraft() && f.view->draftFilter()->isEnabled());

        // An unknown shift leaves no current shift.
        f.view->uploadRecordsIn(QStringLiteral("NOPE"));
        QVERIFY(!f.view->currentWorkshift());
        // The records of the interval shown before must be gone, not left standing under a shift
        // that was not found.
        QCOMPARE(MDARecCount(f.view->table("LogbookRecords")->array), 0);

        // Home comes back and reloads everything, shift definitions included.
        server_->clearRequests();
        server_->setRecording(true);
        QTest::keyClick(f.view, Qt::Key_Home);
        server_->setRecording(false);
        QCOMPARE(f.view->mode(), 1);
        // This is the difference from choosing a shift, which kept the definitions: returning to
        // real time asks for them again.
        QVERIFY(f.tablesAsked(server_.get()).contains("Shifts"));
    }

    void homeKeyFromTheRecordsTable_data()
    {
        // The key travels as an int, which QFETCH reads back and the test casts to Qt::Key. The
        // rows combine both keys with both modes from which Home has to return.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("selectedShift");
        QTest::newRow("Home, interval") << int(Qt::Key_Home) << false;
        QTest::newRow("HomePage, interval") << int(Qt::Key_HomePage) << false;
        QTest::newRow("Home, selected shift") << int(Qt::Key_Home) << true;
        QTest::newRow("HomePage, selected shift") << int(Qt::Key_HomePage) << true;
    }

    void homeKeyFromTheRecordsTable()
    {
        QFETCH(int, key);
        QFETCH(bool, selectedShift);
        ViewFixture f(server_.get(), "DEP1", "W2");
        // The window is shown first because a hidden widget cannot hold the keyboard focus.
        f.module->show();
        if (selectedShift)
            f.view->uploadRecordsIn(QStringLiteral("SC"));
        else
            f.view->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        // The table has the focus, its current cell away from the first column.
        QTableView* table = f.view->findChild<QTableView*>("recordsTable");
        QVERIFY(table);
        table->setFocus();
        // By itself a table view answers Home by moving to the first column. Starting in column 5
        // gives it something to do, so the test proves that the key still reaches the view's own
        // handling.
        table->setCurrentIndex(table->model()->index(0, 5));
        QVERIFY(table->currentIndex().column() != 0);
        // The key goes to the table, not to the log book widget as in the other tests, because
        // this is where a user's key press lands after clicking a record.
        QTest::keyClick(table, Qt::Key(key));
        QCOMPARE(f.view->mode(), 1);
        QCOMPARE(f.view->workshiftKeyLink(), QStringLiteral("SO"));
    }

    void openShiftChoiceAndEmptyShift()
    {
        ViewFixture twoShifts(server_.get(), "DEP3", "W2");
        QCOMPARE(twoShifts.view->workshiftKeyLink(), QStringLiteral("EARLY"));

        server_->clearRequests();
        server_->setRecording(true);
        ViewFixture empty(server_.get(), "DEP2", "W2");
        server_->setRecording(false);
        const QStringList asked = empty.tablesAsked(server_.get());
        // With no records there are no keys to ask by, so both requests are left out. The tables
        // must still exist and be empty, as the next check shows for comments.
        QVERIFY(!asked.contains("LogbookComments") && !asked.contains("LogbookFiles"));
        QCOMPARE(MDARecCount(empty.view->table("LogbookComments")->array), 0);

        // A failed load is logged and the others go on.
        ViewFixture failed(server_.get(), "DEP1", "W2", [this] { server_->failNext(1); });
        QVERIFY(!failed.view->currentWorkshift());
        // The armed failure hits LogbookWorkshifts, the first table the view asks for, and its
        // table keeps the error code. LogbookTemplates comes last in the order of loads, so its
        // one row shows that the chain ran to the end.
        QCOMPARE(failed.view->table("LogbookWorkshifts")->result, -3);
        QCOMPARE(MDARecCount(failed.view->table("LogbookTemplates")->array), 1);
    }

    void stateRules_data()
    {
        // Mode 1 is the real-time shift, 2 an interval and 3 a shift chosen by key, the same
        // numbers that mode() returns.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("record");
        // editable, deletable, creatable, draft to approve, signable, copyable, second marker,
        // execution time, origin
        QTest::addColumn<QString>("expected");
        // Read by position: "EDR--C-T-" means editable, deletable and creatable, not a draft, not
        // signable, copyable, no second marker, execution time changeable, no origin.
        QTest::newRow("opener, own approved") << 1 << "W2" << "RA" << "EDR--C-T-";
        QTest::newRow("listed opening true, draft") << 1 << "W3" << "RD" << "EDRA--MT-";
        QTest::newRow("listed opening false") << 1 << "W4" << "RA" << "----SC---";
        QTest::newRow("listed opening null") << 1 << "W5" << "RA" << "----SC---";
        QTest::newRow("outsider") << 1 << "W6" << "RA" << "----SC---";
        QTest::newRow("opener, deleted") << 1 << "W2" << "RX" << "E-R------";
        // Compare with RA for the same worker: this record is somebody else's, so it can be
        // signed, while his own cannot. It also has an origin, and it is not copyable.
        QTest::newRow("open_wshift record of another") << 1 << "W2" << "RO" << "EDR-S---O";
        QTest::newRow("closed shift") << 3 << "W1" << "RC" << "----SC---";
        QTest::newRow("closed shift, own") << 3 << "W2" << "RC" << "-----C---";
        QTest::newRow("interval") << 2 << "W1" << "RA" << "----SC---";
    }

    void stateRules()
    {
        QFETCH(int, mode);
        QFETCH(QString, me);
        QFETCH(QString, record);
        QFETCH(QString, expected);
        ViewFixture f(server_.get(), "DEP1", me);
        // Mode 1 needs no step, since the fixture has already loaded the real-time shift.
        if (mode == 3)
            f.view->uploadRecordsIn(QStringLiteral("SC"));
        if (mode == 2)
            f.view->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        // Selecting comes after the mode switch because a load replaces the records, and a record
        // picked earlier would no longer be the current one.
        QVERIFY(f.select(record.toLatin1().constData()));
        LogBookWidget* v = f.view;
        // The letters must follow the order given in the data function. The first operand is
        // wrapped in QString so that every + joins strings; two plain literals could not be added.
        const QString got = QString(v->isEditableWorkshift() ? "E" : "-") + (v->isRecordDeletable() ? "D" : "-") +
                            (v->isRecordCreatable() ? "R" : "-") + (v->isRecordDraft() ? "A" : "-") +
                            (v->isRecordSignable() ? "S" : "-") + (v->isRecordCopyable() ? "C" : "-") +
                            (v->isSecondMarkSettable() ? "M" : "-") + (v->isTimeExecutionChangable() ? "T" : "-") +
                            (v->isRecordHasOrigin() ? "O" : "-");
        QCOMPARE(got, expected);
        // Holds for every row of the data: drafts are hidden exactly when the worker cannot edit
        // the shift. An interval counts as closed for the two checks below.
        QCOMPARE(v->isHideDraft(), !v->isEditableWorkshift());
        QCOMPARE(v->isOpenWorkshift(), mode == 1);
        QCOMPARE(v->isCloseWorkshift(), mode != 1);
    }

    void shiftPredicates()
    {
        ViewFixture f(server_.get(), "DEP1", "W1");
        QVERIFY(!f.view->isEditableWorkshift());
        // The shift does contain the drafts RM and RD, as W2 sees below. For a worker who cannot
        // edit it, both questions are answered with no.
        QVERIFY(!f.view->isExistDrafts() && !f.view->isExistMyDrafts());
        QVERIFY(f.view->isExistNoSign());
        ViewFixture opener(server_.get(), "DEP1", "W2");
        QVERIFY(opener.view->isExistDrafts());
        QVERIFY(opener.view->isExistMyDrafts());  // RM is W2's draft
        ViewFixture listed(server_.get(), "DEP1", "W3");
        QVERIFY(listed.view->isExistDrafts() && !listed.view->isExistMyDrafts());

        // Pasting needs an editable shift and a copied record on the clipboard.
        auto* mime = new QMimeData;
        // The content is a dummy, so what enables pasting is the presence of this format. The
        // clipboard takes ownership of the object, which is why it is never deleted here.
        mime->setData("logbook_record", "x");
        QGuiApplication::clipboard()->setMimeData(mime);
        QVERIFY(opener.view->isRecordPastable());
        QVERIFY(!f.view->isRecordPastable());
        // The clipboard is shared by the whole process, so clearing it also keeps the copied
        // record away from later tests.
        QGuiApplication::clipboard()->clear();
        QVERIFY(!opener.view->isRecordPastable());

        QCOMPARE(f.view->iconPathToName(":/markers/thunder_red.png"), QStringLiteral("Установлено заземление"));
        // The path is matched with its case, and one that is not known gives an empty name.
        QCOMPARE(f.view->iconPathToName(":/MARKERS/THUNDER_RED.PNG"), QString());
    }

    void draftsHiddenUnlessEditable()
    {
        ViewFixture outsider(server_.get(), "DEP1", "W6");
        // Counts proxy rows, where the filter acts. The two rows fewer than the opener sees are
        // the drafts RM and RD.
        QCOMPARE(outsider.view->tableTool()->proxy()->rowCount(), 3);  // RA, RX, RO
        ViewFixture opener(server_.get(), "DEP1", "W2");
        QCOMPARE(opener.view->tableTool()->proxy()->rowCount(), 5);
    }

    // Each switch is one reset of the shown rows, already filtered: no row is
    // removed or inserted after it, and the current record is a shown one.
    void draftsFilterAfterEverySwitch()
    {
        ViewFixture f(server_.get(), "DEP1", "W2");
        OrvTableProxyModel* proxy = f.view->tableTool()->proxy();
        // Joins the keys of the visible rows from top to bottom, so one string comparison covers
        // both which rows are shown and their order.
        auto shown = [&] {
            QStringList keys;
            for (int r = 0; r < proxy->rowCount(); ++r) {
                MDRData* rec = f.view->tableTool()->recordByIndex(proxy->index(r, 0));
                keys << MDRGetTextPtr(MDRFldByName(f.view->table("LogbookRecords")->array, "KeyLink"), rec);
            }
            return keys.join(' ');
        };
        auto current = [&] {
            MDRData* rec = f.view->currentRecord();
            return rec ? QString(MDRGetTextPtr(MDRFldByName(f.view->table("LogbookRecords")->array, "KeyLink"), rec)) : QString();
        };
        const QDateTime from = KelTime_to_DateTime(T0 - 43200, -1), to = KelTime_to_DateTime(T0 + 300, -1);
        // The steps run on one view and each starts from where the previous one ended, so their
        // order is part of the test. The first does nothing and checks the state after the start.
        // Choosing SO by key shows three rows where real time shows five: the same shift, but
        // without editing and so without drafts.
        const struct {
            const char* what;
            std::function<void()> go;
            const char* rows;
            bool drafts;  // the toolbar's approve and delete-drafts commands
        } steps[] = {
            {"open shift", [] {}, "RM RA RD RX RO", true},
            {"period", [&] { f.view->uploadRecordsIn(from, to); }, "RB RC RA RX RO", false},
            {"closed shift", [&] { f.view->uploadRecordsIn(QStringLiteral("SC")); }, "RB RC", false},
            {"back", [&] { f.view->uploadRealTimeWorkshift(); }, "RM RA RD RX RO", true},
            {"open shift chosen", [&] { f.view->uploadRecordsIn(QStringLiteral("SO")); }, "RA RX RO", false},
            {"period again", [&] { f.view->uploadRecordsIn(from, to); }, "RB RC RA RX RO", false},
            {"back again", [&] { f.view->uploadRealTimeWorkshift(); }, "RM RA RD RX RO", true},
        };
        for (const auto& step : steps) {
            // The spies are created afresh for each step and before it runs, so they count the
            // signals of that one switch only.
            QSignalSpy resets(proxy, &QAbstractItemModel::modelReset);
            QSignalSpy removed(proxy, &QAbstractItemModel::rowsRemoved);
            QSignalSpy inserted(proxy, &QAbstractItemModel::rowsInserted);
            step.go();
            QCOMPARE(shown(), QString(step.rows));
            QCOMPARE(f.view->isExistDrafts(), step.drafts);
            QCOMPARE(f.view->draftFilter()->isEnabled(), !step.drafts);
            // The start made its first row current before the table was sorted.
            if (QByteArray(step.what) != "open shift") {
                // The first key of the expected row list must be the current record: for "RB RC RA
                // RX RO" that is RB.
                QCOMPARE(current(), shown().section(' ', 0, 0));
                QVERIFY2(resets.count() == 1, step.what);
                QVERIFY2(removed.isEmpty() && inserted.isEmpty(), step.what);
            }
        }

        // A reader of the open shift never sees its drafts, from the start on.
        ViewFixture reader(server_.get(), "DEP1", "W6");
        QCOMPARE(reader.view->tableTool()->proxy()->rowCount(), 3);
        QVERIFY(reader.view->currentRecord());
        // RM stands first among the unfiltered rows, so a filter applied too late would leave that
        // draft as the current record of a reader.
        QCOMPARE(recordStatusOf(reader.view, reader.view->currentRecord()), 0);
    }

    void cells()
    {
        // The checks go through cell(), which reads the current record, so each group starts by
        // selecting its own.
        ViewFixture f(server_.get(), "DEP1", "W2");
        // A deleted record: grey, struck out text and times, the deleted icon.
        QVERIFY(f.select("RX"));
        QCOMPARE(f.cell("html", Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
        QVERIFY(f.cell("html", Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(f.cell("recordTime", Qt::FontRole).value<QFont>().strikeOut());
        QVERIFY(f.cell("WorkerKey", Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(f.cell("recordTime", Qt::DisplayRole).toString(), f.ses->KelTimeToSesTime(T0 + 180).toString("hh:mm"));
        // The status column has no text at all, only the icon checked next.
        QVERIFY(!f.cell("status", Qt::DisplayRole).isValid());
        QVERIFY(f.cell("status", Qt::DecorationRole).canConvert<QIcon>());
        QCOMPARE(f.cell("executionTime", Qt::DisplayRole).toString(), QStringLiteral("Не выполнено"));

        // An approved record: normal look, author's short name, visa tip, comment icon.
        QVERIFY(f.select("RA"));
        QVERIFY(!f.cell("html", Qt::ForegroundRole).isValid());
        // With no font set, the variant converts to a default QFont, which is not struck out, so
        // this holds whether or not the model returns one.
        QVERIFY(!f.cell("html", Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(f.cell("WorkerKey", Qt::DisplayRole).toString(), QStringLiteral("ФамилияW2 И. П."));
        QCOMPARE(f.cell("VisaWorkerKey", Qt::ToolTipRole).toString(), QStringLiteral("ФамилияW3 И. П."));
        QVERIFY(f.cell("comment", Qt::DecorationRole).canConvert<QIcon>());
        QVERIFY(!f.cell("file", Qt::DecorationRole).isValid());
        QVERIFY(!f.cell("firstMarkTime", Qt::DecorationRole).isValid());
        QVERIFY(!f.cell("ReceiverWorkerKey", Qt::DisplayRole).isValid());

        // Markers, an unset record time, and the second marker's tip with its command.
        QVERIFY(f.select("RM"));
        QVERIFY(!f.cell("recordTime", Qt::DisplayRole).isValid());
        QVERIFY(f.cell("firstMarkTime", Qt::DecorationRole).canConvert<QIcon>());
        QVERIFY(f.cell("secondMarkTime", Qt::DecorationRole).canConvert<QIcon>());
        // The tip joins the worker's short name and the marker time, then names on a second line
        // the command that the record menu offers for the same record.
        QCOMPARE(f.cell("secondMarkTime", Qt::ToolTipRole).toString(),
                 QStringLiteral("ФамилияW3 И. П.: %1\nЗавершить")
                     .arg(KelTime_to_DateTime(T0 + 360, -1).toString("dd.MM.yyyy hh:mm")));
        // Differs from RX above, which says that the work is not done: without time_exec the cell
        // stays blank.
        QVERIFY(!f.cell("executionTime", Qt::DisplayRole).isValid());  // no time_exec

        QVERIFY(f.select("RO"));
        QVERIFY(f.cell("direction", Qt::DecorationRole).canConvert<QIcon>());
        QVERIFY(!f.cell("secondMarkTime", Qt::ToolTipRole).isValid());

        // Column order as the dispatcher sees it, hidden keys.
        QTableView* table = f.view->findChild<QTableView*>("recordsTable");
        OrvTableModel* m = f.view->tableTool()->model();
        // fieldColumn() gives the column in the model, and visualIndex() turns it into the place
        // on screen. The two differ because the header has been rearranged.
        QCOMPARE(table->horizontalHeader()->visualIndex(m->fieldColumn("status")), 0);
        QCOMPARE(table->horizontalHeader()->visualIndex(m->fieldColumn("html")), 13);
        // The key is hidden only in the table; it stays in the model's data, where the code looks
        // records up by it.
        QVERIFY(table->isColumnHidden(m->fieldColumn("KeyLink")));
        QCOMPARE(m->headerData(m->fieldColumn("recordTime"), Qt::Horizontal).toString(), QStringLiteral("Время\nзаписи"));
    }

    void recordMenu()
    {
        ViewFixture f(server_.get(), "DEP1", "W2");
        QMenu* menu = f.view->recordMenu();
        // Finds the actions by object name, so renaming one in the widget breaks this test.
        auto action = [&](const char* name) { return f.view->findChild<QAction*>(name); };
        QVERIFY(f.select("RM"));
        // Showing the menu is what brings the actions up to date with the current record, so it
        // comes after select() and before the checks. The menu is hidden again before the next
        // record is chosen.
        f.view->showRecordMenu(QPoint(5, 5));
        QVERIFY(action("approveAction")->isEnabled());
        QVERIFY(!action("signAction")->isEnabled());
        QVERIFY(!action("copyAction")->isEnabled());
        QVERIFY(action("secondMarkAction")->isEnabled());
        // The caption of this action depends on the record: here it finishes a marker already set,
        // RD below offers another command, and RO gets the general caption with the action
        // disabled.
        QCOMPARE(action("secondMarkAction")->text(), QStringLiteral("Завершить"));
        menu->hide();

        QVERIFY(f.select("RD"));
        f.view->showRecordMenu(QPoint(5, 5));
        QCOMPARE(action("secondMarkAction")->text(), QStringLiteral("Допуск бригады"));
        QVERIFY(action("timeExecAction")->isEnabled());
        menu->hide();

        QVERIFY(f.select("RO"));
        f.view->showRecordMenu(QPoint(5, 5));
        QVERIFY(!action("secondMarkAction")->isEnabled());
        QCOMPARE(action("secondMarkAction")->text(), QStringLiteral("Второй маркер..."));
        QVERIFY(action("originAction")->isEnabled());
        QVERIFY(action("signAction")->isEnabled());
        menu->hide();
    }

    void messageBoxAnswersOnce()
    {
        ViewFixture f(server_.get(), "DEP1", "W2");
        // The second call comes before the first box is answered. The same box is used for both
        // and shows the latest text, and one click has to be enough to close it.
        f.view->showMsgBox("a", "b", CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons,
                           SLOT(closeMsgBox(QAbstractButton*)));
        f.view->showMsgBox("a", "c", CPopMessageBox::QuestionIcon, CPopMessageBox::YesNoButtons,
                           SLOT(closeMsgBox(QAbstractButton*)));
        CPopMessageBox* box = f.view->messageBox();
        QCOMPARE(box->text(), QStringLiteral("c"));
        QVERIFY(box->isVisible());
        box->buttonBox()->buttons().first()->click();
        QVERIFY(!box->isVisible());

        // A box shown without a receiver still closes with its own button.
        f.view->showMsgBox("a", "d", CPopMessageBox::WarningIcon, CPopMessageBox::OkButtons, nullptr);
        // The pointer from before is still good here: the box is reused, not created per message.
        QVERIFY(box->isVisible());
        box->buttonBox()->buttons().first()->click();
        QVERIFY(!box->isVisible());
    }
};

// Supplies main() with an application object and runs the test class. As the class with Q_OBJECT
// is declared in a .cpp, the moc output has to be included after it.
QTEST_MAIN(TestView)
#include "test_view.moc"
