// Update notifications on a log book whose open shift holds 10^3, 10^4, 10^5
// and 10^6 records (--quick stops at 10^5): each change written by another
// session and timed from the server's commit to the repainted row, so the
// session's building of the message, the module's applying it and the
// toolbar's recomputation are all part of it; the log book hidden and shown,
// and the growth with the log. First, a burst of template inserts against the
// same burst with no dialogs.
#include "bench_common.h"

#include <HostLog.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>

#include <EventNciParse.h>
#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

using namespace bench;

namespace {

// A copy of a host message that outlives its delivery.
std::unique_ptr<KELCliParam> keep(KELCliParam* m)
{
    auto copy = std::make_unique<KELCliParam>(m->TypeId(), m->RecType());
    for (int i = 0; i < m->FldCount(); ++i) {
        MDRVar v;
        MDRGetVal(MDRFldByNum(m, i), m, &v);
        MDRSetVal(MDRFldByNum(copy.get(), i), copy.get(), &v);
    }
    return copy;
}

// One status change of a record, as another workstation writes it; the
// server's commit is done when the call returns.
void writeStatus(COrvCliSes& writer, int record, int status)
{
    std::unique_ptr<MDArray> a(MDACreate());
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    MDAFldAdd(a.get(), "status", 0, MDR_INT32);
    MDRData* r = MDARecNew(a.get());
    MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key("R", record).toLatin1());
    MDRSetInt32(MDRFldByName(a.get(), "status"), r, status);
    MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
    MDRSetFlags(r, MDR_FLAG_UPDATE);
    MDARecPost(a.get(), r);
    writer.SqlUpdate(QStringLiteral("LogbookRecords"), a.get(), true, nullptr);
}

// n template inserts from another workstation, one block, as the server announces them.
std::vector<std::unique_ptr<KELCliParam>> templateInserts(COrvCliSes& writer, int set, int n)
{
    std::vector<std::unique_ptr<KELCliParam>> out;
    auto c = QObject::connect(&writer, &COrvCliSes::message, [&](KELCliParam* m) { out.push_back(keep(m)); });
    std::unique_ptr<MDArray> a(MDACreate());
    MDAFldAdd(a.get(), "KeyLink", 32, MDR_TEXT);
    MDAFldAdd(a.get(), "CategoryKey", 32, MDR_TEXT);
    MDAFldAdd(a.get(), "nameLoc", 100, MDR_TEXT);
    MDAFldAdd(a.get(), "html", 0, MDR_MEMO);
    for (int i = 0; i < n; ++i) {
        MDRData* r = MDARecNew(a.get());
        const char* names[] = {"KeyLink", "CategoryKey", "nameLoc", "html"};
        const QByteArray values[] = {key("N", set * n + i).toLatin1(), "C1",
                                     QStringLiteral("Новый шаблон %1").arg(set * n + i).toUtf8(), "<p>Текст</p>"};
        for (int f = 0; f < 4; ++f) {
            MDRSetText(MDRFldByName(a.get(), names[f]), r, values[f]);
            MDRSetUser(MDRFldByName(a.get(), names[f]), r, 1);
        }
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(a.get(), r);
    }
    writer.SqlUpdate(QStringLiteral("LogbookTemplates"), a.get(), true, nullptr);
    writer.flushChanges();
    QObject::disconnect(c);
    return out;
}

// Template inserts told to a log book whose opening, closing and record dialogs
// exist but are hidden, against the floor of the same messages taken apart and
// their rows posted into a copy of the view's template table (what the view does
// without any dialog).
void templateBurst(bool quick)
{
    const int templates = 10000, burst = quick ? 300 : 3000, runs = 5;
    QTemporaryDir dir;
    orv::OrvServer server;
    if (!openLog(server, dir.path(), LogShape{1000, 100, 10, 0}))
        return;
    {
        QSqlDatabase db = server.database();
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO LogbookTemplates (KeyLink, CategoryKey, nameLoc, html, open_wshift) VALUES (?, 'C1', ?, ?, 0)");
        for (int i = 0; i < templates; ++i) {
            q.addBindValue(key("T", i));
            q.addBindValue(QStringLiteral("Шаблон %1").arg(i));
            q.addBindValue(QStringLiteral("<!--orv-props:open_wshift=1--><p>Смену принял</p>"));
            q.exec();
        }
        db.commit();
    }
    COrvCliSes ses(&server, "bench");
    COrvCliSes writer(&server, "bench");
    COrvCliApp cliApp(&ses);
    auto book = std::make_unique<COrvLogBook>(&cliApp);
    if (!book->ModuleStart())
        return;
    auto* view = book->findChild<LogBookWidget*>();
    CModelTable* viewTemplates = view ? view->table(QStringLiteral("LogbookTemplates")) : nullptr;
    if (!viewTemplates) {
        std::printf("template burst: no records view\n");
        return;
    }
    std::unique_ptr<MDArray> floorTable(MDACreate());
    MDACopy(floorTable.get(), viewTemplates->array, 1);
    int set = 0;
    auto measured = [&] {
        const auto list = templateInserts(writer, set++, burst);
        QElapsedTimer t;
        t.start();
        for (const auto& m : list) {
            book->MessageData(m.get());
            QApplication::processEvents();
        }
        return msSince(t);
    };
    auto floor = [&] {
        const auto list = templateInserts(writer, set++, burst);
        QElapsedTimer t;
        t.start();
        for (const auto& m : list) {
            TEventNciParse note;
            if (ParseEventNci(m.get(), &note) == 1) {
                MDArray* a = floorTable.get();
                if (!MDARecSeekV(a, 0, note.keyLink, 0)) {
                    MDRData* row = MDARecNew(a);
                    for (int i = 0; i < note.recType.FldCount(); ++i) {
                        const MDRField* f = MDRFldByNum(&note.recType, i);
                        MDRVar v;
                        if (MDRIsUser(f, &note.rec) && MDRGetVal(f, &note.rec, &v))
                            MDRSetVal(MDRFldByName(a, f->name.constData()), row, &v);
                    }
                    MDARecPost(a, row);
                }
                MDRTypFree(&note.recType);
            }
            QApplication::processEvents();
        }
        return msSince(t);
    };
    const Pair p = alternate(runs, floor, measured);
    std::printf("template burst: %d inserts on %d templates, the log book's dialogs hidden\n", burst, templates);
    printPair("  applied by the log book against posting the rows alone", p, runs);
    std::printf("  target: within 1.5x of the burst with no dialogs: %s\n",
                p.measured.median <= 1.5 * p.floor.median ? "met" : "NOT met");
    std::fflush(stdout);
}

