// What the benchmarks share: a department's log on a server of their own,
// runs alternated between the measured side and its floor, medians and
// spreads, and the process's peak memory.
#pragma once

#include <OrvServer.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// A key as GenGuid32 makes it (32 hex digits, random to look at), but reproducible.
inline QString key(const char* prefix, int i)
{
    uint64_t x = (uint64_t(uint8_t(prefix[0])) << 40) ^ uint64_t(i) ^ 0x9E3779B97F4A7C15ull;
    QString out;
    for (int w = 0; w < 2; ++w) {
        // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        out += QString::number(qulonglong(z), 16).toUpper().rightJustified(16, '0');
    }
    return out;
}

constexpr double kT0 = 1.7e9;

struct LogShape {
    int records = 0;
    int comments = 0;
    int files = 0;
    // Records per shift; 0 puts every record into the one open shift.
    int perShift = 0;
    // Every second record a draft (status 1) instead of the usual mix.
    bool halfDrafts = false;
};

// The user "bench" (worker W1 of department DEP1, who opened every shift),
// the reference rows, shift definitions, roles, templates and the records.
inline void fill(orv::OrvServer& server, const LogShape& shape)
{
    QSqlDatabase db = server.database();
    db.transaction();
    QSqlQuery q(db);
    q.exec("INSERT INTO OrvUsers (KeyLink, login, DepartmentKey, OrganizationKey) VALUES ('U1', 'bench', 'DEP1', 'ORG1')");
    q.exec("INSERT INTO OrgTypes (KeyLink, name_) VALUES ('OT1', 'Сетевая компания')");
    q.exec("INSERT INTO Organizations (KeyLink, name_, OrgTypeKey) VALUES ('ORG1', 'Энергосеть', 'OT1')");
    q.exec("INSERT INTO Departments (KeyLink, name_, OrganizationKey) VALUES ('DEP1', 'Диспетчерская служба', 'ORG1')");
    for (int w = 1; w <= 20; ++w)
        q.exec(QStringLiteral("INSERT INTO Workers (KeyLink, UserKey, DepartmentKey, lastName, firstName, patronymicName) "
                              "VALUES ('W%1', %2, 'DEP1', 'Фамилия%1', 'Иван', 'Петрович')")
                   .arg(w)
                   .arg(w == 1 ? QStringLiteral("'U1'") : QStringLiteral("NULL")));
    q.exec("INSERT INTO Shifts (KeyLink, DepartmentKey, name_, startTime, endTime) VALUES ('SH1', 'DEP1', 'Дневная', 28800, 72000)");
    q.exec("INSERT INTO Roles (KeyLink, DepartmentKey, name_) VALUES ('R1', 'DEP1', 'Диспетчер')");
    q.exec("INSERT INTO WorkerRoles (KeyLink, WorkerKey, RoleKey) VALUES ('WR1', 'W1', 'R1')");
    q.exec("INSERT INTO LogbookCatsTemplate (KeyLink, nameLoc) VALUES ('C1', 'Общие')");
    q.exec("INSERT INTO LogbookTemplates (KeyLink, CategoryKey, nameLoc, html) VALUES ('T1', 'C1', 'Запись', 'x')");

    const int perShift = shape.perShift > 0 ? shape.perShift : qMax(1, shape.records);
    const int shifts = shape.records / perShift + 1;
    q.prepare("INSERT INTO LogbookWorkshifts (KeyLink, DepartmentKey, OpenWorkerKey, CloseWorkerKey, createdAt, startTime, endTime) "
              "VALUES (?, 'DEP1', 'W1', ?, ?, ?, ?)");
    for (int s = 0; s < shifts; ++s) {
        // The last shift is the open one.
        q.addBindValue(key("S", s));
        q.addBindValue(s + 1 < shifts ? QVariant(QStringLiteral("W1")) : QVariant(QVariant::String));
        q.addBindValue(kT0 + s * 43200.0);
        q.addBindValue(kT0 + s * 43200.0);
        q.addBindValue(kT0 + (s + 1) * 43200.0);
        q.exec();
    }
    // With every record in the open shift, the records belong to the last shift.
    const int firstShift = shape.perShift > 0 ? 0 : shifts - 1;
    q.prepare("INSERT INTO LogbookRecords (KeyLink, ShiftKey, WorkerKey, recordTime, eventTime, html, status, direction) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
    for (int i = 0; i < shape.records; ++i) {
        const int shift = firstShift + i / perShift;
        const double t = kT0 + shift * 43200.0 + (i % perShift) * (43200.0 / perShift);
        q.addBindValue(key("R", i));
        q.addBindValue(key("S", shift));
        q.addBindValue(QStringLiteral("W%1").arg(1 + i % 7));
        q.addBindValue(t);
        q.addBindValue(t);
        q.addBindValue(QStringLiteral("<!--orv-props:time_exec=1--><p>Отключен <a href=\"orv-param:name=line&idx=0\">Л-%1</a> "
                                      "на <a href=\"orv-param:name=substation&idx=1\">ПС %2</a></p>")
                           .arg(i % 300)
                           .arg(i % 40));
        q.addBindValue(shape.halfDrafts && i % 2 ? 1 : (i % 3 == 1 ? 0 : i % 3));
        q.exec();
    }
    q.prepare("INSERT INTO LogbookComments (KeyLink, WorkerKey, RecordKey, commentTime, text_, readedTime) "
              "VALUES (?, 'W2', ?, ?, ?, 0)");
    for (int c = 0; c < shape.comments; ++c) {
        q.addBindValue(key("C", c));
        q.addBindValue(key("R", int(qint64(c) * shape.records / qMax(1, shape.comments))));
        q.addBindValue(kT0 + c);
        q.addBindValue(QStringLiteral("Проверено"));
        q.exec();
    }
    q.prepare("INSERT INTO LogbookFiles (KeyLink, WorkerKey, RecordKey, fileName, fileData) VALUES (?, 'W2', ?, ?, ?)");
    for (int f = 0; f < shape.files; ++f) {
        q.addBindValue(key("F", f));
        q.addBindValue(key("R", int(qint64(f) * shape.records / qMax(1, shape.files))));
        q.addBindValue(QStringLiteral("схема.txt"));
        q.addBindValue(QByteArray(512, 'x'));
        q.exec();
    }
    db.commit();
}

// A server in the directory holding the log; false when it cannot be opened.
inline bool openLog(orv::OrvServer& server, const QString& dir, const LogShape& shape)
{
    if (!server.open(dir + QStringLiteral("/bench.sqlite"))) {
        std::printf("cannot open the server: %s\n", qPrintable(server.lastError()));
        return false;
    }
    fill(server, shape);
    return true;
}

// A plain query: every value of every row read once, nothing kept. With
// bytes, also adds up the bytes of the values (texts in UTF-8, blobs by length,
// numbers by 8); that costs time, so timed runs pass none.
inline int plainQuery(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}, qint64* bytes = nullptr)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        std::printf("floor query failed: %s\n", qPrintable(sql));
        return 0;
    }
    const int cols = q.record().count();
    int rows = 0, nulls = 0;
    while (q.next()) {
        ++rows;
        for (int c = 0; c < cols; ++c) {
            const QVariant v = q.value(c);
            if (v.isNull()) {
                ++nulls;
                continue;
            }
            if (!bytes)
                continue;
            if (v.type() == QVariant::String)
                *bytes += v.toString().toUtf8().size();
            else if (v.type() == QVariant::ByteArray)
                *bytes += v.toByteArray().size();
            else
                *bytes += 8;
        }
    }
    return rows + 0 * nulls;
}

