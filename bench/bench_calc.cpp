// The end of a department's last shift through the calc script, on a log of
// 10^5 shifts over 100 departments, against the one indexed query that
// answers the same question (the floor). Warm, alternated runs; medians.
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <dialogs/OpenWorkshiftDialog.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Zero padding makes the text order of the keys follow i: key("D", 9) sorts before key("D", 10),
// so department 99 really is the last key.
QString key(const char* prefix, int i) { return QString::fromLatin1(prefix) + QString::number(i).rightJustified(30, '0'); }

// Takes a copy, so sorting leaves the caller's samples in the order they ran. The list must not be
// empty; an even count would give the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int shifts = 100000, departments = 100, runs = 41;
    // Declared before the server, so it is destroyed after it and the directory outlives the
    // server using its file.
    QTemporaryDir dir;
    orv::OrvServer server;
    if (!server.open(dir.filePath("calc.sqlite")))
        return 1;
    {
        QSqlDatabase db = server.database();
        // One transaction around all the inserts; otherwise SQLite would commit each of the 100000
        // rows by itself.
        db.transaction();
        QSqlQuery q(db);
        q.exec("INSERT INTO OrvUsers (KeyLink, login, DepartmentKey) VALUES ('U1', 'bench', 'DEP')");
        q.prepare("INSERT INTO LogbookWorkshifts (KeyLink, DepartmentKey, OpenWorkerKey, createdAt, startTime, endTime) "
                  "VALUES (?, ?, 'W1', ?, ?, ?)");
        for (int i = 0; i < shifts; ++i) {
            // Integer division: rows 0 to 99 share the first start, rows 100 to 199 begin 43200 s
            // later. Each department gets 1000 shifts, the last ending at 1.7e9 + 1000 * 43200 =
            // 1743200000.
            const double start = 1.7e9 + (i / departments) * 43200.0;
            // 7919 shares no factor with 100000, so no key repeats, and the largest product, about
            // 7.9e8, still fits an int.
            q.addBindValue(key("S", (i * 7919) % shifts));  // keys in no order of the starts
            q.addBindValue(key("D", i % departments));
            q.addBindValue(start);
            q.addBindValue(start);
            q.addBindValue(start + 43200.0);
            q.exec();
        }
        db.commit();
    }
    COrvCliSes ses(&server, "bench");
    const QByteArray script = "_B" + OpenWorkshiftDialog::lastWorkshiftEndScript();
    // Departments at the front, middle and end of the key order.
    const QList<QByteArray> probes = {key("D", 0).toLatin1(), key("D", 50).toLatin1(), key("D", 99).toLatin1()};
    QSqlQuery floor(server.database());
    floor.prepare("SELECT endTime FROM LogbookWorkshifts WHERE DepartmentKey = ? ORDER BY startTime DESC LIMIT 1");

    std::vector<double> viaScript, viaQuery;
    // Sums of whole seconds, far below 2^53, so the doubles stay exact and can be compared with
    // ==.
    double checkScript = 0, checkQuery = 0;
    for (int r = 0; r < runs; ++r) {
        for (const QByteArray& dep : probes) {
            QElapsedTimer t;
            // Building the arguments counts as script time, as binding the value counts for the
            // query; preparing the query does not.
            t.start();
            CVar args, result;
            CVarSetArr(&args, 1);
            CVarSetStr(CVarArrItem(&args, 0), dep.constData(), dep.size());
            int status = 0;
            QString error;
            ses.CalcExec(script, &args, &result, &status, &error);
            viaScript.push_back(t.nsecsElapsed() / 1e6);
            checkScript += result.d;

            t.restart();
            floor.addBindValue(QString::fromLatin1(dep));
            floor.exec();
            if (floor.next())
                checkQuery += floor.value(0).toDouble();
            floor.finish();
            viaQuery.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double s = median(viaScript), q = median(viaQuery);
    std::printf("last shift end, %d shifts, %d departments: script %.3f ms, plain query %.3f ms, ratio %.1f%s\n", shifts,
                departments, s, q, s / q, checkScript == checkQuery ? "" : " (answers differ!)");
    // Exit code 1 means the database did not open, 2 that the two sums differ.
    return checkScript == checkQuery ? 0 : 2;
}
