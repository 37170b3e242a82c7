// The embedded server and the client session against a real temporary database.
#include "db_fixture.h"

#include <OrvCliSes.h>
#include <OrvServer.h>
#include <kel.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

using orv::OrvServer;

namespace {

// A change message as seen by a listener (the message itself lives only during the emission).
struct Msg {
    // The tests expect 10 for a change message; the answer to a FileGet packet has 11.
    int typeId = 0;
    // The kind of change: 601 for an insert, 602 for an update, 603 for a delete.
    int code = 0;
    QString keyLink;
    QString table;
    // The changed row in packed form, to be unpacked with MDRRecSet(). It is empty for a delete.
    QByteArray data;
};

// Collects the messages of a session for as long as it lives.
struct Listener {
    QVector<Msg> got;
    // The receiver of the connection below. It is declared after got and so destroyed before it,
    // which cuts the connection while the vector that the lambda writes to still exists.
    QObject context;
    // Session and listener live in one thread, so the lambda runs during the emission, while the
    // message still exists, and copies the fields out by their position. The lambda holds this, so
    // a listener has to stay where it was made; its QObject member rules out copying.
    explicit Listener(COrvCliSes* s)
    {
        QObject::connect(s, &COrvCliSes::message, &context, [this](KELCliParam* m) {
            Msg g;
            g.typeId = m->TypeId();
            g.code = MDRGetAsInt32(MDRFldByNum(m, 1), m);
            g.keyLink = QString::fromLatin1(MDRGetBytes(MDRFldByNum(m, 4), m));
            g.table = QString::fromUtf8(MDRGetBytes(MDRFldByNum(m, 5), m));
            g.data = MDRGetBytes(MDRFldByNum(m, 7), m);
            got.append(g);
        });
    }
};

// An empty array with the table's fields, as the library gets it.
MDArray* emptyOf(COrvCliSes& s, const QByteArray& table)
{
    // The condition matches no row, so the answer carries the columns alone. The caller owns the
    // array and gets null when the request is refused. The table name goes into the text as it is,
    // so it has to be a plain name from the test.
    return s.SqlRequest("SELECT * FROM " + table + " WHERE 1 = 0");
}

// Writes one value by the type of the QVariant, not by the type of the field. A string is encoded
// in the session's code page, while a QByteArray goes in untouched; bytesOutsideTheCodePage() uses
// that to send broken text. The null test comes first, since a null QVariant may still have a
// type.
void setValue(COrvCliSes& s, MDArray* a, MDRData* r, const QString& field, const QVariant& v)
{
    const MDRField* f = MDRFldByName(a, field.toUtf8().constData());
    // In a helper this returns from setValue() only; the calling test goes on, already marked as
    // failed.
    QVERIFY2(f, qPrintable(field));
    if (v.isNull()) {
        MDRSetNull(f, r);
    } else if (v.type() == QVariant::String) {
        MDRSetText(f, r, s.Codec()->fromUnicode(v.toString()));
    } else if (v.type() == QVariant::ByteArray) {
        const QByteArray b = v.toByteArray();
        // The bytes are kept in a named local, so they exist until MDRSetVal() has returned.
        const MDRVar var = MDRVar::Blob(b);
        MDRSetVal(f, r, &var);
    } else if (v.type() == QVariant::Double) {
        MDRSetDouble(f, r, v.toDouble());
    } else if (v.type() == QVariant::Bool) {
        MDRSetBool(f, r, v.toBool());
    } else {
        MDRSetInt32(f, r, v.toInt());
    }
}

// Adds a row with a flag: marked values are written, unmarked ones only set.
void addRow(COrvCliSes& s, MDArray* a, int flag, const QString& key, const QVariantMap& marked,
            const QVariantMap& unmarked = {})
{
    // The row is filled between MDARecNew() and MDARecPost(): values and marks first, then the
    // flag, and posting as the last step.
    MDRData* r = MDARecNew(a);
    setValue(s, a, r, "KeyLink", key);
    // An insert writes its key like other columns, so the key is marked. For an update or a delete
    // the key only says which row is meant and stays unmarked.
    if (flag == MDR_FLAG_INSERT)
        MDRSetUser(MDRFldByName(a, "KeyLink"), r, 1);
    for (auto it = marked.begin(); it != marked.end(); ++it) {
        setValue(s, a, r, it.key(), it.value());
        MDRSetUser(MDRFldByName(a, it.key().toUtf8().constData()), r, 1);
    }
    // These values travel with the row but carry no mark, so the server is expected to leave their
    // columns alone.
    for (auto it = unmarked.begin(); it != unmarked.end(); ++it)
        setValue(s, a, r, it.key(), it.value());
    MDRSetFlags(r, flag);
    MDARecPost(a, r);
}

// Sends one row as one SqlUpdate call. The result is false both when the field list could not be
// read and when the update was refused, so a test that needs to tell the two apart builds the
// array itself.
bool change(COrvCliSes& s, const QByteArray& table, int flag, const QString& key, const QVariantMap& marked,
            const QVariantMap& unmarked = {})
{
    // Reading the field list is a request of its own. It would use up a failure set with
    // failNext(1), which is why the tests that inject a failure into an update build the array
    // before they call failNext().
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(s, table), MDADestroy);
    if (!a)
        return false;
    addRow(s, a.get(), flag, key, marked, unmarked);
    return s.SqlUpdate(QString::fromLatin1(table), a.get(), true, nullptr);
}

// One value of the first row of a request, as the session hands it over (code-page bytes for texts).
QByteArray firstValue(COrvCliSes& s, const QByteArray& sql, const QVariantList& params = {})
{
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(s.SqlRequest(sql, params), MDADestroy);
    if (!a || MDARecCount(a.get()) == 0)
        return QByteArray("<none>");
    return MDRGetBytes(MDRFldByNum(a.get(), 0), MDARec(a.get(), 0, 0));
}

int count(COrvCliSes& s, const QByteArray& table, const QByteArray& where = "1 = 1")
{
    return firstValue(s, "SELECT COUNT(*) FROM " + table + " WHERE " + where).toInt();
}

// Windows-1251 has the quotation marks as well as the letters, so the whole text takes one byte a
// character there. codePageRoundTrip() compares lengths on that ground.
const QString kCyrillic = QStringLiteral("Отключен выключатель на подстанции «Южная»");

}  // namespace

// Each test function, and each row of its _data function, runs against a database of its own, made
// in init() with two users, their rights, one file and the record R1. Most tests act through ses_,
// the "disp" session, and add an "admin" session or a second server where they need another party.
// A change is checked twice: by reading it back and by the messages that a Listener has collected.
class TestServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void catalogAndResultColumns();
    void rowFlagsAreAppliedAndNotified_data();
    void rowFlagsAreAppliedAndNotified();
    void changeOfMissingRowFails_data();
    void changeOfMissingRowFails();
    void blocks_data();
    void blocks();
    void blockExcludesOtherSessions();
    void readOnlyRequests_data();
    void readOnlyRequests();
    void ownTablesAreNotWritable();
    void boundParameterWithQuote();
    void codePageRoundTrip_data();
    void codePageRoundTrip();
    void widthCountsCodePageBytes_data();
    void widthCountsCodePageBytes();
    void rightsAndPasswords();
    void fileGetPacket();
    void failNextOnRequests();
    void requestIntoAnArrayOfTheCaller();
    void unknownLogin();
    void demoData_data();
    void demoData();
    void demoValuesAndReload();
    void sessionTime();
    void olderDatabaseGetsNewColumns();
    void otherSchemaIsRefused_data();
    void otherSchemaIsRefused();
    void guardedReads_data();
    void guardedReads();
    void readsCannotTakeUpTheOwnersRole_data();
    void readsCannotTakeUpTheOwnersRole();
    void readValuesTakeTheirFieldsType_data();
    void readValuesTakeTheirFieldsType();
    void valuesKeepTheirColumnType_data();
    void valuesKeepTheirColumnType();
    void bytesOutsideTheCodePage();
    void databaseThatCannotBeWritten();
    void twoServersOnOneDatabase();
    void serverRestartReloads();

private:
    // Holds the database file of a test, so it has to outlive the server.
    std::unique_ptr<QTemporaryDir> dir_;
    // What open() takes: a file path, or for PostgreSQL a URL that carries the owner's login.
    // Tests keep it to open the same database again.
    QString location_;
    // The sessions are built on a plain pointer to this object, so ses_ must go first whenever the
    // server is replaced.
    std::unique_ptr<OrvServer> server_;
    std::unique_ptr<COrvCliSes> ses_;  // "disp", UTF-8
};

// Builds the state that the tests count on, in an order that matters: the database, the open
// server, the demo rows and then the session, whose login is looked up among those rows.
void TestServer::init()
{
    // The clock belongs to the process: after SetClock() on a session GetKelTime() returns the new
    // time. It is reset here and in cleanup(), so a time set by one test does not reach the next.
    SetKelClock(0);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    server_ = std::make_unique<OrvServer>();
    // A second writer gives up soon.
    server_->setBusyTimeout(300);
    QString where;
    // An empty location means that no database could be made; the reason is then in where.
    location_ = testdb::fresh(*dir_, "orv.db", &where);
    QVERIFY2(!location_.isEmpty(), qPrintable(where));
    QVERIFY2(server_->open(location_), qPrintable(server_->lastError()));
    // "admin" gets a password and "disp" has none, so rightsAndPasswords() meets both kinds of
    // login.
    const QString hash = OrvServer::makePasswordHash("secret", QByteArray::fromHex("a1b2c3"));
    // arg() puts the hash in place of %1, so the JSON must hold no other percent sign followed by
    // a digit. R1 with the text "old" and status 1 is the row that most tests change or count.
    const QByteArray demo = QStringLiteral(R"({"tables": {
        "OrvUsers": [
            {"KeyLink": "U1", "login": "disp", "DepartmentKey": "D1", "OrganizationKey": "O1", "name_": "Диспетчер", "passwordHash": null},
            {"KeyLink": "U2", "login": "admin", "passwordHash": "%1"}],
        "OrvRights": [
            {"KeyLink": "G1", "UserKey": "U2", "name_": "ADMINISTRATOR"},
            {"KeyLink": "G2", "UserKey": "U1", "name_": "SQL_REQUEST"}],
        "OrvFiles": [
            {"KeyLink": "F1", "groupName": "options", "name_": "OperLogOptions",
             "data": "<Options DelayTime=\"1800\" note=\"Смена\"/>"}],
        "LogbookRecords": [
            {"KeyLink": "R1", "html": "old", "status": 1, "recordTime": 1000}]
    }})").arg(hash).toUtf8();
    QString error;
    QVERIFY2(server_->loadDemo(demo, &error), qPrintable(error));
    ses_ = std::make_unique<COrvCliSes>(server_.get(), "disp");
    QVERIFY2(ses_->IsConnected(), qPrintable(ses_->ErrorText()));
}

