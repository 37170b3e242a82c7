// Posting, seeking and loading a LogbookRecords-shaped array at 10^4, 10^5 and
// 10^6 rows. Loading through the session is compared with a plain QSqlQuery
// loop over the same rows, the floor for any load.
#include "bench_common.h"

#include <OrvCliSes.h>
#include <OrvServer.h>
#include <kel.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The order matters: fillRow reaches the columns by number, 0 to 2 for the keys, 7 for recordTime,
// 12 for html and 13 for status. A column inserted in between would shift them.
const MDFldDesc kFields[] = {
    {"KeyLink", 32, MDR_TEXT},           {"ShiftKey", 32, MDR_TEXT},       {"WorkerKey", 32, MDR_TEXT},
    {"VisaWorkerKey", 32, MDR_TEXT},     {"ReceiverWorkerKey", 32, MDR_TEXT}, {"OriginRecordKey", 32, MDR_TEXT},
    {"SecondMarkWorkerKey", 32, MDR_TEXT}, {"recordTime", 0, MDR_TIME},    {"eventTime", 0, MDR_TIME},
    {"firstMarkTime", 0, MDR_TIME},      {"secondMarkTime", 0, MDR_TIME},  {"executionTime", 0, MDR_TIME},
    {"html", 0, MDR_MEMO},               {"status", 0, MDR_INT32},         {"direction", 0, MDR_INT32},
};
constexpr int kFieldCount = int(sizeof kFields / sizeof kFields[0]);

// The number in hexadecimal, padded to the 32 characters of a key column: key(255) is thirty zeros
// and FF. The padding makes text order the same as number order.
QByteArray key(int i) { return QByteArray::number(i, 16).toUpper().rightJustified(32, '0'); }

// Keys as GenGuid32 makes them, but reproducible.
std::vector<QByteArray> guids(int n)
{
    std::vector<QByteArray> out;
    out.reserve(size_t(n));
    // State of a xorshift generator. The seed must not be zero, since shifts and xors would keep
    // it zero for ever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < n; ++i) {
        QByteArray k;
        // Two 64-bit words of 16 hexadecimal digits make one key of 32. Unlike those of key(),
        // these keys come in no order, so posting puts them all over the index.
        for (int w = 0; w < 2; ++w) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            k += QByteArray::number(qulonglong(x), 16).toUpper().rightJustified(16, '0');
        }
        out.push_back(k);
    }
    return out;
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Fifty consecutive rows share a shift and thirteen workers take turns: row 120 has shift 2 and
// worker 3. Both the shift and recordTime rise with i, so rows arrive already in the order of the
// second key. The other columns are left unset.
void fillRow(MDArray* a, MDRData* r, int i, const QByteArray& keyLink)
{
    MDRSetText(MDRFldByNum(a, 0), r, keyLink);
    MDRSetText(MDRFldByNum(a, 1), r, key(i / 50));
    MDRSetText(MDRFldByNum(a, 2), r, key(i % 13));
    MDRSetDouble(MDRFldByNum(a, 7), r, 1.7e9 + i);
    MDRSetText(MDRFldByNum(a, 12), r, "<p>Отключен выключатель Л-110 на ПС Северная</p>");
    MDRSetInt32(MDRFldByNum(a, 13), r, i % 3);
}

void benchArray(int n)
{
    std::unique_ptr<MDArray> a(MDACreate());
    MDAFldAdd(a.get(), kFieldCount, kFields);
    // The seeks below pass KeyLink values to index 0, so the order of these three key calls
    // matters. Both keys are in place before the first post, whose time therefore includes keeping
    // them up to date.
    MDAKeyAdd(a.get(), "KeyLink", 0);
    MDAKeyDel(a.get(), 0);
    MDAKeyAdd(a.get(), "ShiftKey;recordTime", 0);
    // Made before the clock starts, so generating the keys is not counted as posting.
    const std::vector<QByteArray> keys = guids(n);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        MDRData* r = MDARecNew(a.get());
        fillRow(a.get(), r, i, keys[size_t(i)]);
        MDARecPost(a.get(), r);
    }
    const double post = ms(t);
    const int seeks = 100000;
    t.restart();
    int found = 0;
    // The step 7919 is a prime that shares no factor with the sizes used, so the seeks jump about
    // and reach every key before repeating one. For n = 10,000, seek 2 asks for key 15,838 %
    // 10,000 = 5,838. All keys exist, so found should come to 100,000.
    for (int i = 0; i < seeks; ++i)
        found += MDARecSeekV(a.get(), 0, keys[size_t(i) * 7919 % size_t(n)].constData(), 0) ? 1 : 0;
    const double seek = ms(t);
    // The last seek figure divides by log2(n), about 13.3 for 10^4 and 19.9 for 10^6; it stays
    // level if a seek costs a binary search.
    std::printf("array  n=%8d  post %9.1f ms (%.2f us/row)  seek %6.1f ms per 10^5 (%.3f us/seek, %.3f us/log2n)  found %d\n",
                n, post, post * 1000 / n, seek, seek * 1000 / seeks, seek * 1000 / seeks / std::log2(double(n)), found);
}

