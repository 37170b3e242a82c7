/*
 * Opens connections to one SQLite file and runs sessions' reads on them through the C API, held to
 * the module tables, a time limit and size limits. Opening a connection creates a guard that the
 * authorizer, the progress handler and the replaced search functions all look at. A read refreshes
 * the root pages it may open, switches the guard on, checks the statement's EXPLAIN listing, then
 * steps the statement itself and hands rows to the callbacks. The guard is switched off again
 * whichever way the read ends. Schema questions, checks and transactions go through Qt's driver on
 * the same connection, outside the guard.
 */
#include "SqliteBackend.h"

#include "../OrvServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <sqlite3.h>

#include <cstring>

namespace orv {

// What a session's read may touch, looked at by SQLite while it prepares and runs the statement.
struct SqliteBackend::ReadGuard {
    // Filled from readable_ when the connection opens. Lookups lower the name they get from SQLite
    // first, so a statement may write a table's name in any case.
    QSet<QString> tables;  // lower case
    QElapsedTimer clock;
    // Zero means no limit. The replaced functions belong to the connection and not to one read, so
    // they also run in the server's own statements, where this zero keeps them from stopping.
    qint64 limitMs = 0;
    // Set where the deadline is noticed and looked at when the error text is chosen: SQLite itself
    // reports only an interrupted or failed statement.
    bool timedOut = false;
    // The connection's limits from before the read, which endRead puts back.
    int oldLength = 0;
    int oldPattern = 0;
    // Root pages of the module tables and their indexes, as of a schema version.
    int schemaVersion = -1;
    QSet<int> roots;
};

namespace {

// The driver's variant holds the pointer itself, so data() is the address of a sqlite3* and is
// read through once. The type name is compared before the cast; another driver, or none, gives
// null, which callers have to test.
sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

// The functions a read may call: the core scalar, aggregate, date and window
// functions. Anything else (fts3_tokenizer, load_extension, ...) is denied, and
// so is printf (format): past the length bound it gives NULL, not an error.
const QSet<QString>& allowedFunctions()
{
    static const QSet<QString> names = {
        "abs", "avg", "char", "coalesce", "count", "date", "datetime", "group_concat", "hex", "ifnull", "iif",
        "instr", "julianday", "length", "like", "glob", "lower", "ltrim", "max", "min", "nullif", "quote", "replace", "round", "rtrim", "strftime", "substr", "substring", "sum", "time", "total",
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
    // For this action the function's name comes in the second argument, not the first.
    case SQLITE_FUNCTION:
        return a2 && allowedFunctions().contains(QString::fromUtf8(a2).toLower()) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_DENY;
    }
}

// A non-zero return makes SQLite abandon the running statement, so sqlite3_step returns an error.
// SQLite calls it between instructions of the statement's program, so one long function call is
// not cut short by it; find looks at the clock by itself for that reason.
int progress(void* arg)
{
    auto* guard = static_cast<SqliteBackend::ReadGuard*>(arg);
    if (guard->limitMs > 0 && guard->clock.elapsed() > guard->limitMs) {
        guard->timedOut = true;
        return 1;
    }
    return 0;
}

bool pastDeadline(SqliteBackend::ReadGuard* guard)
{
    if (guard->limitMs > 0 && guard->clock.elapsed() > guard->limitMs) {
        guard->timedOut = true;
        return true;
    }
    return false;
}

// The first place of `needle` in `hay` from `from`, -1 when none; -2 when the
// read's time ran out while looking. SQLite's own searches compare at every
// place and cannot be stopped inside one call.
qint64 find(SqliteBackend::ReadGuard* guard, const char* hay, qint64 n, const char* needle, qint64 m, qint64 from)
{
    // An empty needle is found where the search starts, so instr('abc', '') gets 0 here and
    // answers 1.
    if (m == 0)
        return from <= n ? from : -1;
    // The clock is read once per 4096 candidate places. With a needle of 4096 bytes or more a
    // single comparison can be long, so there it is read at each candidate.
    const qint64 every = m >= 4096 ? 1 : 4096;
    qint64 tick = 0;
    for (qint64 i = from; i + m <= n; ++i) {
        if (++tick % every == 0 && pastDeadline(guard))
            return -2;
        // Jumps to the next place of the needle's first byte. The length covers just the starts
        // that leave room for the whole needle: with n = 10, m = 3 and i = 4 it is 4, the places 4
        // to 7, so the memcmp below stays inside the text.
        const void* hit = std::memchr(hay + i, needle[0], size_t(n - m - i + 1));
        if (!hit)
            return -1;
        i = static_cast<const char*>(hit) - hay;
        if (std::memcmp(hay + i, needle, size_t(m)) == 0)
            return i;
    }
    return -1;
}

// Makes the calling statement fail. The text seldom matters: the guard's timedOut is set by then,
// and read puts its own message in place of this one.
void interrupted(sqlite3_context* ctx)
{
    sqlite3_result_error(ctx, "interrupted: the read ran out of time", -1);
}

// instr(X, Y): bytes of two blobs, else characters.
void instrFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* guard = static_cast<SqliteBackend::ReadGuard*>(sqlite3_user_data(ctx));
    // Returning without setting a result gives SQL NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    // Only two blobs are compared as bytes; any other pair is turned into text, so instr(12345,
    // 34) searches "12345" for "34" and gives 3. The pointer is fetched before the length because
    // the conversion decides how many bytes there are.
    const bool blobs = sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB;
    const char* hay = static_cast<const char*>(blobs ? sqlite3_value_blob(argv[0]) : (const void*)sqlite3_value_text(argv[0]));
    const qint64 n = sqlite3_value_bytes(argv[0]);
    const char* needle = static_cast<const char*>(blobs ? sqlite3_value_blob(argv[1]) : (const void*)sqlite3_value_text(argv[1]));
    const qint64 m = sqlite3_value_bytes(argv[1]);
    // An empty value may come as a null pointer with length 0, which find can take. Null with a
    // length means the conversion had no memory.
    if ((!hay && n) || (!needle && m)) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const qint64 at = find(guard, hay, n, needle, m, 0);
    if (at == -2)
        return interrupted(ctx);
    if (at < 0) {
        sqlite3_result_int64(ctx, 0);
        return;
    }
    qint64 position = at;
    if (!blobs) {
        position = 0;
        // Counts the characters before the hit by skipping UTF-8 continuation bytes. In 'éa' the
        // letter a stands at byte 2; of the two bytes before it only the first starts a character,
        // so position is 1 and the result 2.
        for (qint64 i = 0; i < at; ++i)
            position += (static_cast<unsigned char>(hay[i]) & 0xC0) != 0x80;
    }
    sqlite3_result_int64(ctx, position + 1);
}

// replace(X, Y, Z) as SQLite's, in time linear in X for any Y.
void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* guard = static_cast<SqliteBackend::ReadGuard*>(sqlite3_user_data(ctx));
    const unsigned char* x = sqlite3_value_text(argv[0]);
    if (!x)
        return;
    const unsigned char* y = sqlite3_value_text(argv[1]);
    if (!y)
        return;
    const qint64 nx = sqlite3_value_bytes(argv[0]), ny = sqlite3_value_bytes(argv[1]);
    // An empty Y leaves X as it is, type included, even when Z is NULL, since Z is not looked at
    // yet. The loop below also depends on this: with ny = 0, from would not move on and it would
    // not end.
    if (ny == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const unsigned char* z = sqlite3_value_text(argv[2]);
    if (!z)
        return;
    const qint64 nz = sqlite3_value_bytes(argv[2]);
    // A limit of -1 asks for the current value without changing it. During a read this is the
    // kMaxValueBytes set by beginRead. The size is checked before each append, so the buffer does
    // not grow past it and the casts to int hold.
    const qint64 limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    QByteArray out;
    qint64 from = 0;
    // Each turn copies the piece up to the next hit, then Z. replace('a-b-c', '-', '++') finds 1
    // and 3, appends "a", "++", "b", "++" and, with no further hit, the rest "c". The search goes
    // on behind Y in X, so text brought in by Z is not replaced again.
    for (;;) {
        const qint64 at = find(guard, reinterpret_cast<const char*>(x), nx, reinterpret_cast<const char*>(y), ny, from);
        if (at == -2)
            return interrupted(ctx);
        const qint64 end = at < 0 ? nx : at;
        if (out.size() + (end - from) + (at < 0 ? 0 : nz) > limit) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        out.append(reinterpret_cast<const char*>(x) + from, int(end - from));
        if (at < 0)
            break;
        out.append(reinterpret_cast<const char*>(z), int(nz));
        from = at + ny;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because out ends with this
    // call.
    sqlite3_result_text64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// trim, ltrim, rtrim: the characters of Y (a space when not given) off either end.
template <int Sides>
void trimFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const unsigned char* x = sqlite3_value_text(argv[0]);
    if (!x)
        return;
    const qint64 n = sqlite3_value_bytes(argv[0]);
    // ASCII in a bitmap, other characters in a set.
    bool ascii[128] = {};
    QSet<uint> set;
    ascii[int(' ')] = true;
    if (argc > 1) {
        const unsigned char* y = sqlite3_value_text(argv[1]);
        if (!y)
            return;
        // A given Y takes the place of the default space and does not add to it: trim(X, 'x')
        // keeps spaces, and an empty Y removes nothing.
        ascii[int(' ')] = false;
        const qint64 ny = sqlite3_value_bytes(argv[1]);
        for (qint64 i = 0; i < ny;) {
            if (y[i] < 0x80) {
                ascii[y[i++]] = true;
                continue;
            }
            // Cuts Y into characters: a lead byte and the continuation bytes after it. For 'é€'
            // the slices are 2 and 3 bytes long and the set gets 233 and 8364.
            qint64 j = i + 1;
            while (j < ny && (y[j] & 0xC0) == 0x80)
                ++j;
            set.insert(QString::fromUtf8(reinterpret_cast<const char*>(y) + i, int(j - i)).toUcs4().value(0));
            i = j;
        }
    }
    auto in = [&](uint c) { return c < 128 ? ascii[c] : set.contains(c); };
    // UTF-8 characters from either end, each looked up once.
    auto length = [](unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; };
    auto code = [&](qint64 at, int len) {
        return QString::fromUtf8(reinterpret_cast<const char*>(x) + at, len).toUcs4().value(0);
    };
    qint64 begin = 0, end = n;
    // Bit 1 of Sides is the left end and bit 2 the right, hence trim is registered with 3, ltrim
    // with 1 and rtrim with 2. For trim('xxabx', 'x') begin goes to 2 and end to 4, which leaves
    // "ab".
    if (Sides & 1) {
        while (begin < end) {
            // The lead byte tells the length, but a text may end in the middle of a character. The
            // minimum keeps begin from running past end: a last lone byte E2 announces 3 bytes and
            // is taken as 1.
            const int len = int(qMin<qint64>(length(x[begin]), end - begin));
            if (!in(x[begin] < 0x80 ? uint(x[begin]) : code(begin, len)))
                break;
            begin += len;
        }
    }
    if (Sides & 2) {
        while (end > begin) {
            // From the right there is no lead byte to go by, so it steps back over continuation
            // bytes until one is found, at most to begin.
            qint64 at = end - 1;
            while (at > begin && (x[at] & 0xC0) == 0x80)
                --at;
            if (!in(x[at] < 0x80 ? uint(x[at]) : code(at, int(end - at))))
                break;
            end = at;
        }
    }
    sqlite3_result_text64(ctx, reinterpret_cast<const char*>(x) + begin, sqlite3_uint64(end - begin), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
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
    // The functions, the limits and the reads all need the C handle, so a connection without one
    // is refused here and not at its first read.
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
            // The inner block ends the probe query before the connection is closed below; a live
            // query would still hold a statement on it.
            QSqlQuery probe(db);
            readable = probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        }
        if (!readable) {
            db.close();
            // The immutable flag can only be given in a file URI, and the driver reads the name as
            // a URI only with QSQLITE_OPEN_URI. Closing ended the old handle, so h is fetched anew
            // after the second open.
            db.setDatabaseName(QUrl::fromLocalFile(path_).toString() + QStringLiteral("?immutable=1"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
            if (!db.open() || !(h = handleOf(db))) {
                if (error)
                    *error = QStringLiteral("cannot open %1 read-only: %2").arg(path_, db.lastError().text());
                return false;
            }
        }
    }
    // Set on the handle as well, because the read-only reopening replaces the connect options and
    // the timeout with them.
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
    // Searches that stop when the read's time is out, in place of SQLite's own.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The same name and number of arguments as a built-in function hides the built-in on this
    // connection. The guard goes along as user data, which is how the functions reach the
    // deadline.
    sqlite3_create_function_v2(h, "instr", 2, flags, guard.get(), instrFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(h, "replace", 3, flags, guard.get(), replaceFunction, nullptr, nullptr, nullptr);
    // SQLite keeps a function for each number of arguments, so the forms with and without Y are
    // registered separately.
    for (int argc : {1, 2}) {
        sqlite3_create_function_v2(h, "trim", argc, flags, guard.get(), trimFunction<3>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, "ltrim", argc, flags, guard.get(), trimFunction<1>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, "rtrim", argc, flags, guard.get(), trimFunction<2>, nullptr, nullptr, nullptr);
    }
    // SQLite holds only the bare pointer and was given no destructor for it. This entry owns the
    // guard and has to last as long as the connection can run statements.
    guards_.insert(connectionName, guard);
    return true;
}

// The declared type is also how a column is recognized later: resultColumn reads these names back
// from a result. Types 2 and 5 share INTEGER and come back as 5. Type 9 with width 40 becomes
// VARCHAR(40) and returns with its width.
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
    // A sound file gives the single row "ok", a damaged one a row for each problem found, of which
    // the first three go into the message.
    QStringList problems;
    while (q.next())
        if (q.value(0).toString() != QLatin1String("ok"))
            problems << q.value(0).toString();
    if (!problems.isEmpty()) {
        *error = QStringLiteral("%1 is damaged: %2").arg(path_, problems.mid(0, 3).join(QLatin1String("; ")));
        return false;
    }
    sqlite3* h = handleOf(db);
    // A read-only database passes the check, as reads still work; the caller gets a warning beside
    // the true.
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
    // Autocommit being on means no transaction is open. SQLite ends one by itself after some
    // errors, such as a full disk, and a ROLLBACK would then fail and log a failure that is none.
    if (h && sqlite3_get_autocommit(h))
        return;
    QString error;
    if (!execAll(db, QStringLiteral("ROLLBACK"), &error))
        qWarning().noquote() << "OrvServer: rollback failed:" << error;
}

// Switches the guard on for one read; endRead has to follow each success. On false nothing was
// changed, so there is nothing to undo.
bool SqliteBackend::beginRead(QSqlDatabase& db, QString* error)
{
    sqlite3* h = handleOf(db);
    const auto guard = guards_.value(db.connectionName());
    if (!h || !guard) {
        *error = QStringLiteral("the connection cannot be guarded");
        return false;
    }
    // The guard is used again by each read of the connection, so a timeout of the one before must
    // not colour this one's errors.
    guard->timedOut = false;
    guard->limitMs = readTimeoutMs_;
    guard->clock.start();
    // sqlite3_limit sets the new value and returns the old one, which is kept for endRead.
    guard->oldLength = sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    // A LIKE or GLOB costs its text times its pattern within one call.
    guard->oldPattern = sqlite3_limit(h, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100);
    sqlite3_set_authorizer(h, authorize, guard.get());
    sqlite3_progress_handler(h, 1000, progress, guard.get());
    return true;
}

void SqliteBackend::endRead(QSqlDatabase& db)
{
    sqlite3* h = handleOf(db);
    const auto guard = guards_.value(db.connectionName());
    if (!h || !guard)
        return;
    sqlite3_set_authorizer(h, nullptr, nullptr);
    sqlite3_progress_handler(h, 0, nullptr, nullptr);
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, guard->oldLength);
    sqlite3_limit(h, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, guard->oldPattern);
    // Turns the deadline off for the replaced functions, which stay registered and may serve the
    // server's own statements next.
    guard->limitMs = 0;
}

namespace {

// The first row's first column of a statement of the server's own.
bool intOf(sqlite3* h, const char* sql, int* value)
{
    // On false the value is left untouched; a statement without a row counts as a failure.
    // Finalizing a null statement does nothing.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const bool ok = sqlite3_step(st) == SQLITE_ROW;
    if (ok)
        *value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return ok;
}

}  // namespace

// EXPLAIN lists the statement's program without running it. In SELECT * FROM a JOIN b USING (id)
// both tables show up as OpenRead lines, so if the root page of b is not in the guard's set the
// statement is refused. Called with the guard on, so the authorizer has its say in the same
// prepare.
bool SqliteBackend::readsOnlyModuleTables(sqlite3* h, ReadGuard* guard, const QString& sql, QString* error)
{
    // The authorizer is not told of every table a statement reads (the
    // right-hand table of a join by USING or NATURAL is never named), but its
    // program must open every b-tree it reads: those of the module tables and
    // their indexes are all it may open.
    const QByteArray text = QByteArrayLiteral("EXPLAIN ") + sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), text.size(), &st, &tail) != SQLITE_OK || !st) {
        *error = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(st);
        return false;
    }
    // Only the first statement is compiled, so anything behind it would go unlooked at: "SELECT 1;
    // SELECT 2" is refused, while a closing semicolon or white space passes. The tail points into
    // text, which must still be alive here.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(st);
        *error = QStringLiteral("a read is one statement");
        return false;
    }
    bool ok = true;
    int rc;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* op = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        if (!op)
            continue;
        const bool opens = qstrcmp(op, "OpenRead") == 0 || qstrcmp(op, "ReopenIdx") == 0;
        if (!opens && qstrcmp(op, "OpenWrite") != 0)
            continue;
        // In an open instruction the second operand is the root page and the third the database,
        // where 0 is main; temporary and attached databases have other numbers and are refused.
        const int root = sqlite3_column_int(st, 3);
        const int database = sqlite3_column_int(st, 4);
        const int flags = sqlite3_column_int(st, 7);
        // 0x10: the root page is in a register, not known before the run.
        if (!opens || database != 0 || (flags & 0x10) || !guard->roots.contains(root)) {
            *error = opens ? QStringLiteral("not authorized: the statement reads a table that is not a module table")
                           : QStringLiteral("not authorized: a read cannot write");
            ok = false;
        }
    }
    // With ok still true the loop ended because a step gave no row; anything but SQLITE_DONE is
    // then an error, such as the deadline passing.
    if (ok && rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(h));
        ok = false;
    }
    sqlite3_finalize(st);
    return ok;
}

