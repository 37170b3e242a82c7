// Change notifications: from a write of another session on the same server to
// an open records view, and the shift-duration warning.
#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>
#include <PopMessageBox.h>
#include <RecordCreatorDialog.h>

#include <logbook/COrvLogBook.h>
#include <logbook/FieldLists.h>
#include <logbook/LocationInfo.h>
#include <logbook/LogBookTab.h>
#include <logbook/LogBookWidget.h>

#include <EventNciParse.h>

#include <QLabel>
#include <QAction>
#include <QToolButton>
#include <QTableView>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <limits>
#include <memory>

#include "book_fixture.h"
#include "view_fixture.h"

using namespace viewfixture;

namespace {

// A tab that keeps what it was handed.
class SpyTab : public LogBookTab {
public:
    // The ready flag is set by hand, because the init() that goes with this tab is empty and gets
    // neither a module nor a location.
    SpyTab() : LogBookTab(nullptr) { initialised_ = true; }
    void init(COrvCliMod*, LocationInfo*) override {}
    int MessageData(TEventNciParse* note) override
    {
        // The key is copied, since in the note it is a bare pointer that need not outlive the
        // call.
        codes << note->code;
        tables << note->tableName;
        keys << QByteArray(note->keyLink);
        fields << note->recType.FldCount();
        return 1;
    }
    // The lists grow together, one entry for each message, so the same index in each belongs to
    // the same message.
    QList<int> codes;
    QStringList tables;
    QList<QByteArray> keys;
    QList<int> fields;
};

// One change of another workstation: a row of the table with the given fields set and marked.
bool write(COrvCliSes* ses, const char* table, int flag, const QByteArray& key,
           const QList<QPair<const char*, QVariant>>& values)
{
    // The array lives until the function returns. Nothing here waits for the notification: the
    // caller runs deliver() before it looks at the view.
    std::unique_ptr<MDArray> a(MDACreate());
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    for (const auto& v : values) {
        const QVariant& x = v.second;
        // The C++ type of the value picks the field's type, so callers must write it with care: a
        // time has to be a double, 0.0 and not 0, because a plain 0 would make an integer field.
        // Text and the invalid QVariant that stands for NULL both become memo fields.
        const uint8_t type = x.type() == QVariant::Double ? MDR_TIME
                             : x.type() == QVariant::Int  ? MDR_INT32
                             : x.type() == QVariant::Bool ? MDR_BOOL
                                                          : MDR_MEMO;
        MDAFldAdd(a.get(), v.first, type == MDR_MEMO ? 0 : 0, type);
    }
    MDRData* r = MDARecNew(a.get());
    MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key);
    // An insert carries its key as a value and marks it. For an update or a delete the key just
    // names the row, and marking it would ask for a new key, the case that
    // keylessOrMismatchedMessagesDropped expects to be dropped.
    if (flag == MDR_FLAG_INSERT)
        MDRSetUser(MDRFldByName(a.get(), "KeyLink"), r, 1);
    // The invalid value is tested first, because its field is of the memo type and would otherwise
    // be written as an empty text instead of NULL.
    for (const auto& v : values) {
        const MDRField* f = MDRFldByName(a.get(), v.first);
        const QVariant& x = v.second;
        if (!x.isValid())
            MDRSetNull(f, r);
        else if (f->type == MDR_TIME)
            MDRSetDouble(f, r, x.toDouble());
        else if (f->type == MDR_INT32)
            MDRSetInt32(f, r, x.toInt());
        else if (f->type == MDR_BOOL)
            MDRSetBool(f, r, x.toBool());
        else
            MDRSetText(f, r, x.toString().toUtf8());
        // Listed fields are marked, the ones set to NULL included. The mark is what tells a field
        // changed to NULL from one the update does not touch.
        MDRSetUser(f, r, 1);
    }
    MDRSetFlags(r, flag);
    MDARecPost(a.get(), r);
    return ses->SqlUpdate(QString::fromLatin1(table), a.get(), true, nullptr);
}

}  // namespace

// Each test, and each data row, starts its own book in init(), so it may change the data freely.
// Two sessions share the server: ses_ belongs to the book under test, and other_ plays another
// workstation. The usual course is write() through one of them, then deliver(), then a look at the
// rows, signals and timers of home().
class TestEvents : public QObject, private BookFixture {
    Q_OBJECT
private:
    QTemporaryDir dir_;

