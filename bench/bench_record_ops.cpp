// One approval and one visa on a log book of 10^4 and 10^5 records: the
// request, the server's write and its notification applied back to the view
// (and to the module's toolbar), per operation. The floor is the same write of
// the same row on a server of the same rows with no view behind the session.
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <OrvTableTool.h>

#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Each run uses up 200 even and 200 odd records, and the warm-up counts as a run: 2 * 200 * 6 =
// 2,400 records is the least a log must hold.
constexpr int kOpsPerRun = 200;
constexpr int kRuns = 5;

// One letter and 31 digits fill the 32 characters of a key column: key('R', 7) is R, thirty zeros
// and 7.
QByteArray key(char prefix, int i) { return QByteArray(1, prefix) + QByteArray::number(i).rightJustified(31, '0'); }

// One open shift of the user W1 holding every record: even ones W1's drafts,
// odd ones approved records of W2 (signable by W1).
void fill(orv::OrvServer& server, int records)
{
    QSqlDatabase db = server.database();
    // One transaction around all the inserts; otherwise SQLite would commit each row separately
    // and the filling would take far longer than the measurement.
    db.transaction();
    QSqlQuery q(db);
    q.exec("INSERT INTO OrvUsers (KeyLink, login, DepartmentKey, OrganizationKey) VALUES ('U1', 'bench', 'DEP1', 'ORG1')");
    q.exec("INSERT INTO OrgTypes (KeyLink, name_) VALUES ('OT1', 'Сетевая компания')");
    q.exec("INSERT INTO Organizations (KeyLink, name_, OrgTypeKey) VALUES ('ORG1', 'Энергосеть', 'OT1')");
    q.exec("INSERT INTO Departments (KeyLink, name_, OrganizationKey) VALUES ('DEP1', 'Диспетчерская служба', 'ORG1')");
    q.exec("INSERT INTO Workers (KeyLink, UserKey, DepartmentKey, lastName) VALUES ('W1', 'U1', 'DEP1', 'Иванов')");
    q.exec("INSERT INTO Workers (KeyLink, DepartmentKey, lastName) VALUES ('W2', 'DEP1', 'Петров')");
    // The shift began 3,600 before now. At 0.01 apart, 100,000 records span 1,000, so even the
    // last one lies in the past and inside the shift.
    const double t0 = GetKelTime() - 3600;
    q.prepare("INSERT INTO LogbookWorkshifts (KeyLink, DepartmentKey, OpenWorkerKey, createdAt, startTime, endTime) "
              "VALUES ('S1', 'DEP1', 'W1', ?, ?, ?)");
    q.addBindValue(t0);
    q.addBindValue(t0);
    q.addBindValue(t0 + 86400);
    q.exec();
    // Prepared once and run for each record. Values are bound by position, so the order of the
    // addBindValue calls has to follow the question marks; the shift and direction are fixed in
    // the text.
    q.prepare("INSERT INTO LogbookRecords (KeyLink, ShiftKey, WorkerKey, recordTime, eventTime, html, status, direction) "
              "VALUES (?, 'S1', ?, ?, ?, ?, ?, 0)");
    for (int i = 0; i < records; ++i) {
        q.addBindValue(QString::fromLatin1(key('R', i)));
        q.addBindValue(i % 2 ? "W2" : "W1");
        q.addBindValue(t0 + i * 0.01);
        q.addBindValue(t0 + i * 0.01);
        q.addBindValue(QStringLiteral("<p>Отключен <a href=\"orv-param:name=line&idx=0\">Л-%1</a></p>").arg(i % 300));
        // Status 1 is a draft and 0 an approved record, the value that run() looks for at its end.
        q.addBindValue(i % 2 ? 0 : 1);
        q.exec();
    }
    db.commit();
}

// Sorts its own copy and takes the middle value, the third of five. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor: the same one-row update written by a session whose messages reach nobody.
struct Floor {
    // Declared first and so destroyed last: the directory outlives the server that has its
    // database file open in it.
    QTemporaryDir dir;
    orv::OrvServer server;
    std::unique_ptr<COrvCliSes> ses;
    explicit Floor(int records)
    {
        server.open(dir.filePath("floor.sqlite"));
        fill(server, records);
        // The session comes after fill, which inserts the user whose login it is opened with.
        ses = std::make_unique<COrvCliSes>(&server, "bench");
    }
    void write(const QByteArray& recordKey, const char* field, const QVariant& value)
    {
        // An array of one record with two columns, the key and the field to change, so the write
        // carries nothing else of the row.
        std::unique_ptr<MDArray> a(MDACreate());
        MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
        // The column type follows the value: an int such as status 0 makes an MDR_INT32 column,
        // anything else a text of 32 characters such as a worker's key.
        MDAFldAdd(a.get(), field, value.type() == QVariant::Int ? 0 : 32, value.type() == QVariant::Int ? MDR_INT32 : MDR_TEXT);
        MDRData* r = MDARecNew(a.get());
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        MDRSetText(MDRFldByNum(a.get(), 0), r, recordKey);
        if (value.type() == QVariant::Int)
            MDRSetInt32(MDRFldByNum(a.get(), 1), r, value.toInt());
        else
            MDRSetText(MDRFldByNum(a.get(), 1), r, value.toByteArray());
        MDRSetUser(MDRFldByNum(a.get(), 1), r, 1);
        MDARecPost(a.get(), r);
        ses->SqlUpdate("LogbookRecords", a.get(), true, nullptr);
        // The view side flushes after each operation too, so both sides pay for it.
        ses->flushChanges();
    }
};

