// Calc scripts on the server: the log book's last-shift-end script against real
// shifts, scripts the interpreter refuses, and its parser under mutation.
#include <OrvCalc.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <dialogs/OpenWorkshiftDialog.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "db_fixture.h"
#include "view_fixture.h"

using viewfixture::row;

namespace {

constexpr double H = 3600;
constexpr double T0 = 1772352000;  // 2026-03-01 08:00 Moscow

// The end is a QJsonValue rather than a double so that a row can carry a null, as N3 does for a
// shift that has not ended. Times are in seconds, which is why H is 3600.
QJsonObject shift(const char* key, const char* department, double start, QJsonValue end)
{
    return row({{"KeyLink", key}, {"DepartmentKey", department}, {"OpenWorkerKey", "W1"}, {"createdAt", start},
                {"startTime", start}, {"endTime", end}});
}

// What one script run came back with. The tests here see three statuses: 2 with a value, 1 when
// the script ended without setting a result, and -1 for a refused or failed run, where error holds
// the reason.
struct Result {
    bool ok = false;
    int status = 0;
    CVar value;
    QString error;
};

}  // namespace

// QtTest calls init and cleanup around every test function and every data row, so each case starts
// from the same twelve shifts and cannot see what an earlier one changed. Most tests go through
// run, which passes texts only; seekPositions needs numbers and builds its argument lists by hand.
class TestCalc : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lastShiftEnd_data();
    void lastShiftEnd();
    void refusedScripts_data();
    void refusedScripts();
    void seekPositions();
    void indexOfAnOlderServer();
    void observedAndInjected();
    void mutatedScripts();
    void boundedScripts_data();
    void boundedScripts();
    void fullLengthScripts();

private:
    Result run(const QByteArray& script, const QList<QByteArray>& args);
    Result lastEnd(const char* department)
    {
        // The dialog supplies the script from its parameter list onwards, without a function name,
        // so a name has to be put in front or the parser refuses it.
        return run("_" + GenGuid32() + OpenWorkshiftDialog::lastWorkshiftEndScript(), {department});
    }

    // Members are destroyed from the last to the first: the session goes before the server it
    // points to, and the directory goes after both.
    std::unique_ptr<QTemporaryDir> dir_;
    QString location_;
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> ses_;
};

// The order matters: the database location first, then the open server, then the data, and the
// session last. A failed check returns from init, and QtTest then skips the test function.
void TestCalc::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    server_ = std::make_unique<orv::OrvServer>();
    QString where;
    location_ = testdb::fresh(*dir_, QStringLiteral("calc.sqlite"), &where);
    QVERIFY2(!location_.isEmpty(), qPrintable(where));
    QVERIFY2(server_->open(location_), qPrintable(server_->lastError()));
    QJsonObject t;
    // The session below logs in as "u", so this row has to be loaded before it is made.
    t["OrvUsers"] = QJsonArray{row({{"KeyLink", "U1"}, {"login", "u"}, {"DepartmentKey", "DEP1"}})};
    // Keys run against the start order, so only the start can decide; the
    // departments around DEP1 and DEP3 have later shifts of their own.
    t["LogbookWorkshifts"] = QJsonArray{
        shift("Z1", "DEP1", T0, T0 + 12 * H),
        shift("A1", "DEP1", T0 + 12 * H, T0 + 24 * H),
        shift("M1", "DEP1", T0 - 12 * H, T0),
        shift("A0", "DEP0", T0 + 48 * H, T0 + 60 * H),
        shift("B2", "DEP2", T0 + 48 * H, T0 + 60 * H),
        shift("N3", "DEP3", T0 + 12 * H, QJsonValue()),
        shift("O3", "DEP3", T0, T0 + 12 * H),
        shift("Z9", "DEP9", T0 + 96 * H, T0 + 100 * H),
        // NULLs: first in an ascending field, last in a descending one.
        shift("NS", "DEP1", 0, T0),
        row({{"KeyLink", "ND"}, {"OpenWorkerKey", "W1"}, {"startTime", T0}, {"endTime", T0 + H}}),
        // A shift without a start is not the newest, on either backend.
        shift("S4", "DEP4", T0, T0 + 12 * H),
        row({{"KeyLink", "U4"}, {"DepartmentKey", "DEP4"}, {"OpenWorkerKey", "W1"}, {"startTime", QJsonValue()},
             {"endTime", T0 + 99 * H}}),
    };
    QString error;
    QVERIFY2(server_->loadDemo(QJsonDocument(QJsonObject{{"tables", t}}).toJson(), &error), qPrintable(error));
    ses_ = std::make_unique<COrvCliSes>(server_.get(), "u");
    QVERIFY(ses_->IsConnected());
}

