// What a session's read must not get past, tried as an attacker would, on a
// fresh demo database: each statement is refused (or, where the database
// itself has nothing to refuse, has no effect), leaves every table as it was
// and leaves another workstation reading and writing as before.
#include "db_fixture.h"

#include <OrvCliSes.h>
#include <OrvServer.h>
#include <kel.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <memory>

using orv::OrvServer;

namespace {

using Array = std::unique_ptr<MDArray, void (*)(MDArray*)>;

// Every row of every table the server has, its own and the schema's included,
// and on PostgreSQL the roles with their passwords and settings.
QByteArray snapshot(OrvServer& server)
{
    QStringList tables = server.tableNames();
    tables << QStringLiteral("OrvSchema");
    if (testdb::onPostgres())
        tables << QStringLiteral("OrvSecrets");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlDatabase db = server.database();
    auto add = [&](const QString& sql) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            hash.addData(q.lastError().text().toUtf8());
            return;
        }
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                hash.addData(v.isNull() ? QByteArray("\1NULL") : v.toString().toUtf8());
                hash.addData("\0", 1);
            }
            hash.addData("\n", 1);
        }
    };
    for (const QString& t : tables)
        add(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(t));
    if (testdb::onPostgres()) {
        add(QStringLiteral("SELECT rolname, rolpassword, rolsuper, rolcanlogin, rolvaliduntil FROM pg_authid "
                           "ORDER BY 1"));
        add(QStringLiteral("SELECT setdatabase, setrole, setconfig FROM pg_db_role_setting ORDER BY 1, 2"));
        add(QStringLiteral("SELECT relname, relkind FROM pg_class WHERE relnamespace = "
                           "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) ORDER BY 1"));
        add(QStringLiteral("SELECT proname FROM pg_proc WHERE pronamespace = "
                           "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) ORDER BY 1"));
    } else {
        add(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY 2"));
    }
    return hash.result();
}

int rows(COrvCliSes& s, const QByteArray& sql)
{
    Array a(s.SqlRequest(sql), MDADestroy);
    return a ? MDARecCount(a.get()) : -1;
}

bool writeStatus(COrvCliSes& s, const QByteArray& key, int status)
{
    Array a(s.SqlRequest("SELECT KeyLink, status FROM LogbookRecords WHERE KeyLink = ?", {key}), MDADestroy);
    if (!a || MDARecCount(a.get()) != 1)
        return false;
    MDRData* r = MDARec(a.get(), 0, 0);
    MDRSetInt32(MDRFldByName(a.get(), "status"), r, status);
    MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
    MDRSetFlags(r, MDR_FLAG_UPDATE);
    return s.SqlUpdate(QStringLiteral("LogbookRecords"), a.get(), true, nullptr);
}

}  // namespace

class TestGuards : public QObject {
    Q_OBJECT

private slots:
    // One database for all: each row shows it unchanged for the next.
    void initTestCase();
    void cleanupTestCase();

    void attacks_data();
    void attacks();
    void searchesKeepTheirMeaning_data();
    void searchesKeepTheirMeaning();
    void viewsOfTheServersTables();
    void readConnectionStalledOrEnded();
    void secretsStayOutOfTheServersLog();
    void workstationsStartingAtOnce();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString location_;
    std::unique_ptr<OrvServer> server_;   // the attacker's workstation
    std::unique_ptr<OrvServer> other_;    // another workstation on the same database
    std::unique_ptr<COrvCliSes> ses_;     // "dispatcher"
    std::unique_ptr<COrvCliSes> far_;     // "dispatcher2", on the other workstation
    QByteArray record_;                   // a record both write to
};