void benchLoad(int n)
{
    QTemporaryDir dir;
    orv::OrvServer server;
    if (!server.open(dir.filePath("bench.sqlite"))) {
        std::printf("cannot open server: %s\n", qPrintable(server.lastError()));
        return;
    }
    {
        QSqlDatabase db = server.database();
        // A single commit for all rows, as a commit for each would dominate the filling.
        db.transaction();
        QSqlQuery q(db);
        q.prepare("INSERT INTO LogbookRecords (KeyLink, ShiftKey, WorkerKey, recordTime, html, status, direction) "
                  "VALUES (?, ?, ?, ?, ?, ?, 0)");
        for (int i = 0; i < n; ++i) {
            q.addBindValue(QString::fromLatin1(key(i)));
            q.addBindValue(QString::fromLatin1(key(i / 50)));
            q.addBindValue(QString::fromLatin1(key(i % 13)));
            q.addBindValue(1.7e9 + i);
            q.addBindValue(QStringLiteral("<p>Отключен выключатель Л-110 на ПС Северная</p>"));
            q.addBindValue(i % 3);
            q.exec();
        }
        QSqlQuery u(db);
        // The sessions below log in as "bench", so that user has to be stored before the first of
        // them is opened.
        u.prepare("INSERT INTO OrvUsers (KeyLink, login) VALUES (?, ?)");
        u.addBindValue(QString::fromLatin1(key(1)));
        u.addBindValue(QStringLiteral("bench"));
        u.exec();
        db.commit();
    }
    const QString sql = QStringLiteral("SELECT * FROM LogbookRecords");
    // Fewer runs where a load takes longest; both counts are odd, so there is a true middle run.
    const int runs = n >= 1000000 ? 5 : 7;
    // The floor reads every value and keeps nothing; the session builds an
    // array, and its freeing is timed too, as the floor frees its values as it goes.
    auto floor = [&] {
        QElapsedTimer t;
        t.start();
        bench::plainQuery(server.database(), sql);
        return bench::msSince(t);
    };
    // The texts are Cyrillic, a letter taking two bytes in UTF-8 and one in Windows-1251, so both
    // the conversion and the size of the texts differ. The session is opened outside the timed
    // part.
    for (const char* page : {"UTF-8", "Windows-1251"}) {
        COrvCliSes ses(&server, "bench", page);
        int rows = 0;
        auto load = [&] {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<MDArray> a(ses.SqlRequest(sql.toUtf8()));
            rows = MDARecCount(a.get());
            a.reset();
            return bench::msSince(t);
        };
        // Floor first, measured load second, as the printed comparison expects. rows then holds
        // the count of the latest load.
        const bench::Pair p = bench::alternate(runs, floor, load);
        std::printf("load   n=%8d  SqlRequest(%s), rows %d\n", n, page, rows);
        bench::printPair("         plain QSqlQuery against SqlRequest", p, runs);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains("--quick");
    for (int n : {10000, 100000, 1000000}) {
        // The sizes rise, so leaving the loop at the first one that is too large drops only the
        // million rows.
        if (quick && n > 100000)
            break;
        benchArray(n);
    }
    for (int n : {10000, 100000, 1000000}) {
        if (quick && n > 100000)
            break;
        benchLoad(n);
    }
    return 0;
}
