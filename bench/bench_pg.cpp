// Two workstations on PostgreSQL: the latency of a change message from the
// writer's commit to the other process's session (median and 99th percentile
// over 1,000 changes), and loads through SqlRequest against a plain QPSQL
// query of the same rows.
//
//   bench_pg [--quick] [postgresql://USER@HOST:PORT/DBNAME]
// Without a location it starts a PostgreSQL server of its own (as the tests do).
#include "bench_common.h"

#include <OrvBackend.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

// envFile stays empty when a location is given on the command line, and then the destructor stops
// nothing. main sets it before running fixture-start, so the stop command also runs after a failed
// start.
struct OwnCluster {
    QString envFile;
    ~OwnCluster()
    {
        if (!envFile.isEmpty())
            QProcess::execute("bash", {ORV_PG_CLUSTER_SCRIPT, "fixture-stop", envFile});
    }
};

// A new database on the server of the env file; empty on failure.
QString newDatabase(const QString& envFile)
{
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (lines.size() < 3)
        return QString();
    // The returned location is built from the URL line alone, so the password is put into this
    // process's environment.
    qputenv("ORV_DB_PASSWORD", lines[2].trimmed().toUtf8());
    const QUrl url(lines[1].trimmed());
    bool ok = false;
    {
        // The inner scope ends the life of the handle and its query before removeDatabase, which
        // Qt requires to be called with no copies of the connection left.
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "bench-admin");
        admin.setHostName(url.host());
        admin.setPort(url.port());
        admin.setUserName(url.userName());
        admin.setPassword(lines[2].trimmed());
        // PostgreSQL creates a database only from a connection to an existing one, hence the stock
        // "postgres" database here.
        admin.setDatabaseName("postgres");
        ok = admin.open() && QSqlQuery(admin).exec("CREATE DATABASE orvbench");
        admin.close();
    }
    QSqlDatabase::removeDatabase("bench-admin");
    // The name is appended as it is, so the URL line has to end in a slash.
    return ok ? lines[1].trimmed() + "orvbench" : QString();
}