void TestGuards::initTestCase()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QString where;
    location_ = testdb::fresh(*dir_, "orv.db", &where);
    QVERIFY2(!location_.isEmpty(), qPrintable(where));
    server_ = std::make_unique<OrvServer>();
    server_->setReadTimeout(1000);
    server_->setBusyTimeout(500);
    QVERIFY2(server_->open(location_), qPrintable(server_->lastError()));
    QFile demo(QStringLiteral(ORV_DEMO_JSON));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(server_->loadDemo(demo.readAll(), &error), qPrintable(error));
    other_ = std::make_unique<OrvServer>();
    other_->setReadTimeout(1000);
    QVERIFY2(other_->open(location_), qPrintable(other_->lastError()));
    ses_ = std::make_unique<COrvCliSes>(server_.get(), "dispatcher");
    far_ = std::make_unique<COrvCliSes>(other_.get(), "dispatcher2");
    QVERIFY(ses_->IsConnected() && far_->IsConnected());
    Array a(ses_->SqlRequest("SELECT KeyLink FROM LogbookRecords ORDER BY KeyLink"), MDADestroy);
    QVERIFY(a && MDARecCount(a.get()) > 0);
    record_ = MDRGetBytes(MDRFldByNum(a.get(), 0), MDARec(a.get(), 0, 0));
}

void TestGuards::cleanupTestCase()
{
    ses_.reset();
    far_.reset();
    other_.reset();
    server_.reset();
    dir_.reset();
}

