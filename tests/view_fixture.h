// A department's log on the server: workers, an open and a closed shift,
// records of every status with markers, a comment, a file, templates.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace viewfixture {

// Builds one table row; values of mixed types fit in one list because each converts to QJsonValue.
// Field order in the list is not kept, since QJsonObject sorts by key.
inline QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject o;
    // insert() replaces the value of an existing key, so a field listed twice ends up with its
    // last value.
    for (const auto& f : fields)
        o.insert(f.first, f.second);
    return o;
}

// The text goes in without HTML escaping, so callers must pass text that is valid inside an
// anchor. The name is read as Latin-1, so keep it ASCII.
inline QString param(const char* name, const QString& text)
{
    return QStringLiteral("<a href=\"orv-param:name=%1&idx=0\">%2</a>").arg(QLatin1String(name), text);
}

// All shift and record times are offsets from this value, in seconds. It is a double, like JSON
// numbers, and whole seconds of this size are held exactly.
constexpr double T0 = 1798272000;  // 2026-12-26 08:00 UTC

// Starts from defaults where recordTime and eventTime are equal and direction is 0. The shift and
// author must match KeyLink values in LogbookWorkshifts and Workers.
inline QJsonObject record(const char* key, const char* shift, const char* author, int status, double time,
                   const QString& html, std::initializer_list<QPair<QString, QJsonValue>> more = {})
{
    QJsonObject o = row({{"KeyLink", key}, {"ShiftKey", shift}, {"WorkerKey", author}, {"status", status},
                         {"recordTime", time}, {"eventTime", time}, {"html", html}, {"direction", 0}});
    // Runs after the defaults so that extra fields can override them: RM passes recordTime 0 and
    // keeps eventTime T0 + 300, and RO turns direction from 0 into 2.
    for (const auto& f : more)
        o.insert(f.first, f.second);
    return o;
}