// Undoes init from the end: the session holds a plain pointer to the server, and the server may
// still have the database file open inside the directory that the last reset removes.
void TestCalc::cleanup()
{
    ses_.reset();
    server_.reset();
    dir_.reset();
}

// Packs the arguments into one list value, since CalcExec takes a single CVar whose elements are
// matched to the script's parameters. Every argument goes in as a text with its explicit length.
Result TestCalc::run(const QByteArray& script, const QList<QByteArray>& args)
{
    CVar list;
    CVarInit(&list, 1);
    CVarSetArr(&list, args.size());
    for (int i = 0; i < args.size(); ++i)
        CVarSetStr(CVarArrItem(&list, i), args[i].constData(), args[i].size());
    Result r;
    // A refusal is handed back in the Result and not checked here, because several tests expect
    // one.
    r.ok = ses_->CalcExec(script, &list, &r.value, &r.status, &r.error);
    return r;
}

void TestCalc::lastShiftEnd_data()
{
    QTest::addColumn<QByteArray>("department");
    // Zero can stand for "none" because every real end in the data is near T0, far above it.
    QTest::addColumn<double>("end");  // 0: no result
    // DEP1 has starts at T0 - 12 h, T0 and T0 + 12 h. The latest belongs to A1, whose key sorts
    // first, so its end T0 + 24 h = 1772438400 is expected; picking by the highest key would give
    // Z1 and T0 + 12 h.
    QTest::newRow("latest start wins whatever the key order") << QByteArray("DEP1") << T0 + 24 * H;
    // U4 has no start but the later end, T0 + 99 h. The answer must be the end of S4, T0 + 12 h,
    // so a missing start may not sort as the newest.
    QTest::newRow("a shift without a start is not the newest") << QByteArray("DEP4") << T0 + 12 * H;
    // N3 started after O3 and is still open. The script must not fall back to the end of O3.
    QTest::newRow("newest shift without an end gives none") << QByteArray("DEP3") << 0.0;
    // DEP15 sorts between DEP1 and DEP2, so a seek for it lands on a row of DEP2. Without a check
    // of the department found, that shift's end would be returned.
    QTest::newRow("no shift, departments around it") << QByteArray("DEP15") << 0.0;
    // Here the seek ends behind the last row and there is no record to read at all.
    QTest::newRow("no shift, after every department") << QByteArray("DEPZ") << 0.0;
    QTest::newRow("no shift, before every department") << QByteArray("AAA") << 0.0;
    QTest::newRow("empty key") << QByteArray() << 0.0;
}

void TestCalc::lastShiftEnd()
{
    QFETCH(QByteArray, department);
    QFETCH(double, end);
    const Result r = lastEnd(department.constData());
    QVERIFY2(r.ok, qPrintable(r.error));
    // Finding no shift is a normal outcome: the run succeeds, with status 1 and an empty value,
    // and must not look like an error.
    if (end == 0) {
        QCOMPARE(r.status, 1);
        QCOMPARE(r.value.type, int(CVAR_NONE));
    } else {
        QCOMPARE(r.status, 2);
        QCOMPARE(r.value.type, int(CVAR_DOUBLE));
        // QCOMPARE on doubles allows a relative difference of about 1e-12, which at this size is
        // some thousandths of a second, so an end wrong by one second still fails.
        QCOMPARE(r.value.d, end);
    }
}