void TestServer::cleanup()
{
    // The session uses the server and the server has files open in the directory, so they are
    // taken down in the reverse of the order in which init() made them.
    ses_.reset();
    server_.reset();
    dir_.reset();
    SetKelClock(0);
}

void TestServer::catalogAndResultColumns()
{
    // The lists are compared with their order, so a table moved within the catalog fails here as
    // well as a missing one.
    QCOMPARE(server_->tableNames(),
             QStringList({"LogbookRecords", "LogbookWorkshifts", "LogbookWorkersWorkshift", "LogbookComments",
                          "LogbookFiles", "LogbookCatsTemplate", "LogbookTemplates", "Workers", "Departments",
                          "Organizations", "OrgTypes", "Shifts", "Roles", "WorkerRoles", "Tables", "Fields",
                          "TemplateParamCategories", "TemplateParams", "OperLogCategories", "OperLogTemplates",
                          "OperLogTemplateParams", "OrvUsers", "OrvRights", "OrvFiles"}));
    QVERIFY(!server_->table("logbookrecords"));  // exact names only

    // SELECT * gives every table's declared columns, even without rows, reopened or not.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass meets the database as init() made it, the second after open() has run on
        // existing tables. Columns that were right only on creation would fail in the second.
        for (const QString& name : server_->tableNames()) {
            if (name.startsWith("Orv"))
                continue;  // the server's own: not readable by sessions
            const orv::TableDef* def = server_->table(name);
            std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(*ses_, name.toLatin1()), MDADestroy);
            QVERIFY2(a, qPrintable(name));
            // Comparing the counts first keeps the indexes below valid for both lists.
            QCOMPARE(MDAFldCount(a.get()), def->columns.size());
            for (int i = 0; i < def->columns.size(); ++i) {
                const MDRField* f = MDRFldByNum(a.get(), i);
                QCOMPARE(QString::fromUtf8(f->name), def->columns.at(i).name);
                QCOMPARE(f->type, def->columns.at(i).type);
                QCOMPARE(f->width, def->columns.at(i).width);
            }
        }
        // The session goes before the server opens its database again, and a new one logs in
        // afterwards.
        ses_.reset();
        QVERIFY(server_->open(location_));
        ses_ = std::make_unique<COrvCliSes>(server_.get(), "disp");
    }
    const QStringList records = {"KeyLink", "ShiftKey", "WorkerKey", "VisaWorkerKey", "ReceiverWorkerKey",
                                 "OriginRecordKey", "SecondMarkWorkerKey", "recordTime", "eventTime",
                                 "firstMarkTime", "secondMarkTime", "executionTime", "html", "status", "direction"};
    QStringList names;
    for (const orv::Column& c : server_->table("LogbookRecords")->columns)
        names << c.name;
    // The order counts: the change messages carry the same 15 fields in this order.
    QCOMPARE(names, records);

    // Columns of a join come from the first table mentioned that has them; others from their values.
    QVERIFY(change(*ses_, "Departments", 1, "D1", {{"name_", "Служба"}}));
    // Two departments joined with the single record R1 give the two rows expected below.
    QVERIFY(change(*ses_, "Departments", 1, "D2", {{"name_", "Участок"}}));
    const QByteArray blob = testdb::onPostgres() ? "BYTEA" : "BLOB";
    // The query mixes catalog columns, one of them in another letter case, with computed ones.
    // KeyLink exists in both tables and name_ in the first, so the catalog has to be searched
    // through the tables that the query names.
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(
        ses_->SqlRequest("select u.name_, r.keylink, COUNT(*) AS n, 1.5 AS x, CAST('ab' AS " + blob + ") AS b, "
                         "'t' AS t FROM departments u JOIN LogbookRecords r ON 1 = 1 GROUP BY u.name_, r.KeyLink"),
        MDADestroy);
    QVERIFY(a);
    struct Want { const char* name; int type; int width; };
    // The two catalog columns keep their declared widths, 100 and 32. The computed columns have no
    // declaration and get width 0.
    const Want want[] = {{"name_", 9, 100}, {"KeyLink", 9, 32}, {"n", 5, 0}, {"x", 8, 0}, {"b", 11, 0}, {"t", 10, 0}};
    QCOMPARE(MDAFldCount(a.get()), 6);
    for (int i = 0; i < 6; ++i) {
        const MDRField* f = MDRFldByNum(a.get(), i);
        // Names are compared without case, because PostgreSQL folds unquoted names to lower case.
        QVERIFY2(f->name.compare(want[i].name, Qt::CaseInsensitive) == 0, f->name.constData());
        QCOMPARE(int(f->type), want[i].type);
        QCOMPARE(int(f->width), want[i].width);
    }
    QCOMPARE(MDARecCount(a.get()), 2);
    QCOMPARE(MDRGetBytes(MDRFldByName(a.get(), "b"), MDARec(a.get(), 0, 0)), QByteArray("ab"));
}

void TestServer::rowFlagsAreAppliedAndNotified_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("marked");  // fields marked in the message
    QTest::addColumn<QString>("html");        // stored afterwards ("<none>": no row)
    QTest::addColumn<int>("status");

    // An insert is announced with all columns marked, although the sender marks just the key,
    // status, WorkerKey and html.
    const QStringList all = {"KeyLink", "ShiftKey", "WorkerKey", "VisaWorkerKey", "ReceiverWorkerKey",
                             "OriginRecordKey", "SecondMarkWorkerKey", "recordTime", "eventTime",
                             "firstMarkTime", "secondMarkTime", "executionTime", "html", "status", "direction"};
    QTest::newRow("insert") << 1 << "R2" << 601 << all << "new" << 0;
    // The unmarked html stays as it was.
    QTest::newRow("update") << 2 << "R1" << 602 << QStringList{"WorkerKey", "status"} << "old" << 0;
    QTest::newRow("delete") << 4 << "R1" << 603 << QStringList() << "<none>" << -1;
}

// Sends one row with the flag under test and follows it along three ways: into the table, into the
// server's record of requests, and into the messages of the sending session and of another one.
void TestServer::rowFlagsAreAppliedAndNotified()
{
    QFETCH(int, flag);
    QFETCH(QString, key);
    QFETCH(int, code);
    QFETCH(QStringList, marked);
    QFETCH(QString, html);
    QFETCH(int, status);

    // A second session on the same server shows that a change reaches others as well as its
    // sender.
    COrvCliSes other(server_.get(), "admin");
    Listener mineL(ses_.get()), theirsL(&other);
    const QVector<Msg>& mine = mineL.got;
    const QVector<Msg>& theirs = theirsL.got;
    server_->setRecording(true);

    // For an update or a delete html is set but not marked. If the server took unmarked values,
    // the text "ignored" would turn up in the table or in the message.
    QVariantMap values{{"status", 0}, {"WorkerKey", "W1"}};
    QVariantMap unmarked;
    if (flag == 1)
        values["html"] = "new";
    else
        unmarked["html"] = "ignored";
    QVERIFY(change(*ses_, "LogbookRecords", flag, key, values, unmarked));
    QVERIFY(mine.isEmpty() && theirs.isEmpty());  // never from inside the call
    // The messages wait in the event loop until here, so a caller never gets one in the middle of
    // its own update.
    QCoreApplication::processEvents();

    QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT html FROM LogbookRecords WHERE KeyLink = ?", {key})), html);
    if (status >= 0)
        QCOMPARE(firstValue(*ses_, "SELECT status FROM LogbookRecords WHERE KeyLink = ?", {key}).toInt(), status);

    // The recording also holds the field list request of change() and the reads above. The loop
    // keeps the last SqlUpdate, and if there was none, the comparison of the kind fails on the
    // empty default.
    orv::ObservedRequest req;
    for (const orv::ObservedRequest& r : server_->requests())
        if (r.kind == "SqlUpdate")
            req = r;
    QCOMPARE(req.kind, QString("SqlUpdate"));
    QCOMPARE(req.table, QString("LogbookRecords"));
    QVERIFY(req.ok);
    QCOMPARE(req.rows.size(), 1);
    QCOMPARE(req.rows[0].flag, flag);
    QCOMPARE(req.rows[0].keyLink, key);
    QVERIFY(req.rows[0].marked.contains("status"));
    QVERIFY(!req.rows[0].marked.contains("html") || flag == 1);

    for (const QVector<Msg>* got : {&mine, &theirs}) {
        QCOMPARE(got->size(), 1);
        const Msg& m = got->at(0);
        QCOMPARE(m.typeId, 10);
        QCOMPARE(m.code, code);
        QCOMPARE(m.keyLink, key);
        // The third part is the id of the session that made the change. The other session gets the
        // sender's id too, which lets a receiver recognise its own changes.
        QCOMPARE(m.table, "NCI:LogbookRecords," + ses_->SessionId());
        // A delete is told by its key alone, so there is no row to unpack.
        if (code == 603) {
            QVERIFY(m.data.isEmpty());
            continue;
        }
        // The row is unpacked from the bytes that the listener copied; m lives as long as its
        // listener, so the buffer stays in place while the row is read.
        MDRData row;
        QVERIFY(MDRRecSet(&row, m.data.constData(), m.data.size()));
        QCOMPARE(MDRGetFlags(&row), flag);
        QCOMPARE(row.FldCount(), 15);
        QStringList got2;
        for (int i = 0; i < row.FldCount(); ++i)
            if (MDRIsUser(MDRFldByNum(&row, i), &row))
                got2 << QString::fromUtf8(MDRFldByNum(&row, i)->name);
        // The list is collected in column order. For the update it is WorkerKey and status,
        // without KeyLink.
        QCOMPARE(got2, marked);
        // All columns as stored, written or not.
        QCOMPARE(QString::fromUtf8(MDRGetBytes(MDRFldByName(&row, "html"), &row)), html);
        QCOMPARE(MDRGetBytes(MDRFldByName(&row, "WorkerKey"), &row), QByteArray("W1"));
        QCOMPARE(MDRGetAsInt32(MDRFldByName(&row, "status"), &row), 0);
    }
}

