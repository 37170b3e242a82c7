// Start-up of the log-book module on a department whose open shift holds 10^4
// and 10^5 records (--quick: 10^4 only), to a shown and painted log book,
// against the plain queries of the same rows; and the peak memory of the start
// against the bytes of the rows it loads.
#include "bench_common.h"

#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>

#include <logbook/COrvLogBook.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

using namespace bench;

namespace {

// The rows the module loads, each table by one plain query; with bytes, their size.
double floorQueries(orv::OrvServer& server, qint64* bytes)
{
    QElapsedTimer t;
    t.start();
    const QSqlDatabase db = server.database();
    for (const char* table : {"Workers", "Departments", "Organizations", "OrgTypes"})
        plainQuery(db, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)), {}, bytes);
    QString shift;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare("SELECT * FROM LogbookWorkshifts WHERE DepartmentKey = ? AND (CloseWorkerKey IS NULL OR CloseWorkerKey = '')");
        q.addBindValue(QStringLiteral("DEP1"));
        q.exec();
        while (q.next())
            shift = q.value(0).toString();
    }
    plainQuery(db, QStringLiteral("SELECT * FROM LogbookWorkersWorkshift WHERE WorkshiftKey = ?"), {shift}, bytes);
    QString keys = QStringLiteral("[");
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare("SELECT * FROM LogbookRecords WHERE ShiftKey = ?");
        q.addBindValue(shift);
        q.exec();
        const int cols = q.record().count();
        while (q.next()) {
            const QString k = q.value(0).toString();
            if (keys.size() > 1)
                keys += QLatin1Char(',');
            keys += QLatin1Char('"') + k + QLatin1Char('"');
            if (bytes)
                *bytes += k.size();
            for (int c = 1; c < cols; ++c) {
                const QVariant v = q.value(c);
                if (bytes && !v.isNull())
                    *bytes += v.type() == QVariant::String ? v.toString().toUtf8().size() : 8;
            }
        }
    }
    keys += QLatin1Char(']');
    for (const char* annex : {"LogbookComments", "LogbookFiles"})
        plainQuery(db, QStringLiteral("SELECT t.* FROM json_each(?) AS k JOIN %1 AS t ON t.RecordKey = k.value").arg(annex),
                   {keys}, bytes);
    for (const char* table : {"Shifts", "Roles"})
        plainQuery(db, QStringLiteral("SELECT * FROM %1 WHERE DepartmentKey = ?").arg(QLatin1String(table)),
                   {QStringLiteral("DEP1")}, bytes);
    plainQuery(db, QStringLiteral("SELECT * FROM WorkerRoles WHERE RoleKey IN (SELECT KeyLink FROM Roles WHERE DepartmentKey = ?)"),
               {QStringLiteral("DEP1")}, bytes);
    plainQuery(db, QStringLiteral("SELECT * FROM LogbookCatsTemplate"), {}, bytes);
    plainQuery(db, QStringLiteral("SELECT * FROM LogbookTemplates"), {}, bytes);
    return msSince(t);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetOrvHostLogSink([](const QString&) {});
    const bool quick = app.arguments().contains("--quick");
    const int runs = 5;
    for (int n : {10000, 100000}) {
        if (quick && n > 10000)
            break;
        QTemporaryDir dir;
        orv::OrvServer server;
        if (!openLog(server, dir.path(), LogShape{n, n / 10, n / 100, 0}))
            return 1;
        COrvCliSes ses(&server, "bench");
        qint64 bytes = 0;
        floorQueries(server, &bytes);

        std::unique_ptr<COrvCliApp> cliApp;
        std::unique_ptr<COrvLogBook> book;
        // Up to the first paint of the shown log book; its teardown is not part of the start.
        auto start = [&] {
            QElapsedTimer t;
            t.start();
            cliApp = std::make_unique<COrvCliApp>(&ses);
            book = std::make_unique<COrvLogBook>(cliApp.get());
            if (!book->ModuleStart())
                std::printf("start failed\n");
            book->resize(1200, 700);
            book->show();
            QApplication::processEvents();
            const double ms = msSince(t);
            book.reset();
            cliApp.reset();
            QApplication::processEvents();
            return ms;
        };
        // Memory first, in a process that has not started the module yet.
        resetPeak();
        const long before = rssKiB();
        cliApp = std::make_unique<COrvCliApp>(&ses);
        book = std::make_unique<COrvLogBook>(cliApp.get());
        book->ModuleStart();
        book->show();
        QApplication::processEvents();
        const long peak = peakKiB() - before, held = rssKiB() - before;
        book.reset();
        cliApp.reset();

        const Pair p = alternate(runs, [&] { return floorQueries(server, nullptr); }, start);
        std::printf("start-up, %d records, %d comments, %d files in the open shift\n", n, n / 10, n / 100);
        printPair("  plain queries of its rows against the start to a shown log book", p, runs);
        std::printf("  memory: peak %.1f MiB over the start, %.1f MiB held by the shown log book; rows loaded %.1f MiB "
                    "(peak %.2fx the rows)\n",
                    peak / 1024.0, held / 1024.0, bytes / 1048576.0, peak * 1024.0 / double(qMax<qint64>(1, bytes)));
        std::fflush(stdout);
    }
    return 0;
}