void TestCalc::refusedScripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");
    auto body = [](const char* b) { return QByteArray("_F\n( D )\n{\n  var a;\n") + b + "\n}\n"; };
    // The language has no loop keyword, so "while" is read as an ordinary name and refused as an
    // undeclared variable. The "else" row further down rests on the same rule.
    QTest::newRow("loop") << body("while( a ) { exit; }") << "line 5, column 1: unknown variable \"while\"";
    QTest::newRow("arithmetic") << body("a = 1 + 2;") << "line 5, column 7: unexpected character \"+\"";
    QTest::newRow("unknown function") << body("a = Shell(\"rm\");") << "unknown function \"Shell\"";
    QTest::newRow("unknown variable") << body("b = 1;") << "unknown variable \"b\"";
    QTest::newRow("parameter assigned") << body("D = 1;") << "the parameter \"D\" cannot be assigned";
    QTest::newRow("wrong arity") << body("a = CTblRecCount();") << "CTblRecCount takes 1 arguments, not 0";
    QTest::newRow("unterminated text") << body("a = \"x;") << "unterminated text";
    QTest::newRow("else") << body("if( 1 ) { exit; } else { exit; }") << "unknown variable \"else\"";
    QTest::newRow("missing brace") << QByteArray("_F ( D ) { var a;") << "\"}\" expected";
    QTest::newRow("trailing text") << QByteArray("_F ( ) { } x") << "nothing may follow the function's body";
    QTest::newRow("no function") << QByteArray("{ }") << "the script must start with the function's name";
    QTest::newRow("nested too deeply") << body(QByteArray("a = ").append(QByteArray(200, '[')).constData())
                                       << "nested too deeply";
    // Apart from its 70010 bytes this script is well formed, so only the length can be the reason
    // for refusing it.
    QTest::newRow("too long") << QByteArray("_F ( ) { }").append(QByteArray(70000, ' '))
                              << "the script is longer than";
    // The table exists and init has filled it; scripts still may not reach it, because only model
    // tables can be looked up by name.
    QTest::newRow("private table") << body("a = _ModelTableByName(\"OrvUsers\");") << "no model table \"OrvUsers\"";
    QTest::newRow("no such key") << body("a = CTblRec(_ModelTableByName(\"LogbookWorkshifts\"), 2, 0);")
                                 << "has no key 2";
    QTest::newRow("seek value of the wrong type")
        << body("a = CTblRecSeek(_ModelTableByName(\"LogbookWorkshifts\"), 1, [5, 1]);")
        << "value 0 of the seek does not suit the field DepartmentKey";
    // List indexes start at 0, so a list of one element has only index 0.
    QTest::newRow("index outside the list") << body("a = [1][1];") << "index 1 is outside the list of 1";
    QTest::newRow("unknown field")
        << body("a = CRecFldGet(CTblRec(_ModelTableByName(\"LogbookWorkshifts\"), 0, 0), \"passwordHash\");")
        << "has no field \"passwordHash\"";
    QTest::newRow("ordering texts and numbers") << body("if( \"a\" < 1 ) { exit; }") << "only two numbers or two texts";
    // A table is a handle that means something only inside the run, so it cannot be handed to the
    // caller as a result.
    QTest::newRow("a table as the result") << body("Result = _ModelTableByName(\"LogbookWorkshifts\");")
                                           << "the result is neither";
}

void TestCalc::refusedScripts()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    const Result r = run(script, {"DEP1"});
    QVERIFY(!r.ok);
    QCOMPARE(r.status, -1);
    // The expected text is only a part of the message, as most rows leave out the line and column
    // that come before it.
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