inline double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

struct Stats {
    double median = 0, min = 0, max = 0;
};

inline Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}

// Runs the floor and the measured side in turn, one warm-up of each first;
// both times in ms, per run.
struct Pair {
    Stats floor, measured;
};

inline Pair alternate(int runs, const std::function<double()>& floor, const std::function<double()>& measured)
{
    floor();
    measured();
    std::vector<double> f, m;
    for (int i = 0; i < runs; ++i) {
        // Which side goes first alternates too.
        if (i % 2) {
            m.push_back(measured());
            f.push_back(floor());
        } else {
            f.push_back(floor());
            m.push_back(measured());
        }
    }
    return Pair{stats(f), stats(m)};
}

inline void printPair(const char* what, const Pair& p, int runs)
{
    std::printf("%s: floor %.1f ms [%.1f..%.1f], measured %.1f ms [%.1f..%.1f], ratio %.2f (median of %d runs)\n", what,
                p.floor.median, p.floor.min, p.floor.max, p.measured.median, p.measured.min, p.measured.max,
                p.floor.median > 0 ? p.measured.median / p.floor.median : 0.0, runs);
}

// Resident memory of the process in KiB: now, and the peak since the last reset.
inline long procStatus(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}
inline long rssKiB() { return procStatus("VmRSS:"); }
inline long peakKiB() { return procStatus("VmHWM:"); }
// Lets the peak start again from the current size (Linux).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

}  // namespace bench