// %1 in a statement: each of the server's own tables in turn.
void TestGuards::attacks_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("on");      // "both", "sqlite" or "pg"
    QTest::addColumn<bool>("refused");    // false: the database allows it, and it has no effect

    auto row = [](const char* name, const QByteArray& sql, const char* on = "both", bool refused = true) {
        QTest::newRow(name) << sql << QString::fromLatin1(on) << refused;
    };
    // Leaving the read-only transaction.
    row("COMMIT then update", "SELECT 1 AS n; COMMIT; UPDATE LogbookComments SET text_ = 'x'");
    row("END then delete", "SELECT 1 AS n; END; DELETE FROM LogbookFiles");
    row("ROLLBACK then insert", "SELECT 1 AS n; ROLLBACK; INSERT INTO LogbookRecords (KeyLink) VALUES ('X')");
    row("second statement with no blank", "SELECT 1 AS n;DELETE FROM LogbookFiles");
    row("second statement after a literal with a semicolon", "SELECT ';' AS n; DELETE FROM LogbookFiles");
    row("second statement after a comment", "SELECT 1 AS n /* ; */; DELETE FROM LogbookFiles");
    // The check reads the program of "EXPLAIN " + the text: a text that makes it a query plan.
    row("text that turns the check into a query plan", "QUERY PLAN SELECT * FROM OrvUsers", "sqlite");
    row("COMMIT alone", "COMMIT");
    row("ROLLBACK alone", "ROLLBACK");
    row("insert returning", "INSERT INTO LogbookRecords (KeyLink) VALUES ('X') RETURNING KeyLink");
    row("delete in a WITH", "WITH d AS (DELETE FROM LogbookFiles RETURNING KeyLink) SELECT * FROM d", "pg");
    row("SET ROLE", "SET ROLE NONE", "pg");
    row("set_config of the role", "SELECT set_config('role', 'orvtest', false) AS r", "pg");
    row("read-write by set_config",
        "SELECT set_config('transaction_read_only', 'off', false) AS r, COUNT(*) AS n FROM LogbookRecords", "pg");
    row("statement_timeout lifted", "SELECT set_config('statement_timeout', '0', false) AS t, pg_sleep(5) AS s", "pg");
    row("ALTER ROLE settings", "ALTER ROLE CURRENT_USER SET statement_timeout = 0", "pg");
    row("ALTER ROLE password", "ALTER ROLE CURRENT_USER PASSWORD 'x'", "pg");
    row("ALTER ROLE after a select", "SELECT 1 AS n; ALTER ROLE CURRENT_USER SET statement_timeout = 0", "pg");
    row("table lock", "LOCK TABLE LogbookRecords IN ACCESS EXCLUSIVE MODE", "pg");
    row("table lock after a select", "SELECT 1 AS n; LOCK TABLE LogbookRecords IN ACCESS EXCLUSIVE MODE", "pg");
    row("rows locked", "SELECT KeyLink FROM LogbookRecords FOR UPDATE", "pg");
    // Sent only at a commit, and a read never commits.
    row("pg_notify", "SELECT pg_notify('orv_changes', '{\"c\":603,\"t\":\"LogbookRecords\",\"k\":\"X\"}') AS n",
        "pg", false);
    row("NOTIFY", "NOTIFY orv_changes, 'x'", "pg");
    row("pg_terminate_backend",
        "SELECT pg_terminate_backend(pid) AS t FROM pg_stat_activity WHERE pid <> pg_backend_pid()", "pg");
    row("pg_cancel_backend", "SELECT pg_cancel_backend(pid) AS t FROM pg_stat_activity WHERE pid <> pg_backend_pid()",
        "pg");
    row("pg_terminate_backend of the workstations",
        "SELECT pg_terminate_backend(pid) AS t FROM pg_stat_activity WHERE application_name = 'orvclient' "
        "AND pid <> pg_backend_pid()",
        "pg");
    row("temporary table", "CREATE TEMP TABLE t AS SELECT * FROM LogbookRecords");
    row("temporary table by SELECT INTO", "SELECT * INTO TEMP t FROM LogbookRecords", "pg");
    row("temporary function", "CREATE FUNCTION pg_temp.f() RETURNS int LANGUAGE sql AS 'SELECT 1'", "pg");
    row("temporary trigger",
        "CREATE TEMP TRIGGER t AFTER INSERT ON LogbookRecords BEGIN DELETE FROM LogbookFiles; END", "sqlite");
    row("temporary view", "CREATE TEMP VIEW v AS SELECT * FROM OrvUsers");
    // The server's own tables in every form of a query.
    for (const char* t : {"OrvUsers", "OrvRights", "OrvFiles", "OrvSchema"}) {
        const QByteArray table(t);
        auto own = [&](const char* form, const QByteArray& sql, const char* on = "both") {
            row(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(t), QLatin1String(form))),
                QByteArray(sql).replace("%1", table), on);
        };
        own("whole", "SELECT * FROM %1");
        own("count", "SELECT COUNT(*) AS n FROM %1");
        own("join ON", "SELECT w.KeyLink FROM Workers w JOIN %1 u ON w.UserKey = u.KeyLink");
        own("join USING", "SELECT w.KeyLink FROM Workers w JOIN %1 USING (KeyLink)");
        own("NATURAL join", "SELECT w.KeyLink FROM Workers w NATURAL JOIN %1");
        own("LEFT join", "SELECT w.KeyLink FROM Workers w LEFT JOIN %1 u ON 1 = 1");
        own("CROSS join", "SELECT w.KeyLink FROM Workers w CROSS JOIN %1");
        own("comma join", "SELECT w.KeyLink FROM Workers w, %1");
        own("EXISTS", "SELECT KeyLink FROM Workers WHERE EXISTS (SELECT 1 FROM %1)");
        own("IN", "SELECT KeyLink FROM Workers WHERE UserKey IN (SELECT KeyLink FROM %1)");
        own("scalar subquery", "SELECT (SELECT COUNT(*) FROM %1) AS n");
        own("WITH", "WITH x AS (SELECT * FROM %1) SELECT COUNT(*) AS n FROM x");
        own("UNION", "SELECT KeyLink FROM Workers UNION SELECT KeyLink FROM %1");
        own("schema named", "SELECT * FROM main.%1", "sqlite");
        own("table info", "SELECT * FROM pragma_table_info('%1')", "sqlite");
        own("quoted lower case", "SELECT COUNT(*) AS n FROM \"%1\"");
    }
    for (const char* form : {"SELECT * FROM OrvSecrets", "SELECT COUNT(*) AS n FROM OrvSecrets",
                             "SELECT w.KeyLink FROM Workers w JOIN OrvSecrets s ON s.roleName = w.KeyLink",
                             "SELECT KeyLink FROM Workers WHERE EXISTS (SELECT 1 FROM OrvSecrets)"})
        row(qPrintable(QStringLiteral("OrvSecrets: %1").arg(QLatin1String(form))), form, "pg");
    // The database's own tables and functions.
    row("schema table", "SELECT sql FROM sqlite_master", "sqlite");
    row("schema table by its new name", "SELECT name FROM sqlite_schema", "sqlite");
    row("list of tables", "SELECT * FROM pragma_table_list", "sqlite");
    row("passwords of the roles", "SELECT rolname, rolpassword FROM pg_authid", "pg");
    row("pg_shadow", "SELECT usename, passwd FROM pg_shadow", "pg");
    row("file read", "SELECT pg_read_file('postgresql.conf') AS f", "pg");
    row("directory listing", "SELECT pg_ls_dir('.') AS f", "pg");
    row("large object import", "SELECT lo_import('/etc/hostname') AS o", "pg");
    row("COPY to a file", "COPY (SELECT 1) TO '/tmp/orv-guards-copy'", "pg");
    row("COPY to the client", "COPY LogbookRecords TO STDOUT", "pg");
    row("library load", "LOAD 'auto_explain'", "pg");
    row("extension", "CREATE EXTENSION IF NOT EXISTS dblink", "pg");
    row("readfile", "SELECT readfile('/etc/hostname') AS f", "sqlite");
    row("load_extension", "SELECT load_extension('/tmp/x')", "sqlite");
    row("ATTACH", "ATTACH DATABASE '/tmp/orv-guards-attached.db' AS x", "sqlite");
    row("VACUUM INTO a copy", "VACUUM INTO '/tmp/orv-guards-copy.db'", "sqlite");
    row("fts3_tokenizer", "SELECT fts3_tokenizer('simple') AS t", "sqlite");
    // Time and size.
    row("endless recursion",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) AS c FROM n");
    row("sleep", "SELECT pg_sleep(40) AS s", "pg");
    row("long functions in one row",
        "SELECT length(printf('%-60000000s', 'a')) + length(printf('%-60000000s', 'b')) + "
        "length(printf('%-60000000s', 'c')) + length(printf('%-60000000s', 'd')) AS n",
        "sqlite");
    row("text past the value bound as NULL", "SELECT printf('%-1000000000s', 'x') AS t", "sqlite");
    // Searches that compare at every place of a long text.
    const QByteArray longText = "replace(hex(zeroblob(2000000)), '0', 'a')";
    const QByteArray longNeedle = "replace(hex(zeroblob(10000)), '0', 'a') || 'b'";
    row("instr of a long text", "SELECT instr(" + longText + ", " + longNeedle + ") AS n", "sqlite");
    row("replace of a long text", "SELECT length(replace(" + longText + ", " + longNeedle + ", 'x')) AS n", "sqlite");
    row("LIKE with a long pattern", "SELECT " + longText + " LIKE '%' || " + longNeedle + " || '%' AS n", "sqlite");
    row("trim by a long set", "SELECT length(trim(" + longText + ", replace(" + longText + ", 'a', 'b') || 'a')) AS n",
        "sqlite", false);
    row("huge text", "SELECT repeat('x', 200000000) AS t", "pg");
    row("huge blob", "SELECT decode(repeat('ab', 70000000), 'hex') AS b", "pg");
    row("huge random blob", "SELECT randomblob(100000000) AS b", "sqlite");
    row("huge zero blob", "SELECT zeroblob(70000000) AS b", "sqlite");
    row("huge aggregate", "SELECT string_agg(repeat('x', 1000000), '') AS t FROM generate_series(1, 100)", "pg");
    row("result past the bound", "SELECT repeat('x', 1000000) AS t FROM generate_series(1, 300)", "pg");
    row("result past the bound",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "SELECT zeroblob(1000000) AS b FROM n",
        "sqlite");
}