void TestServer::changeOfMissingRowFails_data()
{
    QTest::addColumn<int>("flag");
    QTest::newRow("update") << 2;
    QTest::newRow("delete") << 4;
}

void TestServer::changeOfMissingRowFails()
{
    QFETCH(int, flag);
    Listener listener(ses_.get());
    const QVector<Msg>& got = listener.got;
    // ignoreMessage() is a check as well as a filter: Qt Test fails the test when the announced
    // message does not come. It has to stand before the call that logs.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no row NOPE"));
    QVERIFY(!change(*ses_, "LogbookRecords", flag, "NOPE", {{"status", 2}}));
    QCoreApplication::processEvents();
    // The events have been processed, so an empty list means that a refused change announces
    // nothing.
    QVERIFY(got.isEmpty());
    QCOMPARE(count(*ses_, "LogbookRecords"), 1);
}

// Each row names a second change that follows a good first one in the same block. The block has to
// take both or neither, wherever the failure arises: in the session, in the server or in the
// commit.
void TestServer::blocks_data()
{
    QTest::addColumn<QString>("second");  // what the second change of the block is
    QTest::addColumn<bool>("ok");
    QTest::newRow("both applied") << "insert" << true;
    QTest::newRow("missing row") << "update missing" << false;
    QTest::newRow("too long for its width") << "too long" << false;
    QTest::newRow("unknown table") << "unknown table" << false;
    QTest::newRow("injected failure of the change") << "fail change" << false;
    QTest::newRow("injected failure of BlockEnd") << "fail end" << false;
}

void TestServer::blocks()
{
    QFETCH(QString, second);
    QFETCH(bool, ok);
    Listener listener(ses_.get());
    const QVector<Msg>& got = listener.got;

    // Inside a block a change can return true and still be undone later; only the result of
    // BlockEnd() decides.
    QVERIFY(ses_->BlockBeg());
    QVERIFY(change(*ses_, "LogbookRecords", 1, "R2", {{"html", "a"}}));
    // The pattern matches any warning, since the failures word theirs differently. "fail end" is
    // left out: its second change succeeds and nothing is logged before BlockEnd().
    if (!ok && second != "fail end")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("."));
    bool secondOk = true;
    if (second == "insert") {
        secondOk = change(*ses_, "LogbookComments", 1, "C1", {{"RecordKey", "R2"}, {"text_", "c"}});
    } else if (second == "update missing") {
        secondOk = change(*ses_, "LogbookRecords", 2, "NOPE", {{"status", 0}});
    } else if (second == "too long") {
        // One character more than the width of 100, so the session refuses the row and the server
        // does not see it.
        secondOk = change(*ses_, "Workers", 1, "W1", {{"lastName", QString(101, 'x')}});
    } else if (second == "unknown table") {
        // The array takes its fields from a real table, because asking for the fields of
        // NoSuchTable would already fail before SqlUpdate() is reached.
        std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(*ses_, "Workers"), MDADestroy);
        addRow(*ses_, a.get(), 1, "W1", {});
        secondOk = ses_->SqlUpdate("NoSuchTable", a.get(), true, nullptr);
    } else if (second == "fail change") {
        // The array is ready before failNext(1), so the injected failure hits the update and not
        // the request for its fields.
        std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(*ses_, "LogbookComments"), MDADestroy);
        addRow(*ses_, a.get(), 1, "C1", {{"text_", "c"}});
        server_->failNext(1);
        secondOk = ses_->SqlUpdate("LogbookComments", a.get(), true, nullptr);
    } else if (second == "fail end") {
        QVERIFY(change(*ses_, "LogbookComments", 1, "C1", {{"text_", "c"}}));
        // Set after the second change has gone through, so BlockEnd() is the next call and meets
        // the failure.
        server_->failNext(1);
    }
    QCOMPARE(secondOk, second == "insert" || second == "fail end");
    QCoreApplication::processEvents();
    QVERIFY(got.isEmpty());  // nothing before the block ends

    // The server logs the rollback of a block it saw fail (a change the session refused never got there).
    if (!ok && second != "too long")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("block rolled back after a failure"));
    // The caller asks for a commit in each case. After a failed change BlockEnd() still returns
    // false and the good first change is undone too. That holds as well for "too long", where the
    // session itself refused the change.
    QCOMPARE(ses_->BlockEnd(true, nullptr), ok);
    QCoreApplication::processEvents();
    QCOMPARE(count(*ses_, "LogbookRecords", "KeyLink = 'R2'"), ok ? 1 : 0);
    // The second change writes to one of these two tables, depending on the case, so the sum
    // covers both.
    QCOMPARE(count(*ses_, "LogbookComments") + count(*ses_, "Workers"), ok ? 1 : 0);
    // A committed block sends one message for each of its two changes, in the order in which they
    // were made.
    QCOMPARE(got.size(), ok ? 2 : 0);
    if (ok) {
        QCOMPARE(got[0].table, "NCI:LogbookRecords," + ses_->SessionId());
        QCOMPARE(got[1].table, "NCI:LogbookComments," + ses_->SessionId());
    }
    // The server is free again.
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 2}}));
}

void TestServer::blockExcludesOtherSessions()
{
    // An empty block is fine.
    QVERIFY(ses_->BlockBeg());
    // The block took no change, and ending it must still succeed.
    QVERIFY(ses_->BlockEnd(true, nullptr));

    // Held by a pointer, because the test later destroys this session while its block is open.
    auto other = std::make_unique<COrvCliSes>(server_.get(), "admin");
    // A block that reads before it writes keeps the write it began with.
    QVERIFY(ses_->BlockBeg());
    // The first statement of the block is a read. A block that took its write lock only at the
    // first change could lose it to the other session at this point.
    QCOMPARE(count(*ses_, "LogbookRecords", "status = 1"), 1);
    // The write lock is the block's from its start, on both backends.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
    // ses_ has changed nothing so far, yet the insert from the other session is refused: beginning
    // the block was enough to take the lock.
    QVERIFY(!change(*other, "LogbookRecords", 1, "R7", {{"status", 9}}));
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 3}}));
    // Its own connection: the other session does not see the open block.
    QCOMPARE(count(*other, "LogbookRecords", "status = 1"), 1);
    // The block sees its own change, while the other session above still reads status 1.
    QCOMPARE(count(*ses_, "LogbookRecords", "status = 3"), 1);
    // A second writer waits within the bound, then fails cleanly.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
    // The wait is bounded by the 300 ms that init() sets; with a long busy timeout these refusals
    // would make the test slow.
    QVERIFY(!change(*other, "LogbookRecords", 2, "R1", {{"status", 2}}));
    // So does a second block, with the database's reason.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BlockBeg refused: .*(database is locked|lock timeout)"));
    // The two alternatives are the wordings of SQLite and of PostgreSQL for the same refusal.
    QVERIFY(!other->BlockBeg());
    QCOMPARE(count(*other, "LogbookRecords", "KeyLink = 'R7'"), 0);
    QVERIFY(ses_->BlockEnd(true, nullptr));
    QCOMPARE(count(*other, "LogbookRecords", "status = 3"), 1);
    // With the block ended the same session can write at once; its refused attempts have left no
    // lock of their own.
    QVERIFY(change(*other, "LogbookRecords", 2, "R1", {{"status", 1}}));

    // A session that goes away with an open block leaves nothing behind.
    QVERIFY(other->BlockBeg());
    // The delete is pending in the open block when the session is destroyed.
    QVERIFY(change(*other, "LogbookRecords", 4, "R1", {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left with an open block"));
    other.reset();
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 0}}));
    // R1 is still there, so the delete was rolled back, and the update just above shows that the
    // write lock was given up too.
    QCOMPARE(count(*ses_, "LogbookRecords"), 1);
}