// Every seek lands where the probe would stand in key 1 (department up, start
// down, then KeyLink), as an in-memory order of the same rows says.
void TestCalc::seekPositions()
{
    struct Shift {
        const char* key;
        const char* dep;  // null: NULL
        double start;     // 0: NULL
    };
    // These are the rows init loads, with 0 for a missing start. A shift added or changed there
    // has to be changed here too, or the expected positions no longer fit the database.
    const QVector<Shift> rows = {{"Z1", "DEP1", T0},          {"A1", "DEP1", T0 + 12 * H}, {"M1", "DEP1", T0 - 12 * H},
                                 {"A0", "DEP0", T0 + 48 * H}, {"B2", "DEP2", T0 + 48 * H}, {"N3", "DEP3", T0 + 12 * H},
                                 {"O3", "DEP3", T0},          {"Z9", "DEP9", T0 + 96 * H}, {"NS", "DEP1", 0},
                                 {"ND", nullptr, T0},         {"S4", "DEP4", T0},          {"U4", "DEP4", 0}};
    // a before b in key order, looking at the first `fields` fields only.
    auto before = [](const Shift& a, const char* dep, double start, int fields) {
        // A missing department comes before every text, including the empty one, and two missing
        // ones are equal. This puts ND at position 0.
        const int d = !a.dep ? (dep ? -1 : 0) : !dep ? 1 : qstrcmp(a.dep, dep);
        if (d != 0 || fields == 1)
            return d < 0;
        if (a.start == 0 || start == 0)
            return a.start != 0 && start == 0;  // descending: NULL last
        // Starts run downwards, so the later start stands first.
        return a.start > start;
    };
    // The sorted order is ND, A0, A1, Z1, M1, NS, B2, N3, O3, S4, U4, Z9.
    QVector<Shift> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [&](const Shift& a, const Shift& b) {
        // The comparison is asked both ways to tell "before" from "equal"; only rows equal in
        // department and start fall through to KeyLink, which keeps the order strict, as std::sort
        // requires.
        if (before(a, b.dep, b.start, 2) || before(b, a.dep, a.start, 2))
            return before(a, b.dep, b.start, 2);
        return qstrcmp(a.key, b.key) < 0;
    });
    // The position against the count: the interpreter answers these without counting.
    const QByteArray compared = "r[1] < n, r[1] <= n, r[1] > n, r[1] >= n, r[1] == n, r[1] != n, n > r[1], n <= r[1]";
    // The seek returns a pair: r[0] is Nil when no row lies at or after the probe, and r[1] is the
    // position. The Nil branch must leave early, since reading the record at a position behind the
    // last row would be refused.
    const QByteArray script = "_S ( D, T )\n{\n  var t, r, n;\n  t = _ModelTableByName(\"LogbookWorkshifts\");\n"
                              "  r = CTblRecSeek(t, 1, [D, T]);\n  n = CTblRecCount(t);\n"
                              "  if( type(r[0]) == var_Nil ) {\n    Result = [\"\", r[1], " + compared + "];\n    exit;\n  }\n"
                              "  Result = [CRecFldGet(CTblRec(t, 1, r[1]), \"KeyLink\"), r[1], " + compared + "];\n}\n";
    // The probes cover departments that exist, gaps between them and both ends. The empty text and
    // "AAA" land at position 1, just after the row without a department; "Z" lands at 12, the row
    // count.
    for (const char* dep : {"", "AAA", "DEP0", "DEP1", "DEP15", "DEP3", "DEP4", "DEP9", "Z"}) {
        // The first start is earlier than every real one and 5e10 is later than all of them. For
        // DEP1, the earliest probe passes A1, Z1 and M1 and lands on NS at position 5, while T0
        // lands on Z1 at position 3.
        for (double start : {T0 - 24 * H, T0, T0 + 12 * H, T0 + 100 * H, 5e10}) {
            CVar args;
            CVarInit(&args, 1);
            CVarSetArr(&args, 2);
            CVarSetStr(CVarArrItem(&args, 0), dep, int(qstrlen(dep)));
            CVarSetDouble(CVarArrItem(&args, 1), start);
            CVar out;
            int status = 0;
            QString error;
            QVERIFY2(ses_->CalcExec(script, &args, &out, &status, &error), qPrintable(error));
            int expected = 0;
            // The rows before the probe form an unbroken run at the front of the sorted list, so
            // counting them gives the position. A row equal to the probe is not counted, so the
            // seek must stop on it.
            while (expected < sorted.size() && before(sorted[expected], dep, start, 2))
                ++expected;
            const QByteArray at = expected < sorted.size() ? QByteArray(sorted[expected].key) : QByteArray();
            // Key and position come first, then the eight comparisons.
            QCOMPARE(CVarArrCount(&out), 10);
            QCOMPARE(int(CVarArrItem(&out, 1)->d), expected);
            QCOMPARE(CVarArrItem(&out, 0)->str, at);
            const int n = sorted.size();
            // The entries must keep the order of the expressions in `compared`, as they are
            // matched by index. The script gives truth values as the numbers 1 and 0.
            const bool want[] = {expected < n, expected <= n, expected > n,  expected >= n,
                                 expected == n, expected != n, n > expected, n <= expected};
            for (int k = 0; k < 8; ++k)
                QCOMPARE(CVarArrItem(&out, 2 + k)->d, want[k] ? 1.0 : 0.0);
        }
    }
    // Reading by position without a seek before it.
    const QByteArray byPosition = "_R ( I ) { Result = CRecFldGet(CTblRec(_ModelTableByName(\"LogbookWorkshifts\"), 1, I), "
                                  "\"KeyLink\"); }";
    // Positions count from 0 and must follow the same order as the seek, so walking them all has
    // to give back the whole sorted list.
    for (int i = 0; i < sorted.size(); ++i) {
        CVar args;
        CVarInit(&args, 1);
        CVarSetArr(&args, 1);
        CVarSetDouble(CVarArrItem(&args, 0), i);
        CVar out;
        int status = 0;
        QString error;
        QVERIFY2(ses_->CalcExec(byPosition, &args, &out, &status, &error), qPrintable(error));
        QCOMPARE(out.str, QByteArray(sorted[i].key));
    }
}