// Nearest rank on a sorted copy, the caller's vector keeping its order. For 1,000 values and p =
// 0.99 the index is 0.99 * 999 + 0.5 = 989.51, cut to 989: the 990th smallest. The min keeps p = 1
// within the vector.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains("--quick");
    QString location;
    for (const QString& a : args.mid(1))
        if (a.startsWith("postgresql://"))
            location = a;

    QTemporaryDir dir;
    OwnCluster cluster;  // stopped before its directory goes
    if (location.isEmpty()) {
        cluster.envFile = dir.filePath("pg.env");
        if (QProcess::execute("bash", {ORV_PG_CLUSTER_SCRIPT, "fixture-start", cluster.envFile}) != 0) {
            std::printf("cannot start a PostgreSQL server\n");
            return 1;
        }
        location = newDatabase(cluster.envFile);
        if (location.isEmpty()) {
            std::printf("cannot create the benchmark database\n");
            return 1;
        }
    }

    const int records = quick ? 20000 : 100000;
    // Declared after cluster, so both connections are destroyed before the server of our own is
    // stopped.
    orv::OrvServer writer, reader;
    if (!writer.open(location) || !reader.open(location)) {
        std::printf("cannot open %s: %s\n", qPrintable(location), qPrintable(writer.lastError()));
        return 1;
    }
    bench::LogShape shape;
    shape.records = records;
    // A tenth of the records per shift: 2,000 with --quick, otherwise 10,000. The row check in the
    // loads below counts on the same tenth.
    shape.perShift = records / 10;
    bench::fill(writer, shape);
    // Two OrvServer objects in this one process stand for the two workstations: near writes
    // through one, far listens on the other.
    COrvCliSes near(&writer, "bench"), far(&reader, "bench");
    if (!near.IsConnected() || !far.IsConnected()) {
        std::printf("no sessions: %s\n", qPrintable(near.ErrorText()));
        return 1;
    }

    // ---- change messages between the processes
    QElapsedTimer clock;
    clock.start();
    // The handler below reads both times by reference. They belong to the change that arrives
    // because the loop holds the next change back until arrived has passed i.
    qint64 committedAt = 0, calledAt = 0;
    int arrived = 0;
    std::vector<double> latency, whole;
    QObject::connect(&far, &COrvCliSes::message, [&](KELCliParam*) {
        const qint64 now = clock.nsecsElapsed();
        latency.push_back((now - committedAt) / 1e6);
        whole.push_back((now - calledAt) / 1e6);
        ++arrived;
    });
    // The condition matches no row, so this fetches only the two columns with their types: an
    // empty array to build the updates in.
    MDArray* a = near.SqlRequest("SELECT KeyLink, status FROM LogbookRecords WHERE 1 = 0");
    const MDRField* key = MDRFldByName(a, "KeyLink");
    const MDRField* status = MDRFldByName(a, "status");
    const int changes = 1000;
    for (int i = 0; i < changes; ++i) {
        // Emptied each time so that SqlUpdate is given one record, not all the earlier ones again.
        // The field pointers taken above stay in use.
        MDAClearRec(a);
        MDRData* r = MDARecNew(a);
        // There are at least 20,000 records and only 1,000 changes, so no record is changed twice.
        MDRSetText(key, r, bench::key("R", i % records).toLatin1());
        MDRSetInt32(status, r, 1 + i % 2);
        MDRSetUser(status, r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDARecPost(a, r);
        // Taken before the call, while committedAt is taken after its return; the difference
        // between the two latencies is the write itself.
        calledAt = clock.nsecsElapsed();
        if (!near.SqlUpdate("LogbookRecords", a, true, nullptr)) {
            std::printf("change %d failed\n", i);
            return 1;
        }
        committedAt = clock.nsecsElapsed();
        QElapsedTimer wait;
        wait.start();
        // Messages are handled while events are processed, so the wait has to pump them. A change
        // that has not arrived after 5 seconds ends the benchmark, as a median without it would
        // mislead.
        while (arrived <= i && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (arrived <= i) {
            std::printf("change %d never arrived\n", i);
            return 1;
        }
    }
    MDADestroy(a);
    std::printf("change message from commit to the other process's session: median %.2f ms, 99th percentile %.2f ms "
                "(%d changes)\n",
                bench::stats(latency).median, percentile(latency, 0.99), changes);
    std::printf("the same from the writer's call (the change and its commit included): median %.2f ms, "
                "99th percentile %.2f ms\n",
                bench::stats(whole).median, percentile(whole, 0.99));

    // ---- loads of one shift's records
    const QString sql = "SELECT * FROM LogbookRecords WHERE ShiftKey = ?";
    const QVariantList params{bench::key("S", 3)};
    const int runs = quick ? 5 : 11;
    // The first function fills the pair's floor and the second its measured side, so their order
    // decides which way the ratio below is read.
    const bench::Pair p = bench::alternate(
        runs,
        [&] {
            QElapsedTimer t;
            t.start();
            bench::plainQuery(writer.database(), sql, params);
            return bench::msSince(t);
        },
        [&] {
            QElapsedTimer t;
            t.start();
            MDArray* rows = near.SqlRequest(sql.toUtf8(), params);
            // The time is taken before the row check and the freeing of the array, so neither
            // counts in this load.
            const double ms = bench::msSince(t);
            // A wrong number of rows is reported but does not stop the run; -1 stands for no array
            // at all.
            if (!rows || MDARecCount(rows) != records / 10)
                std::printf("SqlRequest gave %d rows\n", rows ? MDARecCount(rows) : -1);
            MDADestroy(rows);
            return ms;
        });
    std::printf("%d records of one shift:\n", records / 10);
    bench::printPair("  plain QPSQL query against SqlRequest", p, runs);
    // A floor of zero gives a ratio of 0 instead of a division by zero.
    const double ratio = p.floor.median > 0 ? p.measured.median / p.floor.median : 0;
    std::printf("  target: SqlRequest within 1.3x of the plain query: %.2fx, %s\n", ratio,
                ratio <= 1.3 ? "met" : "NOT met");
    // The server's guarded read alone, every value read once as the floor does.
    const bench::Pair g = bench::alternate(
        runs,
        [&] {
            QElapsedTimer t;
            t.start();
            bench::plainQuery(writer.database(), sql, params);
            return bench::msSince(t);
        },
        [&] {
            QElapsedTimer t;
            t.start();
            int cols = 0;
            // The row callback relies on cols, which the column callback sets, so the columns have
            // to be announced before the first row. Each value is fetched and dropped, and no
            // array is built.
            writer.select(near.SessionId(), sql, params, [&](const QVector<orv::Column>& c) { cols = c.size(); },
                          [&](const orv::ReadRow& q) {
                              for (int c = 0; c < cols; ++c)
                                  q.value(c);
                          },
                          nullptr);
            return bench::msSince(t);
        });
    bench::printPair("  plain QPSQL query against the server's guarded read", g, runs);
    return 0;
}
