#include "SqliteBackend.h"

#include "../OrvServer.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <sqlite3.h>

namespace orv {

// What a session's read may touch, looked at by SQLite while it prepares and runs the statement.
struct SqliteBackend::ReadGuard {
    QSet<QString> tables;  // lower case
    QElapsedTimer clock;
    qint64 limitMs = 0;
    bool timedOut = false;
    int oldLength = 0;
};

namespace {

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

// The functions a read may call: the core scalar, aggregate, date and window
// functions. Anything else (fts3_tokenizer, load_extension, ...) is denied.
const QSet<QString>& allowedFunctions()
{
    static const QSet<QString> names = {
        "abs", "avg", "char", "coalesce", "count", "date", "datetime", "group_concat", "hex", "ifnull", "iif",
        "instr", "julianday", "length", "like", "glob", "lower", "ltrim", "max", "min", "nullif", "printf",
        "format", "quote", "replace", "round", "rtrim", "strftime", "substr", "substring", "sum", "time", "total",
        "trim", "typeof", "unicode", "upper", "random", "randomblob", "zeroblob", "sign", "unixepoch",
        "likely", "unlikely", "likelihood", "row_number", "rank", "dense_rank", "percent_rank", "cume_dist",
        "ntile", "lag", "lead", "first_value", "last_value", "nth_value", "cast", "string_agg", "concat",
        "concat_ws", "octet_length", "soundex"};
    return names;
}

int authorize(void* arg, int action, const char* a1, const char* a2, const char*, const char*)
{
    const auto* guard = static_cast<const SqliteBackend::ReadGuard*>(arg);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: {
        const QString table = a1 ? QString::fromUtf8(a1).toLower() : QString();
        // Connecting a table-valued function reads the schema's row ids, nothing of its text.
        if (table == QLatin1String("sqlite_master") && a2 && qstricmp(a2, "ROWID") == 0)
            return SQLITE_OK;
        return guard->tables.contains(table) || table == QLatin1String("json_each") ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_UPDATE:
        // The same connecting declares the function's columns as a schema change
        // that is never written; a real change of the schema needs a pragma.
        return a1 && qstricmp(a1, "sqlite_master") == 0 ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return a2 && allowedFunctions().contains(QString::fromUtf8(a2).toLower()) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_DENY;
    }
}

int progress(void* arg)
{
    auto* guard = static_cast<SqliteBackend::ReadGuard*>(arg);
    if (guard->limitMs > 0 && guard->clock.elapsed() > guard->limitMs) {
        guard->timedOut = true;
        return 1;
    }
    return 0;
}

bool execAll(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

}  // namespace

SqliteBackend::SqliteBackend(const QString& path) : path_(path) {}

SqliteBackend::~SqliteBackend() = default;

bool SqliteBackend::openConnection(const QString& connectionName, QString* error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_));
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path_, db.lastError().text());
        return false;
    }
    sqlite3* h = handleOf(db);
    if (!h) {
        if (error)
            *error = QStringLiteral("the SQLite driver gives no handle");
        return false;
    }
    if (sqlite3_db_readonly(h, "main") == 1) {
        // A file this process cannot write: in WAL mode it reads only as
        // immutable (no shared-memory file to make beside it).
        bool readable = false;
        {
            QSqlQuery probe(db);
            readable = probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        }
        if (!readable) {
            db.close();
            db.setDatabaseName(QUrl::fromLocalFile(path_).toString() + QStringLiteral("?immutable=1"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
            if (!db.open() || !(h = handleOf(db))) {
                if (error)
                    *error = QStringLiteral("cannot open %1 read-only: %2").arg(path_, db.lastError().text());
                return false;
            }
        }
    }
    sqlite3_busy_timeout(h, busyTimeoutMs_);
    QSqlQuery q(db);
    if (sqlite3_db_readonly(h, "main") != 1 && q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next() &&
        q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qWarning().noquote() << "OrvServer: WAL not available for" << path_;
    q.finish();
    auto guard = std::make_shared<ReadGuard>();
    guard->tables.reserve(readable_.size());
    for (const QString& t : readable_)
        guard->tables.insert(t.toLower());
    guards_.insert(connectionName, guard);
    return true;
}

QString SqliteBackend::sqlType(const Column& c) const
{
    switch (c.type) {
    case 1: return QStringLiteral("BOOLEAN");
    case 2:
    case 5: return QStringLiteral("INTEGER");
    case 8: return QStringLiteral("DOUBLE PRECISION");
    case 9: return QStringLiteral("VARCHAR(%1)").arg(c.width);
    case 11: return QStringLiteral("BLOB");
    default: return QStringLiteral("TEXT");
    }
}

QStringList SqliteBackend::existingColumns(QSqlDatabase& db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    q.addBindValue(table);
    if (q.exec())
        while (q.next())
            names << q.value(0).toString().toLower();
    return names;
}

QStringList SqliteBackend::existingIndexes(QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")))
        while (q.next())
            names << q.value(0).toString().toLower();
    return names;
}

bool SqliteBackend::checkDatabase(QSqlDatabase& db, QString* error, QString* warning)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = QStringLiteral("%1 is not a database this server can read: %2").arg(path_, q.lastError().text());
        return false;
    }
    QStringList problems;
    while (q.next())
        if (q.value(0).toString() != QLatin1String("ok"))
            problems << q.value(0).toString();
    if (!problems.isEmpty()) {
        *error = QStringLiteral("%1 is damaged: %2").arg(path_, problems.mid(0, 3).join(QLatin1String("; ")));
        return false;
    }
    sqlite3* h = handleOf(db);
    if (h && sqlite3_db_readonly(h, "main") == 1)
        *warning = QStringLiteral("the database %1 cannot be written: every change will fail").arg(path_);
    return true;
}