// Rows refer to each other by KeyLink strings that nothing here checks, so renaming a key means
// changing every row that uses it.
inline QByteArray fixture()
{
    QJsonObject t;
    t["OrgTypes"] = QJsonArray{row({{"KeyLink", "OT1"}, {"name_", "Сетевая компания"}})};
    t["Organizations"] = QJsonArray{row({{"KeyLink", "ORG1"}, {"name_", "Энергосеть"}, {"OrgTypeKey", "OT1"}})};
    t["Departments"] = QJsonArray{
        row({{"KeyLink", "DEP1"}, {"name_", "Диспетчерская служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP2"}, {"name_", "Пустая служба"}, {"OrganizationKey", "ORG1"}}),
        row({{"KeyLink", "DEP3"}, {"name_", "Две смены"}, {"OrganizationKey", "ORG1"}}),
    };
    QJsonArray workers;
    // Only W2 gets a UserKey, U1, which matches the OrvUsers row; the other workers carry the
    // field as JSON null rather than lacking it.
    for (const char* w : {"W1", "W2", "W3", "W4", "W5", "W6"})
        workers << row({{"KeyLink", w}, {"DepartmentKey", "DEP1"}, {"lastName", QString("Фамилия%1").arg(w)},
                        {"firstName", "Иван"}, {"patronymicName", "Петрович"},
                        {"UserKey", QString(w) == "W2" ? QJsonValue("U1") : QJsonValue()}});
    t["Workers"] = workers;
    t["Roles"] = QJsonArray{row({{"KeyLink", "R1"}, {"DepartmentKey", "DEP1"}, {"name_", "Диспетчер"}})};
    t["WorkerRoles"] = QJsonArray{row({{"KeyLink", "WR1"}, {"WorkerKey", "W2"}, {"RoleKey", "R1"}})};
    t["Shifts"] = QJsonArray{row({{"KeyLink", "SH1"}, {"DepartmentKey", "DEP1"}, {"name_", "Дневная"},
                                  {"startTime", 28800}, {"endTime", 72000}})};
    t["LogbookCatsTemplate"] = QJsonArray{row({{"KeyLink", "C1"}, {"nameLoc", "Общие"}})};
    t["LogbookTemplates"] = QJsonArray{row({{"KeyLink", "T1"}, {"CategoryKey", "C1"}, {"nameLoc", "Запись"}, {"html", "x"}})};
    // SO runs from T0 to T0 + 43200 and SC ends exactly where SO starts. LATE stands before EARLY
    // although its createdAt is 100 seconds greater; their startTime is equal, so only createdAt
    // gives their order in time. E1, LATE and EARLY have no CloseWorkerKey field at all.
    t["LogbookWorkshifts"] = QJsonArray{
        row({{"KeyLink", "SO"}, {"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W2"}, {"CloseWorkerKey", ""},
             {"createdAt", T0}, {"startTime", T0}, {"endTime", T0 + 43200}}),
        row({{"KeyLink", "SC"}, {"DepartmentKey", "DEP1"}, {"OpenWorkerKey", "W2"}, {"CloseWorkerKey", "W3"},
             {"createdAt", T0 - 43200}, {"startTime", T0 - 43200}, {"endTime", T0}}),
        row({{"KeyLink", "E1"}, {"DepartmentKey", "DEP2"}, {"OpenWorkerKey", "W2"}, {"createdAt", T0},
             {"startTime", T0}, {"endTime", T0 + 1}}),
        row({{"KeyLink", "LATE"}, {"DepartmentKey", "DEP3"}, {"OpenWorkerKey", "W2"}, {"createdAt", T0 + 200},
             {"startTime", T0}, {"endTime", T0 + 1}}),
        row({{"KeyLink", "EARLY"}, {"DepartmentKey", "DEP3"}, {"OpenWorkerKey", "W2"}, {"createdAt", T0 + 100},
             {"startTime", T0}, {"endTime", T0 + 1}}),
    };
    // The three rows cover opening as true, as false and as an absent field. W1 writes records in
    // SO but has no row here.
    t["LogbookWorkersWorkshift"] = QJsonArray{
        row({{"KeyLink", "WW3"}, {"WorkshiftKey", "SO"}, {"WorkerKey", "W3"}, {"opening", true}}),
        row({{"KeyLink", "WW4"}, {"WorkshiftKey", "SO"}, {"WorkerKey", "W4"}, {"opening", false}}),
        row({{"KeyLink", "WW5"}, {"WorkshiftKey", "SO"}, {"WorkerKey", "W5"}}),
    };
    const QString both = QStringLiteral("<!--orv-props:time_exec=1--><p>Отключен %1 на %2</p>")
                             .arg(param("line", "Л-110"), param("substation", "ПС Северная"));
    // The props holding %3A%2F are joined with + or stand alone and never go through arg(), which
    // would take %2 and %3 for place markers. RX is the one record with status 2, and RO points
    // back to RA through OriginRecordKey.
    t["LogbookRecords"] = QJsonArray{
        record("RA", "SO", "W2", 0, T0 + 60, both, {{"VisaWorkerKey", "W3"}}),
        record("RD", "SO", "W1", 1, T0 + 120,
               QStringLiteral("<!--orv-props:time_exec=1&second_mark=%3A%2Fmarkers%2Fworker_red.png-->") +
                   param("line", "Л-35")),
        record("RX", "SO", "W2", 2, T0 + 180, QStringLiteral("<!--orv-props:time_exec=1-->Удалённая")),
        record("RO", "SO", "W1", 0, T0 + 240, QStringLiteral("<!--orv-props:open_wshift=1-->Смену принял"),
               {{"OriginRecordKey", "RA"}, {"direction", 2}}),
        record("RM", "SO", "W2", 1, T0 + 300,
               QStringLiteral("<!--orv-props:first_mark=%3A%2Fmarkers%2Fexclamation_mark.png&second_mark=%3A%2Fmarkers%2Fworker_blue.png&command=Завершить-->Авария"),
               {{"firstMarkTime", T0 + 300}, {"secondMarkTime", T0 + 360}, {"SecondMarkWorkerKey", "W3"},
                {"recordTime", 0}}),
        record("RC", "SC", "W2", 0, T0 - 600, QStringLiteral("Ночью без замечаний")),
        // Interval bounds: exactly at T0 - 43200 and T0 + 300 are inside.
        record("RB", "SC", "W2", 0, T0 - 43200, QStringLiteral("Начало")),
    };
    // Hangs on RA and is timed 10 seconds after it, T0 + 70 against T0 + 60.
    t["LogbookComments"] = QJsonArray{
        row({{"KeyLink", "CM1"}, {"WorkerKey", "W3"}, {"RecordKey", "RA"}, {"commentTime", T0 + 70},
             {"text_", "Проверено"}, {"readedTime", 0}}),
    };
    // Attached to RD, so the comment and the file sit on different records.
    t["LogbookFiles"] = QJsonArray{
        row({{"KeyLink", "F1"}, {"WorkerKey", "W2"}, {"RecordKey", "RD"}, {"fileName", "схема.txt"}, {"fileData", "abc"}}),
    };
    t["OrvUsers"] = QJsonArray{row({{"KeyLink", "U1"}, {"login", "dispatcher"}, {"DepartmentKey", "DEP1"},
                                    {"OrganizationKey", "ORG1"}})};
    // toJson() gives UTF-8, which keeps the Cyrillic text intact; arrays keep the order written
    // above, while object keys come out sorted.
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

}  // namespace viewfixture