struct Bench {
    QTemporaryDir dir;
    orv::OrvServer server;
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<COrvCliApp> app;
    std::unique_ptr<COrvLogBook> book;
    LogBookWidget* view = nullptr;

    explicit Bench(int records)
    {
        server.open(dir.filePath("view.sqlite"));
        // The rows must be there before ModuleStart, as run() takes the number of loaded records
        // right after construction.
        fill(server, records);
        ses = std::make_unique<COrvCliSes>(&server, "bench");
        app = std::make_unique<COrvCliApp>(ses.get());
        book = std::make_unique<COrvLogBook>(app.get());
        book->ModuleStart();
        // This connection is the way back: a change sent out by the session reaches the log book,
        // which applies it to its view.
        QObject::connect(ses.get(), &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
        view = book->form()->homeLogbook;
    }
    // The log book was built on the app and the app on the session, each by raw pointer, so the
    // user goes before what it uses. The server and the directory follow as members.
    ~Bench()
    {
        book.reset();
        app.reset();
        ses.reset();
    }
    // approveRecord and signRecordRequest take no record, so the one to act on has to be made
    // current first.
    void select(const QByteArray& k) { view->tableTool()->setCurrentRecord(view->recordByKeyLink(view->table("LogbookRecords"), k.constData())); }
};

void run(int records)
{
    Bench bench(records);
    Floor floor(records);
    const int loaded = MDARecCount(bench.view->table("LogbookRecords")->array);
    std::vector<double> approve, sign, floorApprove, floorSign;
    int next = 0;
    QElapsedTimer t;
    // Times the whole batch and returns the mean of one operation. The op gets a running number:
    // with next = 200 and i = 5 it is 205, which means draft R410 or approved record R411.
    auto perOp = [&](const std::function<void(int)>& op) {
        t.restart();
        for (int i = 0; i < kOpsPerRun; ++i)
            op(next + i);
        return t.nsecsElapsed() / 1e3 / kOpsPerRun;  // microseconds
    };
    // Warm both sides once, then alternate floor and view runs.
    for (int run = -1; run < kRuns; ++run) {
        const double fa = perOp([&](int i) { floor.write(key('R', 2 * i), "status", 0); });
        const double fs = perOp([&](int i) { floor.write(key('R', 2 * i + 1), "VisaWorkerKey", QByteArray("W1")); });
        const double a = perOp([&](int i) {
            bench.select(key('R', 2 * i));
            bench.view->approveRecord();
            // Flushed inside the timed operation, so that the notification and its effect on the
            // view are part of the figure.
            bench.ses->flushChanges();
        });
        const double s = perOp([&](int i) {
            bench.select(key('R', 2 * i + 1));
            bench.view->signRecordRequest();
            bench.ses->flushChanges();
        });
        // Moves on after the warm-up as well, so no run meets records that were already approved
        // or signed. Floor and view can share the numbers because each has its own database.
        next += kOpsPerRun;
        if (run < 0)
            continue;
        floorApprove.push_back(fa);
        floorSign.push_back(fs);
        approve.push_back(a);
        sign.push_back(s);
    }
    // Every operation must have come back through its notification.
    const MDRField* status = MDRFldByName(bench.view->table("LogbookRecords")->array, "status");
    // next has already moved past the last batch, so the last approval was number next - 1: 1,199
    // after six runs, the record R2398.
    MDRData* last = bench.view->recordByKeyLink(bench.view->table("LogbookRecords"), key('R', 2 * (next - 1)).constData());
    const bool applied = last && MDRGetAsInt32(status, last) == 0;
    std::printf("%7d records loaded: approval %.0f us (floor %.0f us, x%.2f), visa %.0f us (floor %.0f us, x%.2f)%s\n",
                loaded, median(approve), median(floorApprove), median(approve) / median(floorApprove), median(sign),
                median(floorSign), median(sign) / median(floorSign), applied ? "" : "  NOT APPLIED");
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which is when Qt picks its platform plugin; no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("one operation and its notification applied back, median of %d runs of %d operations each:\n", kRuns,
                kOpsPerRun);
    // Sizes may be given as arguments; --quick runs the small one only.
    std::vector<int> sizes;
    // toInt gives 0 for text that is no number, so --quick is passed over here. Sizes given
    // explicitly take precedence over it.
    for (const QString& a : app.arguments().mid(1))
        if (a.toInt() > 0)
            sizes.push_back(a.toInt());
    if (sizes.empty())
        sizes = app.arguments().contains("--quick") ? std::vector<int>{10000} : std::vector<int>{10000, 100000};
    for (int records : sizes)
        run(records);
    return 0;
}