// An index an older server made without the NULLs' order cannot serve the
// scripts' sorts: the next start replaces it.
void TestCalc::indexOfAnOlderServer()
{
    if (!testdb::onPostgres())
        QSKIP("SQLite's indexes keep NULLs where the scripts want them");
    const QStringList keys = orv::OrvCalc::keysOf(QStringLiteral("LogbookWorkshifts"));
    QVERIFY(keys.size() > 1);
    // With true the columns carry the NULLs' order that the scripts sort by; with false, further
    // down, they are plain. PostgreSQL by default puts NULLs last going up and first going down,
    // the reverse of what is needed.
    const QString order = orv::OrvCalc::keyColumns(keys[1], true);
    auto sorts = [&](orv::OrvServer& server) {
        QSqlQuery q(server.database());
        // The plan for the scripts' order: a sort unless an index gives it.
        q.exec(QStringLiteral("SET enable_seqscan = off"));
        QString plan;
        if (q.exec(QStringLiteral("EXPLAIN SELECT KeyLink FROM LogbookWorkshifts ORDER BY %1").arg(order)))
            while (q.next())
                plan += q.value(0).toString() + QLatin1Char('\n');
        // The setting belongs to the server's own connection, so it is put back before other
        // queries use it.
        q.exec(QStringLiteral("RESET enable_seqscan"));
        return plan;
    };
    QVERIFY2(!sorts(*server_).contains(QLatin1String("Sort")), qPrintable(sorts(*server_)));
    {
        QSqlQuery q(server_->database());
        // Puts the database into the older state: the index with the NULLs' order is gone and a
        // plain one under the other name takes its place.
        QVERIFY(q.exec(QStringLiteral("DROP INDEX idx_LogbookWorkshifts_key1_nulls")));
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX idx_LogbookWorkshifts_key1 ON LogbookWorkshifts (%1)")
                           .arg(orv::OrvCalc::keyColumns(keys[1], false))));
    }
    // Proves that the set-up works: the plain index leaves the sort in the plan, so its absence
    // after the restart is due to the restart.
    QVERIFY(sorts(*server_).contains(QLatin1String("Sort")));
    // The session points to the server about to be replaced, so it goes first. The assignment then
    // destroys the old server before the new one opens the same database.
    ses_.reset();
    server_ = std::make_unique<orv::OrvServer>();
    QVERIFY2(server_->open(location_), qPrintable(server_->lastError()));
    QVERIFY2(!sorts(*server_).contains(QLatin1String("Sort")), qPrintable(sorts(*server_)));
    QSqlQuery q(server_->database());
    // PostgreSQL folds unquoted names to lower case, so the catalog holds the index name that way.
    // The count of 0 shows that the plain index was dropped and not just joined by the right one.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'idx_logbookworkshifts_key1'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    ses_ = std::make_unique<COrvCliSes>(server_.get(), "u");
    const Result r = lastEnd("DEP4");
    QVERIFY2(r.ok, qPrintable(r.error));
}

