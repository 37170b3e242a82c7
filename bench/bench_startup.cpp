// Start-up of the log-book module on a department whose open shift holds 10^4
// and 10^5 records (--quick: 10^4 only), to a shown and painted log book,
// against the plain queries of the same rows; and the memory of the shown log
// book above that of the same module on an empty log, against the bytes of the
// rows it loads (each measured in a fresh process of its own).
#include "bench_common.h"

#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>

#include <logbook/COrvLogBook.h>

#include <QApplication>
#include <QProcess>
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

// In a process of its own: a log of n records started and shown; prints the
// resident memory it holds and its peak, in KiB, over the process before it.
int memoryOf(int n)
{
    QTemporaryDir dir;
    orv::OrvServer server;
    if (!openLog(server, dir.path(), LogShape{n, n / 10, n / 100, 0}))
        return 1;
    COrvCliSes ses(&server, "bench");
    QApplication::processEvents();
    resetPeak();
    const long before = rssKiB();
    COrvCliApp cliApp(&ses);
    COrvLogBook book(&cliApp);
    book.ModuleStart();
    book.resize(1200, 700);
    book.show();
    QApplication::processEvents();
    std::printf("%ld %ld\n", rssKiB() - before, peakKiB() - before);
    return 0;
}

// held and peak KiB of a fresh process with n records; false when it failed.
bool measureMemory(int n, long* held, long* peak)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-of"), QString::number(n)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (words.size() != 2)
        return false;
    *held = words[0].toLong();
    *peak = words[1].toLong();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetOrvHostLogSink([](const QString&) {});
    const int memoryArg = app.arguments().indexOf(QStringLiteral("--memory-of"));
    if (memoryArg > 0 && memoryArg + 1 < app.arguments().size())
        return memoryOf(app.arguments().at(memoryArg + 1).toInt());
    const bool quick = app.arguments().contains("--quick");
    long emptyHeld = 0, emptyPeak = 0;
    if (!measureMemory(0, &emptyHeld, &emptyPeak))
        std::printf("the empty module's memory could not be measured\n");
    std::printf("the module on an empty log: %.1f MiB held, peak %.1f MiB\n", emptyHeld / 1024.0, emptyPeak / 1024.0);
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
        long held = 0, peak = 0;
        const bool measured = measureMemory(n, &held, &peak);
        const Pair p = alternate(runs, [&] { return floorQueries(server, nullptr); }, start);
        std::printf("start-up, %d records, %d comments, %d files in the open shift\n", n, n / 10, n / 100);
        printPair("  plain queries of its rows against the start to a shown log book", p, runs);
        const double ratio = p.measured.median / p.floor.median;
        const double above = double(held - emptyHeld) * 1024.0 / double(qMax<qint64>(1, bytes));
        std::printf("  memory: %.1f MiB held by the shown log book (peak %.1f MiB), %.1f MiB above the empty module; "
                    "rows loaded %.1f MiB (%.2fx the rows)\n",
                    held / 1024.0, peak / 1024.0, (held - emptyHeld) / 1024.0, bytes / 1048576.0, above);
        if (n >= 100000) {
            std::printf("  target: the start within 1.5x of its plain queries: %s\n", ratio <= 1.5 ? "met" : "NOT met");
            std::printf("  target: memory above the empty module under 1.5x the rows: %s\n",
                        measured && above < 1.5 ? "met" : "NOT met");
        }
        std::fflush(stdout);
    }
    return 0;
}
