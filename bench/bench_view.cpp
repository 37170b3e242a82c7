// Reloading a records view over a period of 10^5 records with 10^4 comments,
// against plain SQL queries of the same rows (the floor for any reload).
#include <LiteModel.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <logbook/LocationInfo.h>
#include <logbook/LogBookWidget.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

QString key(const char* prefix, int i) { return QString::fromLatin1(prefix) + QString::number(i).rightJustified(30, '0'); }

void fill(orv::OrvServer& server, int records, int comments)
{
    QSqlDatabase db = server.database();
    db.transaction();
    QSqlQuery q(db);
    q.exec("INSERT INTO OrvUsers (KeyLink, login, DepartmentKey, OrganizationKey) VALUES ('U1', 'bench', 'DEP1', 'ORG1')");
    q.exec("INSERT INTO Organizations (KeyLink, name_) VALUES ('ORG1', 'Энергосеть')");
    q.exec("INSERT INTO Departments (KeyLink, name_, OrganizationKey) VALUES ('DEP1', 'Диспетчерская служба', 'ORG1')");
    q.exec("INSERT INTO Workers (KeyLink, UserKey, DepartmentKey, lastName) VALUES ('W1', 'U1', 'DEP1', 'Иванов')");
    const double t0 = 1.7e9;
    const int perShift = 50;
    q.prepare("INSERT INTO LogbookWorkshifts (KeyLink, DepartmentKey, OpenWorkerKey, CloseWorkerKey, createdAt, startTime, endTime) "
              "VALUES (?, 'DEP1', 'W1', 'W1', ?, ?, ?)");
    for (int s = 0; s <= records / perShift; ++s) {
        q.addBindValue(key("S", s));
        q.addBindValue(t0 + s * 43200.0);
        q.addBindValue(t0 + s * 43200.0);
        q.addBindValue(t0 + (s + 1) * 43200.0);
        q.exec();
    }
    q.prepare("INSERT INTO LogbookRecords (KeyLink, ShiftKey, WorkerKey, recordTime, eventTime, html, status, direction) "
              "VALUES (?, ?, 'W1', ?, ?, ?, ?, 0)");
    for (int i = 0; i < records; ++i) {
        const double t = t0 + (i / perShift) * 43200.0 + (i % perShift) * 600.0;
        q.addBindValue(key("R", i));
        q.addBindValue(key("S", i / perShift));
        q.addBindValue(t);
        q.addBindValue(t);
        q.addBindValue(QStringLiteral("<!--orv-props:time_exec=1--><p>Отключен <a href=\"orv-param:name=line&idx=0\">Л-%1</a> "
                                      "на <a href=\"orv-param:name=substation&idx=1\">ПС %2</a></p>")
                           .arg(i % 300).arg(i % 40));
        q.addBindValue(i % 3 == 1 ? 0 : i % 3);
        q.exec();
    }
    q.prepare("INSERT INTO LogbookComments (KeyLink, WorkerKey, RecordKey, commentTime, text_, readedTime) VALUES (?, 'W1', ?, ?, ?, 0)");
    for (int c = 0; c < comments; ++c) {
        q.addBindValue(key("C", c));
        q.addBindValue(key("R", c * (records / comments)));
        q.addBindValue(t0 + c);
        q.addBindValue(QStringLiteral("Проверено"));
        q.exec();
    }
    db.commit();
}

double plainQueries(orv::OrvServer& server, double from, double to)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(server.database());
    q.setForwardOnly(true);
    q.prepare("SELECT LogbookRecords.* FROM LogbookRecords JOIN LogbookWorkshifts ON LogbookWorkshifts.KeyLink = "
              "LogbookRecords.ShiftKey WHERE LogbookWorkshifts.DepartmentKey = ? AND LogbookRecords.recordTime >= ? "
              "AND LogbookRecords.recordTime <= ?");
    q.addBindValue("DEP1");
    q.addBindValue(from);
    q.addBindValue(to);
    q.exec();
    QStringList keys;
    const int cols = q.record().count();
    while (q.next()) {
        keys << q.value(0).toString();
        for (int c = 1; c < cols; ++c)
            q.value(c);
    }
    for (const char* table : {"LogbookComments", "LogbookFiles"}) {
        for (int first = 0; first < keys.size(); first += 500) {
            const int n = qMin(500, keys.size() - first);
            QSqlQuery c(server.database());
            c.setForwardOnly(true);
            QStringList marks;
            for (int i = 0; i < n; ++i)
                marks << "?";
            c.prepare(QStringLiteral("SELECT * FROM %1 WHERE RecordKey IN (%2)").arg(table, marks.join(",")));
            for (int i = 0; i < n; ++i)
                c.addBindValue(keys.at(first + i));
            c.exec();
            while (c.next())
                for (int k = 0; k < c.record().count(); ++k)
                    c.value(k);
        }
    }
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = app.arguments().contains("--quick") ? 10000 : 100000;
    const int comments = records / 10;
    QTemporaryDir dir;
    orv::OrvServer server;
    if (!server.open(dir.filePath("bench.sqlite")))
        return 1;
    fill(server, records, comments);

    COrvCliSes ses(&server, "bench");
    COrvCliApp cliApp(&ses);
    COrvCliMod module(&cliApp);
    CToolLiteModel loader(&module);
    loader.SetTableNames({"Workers", "Departments", "Organizations", "OrgTypes"});
    loader.Perform(false);
    std::unique_ptr<CLiteModel> tables(loader.TakeLiteModel());
    auto* view = new LogBookWidget(&module);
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

    const double from = 1.7e9 - 1, to = 1.7e9 + (records / 50 + 2) * 43200.0;
    const double floor = plainQueries(server, from, to);
    QElapsedTimer t;
    t.start();
    view->uploadRecordsIn(KelTime_to_DateTime(from, -1), KelTime_to_DateTime(to, -1));
    const double reload = t.nsecsElapsed() / 1e6;
    t.restart();
    view->repaint();
    const double paint = t.nsecsElapsed() / 1e6;
    std::printf("view reload: %d records, %d comments: plain SQL %.1f ms, view reload %.1f ms, ratio %.2f; first paint %.1f ms\n",
                MDARecCount(view->table("LogbookRecords")->array), MDARecCount(view->table("LogbookComments")->array),
                floor, reload, reload / floor, paint);
    delete view;
    return 0;
}