void TestCalc::observedAndInjected()
{
    // Recording starts after init, so the one script run is the only request expected in the list.
    server_->setRecording(true);
    QVERIFY(lastEnd("DEP1").ok);
    const QVector<orv::ObservedRequest> seen = server_->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].kind, QString("CalcExec"));
    QCOMPARE(seen[0].params, QVariantList({QString("DEP1")}));
    QVERIFY(seen[0].argument.contains("( DepartmentKey )"));
    QVERIFY(seen[0].ok);

    // A script needs one argument per parameter.
    QVERIFY(!run("_F ( A, B ) { }", {"x"}).ok);

    // Only the next request is made to fail. It must reach the caller like a refusal, with status
    // -1, and still be recorded, marked as injected.
    server_->failNext(1);
    const Result failed = lastEnd("DEP1");
    QVERIFY(!failed.ok);
    QCOMPARE(failed.status, -1);
    QVERIFY(server_->requests().last().injectedFailure);
}

// Mutants of the real script, on a fixed seed: every one is run or refused with
// a message, none crashes or hangs.
void TestCalc::mutatedScripts()
{
    // A fixed name in place of a generated one keeps the base text the same in every run;
    // otherwise the seed alone would not reproduce a mutant.
    const QByteArray base = "_F" + OpenWorkshiftDialog::lastWorkshiftEndScript();
    // Besides whole tokens there are broken ones: a number cut off after its exponent sign, one
    // too large for a double, a lone backslash and bytes that are not valid UTF-8 by themselves.
    static const char* const pieces[] = {"(", ")", "[", "]", "{", "}", ",", ";", "=", "==", "!=", "<", ">=", "\"",
                                         "5e", "1e400", "exit", "if", "var", "Result", "idx", "table", "CTblRec",
                                         "CRecFldGet", "[[", "//", "\n", "\\", "\xff", "\xd0", "0", "-1", "1.5"};
    QRandomGenerator rng(20261230);
    int refused = 0, ran = 0;
    for (int i = 0; i < 2500; ++i) {
        QByteArray s = base;
        const int edits = 1 + int(rng.bounded(4));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, which lets text be added at the very end. There
            // is no byte to overwrite there, hence the check in case 2.
            const int at = int(rng.bounded(s.size() + 1));
            switch (rng.bounded(4)) {
            case 0: s.insert(at, pieces[rng.bounded(int(sizeof pieces / sizeof pieces[0]))]); break;
            case 1: s.remove(at, int(rng.bounded(12))); break;
            case 2:
                if (at < s.size())
                    s[at] = char(rng.bounded(256));
                break;
            // Copies up to 39 bytes from elsewhere in the script, which doubles or misplaces real
            // pieces of syntax.
            default: s.insert(at, s.mid(int(rng.bounded(s.size())), int(rng.bounded(40)))); break;
            }
        }
        QString error;
        // The check sorts out what does not parse. What passes is run as well and may still be
        // refused then, for example for an index outside a list.
        if (!orv::OrvCalc::check(s, &error)) {
            QVERIFY2(!error.isEmpty(), s.constData());
            ++refused;
            continue;
        }
        const Result r = run(s, {"DEP1"});
        QVERIFY(r.ok || !r.error.isEmpty());
        ++ran;
    }
    // Both roads were taken.
    QVERIFY(refused > 100);
    // Without both minimums the test could pass while exercising only one side, say if every
    // mutant were refused by the parser.
    QVERIFY(ran > 100);
}

