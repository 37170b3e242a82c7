// Reloading a records view over a period of 10^5 records (half of them
// drafts) with 10^4 comments and 10^3 files, against one plain query per table
// for the same rows (the floor for any reload); the switch from the open shift
// to that period, the first one cold, against the warm reload; and the paint of
// the first screen of the loaded view.
#include "bench_common.h"

#include <LiteModel.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvTableTool.h>

#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>

#include <QApplication>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

using namespace bench;

namespace {

// A records view of department DEP1 as worker W1 (who opened every shift), shown.
struct View {
    COrvCliSes ses;
    COrvCliApp cliApp;
    COrvCliMod module;
    std::unique_ptr<CLiteModel> tables;
    LogBookWidget* view = nullptr;
    explicit View(orv::OrvServer* server) : ses(server, "bench"), cliApp(&ses), module(&cliApp)
    {
        CToolLiteModel loader(&module);
        loader.SetTableNames({"Workers", "Departments", "Organizations", "OrgTypes"});
        loader.Perform(false);
        tables.reset(loader.TakeLiteModel());
        view = new LogBookWidget(&module);
        module.setCentralWidget(view);
        auto* location = new LocationInfo(view);
        location->setWorkersTable(tables->GetTableByName("Workers"));
        location->setDepartmentsTable(tables->GetTableByName("Departments"));
        location->setOrganizationsTable(tables->GetTableByName("Organizations"));
        location->setWorkerKey("W1");
        location->setDepartmentKey("DEP1");
        location->setOrganizationKey("ORG1");
        view->init(&module, location);
        module.resize(1200, 700);
        module.show();
        QApplication::processEvents();
    }
    ~View() { delete view; }
};

// In a fresh process on the log in file: the first switch from the open shift
// to the period, cold, then the median of three warm reloads of it; prints both.
int coldSwitchIn(const QString& file, const QDateTime& from, const QDateTime& to)
{
    orv::OrvServer server;
    if (!server.open(file))
        return 1;
    View v(&server);
    QElapsedTimer t;
    t.start();
    v.view->uploadRecordsIn(from, to);
    const double cold = msSince(t);
    std::vector<double> warm;
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        t.restart();
        v.view->uploadRecordsIn(from, to);
        warm.push_back(msSince(t));
    }
    std::printf("%.3f %.3f\n", cold, stats(warm).median);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains("--quick");
    const int records = quick ? 10000 : 100000;
    const int runs = 7;
    const double from = kT0 - 1, to = kT0 + (records / 50 + 2) * 43200.0;
    const QDateTime fromTime = KelTime_to_DateTime(from, -1), toTime = KelTime_to_DateTime(to, -1);
    const int coldArg = app.arguments().indexOf(QStringLiteral("--cold-in"));
    if (coldArg > 0 && coldArg + 1 < app.arguments().size())
        return coldSwitchIn(app.arguments().at(coldArg + 1), fromTime, toTime);

    QTemporaryDir dir;
    orv::OrvServer server;
    if (!openLog(server, dir.path(), LogShape{records, records / 10, records / 100, 50, true}))
        return 1;

    // The cold switch, each in a fresh process on this log, against the warm
    // reloads in the same process: the median of five such ratios.
    std::vector<double> colds, coldRatios;
    for (int i = 0; i < 5 && !qEnvironmentVariableIsSet("BENCH_PROFILE_RELOADS"); ++i) {
        QProcess child;
        QStringList args{QStringLiteral("--cold-in"), dir.path() + QStringLiteral("/bench.sqlite")};
        if (quick)
            args << QStringLiteral("--quick");
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            break;
        const QList<QByteArray> w = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (w.size() == 2 && w[1].toDouble() > 0) {
            colds.push_back(w[0].toDouble());
            coldRatios.push_back(w[0].toDouble() / w[1].toDouble());
        }
    }

    View v(&server);
    LogBookWidget* view = v.view;
    const QVariantList params{QStringLiteral("DEP1"), from, to};
    const QString filter = QStringLiteral("FROM LogbookRecords JOIN LogbookWorkshifts ON LogbookWorkshifts.KeyLink = "
                                          "LogbookRecords.ShiftKey WHERE LogbookWorkshifts.DepartmentKey = ? AND "
                                          "LogbookRecords.recordTime >= ? AND LogbookRecords.recordTime <= ?");
    // The first switch from the open shift (drafts shown) to the period
    // (drafts hidden), before anything has been warmed.
    QElapsedTimer cold;
    cold.start();
    view->uploadRecordsIn(fromTime, toTime);
    const double coldSwitch = msSince(cold);
    // For a profiler: the cold switch, then only warm reloads.
    if (qEnvironmentVariableIsSet("BENCH_PROFILE_RELOADS")) {
        std::printf("cold %.1f ms\n", coldSwitch);
        for (int i = qEnvironmentVariableIntValue("BENCH_PROFILE_RELOADS"); i > 0; --i)
            view->uploadRecordsIn(fromTime, toTime);
        return 0;
    }