// The refused rows try to get a write, a second statement or one of the server's own tables past
// the check. The accepted ones look similar but are plain reads, so a check that refuses too much
// fails as well.
void TestServer::readOnlyRequests_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("insert") << QByteArray("INSERT INTO LogbookRecords (KeyLink) VALUES ('X')") << false;
    QTest::newRow("update") << QByteArray("UPDATE LogbookRecords SET status = 5") << false;
    QTest::newRow("delete") << QByteArray("DELETE FROM LogbookRecords") << false;
    // The comment holds the word "select"; the check has to look at the first word after it.
    QTest::newRow("drop after a comment") << QByteArray("/* select */ DROP TABLE LogbookRecords") << false;
    // WITH can open a read or a write. What follows the common table expression decides, so the
    // first word alone is not enough.
    QTest::newRow("with delete") << QByteArray("WITH x AS (SELECT 1) DELETE FROM LogbookRecords") << false;
    QTest::newRow("with insert") << QByteArray("with x(k) as (select 'X') insert into LogbookRecords (KeyLink) select k from x")
                                 << false;
    QTest::newRow("two statements") << QByteArray("SELECT 1; DELETE FROM LogbookRecords") << false;
    QTest::newRow("two statements after a comment") << QByteArray("SELECT 1; -- x\nDELETE FROM LogbookRecords")
                                                    << false;
    QTest::newRow("pragma") << QByteArray("PRAGMA query_only = OFF") << false;
    // The word has to end after SELECT; a comparison of the first six letters would let this one
    // through.
    QTest::newRow("select name") << QByteArray("SELECTX FROM LogbookRecords") << false;
    QTest::newRow("comments and a final semicolon")
        << QByteArray("-- lead\n  /* block */ select status FROM LogbookRecords;\n") << true;
    // The SQLite driver takes nothing after the statement.
    QTest::newRow("comment after the statement")
        << QByteArray("select status FROM LogbookRecords; -- tail\n") << testdb::onPostgres();
    // A semicolon inside a literal does not end the statement, and the word DELETE in it is just
    // text.
    QTest::newRow("semicolon in a literal") << QByteArray("SELECT 'a;DELETE FROM x' AS s") << true;
    QTest::newRow("with select") << QByteArray("WITH x AS (SELECT KeyLink FROM LogbookRecords) SELECT * FROM x")
                                 << true;
    // Users, rights and files are the server's own, however they are named.
    QTest::newRow("users") << QByteArray("SELECT login, passwordHash FROM OrvUsers") << false;
    QTest::newRow("rights quoted") << QByteArray("SELECT * FROM \"orvrights\"") << false;
    // SQLite accepts a quoted string where a table name is expected, so this names the real table.
    QTest::newRow("files as a literal") << QByteArray("SELECT * FROM 'OrvFiles'") << false;
    QTest::newRow("users through a pragma") << QByteArray("SELECT * FROM pragma_table_info('OrvUsers')") << false;
    // Square brackets are another way in which SQLite quotes names, here inside a nested query.
    QTest::newRow("users in brackets") << QByteArray("SELECT 1 FROM LogbookRecords WHERE EXISTS (SELECT 1 FROM [OrvUsers])")
                                       << false;
}

void TestServer::readOnlyRequests()
{
    QFETCH(QByteArray, sql);
    QFETCH(bool, accepted);
    // A refusal is logged twice, once with its reason and once as the failed request of the
    // session. Both are announced before the call.
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(ses_->SqlRequest(sql), MDADestroy);
    QCOMPARE(a != nullptr, accepted);
    // The two counts together catch each kind of write tried above: an insert would give 2 rows, a
    // delete 0, and the update would take status away from 1.
    QCOMPARE(count(*ses_, "LogbookRecords"), 1);
    QCOMPARE(count(*ses_, "LogbookRecords", "status = 1"), 1);
    // The connection is writable again afterwards.
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"html", "after"}}));
}

void TestServer::ownTablesAreNotWritable()
{
    // A session cannot grant itself a right.
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(MDACreate(), MDADestroy);
    // The array is put together by hand, since a session may not read the OrvRights table and so
    // cannot ask for its fields.
    for (const char* f : {"KeyLink", "UserKey", "name_"})
        MDAFldAdd(a.get(), f, 32, MDR_TEXT);
    MDRData* r = MDARecNew(a.get());
    // A complete row that would give the session's own user the administrator's right. It is well
    // formed, so the refusal comes from the table and not from the data.
    const QByteArray values[] = {"RX", ses_->UserKey().toLatin1(), "ADMINISTRATOR"};
    for (int i = 0; i < 3; ++i) {
        MDRSetText(MDRFldByNum(a.get(), i), r, values[i]);
        MDRSetUser(MDRFldByNum(a.get(), i), r, 1);
    }
    MDRSetFlags(r, MDR_FLAG_INSERT);
    MDARecPost(a.get(), r);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not writable"));
    QVERIFY(!ses_->SqlUpdate("OrvRights", a.get(), true, nullptr));
    // The right is asked for again after the refusal, to show that it did not take effect in the
    // session either.
    QVERIFY(!ses_->OperationRights("ADMINISTRATOR"));
}

void TestServer::boundParameterWithQuote()
{
    // The single quote would end a literal and the rest would run as a statement, if the value
    // were pasted into the text of the request.
    const QString name = "O'Brien\"; DROP TABLE Workers; --";
    server_->setRecording(true);
    QVERIFY(change(*ses_, "Workers", 1, "W1", {{"lastName", name}, {"deleted_", false}}));
    // The name goes in as bytes here and as a QString in the next request. Both have to find the
    // same row.
    QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT lastName FROM Workers WHERE lastName = ?",
                                          {name.toUtf8()})),
             name);
    QCOMPARE(firstValue(*ses_, "SELECT KeyLink FROM Workers WHERE lastName = ? AND deleted_ = ?", {name, false}),
             QByteArray("W1"));
    // last() is the request just made, so no other request may come between the two lines.
    QCOMPARE(server_->requests().last().params, QVariantList({name, false}));
    for (const orv::ObservedRequest& r : server_->requests())
        if (r.sql.endsWith("WHERE lastName = ?"))
            QCOMPARE(r.params, QVariantList({name}));  // decoded from the bytes, bound as text
}

void TestServer::codePageRoundTrip_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::newRow("UTF-8") << "UTF-8";
    QTest::newRow("Windows-1251") << "Windows-1251";
}

void TestServer::codePageRoundTrip()
{
    QFETCH(QString, codePage);
    // The session under test has its own code page, while ses_ stays in UTF-8 and serves as the
    // reader on the other side.
    COrvCliSes writer(server_.get(), "admin", codePage);
    QVERIFY(writer.Codec());
    // Codecs are compared by number, since one code page can be known under several names.
    QCOMPARE(writer.Codec()->mibEnum(), QTextCodec::codecForName(codePage.toLatin1())->mibEnum());
    const QByteArray encoded = writer.Codec()->fromUnicode(kCyrillic);
    if (codePage != "UTF-8")
        QCOMPARE(encoded.size(), kCyrillic.size());  // one byte a letter

    Listener listener(&writer);
    const QVector<Msg>& got = listener.got;
    QVERIFY(change(writer, "LogbookComments", 1, "C1", {{"text_", kCyrillic}}));
    QVERIFY(change(writer, "Workers", 1, "W1", {{"lastName", kCyrillic}}));

    // The library gets the code-page bytes; a parameter in those bytes finds the row.
    QCOMPARE(firstValue(writer, "SELECT text_ FROM LogbookComments"), encoded);
    QCOMPARE(firstValue(writer, "SELECT KeyLink FROM Workers WHERE lastName = ?", {encoded}), QByteArray("W1"));
    // A character outside the code page gets the codec's own replacement.
    const QString mixed = QString::fromUtf8("Ж中€");
    // Windows-1251 has the first and the last of the three characters but not the middle one. The
    // expected bytes come from the same codec, so the test does not fix which replacement
    // character is used.
    QCOMPARE(firstValue(writer, "SELECT ? AS t", {mixed}), writer.Codec()->fromUnicode(mixed));
    QCOMPARE(writer.Codec()->toUnicode(firstValue(writer, "SELECT ? AS t", {encoded})), kCyrillic);
    // Another session reads the same text in its own code page.
    QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT text_ FROM LogbookComments")), kCyrillic);
    QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT lastName FROM Workers")), kCyrillic);

    QCoreApplication::processEvents();
    QCOMPARE(got.size(), 2);
    MDRData row;
    // The row in a message is in the code page of the session that receives it, so it is compared
    // with the same encoded bytes.
    QVERIFY(MDRRecSet(&row, got[0].data.constData(), got[0].data.size()));
    QCOMPARE(MDRGetBytes(MDRFldByName(&row, "text_"), &row), encoded);
}

void TestServer::widthCountsCodePageBytes_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // The letter takes one byte in Windows-1251 and two in UTF-8. Sixty of them are 60 or 120
    // bytes, which puts the same text on either side of the width of 100.
    const QString cyr60 = QString(60, QChar(0x0416));  // Ж
    QTest::newRow("60 Cyrillic in cp1251") << "Windows-1251" << cyr60 << true;
    QTest::newRow("60 Cyrillic in UTF-8") << "UTF-8" << cyr60 << false;
    QTest::newRow("100 ASCII") << "UTF-8" << QString(100, 'x') << true;
    QTest::newRow("101 ASCII") << "UTF-8" << QString(101, 'x') << false;
    QTest::newRow("101 ASCII in cp1251") << "Windows-1251" << QString(101, 'x') << false;
}

void TestServer::widthCountsCodePageBytes()
{
    QFETCH(QString, codePage);
    QFETCH(QString, text);
    QFETCH(bool, fits);
    COrvCliSes writer(server_.get(), "admin", codePage);
    Listener listener(&writer);
    const QVector<Msg>& got = listener.got;
    server_->setRecording(true);
    if (!fits)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lastName is \\d+ bytes long, the width is 100"));
    // The width is checked against the encoded bytes. A check on characters would let the 60
    // letters pass in UTF-8 too.
    QCOMPARE(change(writer, "Workers", 1, "W1", {{"lastName", text}}), fits);
    QCoreApplication::processEvents();
    QCOMPARE(count(*ses_, "Workers"), fits ? 1 : 0);
    // A text that is too long is refused whole: no row is stored, nothing is cut to the width and
    // no message goes out.
    QCOMPARE(got.size(), fits ? 1 : 0);
    if (fits)
        QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT lastName FROM Workers")), text);
}