namespace {

constexpr qint64 kReleaseCacheBytes = 256 * 1024;

// Whether the bytes are well-formed UTF-8 (as a round trip through UTF-16
// keeps them): shortest forms only, no surrogates, nothing past U+10FFFF.
bool isUtf8(const unsigned char* p, int n)
{
    int i = 0;
    while (i < n) {
        // Mostly ASCII: eight bytes at a time.
        if (i + 8 <= n) {
            // memcpy reads the eight bytes without needing an aligned address. The mask picks the
            // top bit of each byte; if one is set, the bytes are examined one character at a time
            // below.
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        // The range for the second byte does the finer work. E0 80 AF is refused as a long form of
        // "/", ED A0 80 as the surrogate U+D800 and F4 90 80 80 as U+110000. Lead bytes C0 and C1
        // could only begin long forms of ASCII and match no branch.
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (n - i - 1 < more)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

// The values of the row the statement stands on: as the Qt driver gives them
// (texts through UTF-16), or as SQLite holds them.
class SqliteRow : public ReadRow {
public:
    // Borrows the statement and shows whichever row it stands on, so one object serves the whole
    // result and is of use only until the statement is finalized.
    explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
    QVariant value(int column) const override
    {
        switch (sqlite3_column_type(st_, column)) {
        case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(st_, column));
        case SQLITE_FLOAT: return sqlite3_column_double(st_, column);
        case SQLITE_NULL: return QVariant(QVariant::String);
        case SQLITE_BLOB: {
            const void* b = sqlite3_column_blob(st_, column);
            return QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(st_, column));
        }
        default: {
            // The text is fetched before its size, as the call converts it to UTF-16. The size is
            // in bytes: 10 bytes make 5 QChars.
            const void* t = sqlite3_column_text16(st_, column);
            return QString(static_cast<const QChar*>(t), sqlite3_column_bytes16(st_, column) / int(sizeof(QChar)));
        }
        }
    }
    // The pointers handed out belong to SQLite. They hold until the next step, or until value()
    // converts the same column, so what is to be kept has to be copied. False means a text that is
    // not well-formed UTF-8, with v left unset; value() can still give it.
    bool raw(int column, RawValue* v) const override
    {
        switch (sqlite3_column_type(st_, column)) {
        case SQLITE_NULL: v->kind = RawValue::Null; return true;
        case SQLITE_INTEGER:
            v->kind = RawValue::Integer;
            v->i = sqlite3_column_int64(st_, column);
            return true;
        case SQLITE_FLOAT:
            v->kind = RawValue::Real;
            v->d = sqlite3_column_double(st_, column);
            return true;
        case SQLITE_BLOB:
            v->kind = RawValue::Blob;
            v->p = static_cast<const char*>(sqlite3_column_blob(st_, column));
            v->len = sqlite3_column_bytes(st_, column);
            return true;
        default: {
            const unsigned char* t = sqlite3_column_text(st_, column);
            const int n = sqlite3_column_bytes(st_, column);
            if (!isUtf8(t, n))
                return false;
            v->kind = RawValue::Text;
            v->p = reinterpret_cast<const char*>(t);
            v->len = n;
            return true;
        }
        }
    }

private:
    sqlite3_stmt* st_;
};

// A parameter bound as the Qt driver binds it; false with the reason.
bool bindValue(sqlite3_stmt* st, int at, const QVariant& v)
{
    // Positions count from 1. A null QString or QByteArray also counts as null, so it is bound as
    // NULL, while an empty one is bound as an empty value.
    if (v.isNull())
        return sqlite3_bind_null(st, at) == SQLITE_OK;
    switch (v.userType()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT has SQLite copy the bytes, since b is gone before the statement is
        // stepped. The same goes for the text below.
        return sqlite3_bind_blob(st, at, b.constData(), b.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case QMetaType::Int:
    case QMetaType::Bool: return sqlite3_bind_int(st, at, v.toInt()) == SQLITE_OK;
    case QMetaType::Double: return sqlite3_bind_double(st, at, v.toDouble()) == SQLITE_OK;
    case QMetaType::UInt:
    // Unsigned values go through 64 bits, so 4294967295 does not turn negative.
    case QMetaType::LongLong: return sqlite3_bind_int64(st, at, v.toLongLong()) == SQLITE_OK;
    default: {
        QString text;
        if (v.userType() == QMetaType::QDateTime)
            text = v.toDateTime().toString(Qt::ISODateWithMs);
        else if (v.userType() == QMetaType::QTime)
            text = v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        else
            text = v.toString();
        // UTF-8 is what the database keeps: no conversion on its side.
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text(st, at, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

// The type the Qt driver gives a column that has no declared type: that of
// its first value.
QVariant::Type typeOfValue(int storage)
{
    switch (storage) {
    case SQLITE_INTEGER: return QVariant::Int;
    case SQLITE_FLOAT: return QVariant::Double;
    case SQLITE_BLOB: return QVariant::ByteArray;
    case SQLITE_TEXT: return QVariant::String;
    default: return QVariant::Invalid;
    }
}

// Whole names are compared, with only numeric taken as a beginning. Other declarations,
// VARCHAR(40) for one, count as strings.
QVariant::Type typeOfDeclared(const QString& declared)
{
    const QString t = declared.toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("int"))
        return QVariant::Int;
    if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real") ||
        t.startsWith(QLatin1String("numeric")))
        return QVariant::Double;
    if (t == QLatin1String("blob"))
        return QVariant::ByteArray;
    if (t == QLatin1String("boolean") || t == QLatin1String("bool"))
        return QVariant::Bool;
    return QVariant::String;
}

}  // namespace

bool SqliteBackend::read(QSqlDatabase& db, bool, const QString& sql, const QVariantList& params,
                         const std::function<void(const QVector<ReadColumn>&)>& onColumns,
                         const std::function<void(const ReadRow&)>& onRow, QString* error)
{
    sqlite3* h = handleOf(db);
    const auto guard = guards_.value(db.connectionName());
    if (!h || !guard) {
        *error = QStringLiteral("the connection cannot be guarded");
        return false;
    }
    // The module tables' b-trees, read again when the schema changed.
    int version = -1;
    if (!intOf(h, "PRAGMA schema_version", &version)) {
        *error = QString::fromUtf8(sqlite3_errmsg(h));
        return false;
    }
    if (version != guard->schemaVersion) {
        guard->roots.clear();
        sqlite3_stmt* st = nullptr;
        // tbl_name is the table an index belongs to, so indexes are admitted with their table.
        // Views and virtual tables have no root page above 0. The schema table is not listed in
        // itself, so a statement that opens it is refused.
        if (sqlite3_prepare_v2(h, "SELECT rootpage, tbl_name FROM sqlite_master WHERE rootpage > 0", -1, &st,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                if (guard->tables.contains(
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toLower()))
                    guard->roots.insert(sqlite3_column_int(st, 0));
        }
        sqlite3_finalize(st);
        guard->schemaVersion = version;
    }
    if (!beginRead(db, error))
        return false;
    // The statement is stepped here, not through the Qt driver: the values
    // are taken as SQLite holds them, texts without a trip through UTF-16.
    sqlite3_stmt* st = nullptr;
    // Runs on each return below: the statement goes first, then the guard. It holds st by
    // reference because the statement is compiled later; if that is never reached it is null and
    // finalizing does nothing. Error texts are taken before this, while the handle still has them.
    struct End {
        SqliteBackend* backend;
        QSqlDatabase& db;
        sqlite3_stmt*& st;
        ~End()
        {
            sqlite3_finalize(st);
            backend->endRead(db);
        }
    } end{this, db, st};
    // Every failure from here on passes through this, so a read that ran out of time says so
    // whatever SQLite reported.
    auto stopped = [&](const QString& why) {
        *error = guard->timedOut ? QStringLiteral("the read ran longer than %1 ms").arg(readTimeoutMs_) : why;
        return false;
    };
    if (!readsOnlyModuleTables(h, guard.get(), sql, error))
        return stopped(*error);

    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), text.size(), &st, nullptr) != SQLITE_OK || !st)
        return stopped(QString::fromUtf8(sqlite3_errmsg(h)));
    // SQLite would take a parameter left unbound as NULL without complaint, so a wrong count is
    // refused up front.
    if (sqlite3_bind_parameter_count(st) != params.size())
        return stopped(QStringLiteral("the statement takes %1 parameters, %2 given")
                           .arg(sqlite3_bind_parameter_count(st))
                           .arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        if (!bindValue(st, i + 1, params.at(i)))
            return stopped(QString::fromUtf8(sqlite3_errmsg(h)));
    // The first step comes before the columns are described: a column without a declared type gets
    // its type from the first value. An error in that step is also reported before onColumns is
    // called.
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return stopped(QString::fromUtf8(sqlite3_errmsg(h)));
    const int count = sqlite3_column_count(st);
    QVector<ReadColumn> columns(count);
    for (int i = 0; i < count; ++i) {
        ReadColumn& c = columns[i];
        c.name = QString::fromUtf8(sqlite3_column_name(st, i)).remove(QLatin1Char('"'));
        const char* decl = sqlite3_column_decltype(st, i);
        // COUNT(*) has no declared type, so its integer value makes it an Int. With no row at all
        // the -1 makes the type Invalid.
        c.valueType = decl && *decl ? typeOfDeclared(QString::fromUtf8(decl))
                                    : typeOfValue(rc == SQLITE_ROW ? sqlite3_column_type(st, i) : -1);
        Column declared;
        c.declared = resultColumn(st, i, &declared);
        c.type = declared.type;
        c.width = declared.width;
    }
    if (onColumns)
        onColumns(columns);
    const SqliteRow row(st);
    // Adds up the text and blob bytes of all rows so far; numbers are not counted. The row that
    // passes the limit is not handed over, but earlier ones were, so a caller must drop what it
    // collected when read returns false.
    qint64 total = 0;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        for (int i = 0; i < count; ++i) {
            const int type = sqlite3_column_type(st, i);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                total += sqlite3_column_bytes(st, i);
        }
        if (total > kMaxResultBytes)
            return stopped(QStringLiteral("the result is larger than %1 MB").arg(kMaxResultBytes >> 20));
        if (onRow)
            onRow(row);
    }
    // The rows can also end in an error, from the deadline or the length limit for instance, and
    // that must not pass for a complete result.
    if (rc != SQLITE_DONE)
        return stopped(QString::fromUtf8(sqlite3_errmsg(h)));
    // A read larger than the connection's page cache has pushed out what was
    // in it anyway: the cache's memory goes back rather than stay held.
    if (total > kReleaseCacheBytes)
        sqlite3_db_release_memory(h);
    return true;
}

// The way back from sqlType. True only when the column comes straight from a table column declared
// with one of its names; an expression has no declared type and gives false, and type is then left
// as it was.
bool SqliteBackend::resultColumn(sqlite3_stmt* stmt, int index, Column* column) const
{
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
        // Takes the digits between the brackets: "VARCHAR(40)" has 11 characters, so 2 are taken
        // from place 8. The width is kept in 8 bits, hence the bound of 255.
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