    // Two floors, each one plain query per table returning the view's rows: the
    // comments and files by the records' filter as a subquery, or by the keys
    // the records query brought, in one bound parameter. The faster one counts.
    auto floorBySubquery = [&] {
        QElapsedTimer t;
        t.start();
        plainQuery(server.database(), QStringLiteral("SELECT LogbookRecords.* ") + filter, params);
        for (const char* annex : {"LogbookComments", "LogbookFiles"})
            plainQuery(server.database(),
                       QStringLiteral("SELECT * FROM %1 WHERE RecordKey IN (SELECT LogbookRecords.KeyLink %2)").arg(annex, filter),
                       params);
        return msSince(t);
    };
    auto floorByKeys = [&] {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(server.database());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT LogbookRecords.* ") + filter);
        for (const QVariant& v : params)
            q.addBindValue(v);
        q.exec();
        const int cols = q.record().count();
        QString keys = QStringLiteral("[");
        while (q.next()) {
            if (keys.size() > 1)
                keys += QLatin1Char(',');
            keys += QLatin1Char('"') + q.value(0).toString() + QLatin1Char('"');
            for (int c = 1; c < cols; ++c)
                q.value(c).isNull();
        }
        keys += QLatin1Char(']');
        for (const char* annex : {"LogbookComments", "LogbookFiles"})
            plainQuery(server.database(),
                       QStringLiteral("SELECT t.* FROM json_each(?) AS k JOIN %1 AS t ON t.RecordKey = k.value").arg(annex),
                       {keys});
        return msSince(t);
    };
    const Pair floors = alternate(runs, floorBySubquery, floorByKeys);
    const bool byKeys = floors.measured.median < floors.floor.median;
    std::printf("floors: annexes by the records' filter %.1f ms, by the records' keys %.1f ms\n", floors.floor.median,
                floors.measured.median);
    const std::function<double()> floor = byKeys ? std::function<double()>(floorByKeys) : std::function<double()>(floorBySubquery);
    // The event loop runs between reloads, as in the window: the previous rows
    // are freed there, once the new ones are shown (timed apart below).
    std::vector<double> afterwards;
    auto reload = [&] {
        QElapsedTimer t;
        t.start();
        view->uploadRecordsIn(fromTime, toTime);
        const double ms = msSince(t);
        t.restart();
        QApplication::processEvents();
        afterwards.push_back(msSince(t));
        return ms;
    };
    const Pair p = alternate(runs, floor, reload);
    std::printf("view reload: %d records (%d shown), %d comments, %d files\n", MDARecCount(view->table("LogbookRecords")->array),
                view->tableTool()->proxy()->rowCount(), MDARecCount(view->table("LogbookComments")->array),
                MDARecCount(view->table("LogbookFiles")->array));
    printPair("  reload against one plain query per table", p, runs);
    const Stats after = stats(afterwards);
    std::printf("  then, in the event loop: the paint and freeing the previous rows %.1f ms [%.1f..%.1f]\n", after.median,
                after.min, after.max);
    const double reloadRatio = p.measured.median / p.floor.median;
    std::printf("  target: reload within 1.4x of the floor: %s\n", reloadRatio <= 1.4 ? "met" : "NOT met");

    // The switch from the open shift to the period (the open shift's load itself
    // not timed), against the warm reload of the same period.
    auto toPeriod = [&] {
        view->uploadRealTimeWorkshift();
        return reload();
    };
    const Pair sw = alternate(runs, reload, toPeriod);
    std::printf("  first switch from the open shift, cold, in this process: %.1f ms, %.2fx the warm reload\n", coldSwitch,
                coldSwitch / sw.floor.median);
    const Stats coldStats = stats(colds), coldRatio = stats(coldRatios);
    std::printf("  first switch, cold, in %d fresh processes: %.1f ms [%.1f..%.1f], %.2fx [%.2f..%.2f] their warm reload "
                "(medians)\n",
                int(colds.size()), coldStats.median, coldStats.min, coldStats.max, coldRatio.median, coldRatio.min,
                coldRatio.max);
    printPair("  switch from the open shift against the warm reload", sw, runs);
    const double switchRatio = sw.measured.median / sw.floor.median;
    std::printf("  target: the switch, cold and warm, within 1.3x of the warm reload: %s\n",
                !colds.empty() && coldRatio.median <= 1.3 && switchRatio <= 1.3 ? "met" : "NOT met");

    // The first screen of a freshly loaded view, painted.
    QTableView* table = view->findChild<QTableView*>(QStringLiteral("recordsTable"));
    std::vector<double> paints;
    for (int i = 0; i < runs; ++i) {
        reload();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        const QPixmap shot = table->viewport()->grab();
        paints.push_back(msSince(t));
        if (shot.isNull())
            std::printf("  nothing painted\n");
    }
    const Stats s = stats(paints);
    std::printf("  first paint of %d rows: %.2f ms [%.2f..%.2f] (median of %d runs)\n",
                table->rowAt(table->viewport()->height() - 1) - table->rowAt(0) + 1, s.median, s.min, s.max, runs);
    return 0;
}