bool SqliteBackend::confineSessions(QSqlDatabase&, const QVector<TableDef>&, bool, QString*)
{
    // Decided per read by the authorizer.
    return true;
}

bool SqliteBackend::begin(QSqlDatabase& db, QString* error)
{
    // Taking the write lock at the start: a block that reads first cannot be
    // refused later because another connection wrote in between.
    return execAll(db, QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool SqliteBackend::commit(QSqlDatabase& db, QString* error)
{
    return execAll(db, QStringLiteral("COMMIT"), error);
}

void SqliteBackend::rollback(QSqlDatabase& db)
{
    sqlite3* h = handleOf(db);
    if (h && sqlite3_get_autocommit(h))
        return;
    QString error;
    if (!execAll(db, QStringLiteral("ROLLBACK"), &error))
        qWarning().noquote() << "OrvServer: rollback failed:" << error;
}

bool SqliteBackend::beginRead(QSqlDatabase& db, bool, QString* error)
{
    sqlite3* h = handleOf(db);
    const auto guard = guards_.value(db.connectionName());
    if (!h || !guard) {
        *error = QStringLiteral("the connection cannot be guarded");
        return false;
    }
    guard->timedOut = false;
    guard->limitMs = readTimeoutMs_;
    guard->clock.start();
    guard->oldLength = sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_set_authorizer(h, authorize, guard.get());
    sqlite3_progress_handler(h, 1000, progress, guard.get());
    return true;
}

void SqliteBackend::endRead(QSqlDatabase& db, bool)
{
    sqlite3* h = handleOf(db);
    const auto guard = guards_.value(db.connectionName());
    if (!h || !guard)
        return;
    sqlite3_set_authorizer(h, nullptr, nullptr);
    sqlite3_progress_handler(h, 0, nullptr, nullptr);
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, guard->oldLength);
}

bool SqliteBackend::resultColumn(const QSqlQuery& q, const QSqlRecord&, int index, Column* column) const
{
    const QVariant v = q.result() ? q.result()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3_stmt*") != 0)
        return false;
    sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(v.data());
    const char* decl = stmt ? sqlite3_column_decltype(stmt, index) : nullptr;
    if (!decl)
        return false;
    const QString d = QString::fromLatin1(decl).trimmed().toUpper();
    column->width = 0;
    if (d == QLatin1String("BOOLEAN"))
        column->type = 1;
    else if (d == QLatin1String("INTEGER"))
        column->type = 5;
    else if (d == QLatin1String("DOUBLE PRECISION"))
        column->type = 8;
    else if (d == QLatin1String("TEXT"))
        column->type = 10;
    else if (d == QLatin1String("BLOB"))
        column->type = 11;
    else if (d.startsWith(QLatin1String("VARCHAR(")) && d.endsWith(QLatin1Char(')'))) {
        bool ok = false;
        const int w = d.mid(8, d.size() - 9).toInt(&ok);
        if (!ok || w < 0 || w > 255)
            return false;
        column->type = 9;
        column->width = uint8_t(w);
    } else {
        return false;
    }
    return true;
}

}  // namespace orv