    // Asked of the book on each call, because init() starts a new book for each test and an
    // earlier pointer would be stale.
    LogBookWidget* home() const { return book_->form()->homeLogbook; }
    // The row as the view holds it, or null when it is not loaded. Look it up again after a
    // delivery: a delete gives the row's memory back, and a later insert may take the same place.
    MDRData* local(const char* table, const char* key) const
    {
        return home()->recordByKeyLink(home()->table(table), key);
    }
    // The row must be loaded, as a missing one is not caught here. The result is a copy and stays
    // valid when the row is changed or deleted.
    QByteArray text(const char* table, const char* key, const char* field) const
    {
        MDArray* a = home()->table(table)->array;
        return QByteArray(MDRGetTextPtr(MDRFldByName(a, field), local(table, key)));
    }
    // Notifications wait in the event loop, so after a write the view still shows its old state
    // until this has run.
    void deliver() { QTest::qWait(0); QCoreApplication::processEvents(); }

private slots:
    void init()
    {
        SetOrvHostLogSink([](const QString&) {});
        // The file is named after the test function, so the rows of a data-driven test come back
        // to the same path. They rely on the fixture's data being restored: durationCheck moves
        // the end of shift SO in one row, and the next one counts from the old end again.
        const QString error = startBook(
            dir_.filePath(QStringLiteral("events-%1.sqlite").arg(QTest::currentTestFunction())), fixture(), "dispatcher");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The tests start from the open shift SO; most of the expected rows and counts hold for
        // that shift alone.
        QCOMPARE(home()->workshiftKeyLink(), QStringLiteral("SO"));
    }

    void cleanup() { stopBook(); }

    void messageParsing()
    {
        // The tab widget takes ownership in addTab, so the spy is destroyed with the book's form.
        auto* spy = new SpyTab;
        book_->form()->logbooks->addTab(spy, "spy");
        MDRType type;
        const char* names[] = {"msgId", "code", "time", "sesId", "KeyLink", "table", "count", "data"};
        const uint8_t types[] = {MDR_INT32, MDR_INT32, MDR_TIME, MDR_MEMO, MDR_TEXT, MDR_MEMO, MDR_INT32, MDR_BLOB};
        // The order of the names fixes the field numbers used below: code is 1, KeyLink 4, table 5
        // and data 7.
        for (int i = 0; i < 8; ++i)
            type.AddFld(names[i], i == 4 ? 32 : 0, types[i]);
        // Messages of type 10 with code 602 or 603 reach the tab; type 11 or code 600 gives 0 and
        // nothing is passed on. The table name is the part between the colon and the comma after
        // it. "NCI:LogbookRecords,S1" gives LogbookRecords; without a comma, or with one before
        // the colon, the name is empty, but the message is still delivered.
        const struct {
            int typeId, code;
            const char* table;
            const char* data;
            int result;
            // A null pointer means that nothing reaches the tab; an empty text means a delivery
            // whose table name is empty.
            const char* name;
        } cases[] = {
            {10, 603, "NCI:LogbookRecords,S1", "", 1, "LogbookRecords"},
            {10, 603, "NCI:LogbookRecords", "", 1, ""},
            {10, 603, "N,CI:LogbookRecords,x", "", 1, ""},
            {10, 603, "", "", 1, ""},
            {10, 602, "NCI:LogbookRecords,S1", "", 1, "LogbookRecords"},  // no row: no fields
            {10, 602, "NCI:LogbookRecords,S1", "junk", 0, nullptr},       // damaged row: dropped
            {10, 600, "NCI:LogbookRecords,S1", "", 0, nullptr},
            {11, 603, "NCI:LogbookRecords,S1", "", 0, nullptr},
        };
        int delivered = 0;
        for (const auto& c : cases) {
            KELCliParam m(c.typeId, type);
            MDRSetInt32(MDRFldByNum(&m, 1), &m, c.code);
            MDRSetText(MDRFldByNum(&m, 4), &m, "RA");
            MDRSetText(MDRFldByNum(&m, 5), &m, c.table);
            MDRSetText(MDRFldByNum(&m, 7), &m, c.data);
            QCOMPARE(book_->MessageData(&m), c.result);
            if (c.name) {
                QCOMPARE(spy->tables.value(delivered), QString::fromLatin1(c.name));
                QCOMPARE(spy->fields.value(delivered), 0);
                ++delivered;
            }
            // Needed beside the checks on value(): for an entry that is not there value() returns
            // an empty string, which would pass where an empty name is expected.
            QCOMPARE(spy->codes.size(), delivered);
        }
        // A message without the fields read is no change message.
        MDRType shortType;
        // The type has one field, while the book reads others by number, up to 7. It has to check
        // that they exist before it reads the message.
        shortType.AddFld("code", 0, MDR_INT32);
        KELCliParam bare(10, shortType);
        QCOMPARE(book_->MessageData(&bare), 0);
        QCOMPARE(book_->MessageData(nullptr), 0);
    }

