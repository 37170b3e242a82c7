// The server's interpreter of calc scripts: one function with parameters whose
// body reads model tables (server tables in the order of server-side keys) and
// sets Result. Only the language the clients' scripts use is known; anything
// else is an error with its line and column, never a crash.
//
//   _Name ( P1, P2 )
//   {
//     // comment
//     var t, a;
//     t = _ModelTableByName("T");
//     a = CTblRecSeek( t, 1, [P1, 5e10] )[1];
//     if( a >= CTblRecCount(t) ) { exit; }
//     Result = a;
//   }
//
// Statements: var, assignment, if (a block, no else), exit. Expressions: numbers,
// "texts", [lists], variables, calls of the built-in functions, indexing, and
// one comparison (==, !=, <, <=, >, >=).
#pragma once

#include "OrvServer.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

namespace orv {

struct CalcPending;

struct CalcValue {
    // The numbers type() gives; var_Dbl is 2.
    enum Type { None = 0, Double = 2, Text = 9, List = 20, Table = 30, Record = 31 };
    Type type = None;
    double d = 0;
    QString s;
    QVector<CalcValue> list;
    const TableDef* table = nullptr;  // Table and Record
    QVector<QVariant> row;            // Record: the table's columns
    // A position or row count not counted yet: counting reads a whole range of
    // an index, and comparing a seek's position with the count needs none.
    std::shared_ptr<CalcPending> pending;

    static CalcValue number(double v);
    static CalcValue text(const QString& v);
};

struct CalcProgram;

class OrvCalc {
public:
    // table: the server table of that exact name that scripts may read, or null.
    OrvCalc(QSqlDatabase db, std::function<const TableDef*(const QString&)> table);
    ~OrvCalc();

    // Parses and checks a script without running it.
    static bool check(const QByteArray& script, QString* error);
    // Runs the script with its arguments (one per parameter). hasResult tells
    // whether Result was set before the end or an exit.
    bool run(const QByteArray& script, const QVector<CalcValue>& args, CalcValue* result, bool* hasResult,
             QString* error);

    // Server-side keys of a model table: key 0 is KeyLink; further keys as
    // "Field;Field:0x4" (option 4: newest first).
    static QStringList keysOf(const QString& table);
    // The columns of a key in its order, KeyLink last: "DepartmentKey, startTime DESC, KeyLink";
    // nullsOrder adds where NULLs sort (first ascending, last descending; SQLite's
    // indexes take no such clause, its order is that already).
    static QString keyColumns(const QString& key, bool nullsOrder = false);

    // Longest script accepted, in bytes.
    static constexpr int kMaxScript = 64 * 1024;

private:
    struct Runner;
    QSqlDatabase db_;
    std::function<const TableDef*(const QString&)> table_;
};

}  // namespace orv