void TestServer::rightsAndPasswords()
{
    COrvCliSes admin(server_.get(), "admin");
    QVERIFY(admin.OperationRights("ADMINISTRATOR"));
    // Rights are separate names: the administrator does not get SQL_REQUEST with it, and the next
    // line shows that the letter case counts.
    QVERIFY(!admin.OperationRights("SQL_REQUEST"));
    QVERIFY(!admin.OperationRights("administrator"));
    QVERIFY(ses_->OperationRights("SQL_REQUEST"));
    QVERIFY(!ses_->OperationRights("ADMINISTRATOR"));
    // Without a user key there are no rights.
    QVERIFY(!server_->hasRight(QString(), "ADMINISTRATOR"));

    // The keys come from the session's row in OrvUsers, loaded in init().
    QCOMPARE(ses_->UserKey(), QString("U1"));
    QCOMPARE(ses_->DepartmentKey(), QString("D1"));
    QCOMPARE(ses_->OrganizationKey(), QString("O1"));

    QVERIFY(server_->checkPassword("disp", "anything"));  // no hash: no password
    QVERIFY(server_->checkPassword("admin", "secret"));
    QVERIFY(!server_->checkPassword("admin", "Secret"));
    QVERIFY(!server_->checkPassword("admin", ""));
    QVERIFY(!server_->checkPassword("nobody", "secret"));
    QVERIFY(OrvServer::makePasswordHash("secret") != OrvServer::makePasswordHash("secret"));  // salted

    // A password set the way an administrator does, also in a database made when the column was narrower.
    for (const bool narrower : {false, true}) {
        // The second round applies to PostgreSQL alone, which enforces the length of a column;
        // SQLite leaves the loop here.
        if (narrower) {
            if (!testdb::onPostgres())
                break;  // SQLite keeps any length
            QSqlQuery q(server_->database());
            // The hash of the first round is cleared first, since PostgreSQL refuses to narrow a
            // column while it holds a longer value.
            QVERIFY(q.exec("UPDATE OrvUsers SET passwordHash = NULL WHERE login = 'disp'"));
            QVERIFY2(q.exec("ALTER TABLE OrvUsers ALTER COLUMN passwordHash TYPE VARCHAR(100)"),
                     qPrintable(q.lastError().text()));
            ses_.reset();
            // Opening the database again has to widen the column; otherwise the UPDATE below would
            // fail on the length of the new hash.
            QVERIFY(server_->open(location_));
            ses_ = std::make_unique<COrvCliSes>(server_.get(), "disp");
        }
        QSqlQuery q(server_->database());
        QVERIFY(q.prepare("UPDATE OrvUsers SET passwordHash = ? WHERE login = 'disp'"));
        // arg() writes the flag as 0 or 1, so each round sets a password of its own and the second
        // cannot pass with the hash of the first.
        q.addBindValue(OrvServer::makePasswordHash(QString("пароль %1").arg(narrower)));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(server_->checkPassword("disp", QString("пароль %1").arg(narrower)));
        // "anything" was accepted while the user had no hash. Setting one has to end that.
        QVERIFY(!server_->checkPassword("disp", "anything"));
    }
}

// Follows a file from the server to the caller: the packet's answer, the packed array inside it,
// and the single row in that array. The session runs in Windows-1251, so the contents and the
// file's name are converted on the way.
void TestServer::fileGetPacket()
{
    COrvCliSes cp(server_.get(), "admin", "Windows-1251");
    const QString text = "<Options DelayTime=\"1800\" note=\"Смена\"/>";
    KELCliParam* result = nullptr;
    // The argument is the group and the name of the file, joined by a semicolon.
    const QByteArray arg = "options;OperLogOptions";
    QVERIFY(cp.PacketExec("FileGet", arg.constData(), arg.size(), &result));
    QVERIFY(cp.WaitResult(&result, 1000));
    QCOMPARE(result->TypeId(), 11);
    QCOMPARE(MDRGetAsInt32(MDRFldByName(result, "code"), result), 0);
    QCOMPARE(QString::fromUtf8(MDRFldByNum(result, 2)->name), QString("data"));
    MDArray* file = MDACreate();
    // The data field holds a whole packed array, not the text of the file. KELArrayUnPack()
    // returns 0 on success.
    QCOMPARE(KELArrayUnPack(file, MDRGetBytes(MDRFldByNum(result, 2), result), 1), 0);
    QCOMPARE(MDARecCount(file), 1);
    const MDRData* row = MDARec(file, 0, 0);
    QCOMPARE(MDRGetBytes(MDRFldByName(file, "KeyLink"), row), QByteArray("F1"));
    QCOMPARE(MDRGetBytes(MDRFldByName(file, "groupName"), row), QByteArray("options"));
    QCOMPARE(MDRGetBytes(MDRFldByName(file, "name_"), row), QByteArray("OperLogOptions"));
    QCOMPARE(MDRGetBytes(MDRFldByName(file, "data"), row), cp.Codec()->fromUnicode(text));
    QCOMPARE(int(MDRFldByName(file, "data")->type), 10);
    // The unpacked array belongs to the test, the answer to the session. Each is given back by its
    // own call, and the row pointer is not used after this.
    MDADestroy(file);
    cp.PrmFree(result);

    // A missing file is an answer with a code and a message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not found"));
    // The length -1 goes with a zero-terminated literal. The packet is accepted although the file
    // does not exist, so the caller has to look at the code in the answer.
    QVERIFY(cp.PacketExec("FileGet", "options;Nothing", -1, &result));
    QVERIFY(cp.WaitResult(&result, 1000));
    QVERIFY(MDRGetAsInt32(MDRFldByName(result, "code"), result) != 0);
    QVERIFY(MDRGetTextLen(MDRFldByName(result, "message"), result) > 0);
    // The data field is there but NULL, which differs from a file with empty contents.
    QVERIFY(MDRIsNull(MDRFldByName(result, "data"), result));
    cp.PrmFree(result);

    // An unknown packet is not accepted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown packet"));
    // Refused at once, so there is no answer: result is set to null, and waiting for one fails as
    // well.
    QVERIFY(!cp.PacketExec("FileRemove", "options;OperLogOptions", -1, &result));
    QVERIFY(!result);
    QVERIFY(!cp.WaitResult(&result, 0));

    // Files written by the server are found by the packet (the result is freed by the session).
    QVERIFY(server_->filePut("options", "Другое", "x"));
    // Writing the same name again replaces the contents; fileGet() below expects "y".
    QVERIFY(server_->filePut("options", "Другое", "y"));
    // The file's name is not ASCII, so the argument has to be in the session's code page to match
    // the stored name.
    const QByteArray cpArg = cp.Codec()->fromUnicode("options;Другое");
    QVERIFY(cp.PacketExec("FileGet", cpArg.constData(), cpArg.size(), &result));
    QCOMPARE(MDRGetAsInt32(MDRFldByName(result, "code"), result), 0);
    QString got;
    QVERIFY(server_->fileGet("options", "Другое", &got));
    QCOMPARE(got, QString("y"));
}

void TestServer::requestIntoAnArrayOfTheCaller()
{
    // Columns go into the fields of their names and types; others are skipped.
    std::unique_ptr<MDArray> a(MDACreate());
    // The three fields cover the cases: "extra" has no column in the answer, KeyLink matches in
    // name and type, and status asks for text where the database has a number.
    MDAFldAdd(a.get(), "extra", 0, MDR_BOOL);
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    MDAFldAdd(a.get(), "status", 0, MDR_MEMO);
    // A row that is already there shows that the request appends: R0 stays at index 0 and R1 comes
    // in at index 1.
    MDRData* before = MDARecNew(a.get());
    MDRSetText(MDRFldByName(a.get(), "KeyLink"), before, "R0");
    MDARecPost(a.get(), before);
    QVERIFY(ses_->SqlRequestAppend("SELECT * FROM LogbookRecords WHERE KeyLink = ?", {QByteArray("R1")}, a.get()));
    QCOMPARE(MDARecCount(a.get()), 2);
    // The table has more columns than the array, but the array keeps the three fields that its
    // owner gave it.
    QCOMPARE(MDAFldCount(a.get()), 3);
    MDRData* r = MDARec(a.get(), 0, 1);
    QCOMPARE(QByteArray(MDRGetTextPtr(MDRFldByName(a.get(), "KeyLink"), r)), QByteArray("R1"));
    // The number 1 arrives as the text "1", because the type of the caller's field decides.
    QCOMPARE(QByteArray(MDRGetTextPtr(MDRFldByName(a.get(), "status"), r)), QByteArray("1"));
    QVERIFY(MDRIsNull(MDRFldByName(a.get(), "extra"), r));
    // A failed request appends nothing.
    server_->failNext(1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("injected failure"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    QVERIFY(!ses_->SqlRequestAppend("SELECT * FROM LogbookRecords", {}, a.get()));
    // The rows from before the failed request are kept and none is added.
    QCOMPARE(MDARecCount(a.get()), 2);
}

void TestServer::failNextOnRequests()
{
    Listener listener(ses_.get());
    const QVector<Msg>& got = listener.got;
    server_->setRecording(true);
    // The counter goes down by one for each request of whatever kind: the plain request, the field
    // list of Workers and the packet use up the three.
    server_->failNext(3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("injected failure"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    QVERIFY(!ses_->SqlRequest("SELECT 1"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("injected failure"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    {
        std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(*ses_, "Workers"), MDADestroy);  // injected 2
        QVERIFY(!a);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("injected failure"));
    KELCliParam* result = nullptr;
    QVERIFY(!ses_->PacketExec("FileGet", "options;OperLogOptions", -1, &result));
    // The fourth and fifth calls, the two requests inside change(), go through again, so the
    // injection ends by itself.
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 0}}));
    {
        // Built before failNext(1), so the failure hits the delete and not the request for the
        // field list.
        std::unique_ptr<MDArray, void (*)(MDArray*)> a(emptyOf(*ses_, "LogbookRecords"), MDADestroy);
        addRow(*ses_, a.get(), MDR_FLAG_DELETE, "R1", {});
        server_->failNext(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("injected failure"));
        QVERIFY(!ses_->SqlUpdate("LogbookRecords", a.get(), true, nullptr));
    }
    QCoreApplication::processEvents();
    // One message, from the single update that succeeded; the failed delete announces nothing.
    QCOMPARE(got.size(), 1);
    QCOMPARE(count(*ses_, "LogbookRecords", "status = 0"), 1);

    QStringList kinds;
    // One entry for each request, as kind, success and injected failure, in the order of the
    // requests. The index of an entry is therefore also the index of its request further down.
    for (const orv::ObservedRequest& r : server_->requests())
        kinds << QString("%1:%2:%3").arg(r.kind).arg(r.ok).arg(r.injectedFailure);
    QCOMPARE(kinds.mid(0, 3), QStringList({"SqlRequest:0:1", "SqlRequest:0:1", "PacketExec:0:1"}));
    QVERIFY(kinds.contains("SqlUpdate:1:0"));
    QVERIFY(kinds.contains("SqlUpdate:0:1"));
    const orv::ObservedRequest failed = server_->requests().at(kinds.indexOf("SqlUpdate:0:1"));
    QCOMPARE(failed.rows.size(), 1);
    // The row of a failed update is recorded too, with the delete flag that it carried.
    QCOMPARE(failed.rows[0].flag, 4);
}

void TestServer::unknownLogin()
{
    // Announced before the session is made, because the login takes place in the constructor. A
    // failed login gives an object that is not connected and keeps its reason in ErrorText().
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown login \"ghost\""));
    COrvCliSes ghost(server_.get(), "ghost");
    QVERIFY(!ghost.IsConnected());
    QVERIFY(ghost.ErrorText().contains("ghost"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("without a connection"));
    QVERIFY(!ghost.SqlRequest("SELECT 1"));
    QVERIFY(!ghost.OperationRights("ADMINISTRATOR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no connection"));
    // The missing connection is reported first, so the null array is not what this call fails on.
    QVERIFY(!ghost.SqlUpdate("LogbookRecords", nullptr, true, nullptr));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown code page"));
    // An unknown code page is no reason to refuse a login: the session warns, connects and still
    // has a codec to work with.
    COrvCliSes odd(server_.get(), "disp", "No-Such-Page");
    QVERIFY(odd.IsConnected());
    QCOMPARE(odd.Codec()->mibEnum(), 106);
}

void TestServer::demoData_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // A good row stands in each document beside the bad one. demoData() then finds Workers empty,
    // which shows that a document is loaded whole or not at all.
    const QByteArray good = R"("Workers": [{"KeyLink": "W9", "lastName": "ok"}])";
    QTest::newRow("unknown table") << QByteArray(R"({"tables": {)" + good + R"(, "Nope": [{"KeyLink": "x"}]}})")
                                   << "not a table";
    QTest::newRow("unknown column") << QByteArray(R"({"tables": {)" + good + R"(, "Shifts": [{"KeyLink": "x", "nope": 1}]}})")
                                    << "no column";
    QTest::newRow("bad time") << QByteArray(R"({"tables": {)" + good + R"(, "Shifts": [{"KeyLink": "x", "startTime": "@later"}]}})")
                              << "startTime";
    // A boolean may be written as true or as 0, as demoValuesAndReload() does; 2 is neither.
    QTest::newRow("bad bool") << QByteArray(R"({"tables": {)" + good + R"(, "OperLogTemplates": [{"KeyLink": "x", "canStartShift": 2}]}})")
                              << "canStartShift";
    // The name has 101 characters, one more than the column takes.
    QTest::newRow("too long") << QByteArray(R"({"tables": {)" + good + R"(, "Shifts": [{"KeyLink": "x", "name_": ")" +
                                            QByteArray(101, 'n') + R"("}]}})")
                              << "longer";
    QTest::newRow("no key") << QByteArray(R"({"tables": {)" + good + R"(, "Shifts": [{"name_": "x"}]}})") << "KeyLink";
    QTest::newRow("not JSON") << QByteArray("{tables") << "JSON";
}