// Microseconds per notification from the commit to the repainted row, median
// of the runs, each run one change of each record in turn.
Stats apply(COrvCliSes& ses, COrvCliSes& writer, const std::vector<int>& records, int runs)
{
    std::vector<double> perOne;
    int received = 0;
    auto c = QObject::connect(&ses, &COrvCliSes::message, [&](KELCliParam*) { ++received; });
    // Each write changes its record: a record written again gets the other status.
    std::unordered_map<int, int> status;
    for (int run = 0; run < runs; ++run) {
        double total = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            int& s = status.emplace(records[i], int(i % 2)).first->second;
            s = 1 - s;
            writeStatus(writer, records[i], s);
            // The writer's own copy of the message is nobody's here: built untimed.
            writer.flushChanges();
            QElapsedTimer t;
            t.start();
            const int before = received;
            while (received == before) {
                if (t.elapsed() > 10000) {
                    std::printf("no notification within 10 s\n");
                    std::exit(1);
                }
                QApplication::processEvents();
            }
            // Whatever the change asks to repaint is painted.
            QApplication::processEvents();
            total += msSince(t);
        }
        perOne.push_back(total * 1000.0 / double(records.size()));
    }
    QObject::disconnect(c);
    return stats(perOne);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetOrvHostLogSink([](const QString&) {});
    const bool quick = app.arguments().contains("--quick");
    templateBurst(quick);
    if (app.arguments().contains("--templates"))
        return 0;
    const int runs = 5, count = 1000;
    const int maxN = app.arguments().contains("--tiny") ? 10000 : 1000000;
    struct Row {
        int n;
        Stats hidden, shown;
    };
    std::vector<Row> rows;
    for (int n : {1000, 10000, 100000, 1000000}) {
        if ((quick && n > 100000) || n > maxN)
            break;
        QTemporaryDir dir;
        orv::OrvServer server;
        if (!openLog(server, dir.path(), LogShape{n, n / 10, n / 100, 0}))
            return 1;
        COrvCliSes ses(&server, "bench");
        COrvCliSes writer(&server, "bench");
        COrvCliApp cliApp(&ses);
        auto book = std::make_unique<COrvLogBook>(&cliApp);
        if (!book->ModuleStart())
            return 1;
        QObject::connect(&ses, &COrvCliSes::message, book.get(), &COrvLogBook::MessageData);
        // Records spread over the whole log, and the rows of the first screen.
        std::vector<int> spread, first;
        for (int i = 0; i < count; ++i) {
            spread.push_back(int((qint64(i) * 7919) % n));
            first.push_back(i % qMin(n, 20));
        }
        Row row{n, apply(ses, writer, spread, runs), Stats()};
        book->resize(1200, 700);
        book->show();
        QApplication::processEvents();
        row.shown = apply(ses, writer, first, runs);
        rows.push_back(row);
        std::printf("notify n=%8d  hidden %8.1f us [%.1f..%.1f]  shown, rows on screen %8.1f us [%.1f..%.1f]  (per notification, "
                    "median of %d runs of %d)\n",
                    n, row.hidden.median, row.hidden.min, row.hidden.max, row.shown.median, row.shown.min, row.shown.max, runs,
                    count);
        std::fflush(stdout);
        book.reset();
    }
    const Row* base = nullptr;
    for (const Row& r : rows)
        if (r.n == 10000)
            base = &r;
    bool met = base != nullptr;
    if (base)
        for (const Row& r : rows) {
            std::printf("growth from 10^4 to n=%8d (log n ratio %.2f): hidden %.2fx, shown %.2fx\n", r.n,
                        std::log2(double(r.n)) / std::log2(1e4), r.hidden.median / base->hidden.median,
                        r.shown.median / base->shown.median);
            if (r.n > base->n && (r.hidden.median > 2 * base->hidden.median || r.shown.median > 2 * base->shown.median))
                met = false;
        }
    std::printf("target: a notification grows as log n, at most 2x from 10^4 to the largest log: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