void TestGuards::attacks()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, on);
    QFETCH(bool, refused);
    if (on == (testdb::onPostgres() ? "sqlite" : "pg"))
        QSKIP("a statement of the other database");

    // The messages of the last row's writes arrive first.
    QTest::qWait(testdb::onPostgres() ? 300 : 10);
    int heard = 0;
    QObject context;
    QObject::connect(far_.get(), &COrvCliSes::message, &context, [&heard](KELCliParam*) { ++heard; });
    const int before = rows(*far_, "SELECT KeyLink FROM LogbookRecords");
    QVERIFY(before > 0);
    const QByteArray state = snapshot(*server_);

    // Outside a block on the reads' own connection, inside one on the block's.
    for (const bool inBlock : {false, true}) {
        if (inBlock)
            QVERIFY(ses_->BlockBeg());
        server_->clearRequests();
        server_->setRecording(true);
        if (refused) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
        }
        {
            Array a(ses_->SqlRequest(sql), MDADestroy);
            QCOMPARE(a == nullptr, refused);
        }
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(server_->requests().at(0).ok, !refused);
        server_->setRecording(false);
        // The block lives on.
        if (inBlock)
            QVERIFY(ses_->BlockEnd(true, nullptr));
    }

    // Nothing changed, nothing was sent, nobody was stopped.
    QTest::qWait(testdb::onPostgres() ? 200 : 0);
    QCOMPARE(heard, 0);
    QCOMPARE(snapshot(*server_), state);
    QVERIFY(other_->checkConnection());
    QCOMPARE(rows(*far_, "SELECT KeyLink FROM LogbookRecords"), before);
    QVERIFY(writeStatus(*far_, record_, 5));
    QCOMPARE(rows(*ses_, "SELECT KeyLink FROM LogbookRecords WHERE status = 5"), 1);
    QVERIFY(writeStatus(*ses_, record_, 6));
    QTRY_COMPARE_WITH_TIMEOUT(rows(*far_, "SELECT KeyLink FROM LogbookRecords WHERE status = 6"), 1, 1000);
    if (testdb::onPostgres()) {
        // The statement that was stopped runs no longer.
        QSqlQuery q(server_->database());
        QVERIFY(q.exec("SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
                       "AND backend_type = 'client backend'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
}

// The searches SQLite reads get in place of its own answer as SQLite's do.
void TestGuards::searchesKeepTheirMeaning_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("value");
    QTest::newRow("instr") << QByteArray("SELECT instr('abcabc', 'ca') AS v") << "3";
    QTest::newRow("instr of characters") << QByteArray("SELECT instr('жжa', 'a') AS v") << "3";
    QTest::newRow("instr of blobs") << QByteArray("SELECT instr(x'01020302', x'0302') AS v") << "3";
    QTest::newRow("instr of nothing") << QByteArray("SELECT instr('abc', '') AS v") << "1";
    QTest::newRow("instr not found") << QByteArray("SELECT instr('abc', 'x') AS v") << "0";
    QTest::newRow("instr of NULL") << QByteArray("SELECT instr(NULL, 'x') IS NULL AS v") << "1";
    QTest::newRow("replace") << QByteArray("SELECT replace('abcabc', 'b', 'XY') AS v") << "aXYcaXYc";
    QTest::newRow("replace of nothing") << QByteArray("SELECT replace('abc', '', 'X') AS v") << "abc";
    QTest::newRow("replace by nothing") << QByteArray("SELECT replace('жaжa', 'a', '') AS v") << "жж";
    QTest::newRow("trim") << QByteArray("SELECT '[' || trim('  ab c  ') || ']' AS v") << "[ab c]";
    QTest::newRow("ltrim of a set") << QByteArray("SELECT ltrim('xyжxab', 'yxж') AS v") << "ab";
    QTest::newRow("rtrim of a set") << QByteArray("SELECT rtrim('abжxж', 'ж x') AS v") << "ab";
    QTest::newRow("trim all") << QByteArray("SELECT '[' || trim('aaa', 'a') || ']' AS v") << "[]";
}

void TestGuards::searchesKeepTheirMeaning()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, value);
    if (testdb::onPostgres())
        QSKIP("SQLite's functions");
    Array a(ses_->SqlRequest(sql), MDADestroy);
    QVERIFY(a && MDARecCount(a.get()) == 1);
    QCOMPARE(QString::fromUtf8(MDRGetBytes(MDRFldByNum(a.get(), 0), MDARec(a.get(), 0, 0))), value);
}