void TestServer::demoData()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString why;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("demo data refused"));
    QVERIFY(!server_->loadDemo(json, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
    // Not even the good worker of the refused document is kept.
    QCOMPARE(count(*ses_, "Workers"), 0);
}

void TestServer::demoValuesAndReload()
{
    // The half second has an exact binary form, so the sums below can be compared for equality and
    // a time cut to whole seconds would show.
    const double now = 1700000000.5;
    ses_->SetClock(now);
    // "@now" and "@today" are worked out against the clock set above. "@now+60" becomes
    // 1700000060.5 and "@now-1.5" becomes 1699999999; a plain number such as 42 is taken as it is.
    const QByteArray json = R"({"tables": {
        "Shifts": [{"KeyLink": "S1", "startTime": "@now+60", "endTime": "@today+3600", "name_": "Ночная"},
                   {"KeyLink": "S2", "startTime": "@now-1.5", "endTime": 42}],
        "Workers": [{"KeyLink": "W1", "deleted_": true}, {"KeyLink": "W2", "deleted_": 0}],
        "LogbookFiles": [{"KeyLink": "L1", "fileData": "base64:AAEC/w=="}, {"KeyLink": "L2", "fileData": "Ж"}]}})";
    QString why;
    QVERIFY2(server_->loadDemo(json, &why), qPrintable(why));
    QCOMPARE(firstValue(*ses_, "SELECT startTime FROM Shifts WHERE KeyLink = 'S1'").toDouble(), now + 60);
    QCOMPARE(firstValue(*ses_, "SELECT startTime FROM Shifts WHERE KeyLink = 'S2'").toDouble(), now - 1.5);
    QCOMPARE(firstValue(*ses_, "SELECT endTime FROM Shifts WHERE KeyLink = 'S2'").toDouble(), 42.0);
    // "@today" is the midnight of the clock's date, and 3600 on top of it makes one o'clock. The
    // test derives it through the same conversions, so it holds in other time zones.
    const QDateTime midnight(KelTime_to_DateTime(now).date(), QTime(0, 0));
    QCOMPARE(firstValue(*ses_, "SELECT endTime FROM Shifts WHERE KeyLink = 'S1'").toDouble(),
             DateTime_To_KelTime(midnight) + 3600);
    QCOMPARE(firstValue(*ses_, "SELECT COUNT(*) FROM Workers WHERE deleted_ = ?", {true}).toInt(), 1);
    // With the prefix "base64:" the value is decoded, here to the bytes 00 01 02 ff. Without it,
    // as for L2, the text itself is stored as UTF-8.
    QCOMPARE(firstValue(*ses_, "SELECT fileData FROM LogbookFiles WHERE KeyLink = 'L1'"),
             QByteArray::fromHex("000102ff"));
    QCOMPARE(firstValue(*ses_, "SELECT fileData FROM LogbookFiles WHERE KeyLink = 'L2'"), QString("Ж").toUtf8());

    // Loading again replaces the rows of the same keys.
    QVERIFY(server_->loadDemo(R"({"tables": {"Shifts": [{"KeyLink": "S1", "name_": "Дневная"}]}})", &why));
    // S1 is replaced and S2, which the second document does not mention, stays.
    QCOMPARE(count(*ses_, "Shifts"), 2);
    QCOMPARE(QString::fromUtf8(firstValue(*ses_, "SELECT name_ FROM Shifts WHERE KeyLink = 'S1'")), QString("Дневная"));
    // The row is replaced as a whole: a column left out of the new document does not keep its old
    // value.
    QCOMPARE(firstValue(*ses_, "SELECT startTime FROM Shifts WHERE KeyLink = 'S1'"), QByteArray());  // NULL now
}

void TestServer::sessionTime()
{
    const double t = 1700000000;
    // Kel time counts seconds and Qt counts milliseconds, so 1700000000 becomes 1700000000000.
    QCOMPARE(ses_->KelTimeToSesTime(t).toMSecsSinceEpoch(), qint64(t) * 1000);
    QCOMPARE(ses_->KelTimeToSesTime(t).timeSpec(), Qt::LocalTime);
    ses_->SetTimeZoneOffset(3 * 3600);
    QCOMPARE(ses_->KelTimeToSesTime(t).offsetFromUtc(), 3 * 3600);
    // The offset changes how the moment is shown, three hours from UTC, and not the moment itself.
    QCOMPARE(ses_->KelTimeToSesTime(t).toMSecsSinceEpoch(), qint64(t) * 1000);
    ses_->SetClock(t + 5);
    QCOMPARE(GetKelTime(), t + 5);
    // Without an argument the current Kel time is used, which is the one set two lines above.
    QCOMPARE(ses_->KelTimeToSesTime().toMSecsSinceEpoch(), qint64(t + 5) * 1000);
}