    void updatesFromAnotherSession()
    {
        QSignalSpy updated(home(), &LogBookWidget::recordUpdated);
        // A status-only update changes only the status.
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 0}}));
        QCOMPARE(updated.count(), 0);  // delivered through the event loop, not from inside the call
        deliver();
        QCOMPARE(updated.count(), 1);
        // Used after later deliveries too, which works because single changes are applied inside
        // the loaded array and do not replace it.
        MDArray* records = home()->table("LogbookRecords")->array;
        QCOMPARE(MDRGetAsInt32(MDRFldByName(records, "status"), local("LogbookRecords", "RD")), 0);
        // The message carried the status alone, so the worker must keep the value from the
        // fixture.
        QCOMPARE(text("LogbookRecords", "RD", "WorkerKey"), QByteArray("W1"));
        // A field set to NULL becomes NULL here.
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RA", {{"VisaWorkerKey", QVariant()}}));
        deliver();
        QVERIFY(MDRIsNull(MDRFldByName(records, "VisaWorkerKey"), local("LogbookRecords", "RA")));
        QCOMPARE(updated.count(), 2);

        // A delete removes the row and the actions follow.
        const int rows = home()->tableTool()->proxy()->rowCount();
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_DELETE, "RD", {}));
        deliver();
        QVERIFY(!local("LogbookRecords", "RD"));
        QCOMPARE(home()->tableTool()->proxy()->rowCount(), rows - 1);
        // A deletion is announced by recordUpdated as well: two updates and one delete make three.
        QCOMPARE(updated.count(), 3);
        // A comment on a record sets its comment flag.
        QVERIFY(write(other_.get(), "LogbookComments", MDR_FLAG_INSERT, "CM2",
                      {{"RecordKey", "RX"}, {"WorkerKey", "W3"}, {"text_", "Новый"}, {"readedTime", 0.0}}));
        deliver();
        QVERIFY(MDRGetAsBool(MDRFldByName(records, "comment"), local("LogbookRecords", "RX")));
        QVERIFY(local("LogbookComments", "CM2"));
        // A comment of a record that is not loaded is not kept.
        QVERIFY(write(other_.get(), "LogbookComments", MDR_FLAG_INSERT, "CM3", {{"RecordKey", "RC"}}));
        deliver();
        QVERIFY(!local("LogbookComments", "CM3"));
        QVERIFY(write(other_.get(), "LogbookComments", MDR_FLAG_DELETE, "CM2", {}));
        deliver();
        // CM2 was the one comment that had set the flag of RX, so the flag falls again with its
        // deletion.
        QVERIFY(!MDRGetAsBool(MDRFldByName(records, "comment"), local("LogbookRecords", "RX")));
    }

    // The toolbar's counts, kept as notifications arrive, against a walk of the loaded records.
    void summaryFollowsNotifications()
    {
        // Counts from the rows themselves, as an independent check on the kept numbers. A draft
        // has status 1; a signable record has status 0 and a worker who is neither empty nor the
        // current one.
        auto walk = [this] {
            const MDArray* a = home()->table("LogbookRecords")->array;
            const QByteArray me = home()->locationInfo()->workerKey().toUtf8();
            int drafts = 0, mine = 0, signable = 0;
            for (int i = 0; i < MDARecCount(a); ++i) {
                const MDRData* r = MDARec(a, 0, i);
                // NULL becomes -1, so that a record without a status is not taken for an approved
                // one with 0.
                const int st = MDRIsNull(MDRFldByName(a, "status"), r) ? -1 : MDRGetAsInt32(MDRFldByName(a, "status"), r);
                const QByteArray who(MDRGetTextPtr(MDRFldByName(a, "WorkerKey"), r));
                drafts += st == 1;
                mine += st == 1 && who == me;
                signable += st == 0 && !who.isEmpty() && who != me;
            }
            return QVector<int>{drafts, mine, signable};
        };
        auto counts = [this] {
            return QVector<int>{home()->draftCount(), home()->myDraftCount(), home()->signableCount()};
        };
        QCOMPARE(counts(), walk());
        // Fixed numbers beside the comparison, since two counts that are wrong in the same way
        // would still agree.
        QCOMPARE(counts(), (QVector<int>{2, 1, 1}));  // drafts RD and RM (mine), signable RO
        // From {2, 1, 1} the steps lead to {1, 1, 2}, {1, 0, 2} and {2, 1, 2}. RX changes nothing,
        // because it has no worker to sign for. RN gives {3, 2, 2} and RP {3, 2, 3}; the comment
        // leaves that as it is. The deletes of RO and RN give {3, 2, 2} and {2, 1, 2}, and the
        // last step takes RM out of the drafts: {1, 1, 2}.
        const struct {
            const char* table;
            int flag;
            const char* key;
            QList<QPair<const char*, QVariant>> values;
        } steps[] = {
            {"LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 0}}},         // another's draft approved
            {"LogbookRecords", MDR_FLAG_UPDATE, "RM", {{"WorkerKey", "W3"}}},   // my draft becomes another's
            {"LogbookRecords", MDR_FLAG_UPDATE, "RA", {{"status", 1}}},         // my approved record a draft again
            {"LogbookRecords", MDR_FLAG_UPDATE, "RX", {{"status", 0}, {"WorkerKey", QVariant()}}},
            {"LogbookRecords", MDR_FLAG_INSERT, "RN", {{"ShiftKey", "SO"}, {"WorkerKey", "W2"}, {"status", 1}}},
            {"LogbookRecords", MDR_FLAG_INSERT, "RP", {{"ShiftKey", "SO"}, {"WorkerKey", "W4"}, {"status", 0}}},
            {"LogbookComments", MDR_FLAG_INSERT, "CMS", {{"RecordKey", "RP"}}},  // marks only
            {"LogbookRecords", MDR_FLAG_DELETE, "RO", {}},
            {"LogbookRecords", MDR_FLAG_DELETE, "RN", {}},
            {"LogbookRecords", MDR_FLAG_UPDATE, "RM", {{"status", 2}}},
        };
        for (const auto& step : steps) {
            // The key goes along as the message, so a failed write names its step.
            QVERIFY2(write(other_.get(), step.table, step.flag, step.key, step.values), step.key);
            deliver();
            QCOMPARE(counts(), walk());
        }
        // What remains is the draft RA, which is the dispatcher's own, and RD and RP to sign. RM
        // has status 2 and counts nowhere.
        QCOMPARE(counts(), (QVector<int>{1, 1, 2}));
        // Another user counts the same records differently.
        home()->locationInfo()->setWorkerKey("W1");
        // No notification comes with this change, so counts kept for the previous worker would be
        // wrong here.
        QCOMPARE(counts(), walk());
    }

    // The dispatcher's day on a long log: another workstation approves drafts and the
    // toolbar follows; a look at an archive period, and Home from the records table
    // brings the open shift back.
    void userStoryToolbarFollowsAndHomeReturns()
    {
        // Registers the icons explicitly, which Qt needs when a resource is linked in from a
        // static library.
        Q_INIT_RESOURCE(icons);
        // Pictures are taken when ORV_SCREENSHOT_DIR is set. The result of save() is not looked
        // at, so a bad directory does not fail the test.
        auto shot = [this](const char* name) {
            const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                book_->grab().save(QDir(dir).filePath(QStringLiteral("issue8-%1.png").arg(QLatin1String(name))));
        };
        book_->resize(1300, 600);
        book_->show();
        QVERIFY(QTest::qWaitForWindowExposed(book_.get()));
        auto action = [this](const char* name) { return book_->findChild<QAction*>(QLatin1String(name)); };
        auto* approve = book_->findChild<QToolButton*>(QStringLiteral("approveButton"));
        QVERIFY(approve && action("approveMyRecordsAction") && action("approveAllRecordsAction"));
        QVERIFY(action("approveMyRecordsAction")->isEnabled());  // RM is the dispatcher's draft
        QVERIFY(action("approveAllRecordsAction")->isEnabled());
        shot("drafts");

        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RM", {{"status", 0}}));
        deliver();
        QVERIFY(!action("approveMyRecordsAction")->isEnabled());
        QVERIFY(action("approveAllRecordsAction")->isEnabled());  // RD is another's draft
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_UPDATE, "RD", {{"status", 0}}));
        deliver();
        QVERIFY(!action("approveAllRecordsAction")->isEnabled());
        // RM and RD were the two drafts of the fixture. With both approved nothing is left to
        // approve, and the button itself goes grey with its actions.
        QVERIFY(!approve->isEnabled());
        shot("approved-elsewhere");

        // The period reaches a day to each side of T0. Loading it switches the view from the open
        // shift to the archive, which the label tells.
        home()->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        QCOMPARE(book_->statusLabel()->text(), QStringLiteral("Просмотр архива записей"));
        auto* table = home()->findChild<QTableView*>(QStringLiteral("recordsTable"));
        QVERIFY(table);
        table->setFocus();
        // The current cell is put into column 6 because a table view has its own use for Home, a
        // jump to the first column. The key has to reach the log book even where the table could
        // use it.
        table->setCurrentIndex(table->model()->index(1, 6));
        shot("archive");
        QTest::keyClick(table, Qt::Key_Home);
        // Mode 1 is the one that shows the open shift. The label checked next must leave its
        // archive text as well.
        QCOMPARE(home()->mode(), 1);
        QCOMPARE(book_->statusLabel()->text(), QStringLiteral("Смена открыта, редактирование разрешено"));
        // A draft written elsewhere now counts again.
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RNEW",
                      {{"ShiftKey", "SO"}, {"WorkerKey", "W2"}, {"status", 1}, {"recordTime", T0 + 400}}));
        deliver();
        // The insert is followed in the shift mode and ignored in the interval mode, so the
        // enabled action proves that the view is really back and not just relabelled.
        QVERIFY(action("approveMyRecordsAction")->isEnabled());
        shot("back-home");
    }

    // A row that names no key, or another one than its message, changes nothing.
    void keylessOrMismatchedMessagesDropped_data()
    {
        // 601 announces an insert and 602 an update.
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("rowKey");  // "-" for no KeyLink field
        // Whether KeyLink is marked as carried by the message; it has no effect where rowKey is
        // "-", because the field is then not there at all.
        QTest::addColumn<bool>("marked");
        QTest::newRow("insert without KeyLink") << 601 << QByteArray("-") << true;
        QTest::newRow("insert with an empty KeyLink") << 601 << QByteArray("") << true;
        // The key in the row is the right one, but without its mark it does not count as sent.
        QTest::newRow("insert whose KeyLink is not carried") << 601 << QByteArray("RNEW") << false;
        QTest::newRow("update without KeyLink") << 602 << QByteArray("-") << false;
        // The message speaks of RA while its row carries RD. Applied as it stands, it would leave
        // two rows with the key RD.
        QTest::newRow("update renaming to another key") << 602 << QByteArray("RD") << true;
    }

    void keylessOrMismatchedMessagesDropped()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, rowKey);
        QFETCH(bool, marked);
        // Built by hand and given straight to the view, because write() adds a KeyLink field to
        // each row and so cannot produce these messages.
        std::unique_ptr<MDArray> a(MDACreate());
        if (rowKey != "-")
            MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "ShiftKey", 32, MDR_TEXT);
        MDAFldAdd(a.get(), "status", 0, MDR_INT32);
        MDRData* r = MDARecNew(a.get());
        if (rowKey != "-") {
            MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, rowKey);
            MDRSetUser(MDRFldByName(a.get(), "KeyLink"), r, marked ? 1 : 0);
        }
        MDRSetText(MDRFldByName(a.get(), "ShiftKey"), r, "SO");
        MDRSetInt32(MDRFldByName(a.get(), "status"), r, 0);
        MDRSetUser(MDRFldByName(a.get(), "ShiftKey"), r, 1);
        MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
        MDARecPost(a.get(), r);
        const QByteArray packed = MDRRecPack(r);
        // The key named by the message itself, against which the row's own is judged. It is kept
        // in a variable because e.keyLink just points to its bytes.
        const QByteArray key = code == 601 ? QByteArray("RNEW") : QByteArray("RA");

        TEventNciParse e;
        e.code = code;
        e.keyLink = key.constData();
        e.tableName = QStringLiteral("LogbookRecords");
        QVERIFY(MDRRecSet(&e.rec, packed.constData(), packed.size()));
        // The field list is generated from the unpacked row and belongs to this test, which
        // releases it after the call.
        QVERIFY(MDRTypGen(&e.recType, &e.rec, "NCI"));
        const int before = MDARecCount(home()->table("LogbookRecords")->array);
        // Set up before the call and itself a check: QtTest fails the test when the expected
        // warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped"));
        QCOMPARE(home()->MessageData(&e), 0);
        MDRTypFree(&e.recType);
        QCOMPARE(MDARecCount(home()->table("LogbookRecords")->array), before);
        QVERIFY(local("LogbookRecords", "RA") && local("LogbookRecords", "RD"));
        // The message carried status 0, so RD still being a draft shows that nothing of the row
        // was applied.
        QCOMPARE(MDRGetAsInt32(MDRFldByName(home()->table("LogbookRecords")->array, "status"), local("LogbookRecords", "RD")), 1);
        // Looks for a row with an empty key, which a keyless insert could have left behind even
        // where the number of rows seems right.
        MDRData* keyless = MDARecSeekV(home()->table("LogbookRecords")->array, 1, "", 0);
        QVERIFY(!keyless);
    }

    void insertsBelongToTheShownShift()
    {
        QSignalSpy added(home(), &LogBookWidget::recordAdded);
        // A record of the open shift written by another session appears; the current record stays.
        MDRData* before = home()->currentRecord();
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RN",
                      {{"ShiftKey", "SO"}, {"WorkerKey", "W2"}, {"status", 0}, {"recordTime", T0 + 500},
                       {"html", param("substation", "ПС Южная")}}));
        deliver();
        QCOMPARE(added.count(), 1);
        QVERIFY(local("LogbookRecords", "RN"));
        QCOMPARE(home()->currentRecord(), before);
        // The message has no object field. The view fills it from the substation parameter inside
        // html, so the text must match the one given there.
        QCOMPARE(text("LogbookRecords", "RN", "object"), QByteArray("ПС Южная"));
        // One written by this view's own session becomes current.
        QVERIFY(write(ses_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RW",
                      {{"ShiftKey", "SO"}, {"WorkerKey", "W2"}, {"status", 1}, {"recordTime", T0 + 510}}));
        deliver();
        QCOMPARE(added.count(), 2);
        QCOMPARE(home()->currentRecord(), local("LogbookRecords", "RW"));
        // Another department's shift and a closed shift are not shown here.
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RE", {{"ShiftKey", "EARLY"}, {"status", 0}}));
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RZ", {{"ShiftKey", "SC"}, {"status", 0}}));
        deliver();
        QVERIFY(!local("LogbookRecords", "RE") && !local("LogbookRecords", "RZ"));
        // The signal stays silent too, not just the table.
        QCOMPARE(added.count(), 2);

        // The same message twice adds the row once.
        KELCliParam* kept = nullptr;
        // The first message creates the copy and later ones would overwrite its values, so a
        // single write is made before the connection is cut.
        auto keep = connect(ses_.get(), &COrvCliSes::message, this, [&](KELCliParam* m) {
            if (!kept)
                kept = new KELCliParam(m->TypeId(), m->RecType());
            for (int i = 0; i < m->FldCount(); ++i) {
                MDRVar v;
                MDRGetVal(MDRFldByNum(m, i), m, &v);
                MDRSetVal(MDRFldByNum(kept, i), kept, &v);
            }
        });
        QVERIFY(write(other_.get(), "LogbookComments", MDR_FLAG_INSERT, "CM9", {{"RecordKey", "RA"}}));
        deliver();
        disconnect(keep);
        QVERIFY(kept);
        // Counted after the first delivery, so CM9 is already in the number and the repeated
        // message must leave it unchanged.
        const int comments = MDARecCount(home()->table("LogbookComments")->array);
        // A direct call is handled before it returns; no deliver() is needed.
        book_->MessageData(kept);
        QCOMPARE(MDARecCount(home()->table("LogbookComments")->array), comments);
        delete kept;

        // Records written after others were deleted, with the same text, show their own
        // object (a new row may take a deleted one's place in memory; a few rounds make it likely
        // wherever freed memory is reused at once).
        const QByteArray html = text("LogbookRecords", "RN", "html");
        // The key of the row to delete in the next round. RN goes and RN0 comes, then RN0 goes and
        // RN1 comes, up to RN7, with one such row at a time and the same html in each.
        QByteArray last = "RN";
        for (int i = 0; i < 8; ++i) {
            const QByteArray next = "RN" + QByteArray::number(i);
            QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_DELETE, last, {}));
            deliver();
            QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, next,
                          {{"ShiftKey", "SO"}, {"WorkerKey", "W2"}, {"status", 0}, {"recordTime", T0 + 510},
                           {"html", QString::fromUtf8(html)}}));
            deliver();
            QCOMPARE(text("LogbookRecords", next.constData(), "object"), QByteArray("ПС Южная"));
            last = next;
        }

        // In the interval mode inserts are not followed.
        home()->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        QVERIFY(write(other_.get(), "LogbookRecords", MDR_FLAG_INSERT, "RI", {{"ShiftKey", "SO"}, {"status", 0}}));
        deliver();
        // The record belongs to the open shift and its time would not matter: in this mode the
        // view shows what was loaded for the period and does not grow.
        QVERIFY(!local("LogbookRecords", "RI"));
    }

    void closingTheShiftHere()
    {
        QSignalSpy status(home(), &LogBookWidget::statusChanged);
        home()->recordCreatorDialog()->show();
        // Started by hand, as no shift is overdue here. The 100 seconds keep it from firing during
        // the test, so it can stop just by the closing of the shift.
        home()->reminderTimer()->start(100000);
        QVERIFY(home()->isEditableWorkshift());
        QCOMPARE(book_->statusLabel()->text(), QStringLiteral("Смена открыта, редактирование разрешено"));
        // Setting CloseWorkerKey is what closes a shift; no other field is sent.
        QVERIFY(write(other_.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"CloseWorkerKey", "W3"}}));
        deliver();
        // The toolbar follows the change of the shown shift.
        QCOMPARE(book_->statusLabel()->text(), QStringLiteral("Смена закрыта"));
        QVERIFY(!home()->isOpenWorkshift());
        QVERIFY(!home()->isEditableWorkshift());
        // The editor was open for the shift that has just been closed, so it must not stay on the
        // screen and accept a record.
        QVERIFY(!home()->recordCreatorDialog()->isVisible());
        // The timers change places: the reminders end with the shift, and the regular check goes
        // on for the next one.
        QVERIFY(home()->checkTimer()->isActive());
        QVERIFY(!home()->reminderTimer()->isActive());
        // At least one, since the number of emissions for a closing is not part of the rule.
        QVERIFY(status.count() >= 1);
        // Drafts are hidden now.
        QCOMPARE(home()->tableTool()->proxy()->rowCount(), 3);

        // A new open shift of the department becomes current and is loaded.
        QVERIFY(write(other_.get(), "LogbookWorkshifts", MDR_FLAG_INSERT, "SN",
                      {{"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W2"}, {"createdAt", T0 + 43200},
                       {"startTime", T0 + 43200}, {"endTime", T0 + 86400}}));
        deliver();
        // SN belongs to the view's department and has no closing worker, so it takes the place of
        // the closed SO without any action of the user.
        QCOMPARE(home()->workshiftKeyLink(), QStringLiteral("SN"));
        QVERIFY(home()->isEditableWorkshift());
        // The records of SO have left the table, and none has been written for SN yet.
        QCOMPARE(MDARecCount(home()->table("LogbookRecords")->array), 0);
        // Shift-worker updates are not followed; inserts are.
        QVERIFY(write(other_.get(), "LogbookWorkersWorkshift", MDR_FLAG_INSERT, "WN",
                      {{"WorkshiftKey", "SN"}, {"WorkerKey", "W6"}, {"opening", true}}));
        deliver();
        QVERIFY(local("LogbookWorkersWorkshift", "WN"));
        QVERIFY(write(other_.get(), "LogbookWorkersWorkshift", MDR_FLAG_UPDATE, "WN", {{"opening", false}}));
        deliver();
        // The database now holds false, but the view keeps the value that came with the insert.
        QVERIFY(MDRGetAsBool(MDRFldByName(home()->table("LogbookWorkersWorkshift")->array, "opening"),
                             local("LogbookWorkersWorkshift", "WN")));
    }

    void templatesFollow()
    {
        // Templates belong to no shift, so an insert with a category and a name is enough to be
        // loaded.
        QVERIFY(write(other_.get(), "LogbookTemplates", MDR_FLAG_INSERT, "T2", {{"CategoryKey", "C1"}, {"nameLoc", "Новый"}}));
        deliver();
        QVERIFY(local("LogbookTemplates", "T2"));
        QVERIFY(write(other_.get(), "LogbookTemplates", MDR_FLAG_UPDATE, "T2", {{"nameLoc", "Переименован"}}));
        deliver();
        QCOMPARE(QString::fromUtf8(text("LogbookTemplates", "T2", "nameLoc")), QStringLiteral("Переименован"));
        // T1 was loaded at the start and T2 came by a message; deletes have to find rows of the
        // first kind too.
        QVERIFY(write(other_.get(), "LogbookTemplates", MDR_FLAG_DELETE, "T1", {}));
        deliver();
        QVERIFY(!local("LogbookTemplates", "T1"));
    }

    void durationCheck_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<double>("now");  // seconds after the shift's end
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("warns");
        // Zero where no warning is expected; the test returns before it would compare it.
        QTest::addColumn<int>("interval");  // of the reminders, ms
        const QString on = "<Options CheckLengthShift=\"1\" DelayTime=\"1800\" IntervalMessage=\"600\"/>";
        // The delay is inclusive. With DelayTime 1800 the warning comes at 1800 seconds after the
        // end, and at 1799, in the next row, not yet.
        QTest::newRow("overdue by the delay exactly") << on << 1800.0 << "W2" << true << 600000;
        QTest::newRow("within the delay") << on << 1799.0 << "W2" << false << 0;
        QTest::newRow("listed dispatcher") << on << 4000.0 << "W3" << true << 600000;
        QTest::newRow("not working in the shift") << on << 4000.0 << "W6" << false << 0;
        QTest::newRow("check off") << "<Options CheckLengthShift=\"0\" DelayTime=\"1800\" IntervalMessage=\"600\"/>"
                                   << 4000.0 << "W2" << false << 0;
        // A missing delay turns the whole check off; it is not read as a delay of zero, which
        // would warn at 4000 seconds.
        QTest::newRow("no delay") << "<Options CheckLengthShift=\"1\" IntervalMessage=\"600\"/>" << 4000.0 << "W2"
                                  << false << 0;
        // An interval of zero suppresses the first warning as well, not just the repeated ones.
        QTest::newRow("no interval") << "<Options CheckLengthShift=\"1\" DelayTime=\"10\" IntervalMessage=\"0\"/>"
                                     << 4000.0 << "W2" << false << 0;
        QTest::newRow("not xml") << "<Options CheckLengthShift=\"1\" DelayTime=\"10\"" << 4000.0 << "W2" << false << 0;
        // Seconds beyond what a timer takes in milliseconds: the longest wait, no overflow.
        QTest::newRow("interval beyond the timer") << "<Options CheckLengthShift=\"1\" DelayTime=\"10\" IntervalMessage=\"2147484\"/>"
                                                   << 4000.0 << "W2" << true << std::numeric_limits<int>::max();
    }

    void durationCheck()
    {
        QFETCH(QString, options);
        QFETCH(double, now);
        QFETCH(QString, me);
        QFETCH(bool, warns);
        QFETCH(int, interval);
        // The options and the worker must be in place before uploadWorkshiftDurationControl()
        // runs, because the check works with what is loaded there.
        QVERIFY(server_->filePut("options", "OperLogOptions", options));
        LogBookWidget* view = home();
        view->locationInfo()->setWorkerKey(me);
        view->uploadWorkshiftDurationControl();
        // The shift ends at T0 + 43200, twelve hours after T0, and the row's seconds are added to
        // that: 1799 puts the clock at T0 + 44999.
        ses_->SetClock(T0 + 43200 + now);
        view->controlWorkshiftDuration();
        // Put back before the first comparison, because a failed QCOMPARE leaves the function at
        // once and would skip it.
        ses_->SetClock(0);
        CPopMessageBox* box = view->messageBox();
        QCOMPARE(box->isVisible(), warns);
        QCOMPARE(view->reminderTimer()->isActive(), warns);
        // One of the two timers runs at a time: the check until the shift is found overdue, the
        // reminders from then on.
        QCOMPARE(view->checkTimer()->isActive(), !warns);
        if (!warns)
            return;
        QCOMPARE(box->title(), QStringLiteral("Предупреждение"));
        QCOMPARE(box->iconType(), 3);
        // The option is in seconds and the timer in milliseconds, so 600 gives 600000. 2147484
        // seconds would be 2147484000, which is 353 more than an int can hold, and the interval
        // stops at the largest int.
        QCOMPARE(view->reminderTimer()->interval(), interval);
        // Another display mode does not stop the reminders.
        box->close();
        view->uploadRecordsIn(KelTime_to_DateTime(T0 - 86400, -1), KelTime_to_DateTime(T0 + 86400, -1));
        QVERIFY(view->reminderTimer()->isActive());
        // Called directly instead of waiting for the timer. The box was closed above, so its being
        // visible again is the work of this call.
        view->showNotifyWorkshiftLimit();
        QVERIFY(box->isVisible());
        box->close();
        // A change of the shift's row does, though the shift is not shown now.
        QVERIFY(write(other_.get(), "LogbookWorkshifts", MDR_FLAG_UPDATE, "SO", {{"endTime", T0 + 86400}}));
        deliver();
        // The end has moved twelve hours on, so the old warning no longer holds: the reminders
        // stop and the regular check takes over again.
        QVERIFY(!view->reminderTimer()->isActive());
        QVERIFY(view->checkTimer()->isActive());
    }

    void departmentTabsNeverWarn()
    {
        // Opens a tab for another department and makes it the current one, which is how it is
        // fetched below. The comparison with home() guards against testing the wrong tab.
        book_->appendLogbook("ORG1", "DEP3");
        auto* view = qobject_cast<LogBookWidget*>(book_->form()->logbooks->currentWidget());
        QVERIFY(view && view != home());
        QVERIFY(!view->checkLengthShift());
    }
};

// The book and its views are widgets, so the test needs the QApplication that this macro creates
// in main().
QTEST_MAIN(TestEvents)
#include "test_events.moc"