namespace {

// A script whose body repeats `line` as often as the length bound allows.
QByteArray repeated(const QByteArray& head, const QByteArray& line, const QByteArray& tail = QByteArray())
{
    QByteArray s = "_F\n( D )\n{\n  var a, t;\n" + head;
    // The 2 keeps room for the closing line break and brace, so the finished script stays within
    // the bound and is not refused for its length.
    while (s.size() + line.size() + tail.size() + 2 <= orv::OrvCalc::kMaxScript)
        s += line;
    return s + tail + "\n}";
}

// `open` n times, `inner`, `close` n times, as long as the length bound allows.
QByteArray nested(const QByteArray& head, const QByteArray& open, const QByteArray& inner, const QByteArray& close,
                  const QByteArray& tail)
{
    const QByteArray start = "_F\n( D )\n{\n  var a, t;\n" + head;
    // The division rounds down, so the script fits the bound: a level of brackets costs 2 bytes, a
    // level of "type(" and ")" costs 6.
    const int n = (orv::OrvCalc::kMaxScript - start.size() - inner.size() - tail.size() - 2) /
                  (open.size() + close.size());
    return start + open.repeated(n) + inner + close.repeated(n) + tail + "\n}";
}

}  // namespace

// Scripts under the length bound that would overflow the stack, run for
// minutes or take gigabytes: each is refused at its line and column.
void TestCalc::boundedScripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");
    const QByteArray seek = "a = CTblRecSeek(_ModelTableByName(\"LogbookWorkshifts\"), 1, [D, 5e10]);\n";
    QTest::newRow("index chain") << repeated("a = [1]", "[0]", ";") << "nested too deeply";
    QTest::newRow("index chain in a condition") << repeated("if( [1]", "[0]", " ) { }") << "nested too deeply";
    QTest::newRow("index chain of lists") << nested("a = ", "[", "1", "]", ";") << "nested too deeply";
    QTest::newRow("calls in calls") << nested("a = ", "type(", "1", ")", ";") << "nested too deeply";
    QTest::newRow("parentheses") << nested("a = ", "(", "1", ")", ";") << "nested too deeply";
    // Each statement is shallow for the parser; the depth grows by one level per line only while
    // the script runs, so this limit has to be checked on values.
    QTest::newRow("lists in lists") << repeated("a = 1;\n", "a = [a];\n") << "lists nested more than 64 deep";
    QTest::newRow("lists in lists as the result")
        << repeated("a = 1;\n", "a = [a];\n", "Result = a;") << "lists nested more than 64 deep";
    // Each line doubles the list. After 17 lines it would hold 2^17 = 131072 ones, so the limit of
    // 100000 is passed before the 22 lines are through.
    QTest::newRow("a list of itself twice, 22 times, as the result")
        << ("_F\n( D )\n{\n  var a;\n  a = 1;\n" + QByteArray("  a = [a, a];\n").repeated(22) + "  Result = a;\n}")
        << "a value of more than 100000 elements";
    QTest::newRow("a list of itself twice") << repeated("a = 1;\n", "a = [a, a];\n", "if( a == a ) { }")
                                            << "a value of more than 100000 elements";
    QTest::newRow("a list of itself many times")
        << repeated("a = 1;\n", "a = [a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a];\n")
        << "a value of more than 100000 elements";
    // Eight doublings make 256 texts of 30000 bytes, 7680000 in all. The number of elements is
    // still small, so only the limit on bytes can stop this one.
    QTest::newRow("a long text many times")
        << repeated("t = \"" + QByteArray(30000, 'x') + "\";\na = t;\n", "a = [a, a];\n")
        << "a value of more than 4194304 bytes";
    // Fifteen doublings give 32768 ones, which is still allowed. The cost lies in comparing them:
    // some thirty full comparisons reach a million steps, so the count must run on across
    // statements.
    QTest::newRow("comparing a large list again and again")
        << repeated("a = 1;\n" + QByteArray("a = [a, a];\n").repeated(15), "if( a == a ) { }\n")
        << "more than 1000000 steps";
    // A line of 71 bytes fits fewer than a thousand times, so the step limit is reached only
    // because a seek counts for many steps and not for one.
    QTest::newRow("seeking again and again") << repeated("", seek) << "more than 1000000 steps";
}