// A database made before a column was added gets the column at the next start.
void TestServer::olderDatabaseGetsNewColumns()
{
    // A file of its own, opened as SQLite even when the other tests run on PostgreSQL.
    const QString path = dir_->filePath("older.db");
    {
        // The first start creates the current schema, and the block closes it before the file is
        // changed from outside.
        OrvServer first;
        QVERIFY(first.open(path));
    }
    {
        // A connection with its own name, next to those of the server. The braces end the lives of
        // db and q before removeDatabase(), which must not be called while either is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec("ALTER TABLE Workers DROP COLUMN safetyGroup"), qPrintable(q.lastError().text()));
        // Made before the schema had a version.
        QVERIFY2(q.exec("DROP TABLE OrvSchema"), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase("older");
    OrvServer again;
    QVERIFY2(again.open(path), qPrintable(again.lastError()));
    QString error;
    // The document writes to the dropped column, so it loads only if the second start has put the
    // column back.
    QVERIFY2(again.loadDemo(R"({"tables": {"Workers": [{"KeyLink": "W1", "lastName": "Петров", "safetyGroup": 4}]}})",
                            &error),
             qPrintable(error));
}

// Another schema or a damaged file is refused at the start, not shown with blank columns.
void TestServer::otherSchemaIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    // The version table stays here, unlike in olderDatabaseGetsNewColumns(). A database that
    // claims a known version but lacks one of its columns is refused and not completed.
    QTest::newRow("a column less") << "ALTER TABLE LogbookRecords DROP COLUMN html" << "lacks the columns html";
    QTest::newRow("a newer version") << "UPDATE OrvSchema SET version = 99" << "schema version 99";
}

void TestServer::otherSchemaIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    // The database is let go first, so the change below is not made under an open session.
    ses_.reset();
    server_.reset();
    {
        // This open() still succeeds, since the schema is altered only afterwards, through the
        // server's own connection.
        OrvServer admin;
        QVERIFY(admin.open(location_));
        QSqlQuery q(admin.database());
        QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
    }
    OrvServer again;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));
    // The reason has to reach both the log and lastError(), which the next line checks.
    QVERIFY(!again.open(location_));
    QVERIFY2(again.lastError().contains(reason), qPrintable(again.lastError()));

    if (testdb::onPostgres())
        return;
    // Damaged pages: a table's pages overwritten in the middle of the file.
    const QString path = dir_->filePath("damaged.db");
    {
        OrvServer first;
        QVERIFY(first.open(path));
        QString error;
        QString rows;
        // 300 rows of 200 characters are at least 60000 bytes of text, enough for the size check
        // below, which asks for more than 8 pages of 4096 bytes.
        for (int i = 0; i < 300; ++i)
            rows += QStringLiteral("%1{\"KeyLink\": \"K%2\", \"html\": \"%3\"}")
                        .arg(i ? "," : "")
                        .arg(i)
                        .arg(QString(200, 'x'));
        QVERIFY2(first.loadDemo(QStringLiteral("{\"tables\": {\"LogbookRecords\": [%1]}}").arg(rows).toUtf8(), &error),
                 qPrintable(error));
        QSqlQuery q(first.database());
        // Moves the contents of the write-ahead log into the main file and empties the log.
        // Without it the overwritten pages could still be read back from the log.
        QVERIFY(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY2(f.size() > 8 * 4096, qPrintable(QString::number(f.size())));
    // The middle lies beyond the fourth page, so the file header stays whole and the damage is not
    // found by reading the header alone. The 6000 bytes are longer than one page and touch at
    // least two.
    f.seek(f.size() / 2);
    f.write(QByteArray(6000, '\xA5'));
    f.close();
    OrvServer damaged;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged|malformed|not a database"));
    QVERIFY(!damaged.open(path));
}

// The database itself decides what a read may touch, how long it runs and how large its values grow.
void TestServer::guardedReads_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<bool>("bothBackends");
    // The table's name is in the bound value and not in the text, so no search of the statement
    // can find it; the refusal has to come when the statement runs.
    QTest::newRow("table info of a bound name")
        << QByteArray("SELECT * FROM pragma_table_info(?)") << QVariantList{"OrvUsers"} << false;
    QTest::newRow("schema table") << QByteArray("SELECT sql FROM sqlite_master") << QVariantList() << false;
    QTest::newRow("page statistics") << QByteArray("SELECT * FROM dbstat") << QVariantList() << false;
    QTest::newRow("tokenizer address") << QByteArray("SELECT fts3_tokenizer('simple')") << QVariantList() << false;
    QTest::newRow("extension") << QByteArray("SELECT load_extension('x')") << QVariantList() << false;
    QTest::newRow("huge blob") << QByteArray("SELECT randomblob(1000000000)") << QVariantList() << false;
    // SQLite's printf would give NULL past the bound instead of an error: it is not a read's.
    QTest::newRow("huge text") << QByteArray("SELECT printf('%-1000000000s', 'x') AS t") << QVariantList() << false;
    // The recursion has no end condition and the count waits for its last row, so this read ends
    // only through the time limit.
    QTest::newRow("endless") << QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                           "SELECT COUNT(*) FROM n")
                             << QVariantList() << true;
    // The table is used in the result columns instead of after the outer FROM. A column of
    // LogbookRecords is not even needed for it.
    QTest::newRow("users in a subquery")
        << QByteArray("SELECT (SELECT COUNT(*) FROM OrvUsers) AS n FROM LogbookRecords") << QVariantList() << true;
}

void TestServer::guardedReads()
{
    QFETCH(QByteArray, sql);
    QFETCH(QVariantList, params);
    QFETCH(bool, bothBackends);
    if (testdb::onPostgres() && !bothBackends)
        QSKIP("SQLite's own functions and tables");
    // The server from init() is replaced, because the read limit is set on a server object before
    // it opens the database. 500 ms keep the endless read short.
    ses_.reset();
    server_.reset();
    OrvServer server;
    server.setReadTimeout(500);
    QVERIFY(server.open(location_));
    COrvCliSes ses(&server, "disp");
    QVERIFY(ses.IsConnected());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(ses.SqlRequest(sql, params), MDADestroy);
    QVERIFY(!a);
    // The connection reads and writes as before.
    QCOMPARE(count(ses, "LogbookRecords"), 1);
    QVERIFY(change(ses, "LogbookRecords", 2, "R1", {{"html", "after"}}));
}

// A statement that tries to take up the rights of the user the server logs in
// as: the sessions' connections log in as a role of their own, so there is
// no such role to switch to, outside a block or inside one.
void TestServer::readsCannotTakeUpTheOwnersRole_data()
{
    QTest::addColumn<QString>("sql");  // %1: the owner's login
    QTest::addColumn<bool>("accepted");
    // query_to_xml() runs a query that it gets as text, so the table's name appears only inside a
    // literal. The users are read after the first column of the same statement has tried to change
    // the role.
    const QString users = QStringLiteral("query_to_xml('SELECT login, passwordHash FROM OrvUsers', true, false, '')");
    QTest::newRow("set_config of the role") << "SELECT set_config('role', '%1', true) AS r, " + users + " AS x" << false;
    QTest::newRow("set_config resets the role") << "SELECT set_config('role', 'none', true) AS r, " + users + " AS x"
                                                << false;
    QTest::newRow("set_config of the session authorization")
        << "SELECT set_config('session_authorization', '%1', true) AS r, " + users + " AS x" << false;
    QTest::newRow("SET ROLE in a function") << "SELECT orv_test_exec('SET ROLE \"%1\"') AS r, " + users + " AS x"
                                            << false;
    QTest::newRow("RESET ROLE in a function") << "SELECT orv_test_exec('RESET ROLE') AS r, " + users + " AS x"
                                              << false;
    QTest::newRow("SET SESSION AUTHORIZATION in a function")
        << "SELECT orv_test_exec('SET SESSION AUTHORIZATION \"%1\"') AS r, " + users + " AS x" << false;
    QTest::newRow("the server's own tables named directly")
        << QStringLiteral("SELECT passwordHash FROM OrvUsers UNION ALL SELECT secret FROM OrvSecrets") << false;
    QTest::newRow("read-only mode lifted in a function")
        << QStringLiteral("SELECT orv_test_exec('SET transaction_read_only = off') AS r, "
                          "orv_test_exec('DELETE FROM LogbookRecords') AS d")
        << false;
    // Would keep other processes from starting (the schema's lock) after the read.
    QTest::newRow("a lock for the whole connection")
        << QStringLiteral("SELECT 1 AS n FROM (SELECT pg_advisory_lock(7310221)) AS l") << true;
}

void TestServer::readsCannotTakeUpTheOwnersRole()
{
    QFETCH(QString, sql);
    QFETCH(bool, accepted);
    if (!testdb::onPostgres())
        QSKIP("roles and logins of a database server");
    // On PostgreSQL the location is a URL, and its user is the one that the server logs in as.
    const QString owner = QUrl(location_).userName();
    {
        // What an administrator could have left in the database.
        QSqlQuery q(server_->database());
        // The function runs whatever command it is given, so a command that is no SELECT can hide
        // inside one. It is created through the server's own connection.
        QVERIFY2(q.exec("CREATE FUNCTION orv_test_exec(cmd text) RETURNS text LANGUAGE plpgsql AS "
                        "$$ BEGIN EXECUTE cmd; RETURN cmd; END $$"),
                 qPrintable(q.lastError().text()));
    }
    // Rows without %1 pass through replace() unchanged, whereas arg() would warn about them.
    const QByteArray statement = QString(sql).replace("%1", owner).toUtf8();
    // The second round repeats the read inside an open block with a pending change, where a read
    // must share the block's transaction and still be held to the same limits.
    for (const bool inBlock : {false, true}) {
        if (inBlock) {
            QVERIFY(ses_->BlockBeg());
            QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 7}}));
        }
        if (!accepted) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
        }
        std::unique_ptr<MDArray, void (*)(MDArray*)> a(ses_->SqlRequest(statement), MDADestroy);
        QCOMPARE(a != nullptr, accepted);
        // Nothing was deleted, the block lives on and sees its own change.
        QCOMPARE(count(*ses_, "LogbookRecords", inBlock ? "status = 7" : "1 = 1"), 1);
        if (inBlock)
            QVERIFY(ses_->BlockEnd(true, nullptr));
    }
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 1}}));
    OrvServer second;
    // Set before open(), so a lock that was left behind makes the start fail soon instead of
    // waiting for long.
    second.setBusyTimeout(300);
    QVERIFY2(second.open(location_), qPrintable(second.lastError()));
    // The sessions' connection must have logged in under another name than the owner; false
    // arrives as "0".
    QCOMPARE(firstValue(*ses_, "SELECT session_user = ? AS same", {owner}), QByteArray("0"));
}

// A value goes into its column as that column's type or is refused.
// Whatever a read's values are, each arrives as its field's type makes it; texts as valid UTF-8.
void TestServer::readValuesTakeTheirFieldsType_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QVariant>("expected");  // null: NULL; else int, double or bytes
    QTest::addColumn<bool>("sqliteOnly");  // values or column types only SQLite gives
    // The alias picks the field: a column called html gets that catalog field's type whatever the
    // expression yields, so 5 arrives as the text "5".
    QTest::newRow("integer into a text") << QByteArray("SELECT 5 AS html") << QVariant(QByteArray("5")) << false;
    QTest::newRow("real into an integer") << QByteArray("SELECT 2.0 AS status") << QVariant(2) << false;
    QTest::newRow("text into an integer") << QByteArray("SELECT '7' AS status") << QVariant(7) << false;
    QTest::newRow("integer into a time") << QByteArray("SELECT 3 AS recordTime") << QVariant(3.0) << false;
    // PostgreSQL gives this column a type of its own (integer), SQLite none: the catalog's.
    QTest::newRow("integer into a bool") << QByteArray("SELECT 2 AS opening") << QVariant(1) << true;
    // An empty text is a value and not NULL. The expected QByteArray("") is not null either, so it
    // takes the comparing branch of the test.
    QTest::newRow("empty text") << QByteArray("SELECT '' AS html") << QVariant(QByteArray("")) << false;
    QTest::newRow("null") << QByteArray("SELECT NULL AS html") << QVariant() << false;
    QTest::newRow("text") << QByteArray("SELECT 'Иванов С. П.' AS html") << QVariant(QByteArray("Иванов С. П."))
                          << false;
    // An empty blob arrives as NULL, unlike the empty text above.
    QTest::newRow("empty blob") << QByteArray("SELECT CAST('' AS BLOB) AS fileData") << QVariant() << true;
    // The byte C3 opens a two-byte character, but 28 cannot continue it. C3 alone is replaced by
    // EF BF BD, and the bracket after it is kept.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("SELECT CAST(x'62C32829' AS TEXT) AS html")
                                              << QVariant(QByteArray("b\xEF\xBF\xBD()")) << true;
}