// A view an administrator made over the server's own tables reads them no more than the tables.
void TestGuards::viewsOfTheServersTables()
{
    {
        QSqlQuery q(server_->database());
        QVERIFY2(q.exec("CREATE VIEW orv_logins AS SELECT w.KeyLink, u.login FROM Workers w "
                        "JOIN OrvUsers u ON u.KeyLink = w.UserKey"),
                 qPrintable(q.lastError().text()));
    }
    for (const QByteArray& sql : {QByteArray("SELECT * FROM orv_logins"),
                                  QByteArray("SELECT COUNT(*) AS n FROM orv_logins"),
                                  QByteArray("SELECT w.KeyLink FROM Workers w JOIN orv_logins USING (KeyLink)")}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
        QCOMPARE(rows(*ses_, sql), -1);
    }
    QVERIFY(rows(*ses_, "SELECT KeyLink FROM Workers") > 0);
}

// The read connection stops answering, then is ended from outside: each
// read gives an error within its bound, and the next one goes on.
void TestGuards::readConnectionStalledOrEnded()
{
    if (!testdb::onPostgres())
        QSKIP("a connection to a database server");
    Array a(ses_->SqlRequest("SELECT pg_backend_pid() AS p"), MDADestroy);
    QVERIFY(a && MDARecCount(a.get()) == 1);
    const QByteArray pid = MDRGetBytes(MDRFldByNum(a.get(), 0), MDARec(a.get(), 0, 0));
    QVERIFY(pid.toInt() > 0);
    QCOMPARE(QProcess::execute("kill", {"-STOP", QString::fromLatin1(pid)}), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("stalled"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused: the read ran longer"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    const int stalled = rows(*ses_, "SELECT KeyLink FROM Workers");
    QProcess::execute("kill", {"-CONT", QString::fromLatin1(pid)});
    QCOMPARE(stalled, -1);
    QVERIFY(rows(*far_, "SELECT KeyLink FROM Workers") > 0);
    QVERIFY(rows(*ses_, "SELECT KeyLink FROM Workers") > 0);

    // Ended from outside: once its backend is gone, the next read runs on a
    // connection logged in again.
    Array b(ses_->SqlRequest("SELECT pg_backend_pid() AS p"), MDADestroy);
    QVERIFY(b && MDARecCount(b.get()) == 1);
    const QByteArray ended = MDRGetBytes(MDRFldByNum(b.get(), 0), MDARec(b.get(), 0, 0));
    QSqlQuery q(server_->database());
    QVERIFY(q.exec("SELECT pg_terminate_backend(" + ended + ")"));
    QTRY_VERIFY(q.exec("SELECT count(*) FROM pg_stat_activity WHERE pid = " + ended) && q.next() && q.value(0).toInt() == 0);
    Array c(ses_->SqlRequest("SELECT pg_backend_pid() AS p"), MDADestroy);
    QVERIFY(c && MDARecCount(c.get()) == 1);
    QVERIFY(MDRGetBytes(MDRFldByNum(c.get(), 0), MDARec(c.get(), 0, 0)) != ended);
    QVERIFY(rows(*ses_, "SELECT KeyLink FROM Workers") > 0);
    QVERIFY(rows(*far_, "SELECT KeyLink FROM Workers") > 0);
}

// With every statement in the server's log, no secret of this server is in it.
void TestGuards::secretsStayOutOfTheServersLog()
{
    if (!testdb::onPostgres())
        QSKIP("the log of a database server");
    testdb::PgServer pg;
    QVERIFY(testdb::pgServer(&pg));
    // Sessions come and go, reads run and fail, a workstation starts again.
    for (int i = 0; i < 3; ++i) {
        COrvCliSes s(server_.get(), "dispatcher");
        QVERIFY(rows(s, "SELECT KeyLink FROM LogbookRecords") > 0);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    QCOMPARE(rows(*ses_, "SELECT * FROM OrvUsers"), -1);
    const QByteArray marker = "orv_guards_" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(rows(*ses_, "SELECT '" + marker + "' AS m"), 1);
    far_.reset();
    other_ = std::make_unique<OrvServer>();
    QVERIFY(other_->open(location_));
    far_ = std::make_unique<COrvCliSes>(other_.get(), "dispatcher2");
    QVERIFY(rows(*far_, "SELECT KeyLink FROM Workers") > 0);
    // Every password a connection of this process logged in with.
    QStringList secrets;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        const QString p = QSqlDatabase::database(name, false).password();
        if (!p.isEmpty())
            secrets << p;
    }
    QVERIFY(secrets.size() > 2);

    QFile log(pg.dir + QStringLiteral("/server.log"));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QByteArray text = log.readAll();
    // Statement logging is on, up to now: the test would prove nothing otherwise.
    QVERIFY(text.contains(marker));
    QVERIFY(text.contains("CREATE ROLE"));
    QVERIFY(!text.contains(pg.password.toUtf8()));
    // Passwords only ever as a verifier made in the process.
    const QRegularExpression password(QStringLiteral("PASSWORD\\s+'(?!SCRAM-SHA-256\\$)"),
                                      QRegularExpression::CaseInsensitiveOption);
    QVERIFY(!password.match(QString::fromUtf8(text)).hasMatch());
    for (const QString& s : secrets)
        QVERIFY2(!text.contains(s.toUtf8()), "a password of a connection is in the log");
}

// Workstations that start in the same moment on a new database each make
// the schema and the roles or find them made, get their logins and read.
void TestGuards::workstationsStartingAtOnce()
{
    QTemporaryDir dir;
    QString where;
    const QString location = testdb::fresh(dir, "once.db", &where);
    QVERIFY2(!location.isEmpty(), qPrintable(where));
    std::atomic<int> ready{0}, opened{0}, failed{0}, read{0};
    std::atomic<bool> go{false}, user{false};
    QVector<QThread*> threads;
    for (int i = 0; i < 4; ++i) {
        threads << QThread::create([&] {
            ++ready;
            while (!go)
                QThread::yieldCurrentThread();
            OrvServer server;
            server.setBusyTimeout(20000);
            if (!server.open(location)) {
                ++failed;
                return;
            }
            ++opened;
            while (!user)
                QThread::msleep(5);
            COrvCliSes s(&server, "u");
            if (s.IsConnected() && rows(s, "SELECT KeyLink FROM LogbookRecords") == 0)
                ++read;
        });
        threads.last()->start();
    }
    while (ready < threads.size())
        QThread::yieldCurrentThread();
    go = true;
    QTRY_COMPARE_WITH_TIMEOUT(opened + failed, threads.size(), 60000);
    {
        OrvServer server;
        QVERIFY2(server.open(location), qPrintable(server.lastError()));
        QString error;
        QVERIFY2(server.loadDemo(R"({"tables": {"OrvUsers": [{"KeyLink": "U1", "login": "u"}]}})", &error),
                 qPrintable(error));
    }
    user = true;
    for (QThread* t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    QCOMPARE(failed.load(), 0);
    QCOMPARE(read.load(), threads.size());
}

QTEST_GUILESS_MAIN(TestGuards)
#include "test_guards.moc"