void TestCalc::boundedScripts()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    // Makes sure that the refusal comes from the limit under test and not from the script's
    // length.
    QVERIFY(script.size() <= orv::OrvCalc::kMaxScript);
    // The warning is required as well as silenced: QtTest fails a test when an announced message
    // does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CalcExec refused"));
    const Result r = run(script, {"DEP1"});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    QVERIFY2(QRegularExpression("^line \\d+, column \\d+: ").match(r.error).hasMatch(), qPrintable(r.error));
}

// Inputs of the full length bound made of the shapes that once got past the
// bounds, mutated on a fixed seed: each is run or refused, none crashes.
void TestCalc::fullLengthScripts()
{
    static const char* const shapes[] = {"[0]", "a = [a, a];\n", "a = [a];\n", "(", "type(", "[", "if( a == a ) { }\n",
                                         "a = CTblRecSeek(_ModelTableByName(\"LogbookWorkshifts\"), 1, [D, 5e10])[1];\n",
                                         "a = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\";\n", "]", ")", ";\n", "a = 1;\n"};
    // Refusals are expected here and say nothing new.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A failing QVERIFY returns from the middle of the loop, so the message handler is put back by
    // a destructor and not by a last statement.
    struct Restore {
        QtMessageHandler h;
        ~Restore() { qInstallMessageHandler(h); }
    } restore{before};
    QRandomGenerator rng(20261231);
    for (int i = 0; i < 40; ++i) {
        QByteArray body;
        const int kinds = 1 + int(rng.bounded(3));
        QVector<QByteArray> pick;
        // One to three shapes are drawn, possibly the same one twice, and then mixed at random
        // until the script is nearly full.
        for (int k = 0; k < kinds; ++k)
            pick << shapes[rng.bounded(int(sizeof shapes / sizeof shapes[0]))];
        QByteArray s = "_F\n( D )\n{\n  var a;\n  a = 1;\n";
        while (s.size() < orv::OrvCalc::kMaxScript - 64)
            s += pick[int(rng.bounded(pick.size()))];
        // About half of the scripts also get one random byte overwritten, which leaves their
        // length unchanged.
        if (rng.bounded(2))
            s[int(rng.bounded(s.size()))] = char(rng.bounded(256));
        s += "\n}";
        QVERIFY(s.size() <= orv::OrvCalc::kMaxScript);
        const Result r = run(s, {"DEP1"});
        QVERIFY(r.ok || !r.error.isEmpty());
    }
}

// The tests need an application object but no windows, so the main function without a GUI is
// enough and no display is required.
QTEST_GUILESS_MAIN(TestCalc)
#include "test_calc.moc"