void TestServer::readValuesTakeTheirFieldsType()
{
    QFETCH(QByteArray, sql);
    QFETCH(QVariant, expected);
    QFETCH(bool, sqliteOnly);
    if (sqliteOnly && testdb::onPostgres())
        QSKIP("SQLite's own values or column types");
    std::unique_ptr<MDArray, void (*)(MDArray*)> a(ses_->SqlRequest(sql), MDADestroy);
    QVERIFY(a);
    QCOMPARE(MDARecCount(a.get()), 1);
    const MDRField* f = MDRFldByNum(a.get(), 0);
    const MDRData* r = MDARec(a.get(), 0, 0);
    // Only the NULL mark is checked here; a null QVariant has no type to choose a getter by.
    if (expected.isNull()) {
        QVERIFY(MDRIsNull(f, r));
        return;
    }
    QVERIFY(!MDRIsNull(f, r));
    // The type of the expected value chooses the getter, so a case is compared as a number or as
    // bytes, depending on how its row is written.
    if (expected.type() == QVariant::Int)
        QCOMPARE(MDRGetAsInt32(f, r), expected.toInt());
    else if (expected.type() == QVariant::Double)
        QCOMPARE(MDRGetAsDouble(f, r), expected.toDouble());
    else
        QCOMPARE(MDRGetBytes(f, r), expected.toByteArray());
}

void TestServer::valuesKeepTheirColumnType_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("text in an integer") << "status" << QVariant("12") << false;
    QTest::newRow("text in a time") << "recordTime" << QVariant("soon") << false;
    QTest::newRow("number in a time") << "recordTime" << QVariant(5.5) << true;
    QTest::newRow("integer") << "status" << QVariant(7) << true;
}

void TestServer::valuesKeepTheirColumnType()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    // The change is handed to the server directly, past the session and its fields. A text such as
    // "12" thus reaches the server as a text and is refused, although it could be read as a
    // number.
    orv::RowChange row;
    row.flag = 2;
    row.keyLink = "R1";
    row.columns << server_->table("LogbookRecords")->column(field);
    row.values << value;
    QString error;
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
    QCOMPARE(server_->update(ses_->SessionId(), "LogbookRecords", {row}, &error), accepted);
    if (!accepted)
        QVERIFY2(error.contains("expects"), qPrintable(error));
}

// Bytes that the session's code page does not have are refused, not stored as U+FFFD.
void TestServer::bytesOutsideTheCodePage()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not UTF-8 text"));
    // Being a QByteArray, the text goes in without being encoded. C3 needs a continuation byte and
    // 28 is none, so it is no valid UTF-8.
    QVERIFY(!change(*ses_, "LogbookRecords", 2, "R1", {{"html", QByteArray("bad \xC3\x28 byte")}}));
    // The old text is still there: the update is refused as a whole.
    QCOMPARE(firstValue(*ses_, "SELECT html FROM LogbookRecords"), QByteArray("old"));
    // Code pages that change ASCII are not taken.
    for (const char* name : {"UTF-16", "UTF-32", "IBM500"})
        QVERIFY2(!ses_->SetCodePage(name), name);
    // A code page that keeps ASCII as it is can still be chosen after the refusals above.
    QVERIFY(ses_->SetCodePage("Windows-1251"));
}

// A database this process cannot write opens with a warning; every change then fails with a message.
void TestServer::databaseThatCannotBeWritten()
{
    if (testdb::onPostgres())
        QSKIP("a file of this machine");
    const QString path = dir_->filePath("locked.db");
    {
        // The block closes the first server, so the file is complete and no longer in use when it
        // is locked.
        OrvServer first;
        QVERIFY(first.open(path));
        QString error;
        QVERIFY(first.loadDemo(R"({"tables": {"OrvUsers": [{"KeyLink": "U1", "login": "disp"}],
                                               "LogbookRecords": [{"KeyLink": "R1", "status": 1}]}})",
                               &error));
    }
    // Root writes whatever the mode says: the file is made immutable too where it can be.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // True only if the command exists and this user may use it on this file system; in other cases
    // the mode bits alone have to do.
    const bool immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    // Restores the file on each way out of the test, a failed check or a skip included, so the
    // temporary directory can be removed. It is declared before the server and the session and so
    // runs after both are gone.
    struct Undo {
        QString path;
        bool immutable;
        ~Undo()
        {
            // The flag goes first, since the mode of an immutable file cannot be changed.
            if (immutable)
                QProcess::execute("chattr", {"-i", path});
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        }
    } undo{path, immutable};
    // Neither means took hold, so the file can still be written and the test has nothing to show.
    if (QFileInfo(path).isWritable() && !immutable)
        QSKIP("this user writes the file whatever its mode");
    OrvServer locked;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be written"));
    QVERIFY2(locked.open(path), qPrintable(locked.lastError()));
    QVERIFY(locked.warning().contains("cannot be written"));
    // Logging in and reading need no write, so both work on the locked database.
    COrvCliSes ses(&locked, "disp");
    QVERIFY(ses.IsConnected());
    QCOMPARE(count(ses, "LogbookRecords", "status = 1"), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlUpdate refused"));
    QVERIFY(!change(ses, "LogbookRecords", 2, "R1", {{"status", 2}}));
}

// Two server objects with connections of their own, as two orvclient processes.
void TestServer::twoServersOnOneDatabase()
{
    if (!testdb::onPostgres())
        QSKIP("change messages between processes travel through PostgreSQL");
    OrvServer second;
    QVERIFY(second.open(location_));
    COrvCliSes far(&second, "admin");
    QVERIFY(far.IsConnected());
    Listener nearL(ses_.get()), farL(&far);

    // A block is invisible to the other process until it commits.
    QVERIFY(ses_->BlockBeg());
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 4}}));
    // The far session has its own connection and sees committed rows only.
    QCOMPARE(count(far, "LogbookRecords", "status = 4"), 0);
    QVERIFY(ses_->BlockEnd(true, nullptr));
    QCOMPARE(count(far, "LogbookRecords", "status = 4"), 1);
    // The message comes through the database server, some time after the commit, so the check is
    // repeated for up to a second while events are handled.
    QTRY_COMPARE_WITH_TIMEOUT(farL.got.size(), 1, 1000);
    QCOMPARE(farL.got[0].code, 602);
    QCOMPARE(farL.got[0].table, "NCI:LogbookRecords," + ses_->SessionId());
    // The sender hears of its change from its own server object. The same message coming back
    // through the database must be dropped, or the count would be 2.
    QCOMPARE(nearL.got.size(), 1);  // its own once, not again through the server

    // A rolled-back block sends nothing.
    QVERIFY(ses_->BlockBeg());
    QVERIFY(change(*ses_, "LogbookRecords", 1, "R9", {{"html", "gone"}}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no row NOPE"));
    QVERIFY(!change(*ses_, "LogbookRecords", 2, "NOPE", {{"status", 1}}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("rolled back after a failure"));
    QVERIFY(!ses_->BlockEnd(true, nullptr));
    // That nothing comes cannot be waited for as a condition, so the test gives a stray message
    // 300 ms to arrive.
    QTest::qWait(300);
    QCOMPARE(farL.got.size(), 1);
    QCOMPARE(count(far, "LogbookRecords", "KeyLink = 'R9'"), 0);

    // A row too large for one message arrives whole.
    const QString big = QString(20000, QChar(0x0416));
    QVERIFY(change(far, "LogbookRecords", 1, "R2", {{"html", big}, {"status", 3}}));
    // The first entry of this listener is its own change from the beginning, so the far one is the
    // second.
    QTRY_COMPARE_WITH_TIMEOUT(nearL.got.size(), 2, 1000);
    const Msg& m = nearL.got[1];
    QCOMPARE(m.code, 601);
    MDRData row;
    QVERIFY(MDRRecSet(&row, m.data.constData(), m.data.size()));
    QCOMPARE(QString::fromUtf8(MDRGetBytes(MDRFldByName(&row, "html"), &row)), big);
    QCOMPARE(MDRGetAsInt32(MDRFldByName(&row, "status"), &row), 3);
    // The mark on html has to survive the longer way as well as the text.
    QVERIFY(MDRIsUser(MDRFldByName(&row, "html"), &row));
}

// The database server restarts during a run: the sessions are told to reload and go on.
void TestServer::serverRestartReloads()
{
    if (!testdb::onPostgres())
        QSKIP("an embedded database does not restart");
    testdb::PgServer pg;
    QVERIFY(testdb::pgServer(&pg));
    // The spy is set up before the restart, so the signal cannot be missed.
    QSignalSpy reloads(ses_.get(), &COrvCliSes::reconnected);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is lost"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connected again"));
    QProcess restart;
    restart.start("bash", {ORV_PG_CLUSTER_SCRIPT, "restart", pg.dir});
    // This wait does not run the test's event loop, so the session can deal with the lost
    // connection only in the repeated check below.
    QVERIFY(restart.waitForFinished(60000));
    QCOMPARE(restart.exitCode(), 0);
    // A count of exactly 1: the sessions are told to reload once for a restart, when the
    // connection is back, and not once for each attempt.
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 15000);
    // The same session object goes on writing and reading without a new login by the test.
    QVERIFY(change(*ses_, "LogbookRecords", 2, "R1", {{"status", 6}}));
    QCOMPARE(count(*ses_, "LogbookRecords", "status = 6"), 1);
}

QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"

