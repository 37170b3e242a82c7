/*
 * Connects the server to a PostgreSQL database and confines its client sessions with database
 * roles. After parse has stored the location, confineSessions sets up two group roles that cannot
 * log in, one for reads and one for changes; only when that is committed will
 * openSessionConnection make a pair of temporary logins for a session. Ordinary statements go
 * through Qt's QPSQL driver, while read drives the driver's own libpq handle without blocking, so
 * that its waits, sizes and rights stay bounded. loginRoles_ and links_ are keyed by connection
 * name and hold the logins and the last fatal notice of each connection; forget clears them and
 * drops the logins. A separate probe with its own connection checks whether the server still
 * answers.
 */
#include "PostgresBackend.h"

#include "../OrvServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QtEndian>
#include <QtDebug>

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <chrono>

namespace orv {

namespace {

// How long a dropped login's statement may wait for the server.
constexpr qint64 kDropWaitMs = 5000;

// For statements without parameters: names and numbers are already in the text, so callers pass
// identifiers through quoted where they need it. On failure error never ends up empty, because
// callers paste it into longer messages.
bool run(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error) {
        // The driver gives no text for a connection that is gone.
        *error = q.lastError().text().trimmed();
        if (error->isEmpty())
            *error = db.isOpen() ? QStringLiteral("the database gave no reason")
                                 : QStringLiteral("the connection is closed");
    }
    return false;
}

// An embedded quote is doubled, as SQL wants it: a"b becomes "a""b". Quoting also keeps the case
// of the name, which PostgreSQL would otherwise fold to lower case.
QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The generator fills whole 32-bit words, so the count is rounded up and the surplus cut off: n =
// 6 gives (6 + 3) / 4 = 2 words, 8 bytes, of which 6 are returned.
QByteArray randomBytes(int n)
{
    // The system's cryptographic source.
    QVector<quint32> words((n + 3) / 4);
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), n);
}

// A short tag of the database for the names of its roles, which are the cluster's.
QString databaseTag(const QString& database)
{
    // Twelve hex digits keep the role names short: PostgreSQL cuts identifiers at 63 bytes, and
    // the longest name built on this tag, a session login, comes to 42 characters.
    return QString::fromLatin1(QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

// Takes the key first, as the SCRAM formulas are written; Qt's function wants the message first
// and the key second.
QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// The form PostgreSQL stores a SCRAM-SHA-256 password in: the password itself
// never travels in a statement, where the server's log could keep it.
QString scramVerifier(const QByteArray& password)
{
    // The password is used byte for byte, without the SASLprep normalisation of SCRAM. The session
    // passwords are plain hex digits, which that step would leave unchanged, so server and client
    // derive the same keys.
    const int iterations = 4096;
    const QByteArray salt = randomBytes(16);
    // PBKDF2 starts from the salt followed by the block number 1 as four big-endian bytes. The
    // explicit length 4 is needed because the literal begins with zero bytes. One block is enough,
    // as the key is as long as one SHA-256 digest.
    QByteArray u = hmac(password, salt + QByteArray("\0\0\0\1", 4));
    QByteArray salted = u;
    // Starts at 1 because the first round is already in u and salted; 4095 more make the 4096 that
    // the verifier announces.
    for (int i = 1; i < iterations; ++i) {
        u = hmac(password, u);
        for (int j = 0; j < salted.size(); ++j)
            salted[j] = char(salted.at(j) ^ u.at(j));
    }
    // The stored key is a hash of the client key, so the verifier lets the server check a login
    // without holding what the client has to prove.
    const QByteArray storedKey = QCryptographicHash::hash(hmac(salted, "Client Key"), QCryptographicHash::Sha256);
    const QByteArray serverKey = hmac(salted, "Server Key");
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

}  // namespace

bool PostgresBackend::parse(const QString& location, QString* error)
{
    // Strict mode reports a malformed location as invalid, where the tolerant mode would repair it
    // silently and might connect somewhere else.
    const QUrl url(location, QUrl::StrictMode);
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("%1 (expected postgresql://USER@HOST:PORT/DBNAME)").arg(why);
        return false;
    };
    if (!url.isValid() || url.scheme() != QLatin1String("postgresql"))
        return fail(QStringLiteral("not a PostgreSQL location"));
    // A password on the command line would show in the process list and the log.
    if (!url.password().isEmpty())
        return fail(QStringLiteral("the password does not belong in the location; use $ORV_DB_PASSWORD or ~/.pgpass"));
    if (url.userName().isEmpty() || url.host().isEmpty())
        return fail(QStringLiteral("user and host are needed"));
    // The path still has its leading slash: "" and "/" are too short to name a database, and
    // "/a/b" has a second slash. "/main" passes and loses its slash below.
    const QString path = url.path();
    if (path.size() < 2 || path.indexOf(QLatin1Char('/'), 1) >= 0)
        return fail(QStringLiteral("one database name is needed"));
    if (url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("options are not taken"));
    user_ = url.userName();
    host_ = url.host();
    port_ = url.port(5432);
    database_ = path.mid(1);
    return true;
}

// Used in messages and logs. It cannot show a password, since parse refuses a location that has
// one.
QString PostgresBackend::location() const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user_, host_).arg(port_).arg(database_);
}

// Logs in as the user of the location, who sets up roles and makes logins. Sessions get logins of
// their own from openSessionConnection.
bool PostgresBackend::openConnection(const QString& connectionName, QString* error)
{
    // Without it libpq reads ~/.pgpass (or $PGPASSFILE) itself.
    return openAs(connectionName, user_, QString::fromUtf8(qgetenv("ORV_DB_PASSWORD")), error);
}

bool PostgresBackend::openSessionConnection(const QString& connectionName, QString* error)
{
    // Two logins made for this session alone: its writes and its blocks go
    // through the server's own statements as one that may change the module
    // tables; its reads outside a block as one that may only read them.
    if (!confined_) {
        // confined_ is set by a confineSessions that committed. Without it the group roles named
        // below may not exist or may have the wrong rights, so no session is opened at all.
        if (error)
            *error = QStringLiteral("the sessions' reads are not confined on %1").arg(location());
        return false;
    }
    // Roles are made over a connection of the server's own user, as the session logins are created
    // with NOCREATEROLE.
    QSqlDatabase roles;
    if (!rolesConnection(&roles, error))
        return false;
    // The name carries its time of creation, which confineSessions reads back to recognise
    // leftovers. Second 1700000000 is s44we8 in base 36, padded to 0000s44we8; twelve random hex
    // digits follow the underscore, so logins made in the same second differ.
    auto login = [&](const QString& groups, QString* role, QByteArray* secret) {
        *role = QStringLiteral("%1%2_%3")
                    .arg(loginRolePrefix())
                    .arg(QDateTime::currentSecsSinceEpoch(), 10, 36, QLatin1Char('0'))
                    .arg(QString::fromLatin1(randomBytes(6).toHex()));
        // Only its SCRAM verifier, made here, reaches the server and its log.
        *secret = randomBytes(32).toHex();
        // INHERIT gives the login the table rights of its groups without a SET ROLE. CONNECTION
        // LIMIT 1 means a second connection with the same login is refused, so a reconnect has to
        // close the old one first.
        QString why;
        if (run(roles,
                QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS "
                               "INHERIT CONNECTION LIMIT 1 PASSWORD '%2' IN ROLE %3")
                    .arg(quoted(*role), scramVerifier(*secret), groups),
                &why)) {
            // Noted as soon as the role exists, so that forget can drop it even when the second
            // login or one of the connections below fails.
            loginRoles_[connectionName] << *role;
            return true;
        }
        if (error)
            *error = QStringLiteral("cannot make a login for a session on %1 (the user needs CREATEROLE): %2")
                         .arg(location(), why);
        return false;
    };
    QString writer, reader;
    QByteArray writerSecret, readerSecret;
    // The writer belongs to both groups: the write role gives it the module tables, and membership
    // in the read role is what allows read to switch to that role inside a block.
    if (!login(quoted(writeRole()) + QStringLiteral(", ") + quoted(readRole()), &writer, &writerSecret) ||
        !login(quoted(readRole()), &reader, &readerSecret))
        return false;
    // The writer's connection takes the session's plain name and the reader's the name with -read,
    // the one readConnection returns.
    if (!openAs(connectionName, writer, QString::fromLatin1(writerSecret), error))
        return false;
    // Read-only and bounded from the login on, whatever a statement sets.
    const QString options =
        QStringLiteral("options='-c default_transaction_read_only=on -c statement_timeout=%1'").arg(readTimeoutMs_);
    return openAs(readConnection(connectionName), reader, QString::fromLatin1(readerSecret), error, options);
}

// A connection without session logins does its reads itself and gets its own name back; with them,
// s1 gives s1-read.
QString PostgresBackend::readConnection(const QString& connectionName) const
{
    return loginRoles_.contains(connectionName) ? connectionName + QStringLiteral("-read") : connectionName;
}

// Ends what openSessionConnection made for this name, also when that got only part of the way. The
// connection called connectionName is not closed here; the read connection is.
void PostgresBackend::forget(const QString& connectionName)
{
    links_.remove(connectionName);
    // take empties the entry, so a second call for the same name finds no roles and returns.
    const QStringList roles = loginRoles_.take(connectionName);
    if (roles.isEmpty())
        return;
    const QString name = connectionName + QStringLiteral("-read");
    links_.remove(name);
    if (QSqlDatabase::contains(name)) {
        {
            // The handle lives in a scope of its own because removeDatabase wants no QSqlDatabase
            // of that name left in use. The false keeps database() from opening the connection
            // again just to close it.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    for (const QString& role : roles)
        dropLoginRole(role);
}

// Declared ahead for dropLoginRole; both are defined further down, next to the read path they
// mainly serve.
static PGresult* awaitResult(PGconn* conn, const QElapsedTimer& clock, qint64 limitMs, bool* late);
namespace {
PGconn* connectionOf(const QSqlDatabase& db);
}

// Sends the statement through libpq rather than QSqlQuery, whose exec would block until the server
// answers. Failure is only logged, since the caller is already closing the session and has nothing
// to undo.
void PostgresBackend::dropLoginRole(const QString& role)
{
    QSqlDatabase roles;
    QString why;
    // A login left behind is dropped by the next start, once nothing is
    // connected as it; so a server that does not answer is not waited for.
    bool dropped = false;
    if (rolesConnection(&roles, &why)) {
        PGconn* conn = connectionOf(roles);
        // A plain DROP ROLE is enough: the login was given memberships but no rights of its own on
        // a table, and PostgreSQL removes memberships together with the role.
        const QByteArray sql = QStringLiteral("DROP ROLE IF EXISTS %1").arg(quoted(role)).toUtf8();
        if (conn && PQsendQuery(conn, sql.constData())) {
            QElapsedTimer clock;
            clock.start();
            bool late = false;
            bool failed = false;
            bool any = false;
            // Reads on until null, as libpq accepts no further command on a connection before its
            // results are used up.
            while (PGresult* r = awaitResult(conn, clock, kDropWaitMs, &late)) {
                any = true;
                if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                    failed = true;
                    why = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                }
                PQclear(r);
            }
            // A null result also comes from a broken socket, so the drop counts only if at least
            // one answer arrived, none failed and the time was kept.
            dropped = any && !failed && !late;
            if (late) {
                why = QStringLiteral("the database server gave no answer in %1 s").arg(kDropWaitMs / 1000);
                // Its answer may still come: the connection is not used again.
                roles = QSqlDatabase();
                // The handle was released just above, as removeDatabase needs. With the name gone,
                // the next rolesConnection call opens a fresh connection.
                QSqlDatabase::removeDatabase(rolesConnection_);
            } else if (!any) {
                why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            }
        } else if (conn) {
            why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        } else {
            why = QStringLiteral("no connection to drop logins on");
        }
    }
    if (!dropped)
        qWarning().noquote() << "OrvServer: the login" << role << "stays until the next start:" << why;
}

// Hands out the one connection on which logins are made and dropped, opening it on first use and
// again whenever isSound finds it broken. rolesConnection_ stays empty until confineSessions has
// committed.
bool PostgresBackend::rolesConnection(QSqlDatabase* db, QString* error)
{
    if (rolesConnection_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no connection to make logins on");
        return false;
    }
    if (QSqlDatabase::contains(rolesConnection_)) {
        *db = QSqlDatabase::database(rolesConnection_, false);
        QString why;
        // The check happens before each use because the connection lies idle between sessions, and
        // a server restart in that time shows only when its socket is read.
        if (db->isOpen() && isSound(*db, false, &why))
            return true;
        *db = QSqlDatabase();
        QSqlDatabase::removeDatabase(rolesConnection_);
    }
    if (!openConnection(rolesConnection_, error)) {
        // addDatabase registers the name even if opening fails, so the name is taken out again and
        // the next call starts clean.
        QSqlDatabase::removeDatabase(rolesConnection_);
        return false;
    }
    *db = QSqlDatabase::database(rolesConnection_, false);
    return true;
}

PostgresBackend::~PostgresBackend()
{
    // Copies the keys first, because forget removes entries from loginRoles_ during the loop. The
    // roles connection is closed after the loop, since forget needs it to drop the logins.
    const QStringList open = loginRoles_.keys();
    for (const QString& name : open)
        forget(name);
    if (!rolesConnection_.isEmpty() && QSqlDatabase::contains(rolesConnection_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(rolesConnection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(rolesConnection_);
    }
}

// Opens a connection under the given login and prepares it. The name is registered with Qt before
// the login is tried, so it stays registered after a failure and the caller has to remove it.
bool PostgresBackend::openAs(const QString& connectionName, const QString& user, const QString& password,
                             QString* error, const QString& options)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host_);
    db.setPort(port_);
    db.setUserName(user);
    db.setDatabaseName(database_);
    // An empty password is not set at all, which leaves libpq free to look for one in its own
    // password file.
    if (!password.isEmpty())
        db.setPassword(password);
    db.setConnectOptions(connectOptions() + (options.isEmpty() ? QString() : QLatin1Char(';') + options));
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot connect to %1 as %2: %3").arg(location(), user, db.lastError().text());
        return false;
    }
    // Attached before the first statement, so that notices from the set-up below already go to the
    // host log.
    watchNotices(db);
    QString why;
    // Waits for a row another connection holds are bounded; notices of
    // "already exists" stay out of the log.
    if (!run(db, QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs_), &why) ||
        !run(db, QStringLiteral("SET client_min_messages = warning"), &why)) {
        if (error)
            *error = QStringLiteral("cannot set up the connection to %1: %2").arg(location(), why);
        return false;
    }
    return true;
}

QString PostgresBackend::readRole() const
{
    return QStringLiteral("orv_read_") + databaseTag(database_);
}

QString PostgresBackend::writeRole() const
{
    return QStringLiteral("orv_write_") + databaseTag(database_);
}

// The closing underscore ends the tag; confineSessions cuts off this whole prefix to reach the
// time of creation in a login's name.
QString PostgresBackend::loginRolePrefix() const
{
    return QStringLiteral("orv_r_") + databaseTag(database_) + QLatin1Char('_');
}

// Maps a column type of the schema to PostgreSQL, and read maps the result back. The way back is
// not exact: 2 and 5 both become INTEGER and read as 5, and whatever falls to TEXT reads as 10.
// Type 9 with width 40 becomes VARCHAR(40) and returns as 9 with width 40.
QString PostgresBackend::sqlType(const Column& c) const
{
    switch (c.type) {
    case 1: return QStringLiteral("BOOLEAN");
    case 2:
    case 5: return QStringLiteral("INTEGER");
    case 8: return QStringLiteral("DOUBLE PRECISION");
    case 9: return QStringLiteral("VARCHAR(%1)").arg(c.width);
    case 11: return QStringLiteral("BYTEA");
    default: return QStringLiteral("TEXT");
    }
}

// Compares in lower case because PostgreSQL folds unquoted names that way. An empty list means
// that the table does not exist or that the query failed; the two are not told apart.
QStringList PostgresBackend::existingColumns(QSqlDatabase& db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns "
                             "WHERE table_schema = current_schema() AND table_name = ?"));
    q.addBindValue(table.toLower());
    if (q.exec())
        while (q.next())
            names << q.value(0).toString().toLower();
    return names;
}

// Names come back in lower case, so a caller has to compare them in lower case too. A failed query
// gives an empty list.
QStringList PostgresBackend::existingIndexes(QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()")))
        while (q.next())
            names << q.value(0).toString().toLower();
    return names;
}

// A standby answers reads, so it is reported through warning and the result stays true; only a
// database that does not answer fails. Both text pointers must be set.
bool PostgresBackend::checkDatabase(QSqlDatabase& db, QString* error, QString* warning)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT pg_is_in_recovery()")) || !q.next()) {
        *error = QStringLiteral("%1 does not answer: %2").arg(location(), q.lastError().text());
        return false;
    }
    if (q.value(0).toBool())
        *warning = QStringLiteral("the database %1 is a read-only standby: every change will fail").arg(location());
    return true;
}

// Does the whole set-up in one transaction. PostgreSQL's role and table statements are
// transactional, so a failure at any step before the commit takes back the earlier ones, and
// confined_ is set only after the commit.
bool PostgresBackend::confineSessions(QSqlDatabase& db, const QVector<TableDef>& tables, bool writable,
                                      QString* error)
{
    if (!writable) {
        // Logins are made on the primary only.
        *error = QStringLiteral("the database %1 takes no changes: sessions cannot get a login that only reads")
                     .arg(location());
        return false;
    }
    QString why;
    // For errors after BEGIN: it ends the transaction, which also releases the set-up lock. A
    // failed BEGIN returns directly, as there is nothing to roll back yet.
    auto fail = [&](const QString& text) {
        *error = text;
        rollback(db);
        return false;
    };
    // Not the writers' lock: a start waits for no other workstation's block.
    if (!run(db, QStringLiteral("BEGIN"), &why)) {
        *error = QStringLiteral("cannot begin the set-up of the sessions' role: %1").arg(why);
        return false;
    }
    // Processes starting at once set the role up one after the other.
    if (!run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7310222)"), &why))
        return fail(QStringLiteral("cannot lock the set-up of the sessions' role: %1").arg(why));
    // What is set up already is left as it is: a start on a current database
    // changes nothing of the schema or its rights.
    QStringList open, closed{QStringLiteral("OrvSchema"), secretTable()};
    // Sorts the tables into those that sessions may use and those that they must not reach. The
    // closed list starts with the server's own two tables, so it is never empty, which the two
    // role checks below rely on.
    for (const TableDef& t : tables)
        (readable_.contains(t.name) ? open : closed) << t.name;
    const QStringList all = open + closed;
    // A single look at the rights as they were before this run; the comparisons below use this
    // snapshot and not the effect of their own statements.
    const Grants grants = grantsOf(db, all);
    // The key is grantee, space, table in lower case. An empty grantee stands for PUBLIC, and a
    // missing entry gives an empty text, meaning no rights.
    auto granted = [&](const QString& grantee, const QString& table) {
        return grants.rights.value(grantee + QLatin1Char(' ') + table.toLower());
    };
    // Secrets of the server that only the owner reads.
    const bool secretsReady =
        grants.tables.contains(secretTable().toLower()) && granted(QString(), secretTable()).isEmpty();
    // CREATE TABLE IF NOT EXISTS covers a table that exists but has rights for PUBLIC; then only
    // the REVOKE has an effect.
    if (!secretsReady &&
        (!run(db,
              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (roleName TEXT PRIMARY KEY, secret TEXT NOT NULL)")
                  .arg(secretTable()),
              &why) ||
         !run(db, QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(secretTable()), &why)))
        return fail(QStringLiteral("cannot create %1: %2").arg(secretTable(), why));
    // The key lists the library joins with, as SQLite's json_each(?) of a JSON array gives them.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pg_proc WHERE proname = 'json_each' AND pronamespace = "
                             "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
    if (q.exec() && !q.next()) {
        q.finish();
        // ordinality counts from 1 and SQLite's keys from 0, hence the subtraction: the text
        // ["a","b"] gives the rows (0, a) and (1, b).
        if (!run(db,
                 QStringLiteral("CREATE FUNCTION json_each(text) RETURNS TABLE(key integer, value text) "
                                "LANGUAGE sql IMMUTABLE AS $$ SELECT (ordinality - 1)::integer, value "
                                "FROM json_array_elements_text($1::json) WITH ORDINALITY $$"),
                 &why))
            return fail(QStringLiteral("cannot create json_each(text): %1").arg(why));
    }
    q.finish();
    // An older server kept one login for all sessions, its password in a row: both go.
    const QString legacy = QStringLiteral("orv_session_") + database_;
    // The old login had one of two names, with the database's name written out or with 32 digits
    // of its hash, so both are looked up.
    q.prepare(QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname = ? OR rolname = ?"));
    q.addBindValue(legacy);
    q.addBindValue(QStringLiteral("orv_session_") +
                   QString::fromLatin1(
                       QCryptographicHash::hash(database_.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)));
    QStringList legacyRoles;
    if (q.exec())
        while (q.next())
            legacyRoles << q.value(0).toString();
    q.finish();
    for (const QString& r : legacyRoles) {
        // DROP OWNED goes first because PostgreSQL refuses to drop a role that still has rights on
        // a table.
        if (!run(db, QStringLiteral("DROP OWNED BY %1").arg(quoted(r)), &why) ||
            !run(db, QStringLiteral("DROP ROLE %1").arg(quoted(r)), &why))
            return fail(QStringLiteral("cannot drop the old sessions' login %1: %2").arg(r, why));
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE roleName = ?").arg(secretTable()));
        q.addBindValue(r);
        if (!q.exec())
            return fail(QStringLiteral("cannot drop the old sessions' password: %1").arg(q.lastError().text()));
        q.finish();
    }

    // Text columns made narrower by an older server grow to their width now.
    QHash<QString, int> widths;
    // Lists only columns with a length limit, keyed table.column. Other columns are missing from
    // the hash and read as 0 below.
    if (q.exec(QStringLiteral("SELECT table_name, column_name, character_maximum_length FROM "
                              "information_schema.columns WHERE table_schema = current_schema() AND "
                              "character_maximum_length IS NOT NULL")))
        while (q.next())
            widths.insert(q.value(0).toString() + QLatin1Char('.') + q.value(1).toString(), q.value(2).toInt());
    q.finish();
    for (const TableDef& t : tables) {
        for (const Column& c : t.columns) {
            // Widens and never narrows: a stored width of 20 against a defined 40 is altered, 60
            // against 40 is left alone, and 0 means there is no limit to widen.
            const int width = widths.value(t.name.toLower() + QLatin1Char('.') + c.name.toLower());
            if (c.type == 9 && width > 0 && width < c.width &&
                !run(db, QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(t.name, c.name, sqlType(c)), &why))
                return fail(QStringLiteral("cannot widen %1.%2: %3").arg(t.name, c.name, why));
        }
    }

    const QString role = quoted(readRole());
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(readRole());
    const bool exists = q.exec() && q.next();
    q.finish();
    // NOLOGIN makes it a group that only carries rights; sessions reach it through the logins that
    // are its members.
    if (!exists && !run(db, QStringLiteral("CREATE ROLE %1 NOLOGIN NOINHERIT").arg(role), &why))
        return fail(QStringLiteral("cannot create the role %1 of the sessions' reads (the user needs CREATEROLE): %2")
                        .arg(readRole(), why));
    // Rights exactly as they should be: each role's on every table, none of PUBLIC's.
    auto exact = [&](const QString& grantee, const QString& rights) {
        // A role made in this run cannot have its grants in the snapshot, so they count as
        // missing. PUBLIC, the empty grantee, is compared in any case.
        if (!exists && !grantee.isEmpty())
            return false;
        // On an open table the rights must match the given text exactly, and on a closed one there
        // must be none, so a right too many triggers a new set-up just like one too few.
        for (const QString& t : all)
            if (granted(grantee, t) != (open.contains(t) ? rights : QString()))
                return false;
        return true;
    };
    const bool publicNone = exact(QString(), QString());
    // Revokes on all tables and then grants on the open ones, which also removes rights that
    // should not be there. With no open table the GRANT is left out, as it would have no table to
    // name.
    if ((!publicNone || !exact(readRole(), QStringLiteral("SELECT"))) &&
        (!run(db, QStringLiteral("REVOKE ALL ON %1 FROM %2, PUBLIC").arg(all.join(QLatin1String(", ")), role), &why) ||
         (!open.isEmpty() &&
          !run(db, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(open.join(QLatin1String(", ")), role), &why))))
        return fail(QStringLiteral("cannot grant the module tables to %1: %2").arg(readRole(), why));
    // Looks at the result and not at the statements above: rights can also reach the role in ways
    // that REVOKE on these tables does not undo, such as a membership.
    if (!checkReadRole(db, closed, &why))
        return fail(why);
    const QString writer = quoted(writeRole());
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(writeRole());
    const bool writerExists = q.exec() && q.next();
    q.finish();
    if (!writerExists && !run(db, QStringLiteral("CREATE ROLE %1 NOLOGIN NOINHERIT").arg(writer), &why))
        return fail(QStringLiteral("cannot create the role %1 of the sessions' changes: %2").arg(writeRole(), why));
    // The rights are written in alphabetical order because grantsOf joins them that way; in
    // another order the comparison would fail and each start would grant them again. PUBLIC was
    // dealt with in the step for the read role.
    if ((!writerExists || !exact(writeRole(), QStringLiteral("DELETE,INSERT,SELECT,UPDATE"))) &&
        (!run(db, QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(all.join(QLatin1String(", ")), writer), &why) ||
         (!open.isEmpty() && !run(db,
                                  QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2")
                                      .arg(open.join(QLatin1String(", ")), writer),
                                  &why))))
        return fail(QStringLiteral("cannot grant the module tables to %1: %2").arg(writeRole(), why));
    if (!checkWriteRole(db, closed, &why))
        return fail(why);

    // Logins of processes that ended without dropping them: nothing is
    // connected as them, and they are older than any a start is making now.
    q.prepare(QStringLiteral("SELECT r.rolname FROM pg_roles r WHERE starts_with(r.rolname, ?) AND NOT EXISTS "
                             "(SELECT 1 FROM pg_stat_activity a WHERE a.usesysid = r.oid)"));
    q.addBindValue(loginRolePrefix());
    QStringList stale;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (q.exec()) {
        while (q.next()) {
            const QString name = q.value(0).toString();
            bool ok = false;
            // Takes the part between the prefix and the next underscore as a base 36 number:
            // 0000s44we8 is second 1700000000. Such a login counts as left over from second
            // 1700000601 on. The ten minutes spare a login that another process has just made and
            // not yet connected with; a name without a readable time is left alone.
            const qint64 made = name.mid(loginRolePrefix().size()).section(QLatin1Char('_'), 0, 0).toLongLong(&ok, 36);
            if (ok && now - made > 600)
                stale << name;
        }
    }
    q.finish();
    for (const QString& r : stale)
        if (!run(db, QStringLiteral("DROP ROLE IF EXISTS %1").arg(quoted(r)), &why))
            qWarning().noquote() << "OrvServer: cannot drop the old login" << r << ":" << why;
    if (!commit(db, &why))
        return fail(QStringLiteral("cannot commit the sessions' role: %1").arg(why));
    // Only the name is settled here; rolesConnection opens the connection when the first login is
    // needed.
    rolesConnection_ = db.connectionName() + QStringLiteral("-roles");
    confined_ = true;
    return true;
}

PostgresBackend::Grants PostgresBackend::grantsOf(QSqlDatabase& db, const QStringList& tables)
{
    // The tables of the list that exist, and "grantee table" -> the rights
    // granted on it, sorted and joined by commas (the grantee is empty for
    // PUBLIC; the owner's are left out). Nothing when the look failed, so
    // everything is set up again.
    Grants out;
    QSqlQuery q(db);
    // The first half gives each existing table once with empty rights, the second one row for each
    // grantee and table. A table that was never granted to anyone has no access list and so
    // appears only in the first half.
    q.prepare(QStringLiteral(
        "SELECT c.relname, '', '' FROM pg_class c WHERE c.relnamespace = "
        "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND c.relkind = 'r' AND "
        "c.relname = ANY (string_to_array(?, ',')) "
        "UNION ALL "
        "SELECT c.relname, CASE WHEN a.grantee = 0 THEN '' ELSE r.rolname::text END, "
        "string_agg(a.privilege_type, ',' ORDER BY a.privilege_type) FROM pg_class c "
        "CROSS JOIN LATERAL aclexplode(c.relacl) a LEFT JOIN pg_roles r ON r.oid = a.grantee "
        "WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND "
        "c.relkind = 'r' AND c.relname = ANY (string_to_array(?, ',')) AND a.grantee <> c.relowner "
        "GROUP BY 1, 2"));
    QStringList lower;
    for (const QString& t : tables)
        lower << t.toLower();
    // The query has two placeholders for the same list, and string_to_array splits it again on the
    // server; a table name must therefore contain no comma.
    const QString list = lower.join(QLatin1Char(','));
    q.addBindValue(list);
    q.addBindValue(list);
    if (!q.exec())
        return out;
    while (q.next()) {
        const QString table = q.value(0).toString();
        const QString grantee = q.value(1).toString();
        const QString rights = q.value(2).toString();
        // Empty rights mark a row of the first half, which only says that the table exists. SELECT
        // for the role r on items is stored under "r items".
        if (rights.isEmpty())
            out.tables.insert(table);
        else
            out.rights.insert(grantee + QLatin1Char(' ') + table, rights);
    }
    return out;
}

bool PostgresBackend::checkReadRole(QSqlDatabase& db, const QStringList& closed, QString* error)
{
    // The database's own verdict, PUBLIC's rights included: a role an
    // administrator widened (a member of another role, a right to change
    // anything of the schema, a right on the server's own tables, a special
    // attribute) is refused.
    QStringList reach;
    // One test per closed table, joined by OR. The list must not be empty, or the statement would
    // end in a bare OR, and each table in it must exist, because has_table_privilege raises an
    // error for an unknown one.
    for (int i = 0; i < closed.size(); ++i)
        reach << QStringLiteral("has_table_privilege(r.oid, ?, 'SELECT')");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR "
                             "r.rolbypassrls OR r.rolcanlogin OR EXISTS (SELECT 1 FROM pg_auth_members m WHERE "
                             "m.member = r.oid) OR EXISTS (SELECT 1 FROM pg_class c WHERE c.relnamespace = "
                             "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND c.relkind IN "
                             "('r', 'v', 'm', 'f', 'p') AND has_table_privilege(r.oid, c.oid, "
                             "'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')) OR %1 "
                             "FROM pg_roles r WHERE r.rolname = ?")
                  .arg(reach.join(QLatin1String(" OR "))));
    // The placeholders of the table tests stand before the one for the role in the text, so the
    // tables are bound first and the role's name last.
    for (const QString& t : closed)
        q.addBindValue(t.toLower());
    q.addBindValue(readRole());
    // No row means that the role does not exist; that is refused just like a query that failed.
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("cannot check the role %1: %2").arg(readRole(), q.lastError().text());
        return false;
    }
    if (q.value(0).toBool()) {
        *error = QStringLiteral("the role %1 of the sessions' reads may do more than read the module tables "
                                "(a member of another role, a right to change a table, a right on the server's own "
                                "tables or a special attribute); an administrator has to take that back")
                     .arg(readRole());
        return false;
    }
    return true;
}

bool PostgresBackend::checkWriteRole(QSqlDatabase& db, const QStringList& closed, QString* error)
{
    QStringList reach;
    // Unlike the read role, this one may change the open tables, so only the closed ones are
    // tested. A list of privileges is true if any one of them is held, so a single right on a
    // closed table is enough to refuse the role.
    for (int i = 0; i < closed.size(); ++i)
        reach << QStringLiteral("has_table_privilege(r.oid, ?, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE')");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR "
                             "r.rolbypassrls OR r.rolcanlogin OR EXISTS (SELECT 1 FROM pg_auth_members m WHERE "
                             "m.member = r.oid) OR %1 FROM pg_roles r WHERE r.rolname = ?")
                  .arg(reach.join(QLatin1String(" OR "))));
    for (const QString& t : closed)
        q.addBindValue(t.toLower());
    q.addBindValue(writeRole());
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("cannot check the role %1: %2").arg(writeRole(), q.lastError().text());
        return false;
    }
    if (q.value(0).toBool()) {
        *error = QStringLiteral("the role %1 of the sessions' changes may do more than use the module tables "
                                "(a member of another role, a right on the server's own tables or a special "
                                "attribute); an administrator has to take that back")
                     .arg(writeRole());
        return false;
    }
    return true;
}

bool PostgresBackend::begin(QSqlDatabase& db, QString* error)
{
    // Writers of every workstation one after the other, as SQLite's BEGIN
    // IMMEDIATE makes them: what a block reads after this stays true until it
    // ends. Advisory locks belong to the database, so one number serves;
    // lock_timeout bounds the wait.
    if (!run(db, QStringLiteral("BEGIN"), error))
        return false;
    if (run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7310223)"), error))
        return true;
    // The transaction is already open when the wait for the lock fails, so it is ended here;
    // otherwise the connection would stay in an aborted transaction.
    rollback(db);
    return false;
}

// The end of the transaction also releases the advisory lock from begin, which lets the next
// writer in.
bool PostgresBackend::commit(QSqlDatabase& db, QString* error)
{
    return run(db, QStringLiteral("COMMIT"), error);
}

// Needs an open transaction: outside one the lock would last only for its own statement. Its
// number differs from those of begin and confineSessions, so the three do not block one another.
bool PostgresBackend::lockSchema(QSqlDatabase& db, QString* error)
{
    // Released at the end of the transaction; the number is this server's own.
    return run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7310221)"), error);
}

// A failure is logged and not returned, because callers are already reporting an earlier error
// that must not be overwritten.
void PostgresBackend::rollback(QSqlDatabase& db)
{
    QString error;
    if (!run(db, QStringLiteral("ROLLBACK"), &error))
        qWarning().noquote() << "OrvServer: rollback failed:" << error;
}

namespace {

// Type OIDs of the PostgreSQL catalog the read path maps.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kUnknown = 705,
    kBpchar = 1042,
    kVarchar = 1043,
    kNumeric = 1700,
};

// Gives the libpq handle inside Qt's driver, or null if the driver is of another kind. The
// QVariant holds a PGconn*, so its data is a pointer to that pointer, and the type name is checked
// before the cast. The driver keeps ownership: closing the database makes the handle invalid.
PGconn* connectionOf(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(v.data());
}

// Owns one libpq result and clears it on reset and at the end of its scope. PQclear accepts null,
// and copying is forbidden because two owners would clear the same result twice.
struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* result = nullptr) : r(result) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    void reset(PGresult* result)
    {
        PQclear(r);
        r = result;
    }
    // No result at all counts as a fatal error, so a caller that tests the status need not test
    // for null as well.
    ExecStatusType status() const { return r ? PQresultStatus(r) : PGRES_FATAL_ERROR; }
};

// The result's own message is the more exact one; the connection's is used when there is no result
// or its text is empty.
QString errorOf(PGconn* conn, const PGresult* r)
{
    const char* text = r ? PQresultErrorMessage(r) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(conn);
    return QString::fromUtf8(text).trimmed();
}

// The `?` placeholders as $1, $2, ...: outside literals, quoted names and comments.
QByteArray numbered(const QByteArray& sql, int* count)
{
    // The text a = ? AND b = '?' becomes a = $1 AND b = '?' with a count of 1. The skipped parts
    // are copied whole, so nothing but the placeholders changes.
    QByteArray out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (int i = 0; i < sql.size(); ++i) {
        const char c = sql.at(i);
        if (c == '\'' || c == '"') {
            const int endAt = sql.indexOf(c, i + 1);
            // A text that is not closed is copied to its end and left for the server to reject. A
            // doubled quote needs no special case: 'it''s' is simply read as two literals, one
            // right after the other.
            const int to = endAt < 0 ? sql.size() - 1 : endAt;
            out += sql.mid(i, to - i + 1);
            i = to;
        } else if (c == '-' && i + 1 < sql.size() && sql.at(i + 1) == '-') {
            const int endAt = sql.indexOf('\n', i);
            const int to = endAt < 0 ? sql.size() - 1 : endAt;
            out += sql.mid(i, to - i + 1);
            i = to;
        } else if (c == '/' && i + 1 < sql.size() && sql.at(i + 1) == '*') {
            const int endAt = sql.indexOf("*/", i + 2);
            const int to = endAt < 0 ? sql.size() - 1 : endAt + 1;
            out += sql.mid(i, to - i + 1);
            i = to;
        } else if (c == '?') {
            out += '$' + QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    *count = n;
    return out;
}

// The values of one row of the result PostgreSQL sent.
class PgRow : public ReadRow {
public:
    // Borrowed from the loop in read, which sets it anew for each row and frees it afterwards. A
    // row is therefore valid only during the callback that receives it.
    PGresult* r = nullptr;
    QVector<Oid> types;
    // Holds for the whole row, because libpq takes a single format for all the columns of a
    // result.
    bool binary = false;

    QVariant value(int column) const override
    {
        // The row index is 0 because single-row mode delivers each row as a result of its own.
        if (!r || PQgetisnull(r, 0, column))
            return QVariant();
        const char* data = PQgetvalue(r, 0, column);
        const int size = PQgetlength(r, 0, column);
        switch (types.at(column)) {
        case kBool: return binary ? data[0] != 0 : data[0] == 't';
        case kInt2: return binary ? int(qFromBigEndian<qint16>(data)) : QByteArray::fromRawData(data, size).toInt();
        case kInt4: return binary ? int(qFromBigEndian<qint32>(data)) : QByteArray::fromRawData(data, size).toInt();
        case kInt8:
            return binary ? qlonglong(qFromBigEndian<qint64>(data)) : QByteArray::fromRawData(data, size).toLongLong();
        case kFloat4:
            if (binary) {
                // The bytes arrive in network order, so they are turned round as an integer and
                // then copied into the float; a cast of the pointer would break the aliasing
                // rules.
                const quint32 bits = qFromBigEndian<quint32>(data);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return double(f);
            }
            return QByteArray::fromRawData(data, size).toDouble();
        case kFloat8:
            if (binary) {
                const quint64 bits = qFromBigEndian<quint64>(data);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
            return QByteArray::fromRawData(data, size).toDouble();
        // Has no binary branch, because a numeric column makes read ask for text. The value
        // becomes a double, so digits beyond its precision are lost.
        case kNumeric: return QByteArray::fromRawData(data, size).toDouble();
        case kBytea:
            if (binary)
                return QByteArray(data, size);
            // Text form: hex, or the escapes the driver asks its connections for.
            {
                size_t n = 0;
                // PQunescapeBytea allocates the buffer, which has to be given back with PQfreemem
                // after the copy.
                unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &n);
                const QByteArray out(reinterpret_cast<const char*>(bytes), int(n));
                PQfreemem(bytes);
                return out;
            }
        // Also serves text columns in binary mode, as their binary form is the same bytes as their
        // text.
        default: return QString::fromUtf8(data, size);
        }
    }
};

// The types that PgRow::value can decode from binary. A type may be added here only together with
// its branch there; a result with any other column, for example an integer beside a numeric, is
// fetched wholly as text.
bool transfersInBinary(Oid type)
{
    switch (type) {
    case kBool:
    case kBytea:
    case kName:
    case kInt8:
    case kInt2:
    case kInt4:
    case kText:
    case kFloat4:
    case kFloat8:
    case kUnknown:
    case kBpchar:
    case kVarchar: return true;
    default: return false;
    }
}

}  // namespace

// One round trip's result within the read's time; null when the server did
// not answer in time (the statement is cancelled then).
static PGresult* awaitResult(PGconn* conn, const QElapsedTimer& clock, qint64 limitMs, bool* late)
{
    // Null has three meanings: the command's results are used up, the time ran out, or the socket
    // failed. Only the second sets late, which is never cleared here, so callers reset it
    // themselves.
    while (PQisBusy(conn)) {
        // The clock belongs to the caller and may span several round trips, so the limit applies
        // to their sum and not to each wait.
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0) {
            *late = true;
            return nullptr;
        }
        pollfd fd{PQsocket(conn), POLLIN, 0};
        // Waits at most a second at a time; a signal (EINTR) just leads to another round, with the
        // time left worked out again.
        const int ready = ::poll(&fd, 1, int(qMin<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            return nullptr;
        if (ready > 0 && !PQconsumeInput(conn))
            return nullptr;
    }
    return PQgetResult(conn);
}

// Opens a read-only frame, prepares and describes the statement, runs it row by row and takes the
// frame down again with end. onColumns is called before the first onRow. Both may have run by the
// time the read fails, so a caller must discard what it got when the result is false.
bool PostgresBackend::read(QSqlDatabase& db, bool inTransaction, const QString& sql, const QVariantList& params,
                           const std::function<void(const QVector<ReadColumn>&)>& onColumns,
                           const std::function<void(const ReadRow&)>& onRow, QString* error)
{
    PGconn* conn = connectionOf(db);
    // Inside a block the read runs on the block's connection, so it sees the
    // block's own changes: in a savepoint, as the role that only reads,
    // read-only (which a savepoint cannot lift) and bounded in time.
    if (inTransaction && !loginRoles_.contains(db.connectionName())) {
        *error = QStringLiteral("a read inside a block needs the session's own connection");
        return false;
    }
    // Only outside a block: a new connection would have lost the block's transaction and its
    // changes, so inside one a broken connection is an error.
    if (!inTransaction && (!conn || PQstatus(conn) != CONNECTION_OK)) {
        // Ended or given up from outside: the same login once more. Closing
        // frees the old handle.
        conn = reopenRead(db);
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = QStringLiteral("no connection of the session's reads: %1").arg(db.lastError().text());
        return false;
    }
    // The server bounds the statement; the client waits a little longer for
    // its answer, and no more when the server stalls.
    const qint64 limitMs = qint64(readTimeoutMs_) + 2000;
    // One clock for the frame, the preparation and the rows: with a read timeout of 10000 ms, the
    // whole read gets 12000 ms on the client's side.
    QElapsedTimer clock;
    clock.start();
    bool late = false;
    // Brings the connection back to idle after a timeout, or closes it. A cancel is only a
    // request, so the pending results still have to be read before another command can be sent.
    auto drain = [&] {
        if (late || PQisBusy(conn)) {
            char why[256];
            if (PGcancel* cancel = PQgetCancel(conn)) {
                PQcancel(cancel, why, sizeof why);
                PQfreeCancel(cancel);
            }
        }
        bool stalled = false;
        QElapsedTimer wait;
        wait.start();
        while (PGresult* r = awaitResult(conn, wait, 2000, &stalled))
            PQclear(r);
        if (stalled) {
            // No answer even to the cancel: the connection cannot be trusted again.
            qWarning().noquote() << "OrvServer: a read connection to" << location() << "stalled; it is closed";
            db.close();
        }
    };
    // A command's results: the first failure among them, or the last.
    auto collect = [&](Result* out, const QElapsedTimer& timer, qint64 limit) {
        out->reset(nullptr);
        while (PGresult* res = awaitResult(conn, timer, limit, &late)) {
            // The first result is kept, and a later one replaces it only if it is the first fatal
            // error. Of BEGIN followed by SET LOCAL, the result of BEGIN remains when both
            // succeed.
            if (!out->r || (PQresultStatus(res) == PGRES_FATAL_ERROR && out->status() != PGRES_FATAL_ERROR))
                out->reset(res);
            else
                PQclear(res);
        }
    };
    auto end = [&] {
        // Nothing of a read outlives it: its transaction, its settings, a lock
        // it took for the whole connection.
        if (!db.isOpen())
            return;
        // Cleared because the clean-up has its own five seconds, and a timeout of the read before
        // must not count against it.
        late = false;
        QElapsedTimer timer;
        timer.start();
        Result r;
        // Going back to the savepoint also undoes the role and the read-only setting made after it
        // and lifts an aborted state; RELEASE then removes it, so that savepoints do not pile up
        // in a long block. The unlock drops only locks held by the connection, so the block's own
        // lock from begin, which belongs to the transaction, stays.
        const QByteArray undo = inTransaction ? QByteArrayLiteral("ROLLBACK TO SAVEPOINT orv_read; RELEASE SAVEPOINT "
                                                                  "orv_read; SELECT pg_advisory_unlock_all()")
                                              : QByteArrayLiteral("ROLLBACK; SELECT pg_advisory_unlock_all()");
        if (PQsendQuery(conn, undo.constData()))
            collect(&r, timer, 5000);
        if (late || r.status() == PGRES_FATAL_ERROR || !r.r) {
            qWarning().noquote() << "OrvServer: ending a read failed:" << errorOf(conn, r.r);
            if (late)
                drain();
        }
    };

    // sent is what the PQsend function returned, 0 for a failure. After false the error is set and
    // the frame is already taken down, so callers just return. True means only that the server
    // answered: the status in out has still to be checked.
    auto step = [&](int sent, Result* out) -> bool {
        if (!sent) {
            *error = errorOf(conn, nullptr);
            end();
            return false;
        }
        collect(out, clock, limitMs);
        if (late) {
            *error = QStringLiteral("the read ran longer than %1 ms").arg(readTimeoutMs_);
            // Goes before end, because a connection still busy with the old command would not take
            // the rollback.
            drain();
            // Inside a block its savepoint goes, and the block lives on.
            end();
            return false;
        }
        return true;
    };
    Result r;
    // SET LOCAL ties the role, the read-only mode and the time limit to the transaction or
    // savepoint, so that undoing it removes them all. The savepoint has to come first, or the
    // settings would outlast it.
    const QByteArray begin =
        (inTransaction ? QByteArrayLiteral("SAVEPOINT orv_read; SET LOCAL ROLE ") + quoted(readRole()).toUtf8() +
                             QByteArrayLiteral("; SET LOCAL transaction_read_only = on")
                       : QByteArrayLiteral("BEGIN READ ONLY")) +
        QByteArrayLiteral("; SET LOCAL statement_timeout = ") + QByteArray::number(readTimeoutMs_);
    // Runs at most twice: a second attempt follows only if the connection broke outside a block
    // and could be opened again. Other errors end the read at once.
    for (int attempt = 0;; ++attempt) {
        const int sent = PQsendQuery(conn, begin.constData());
        if (sent && !step(sent, &r))
            return false;
        if (sent && r.status() == PGRES_COMMAND_OK)
            break;
        // The reason, taken before a close frees the handle that holds it.
        *error = errorOf(conn, sent ? r.r : nullptr);
        if (attempt == 0 && !inTransaction && PQstatus(conn) == CONNECTION_BAD) {
            // Ended from outside since the last read: the same login once more.
            r.reset(nullptr);
            conn = reopenRead(db);
            if (conn && PQstatus(conn) == CONNECTION_OK)
                continue;
            return false;
        }
        end();
        return false;
    }

    // The extended query protocol takes exactly one statement.
    int placeholders = 0;
    const QByteArray text = numbered(sql.toUtf8(), &placeholders);
    // Checked before sending, since the arrays below are built from the parameters and the server
    // would expect one value for each number.
    if (placeholders != params.size()) {
        *error = QStringLiteral("the statement has %1 placeholders for %2 parameters").arg(placeholders).arg(params.size());
        end();
        return false;
    }
    QVector<Oid> paramTypes(params.size());
    QVector<QByteArray> values(params.size());
    // These point into the byte arrays in values, which therefore must stay alive and unchanged
    // until the statement has been sent.
    QVector<const char*> valuePtrs(params.size());
    QVector<int> lengths(params.size()), formats(params.size());
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        formats[i] = 0;
        // A null is passed as a null pointer; its type stays 0, so the server works it out from
        // the context.
        if (v.isNull()) {
            valuePtrs[i] = nullptr;
            continue;
        }
        switch (int(v.type())) {
        case QVariant::Bool:
            paramTypes[i] = kBool;
            values[i] = v.toBool() ? "t" : "f";
            break;
        case QVariant::Int:
        case QVariant::UInt:
            paramTypes[i] = kInt4;
            values[i] = QByteArray::number(v.toLongLong());
            break;
        case QVariant::LongLong:
        case QVariant::ULongLong:
            paramTypes[i] = kInt8;
            values[i] = QByteArray::number(v.toLongLong());
            break;
        case QVariant::Double:
            paramTypes[i] = kFloat8;
            // Seventeen significant digits are enough to give back any double exactly; 0.1 is sent
            // as 0.10000000000000001.
            values[i] = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        case QVariant::ByteArray:
            paramTypes[i] = kBytea;
            values[i] = v.toByteArray();
            // Sent in binary, so zero bytes and backslashes need no escaping. libpq uses the
            // length only for this format and reads text values up to their closing zero.
            formats[i] = 1;
            break;
        default:
            // As a quoted literal: its type follows from where it stands.
            paramTypes[i] = 0;
            values[i] = v.toString().toUtf8();
            break;
        }
        valuePtrs[i] = values.at(i).constData();
        lengths[i] = values.at(i).size();
    }
    if (!step(PQsendPrepare(conn, "", text.constData(), params.size(), paramTypes.constData()), &r))
        return false;
    if (r.status() != PGRES_COMMAND_OK) {
        *error = errorOf(conn, r.r);
        end();
        return false;
    }
    // The columns are needed before the statement runs: they decide between binary and text, and
    // show whether it returns rows at all.
    if (!step(PQsendDescribePrepared(conn, ""), &r))
        return false;
    if (r.status() != PGRES_COMMAND_OK) {
        *error = errorOf(conn, r.r);
        end();
        return false;
    }
    const int n = PQnfields(r.r);
    // A command is refused before it runs: a read gives rows.
    if (n == 0) {
        *error = QStringLiteral("not a read: the statement gives no rows");
        end();
        return false;
    }
    PgRow row;
    row.types.resize(n);
    // Starts as true and is cleared by the first column that cannot travel in binary; no later
    // column sets it again.
    row.binary = true;
    QVector<ReadColumn> columns(n);
    for (int i = 0; i < n; ++i) {
        const Oid type = PQftype(r.r, i);
        row.types[i] = type;
        row.binary = row.binary && transfersInBinary(type);
        ReadColumn& c = columns[i];
        c.name = QString::fromUtf8(PQfname(r.r, i));
        c.declared = true;
        switch (type) {
        case kBool: c.type = 1; break;
        case kInt2:
        case kInt4:
        case kInt8: c.type = 5; break;
        case kFloat4:
        case kFloat8:
        case kNumeric: c.type = 8; break;
        case kBytea: c.type = 11; break;
        case kVarchar:
        case kBpchar: {
            // PostgreSQL stores the declared length plus 4: VARCHAR(40) reports 44 and gives type
            // 9 with width 40. Without a length it reports -1, so width is -5 and the type 10. A
            // length of 300 also becomes type 10, as the width must fit into eight bits.
            const int width = PQfmod(r.r, i) - 4;
            c.type = width > 0 && width <= 255 ? 9 : 10;
            c.width = c.type == 9 ? uint8_t(width) : 0;
            break;
        }
        case kText:
        case kUnknown:
        case kName: c.type = 10; break;
        // A type without a mapping is handed over as the server's text and marked as not declared.
        default:
            c.declared = false;
            c.valueType = QVariant::String;
            break;
        }
    }
    if (!PQsendQueryPrepared(conn, "", params.size(), valuePtrs.constData(), lengths.constData(),
                             formats.constData(), row.binary ? 1 : 0)) {
        *error = errorOf(conn, nullptr);
        end();
        return false;
    }
    // Rows one by one: a result never lies whole in memory.
    PQsetSingleRowMode(conn);
    // Must come after the switch to single-row mode, which libpq accepts only between sending a
    // query and fetching its first result.
    if (onColumns)
        onColumns(columns);
    qint64 total = 0;
    QString stop;
    // Runs until null even after stop is set, because the connection takes the clean-up command
    // only when the results are used up. owned frees each result at the end of its round.
    for (;;) {
        row.r = awaitResult(conn, clock, limitMs, &late);
        Result owned(row.r);
        if (!row.r)
            break;
        const ExecStatusType status = PQresultStatus(row.r);
        if (status == PGRES_SINGLE_TUPLE && stop.isEmpty()) {
            // The sizes are checked before the row is handed out, so the row that breaks a limit
            // never reaches onRow.
            for (int i = 0; i < n; ++i) {
                const int size = PQgetlength(row.r, 0, i);
                total += size;
                if (size > kMaxValueBytes)
                    stop = QStringLiteral("a value is larger than %1 MB").arg(kMaxValueBytes >> 20);
            }
            if (stop.isEmpty() && total > kMaxResultBytes)
                stop = QStringLiteral("the result is larger than %1 MB").arg(kMaxResultBytes >> 20);
            if (!stop.isEmpty()) {
                if (PGcancel* cancel = PQgetCancel(conn)) {
                    char why[256];
                    PQcancel(cancel, why, sizeof why);
                    PQfreeCancel(cancel);
                }
                // The rest is read and thrown away. The server's error for the cancelled statement
                // arrives later and is ignored, as stop already holds the real reason.
                continue;
            }
            if (onRow)
                onRow(row);
        } else if (status == PGRES_FATAL_ERROR && stop.isEmpty()) {
            stop = errorOf(conn, row.r);
        }
    }
    // The last result is gone with its owner, so the row must not keep a pointer to it.
    row.r = nullptr;
    const bool ok = !late && stop.isEmpty();
    if (late) {
        *error = QStringLiteral("the read ran longer than %1 ms").arg(readTimeoutMs_);
        drain();
    } else if (!stop.isEmpty()) {
        *error = stop;
    }
    end();
    return ok;
}

// Uses the function because the NOTIFY statement takes no parameters, so the payload would have to
// be quoted by hand. Inside a transaction the message goes out only when that commits.
bool PostgresBackend::notify(QSqlDatabase& db, const QByteArray& payload, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pg_notify(?, ?)"));
    q.addBindValue(channel());
    q.addBindValue(QString::fromUtf8(payload));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// The subscription lives on the connection of db, which must stay open. The connection to the
// signal ends with context, so onMessage is not called after that object is destroyed.
bool PostgresBackend::listen(QSqlDatabase& db, QObject* context,
                             const std::function<void(const QByteArray&)>& onMessage, QString* error)
{
    QSqlDriver* driver = db.driver();
    if (!driver || !driver->subscribeToNotification(channel())) {
        if (error)
            *error = driver ? driver->lastError().text() : QStringLiteral("no driver");
        return false;
    }
    QObject::connect(driver,
                     QOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>::of(
                         &QSqlDriver::notification),
                     context, [onMessage](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                         // The driver has one signal for all its subscriptions, so messages of
                         // other channels are filtered out here.
                         if (name == channel())
                             onMessage(payload.toString().toUtf8());
                     });
    return true;
}

// ---------------------------------------------------------------- links

namespace {

PGconn* pgHandle(QSqlDatabase& db)
{
    QSqlDriver* driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant h = driver->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

QString pgReason(PGconn* conn, const QString& fallback)
{
    const QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    return text.isEmpty() ? fallback : text;
}

// Its own libpq connection, driven without blocking past its bounds.
class PgProbe : public Backend::LinkProbe {
public:
    // Keeps its own copies of the settings as UTF-8, because connect hands raw pointers to them to
    // libpq. The password is read from the environment once, here.
    PgProbe(const QString& host, int port, const QString& database, const QString& user)
        : host_(host.toUtf8()), port_(QByteArray::number(port)), database_(database.toUtf8()), user_(user.toUtf8()),
          password_(qgetenv("ORV_DB_PASSWORD"))
    {
    }
    ~PgProbe() override { drop(); }

    // Keeps its connection between calls. After a timeout, a failed statement or a broken link it
    // is dropped, and the next call connects again. serverTimeMs is written only when a value
    // came, so it may hold its old content after a failure.
    bool check(QString* why, qint64* serverTimeMs) override
    {
        if (conn_ && PQstatus(conn_) != CONNECTION_OK)
            drop();
        if (!conn_ && !connect(why))
            return false;
        if (!PQsendQuery(conn_, "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")) {
            *why = pgReason(conn_, QStringLiteral("cannot send a check"));
            drop();
            return false;
        }
        // The steady clock does not jump when the system time is set, so the limit holds even
        // then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
        bool ok = true;
        for (;;) {
            if (PQconsumeInput(conn_) == 0) {
                *why = pgReason(conn_, QStringLiteral("the connection was closed"));
                drop();
                return false;
            }
            // Not busy means that PQgetResult returns without waiting. It has to be called until
            // it gives null, also after an error, before the next check can be sent.
            if (!PQisBusy(conn_)) {
                PGresult* r = PQgetResult(conn_);
                if (!r)
                    break;
                if (PQresultStatus(r) != PGRES_TUPLES_OK) {
                    *why = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                    ok = false;
                } else if (PQntuples(r) == 1) {
                    *serverTimeMs = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
                }
                PQclear(r);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                *why = QStringLiteral("the database server gave no answer within %1 ms").arg(kAnswerMs);
                drop();
                return false;
            }
            // The result of the poll is not needed: each round reads the socket and works out the
            // time left again.
            pollfd p{PQsocket(conn_), POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
        }
        if (!ok) {
            if (why->isEmpty())
                *why = QStringLiteral("the check failed");
            drop();
        }
        return ok;
    }

private:
    static constexpr int kAnswerMs = 1500;

    bool connect(QString* why)
    {
        // keys and values are parallel and both end with null, so a new setting has to go at the
        // same place in each. A null password counts as not given, which leaves libpq to its own
        // password file.
        const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "keepalives",
                              "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name", nullptr};
        const char* values[] = {host_.constData(), port_.constData(), database_.constData(), user_.constData(),
                                password_.isEmpty() ? nullptr : password_.constData(), "2", "1", "5", "2", "2", "5000",
                                "orvclient-watch", nullptr};
        // This call blocks, unlike the rest of the probe; the connect_timeout of 2 seconds among
        // the values bounds it.
        conn_ = PQconnectdbParams(keys, values, 0);
        if (conn_ && PQstatus(conn_) == CONNECTION_OK)
            return true;
        *why = pgReason(conn_, QStringLiteral("cannot connect"));
        // A failed attempt still returns a handle that has to be freed. The reason is read first,
        // because the text belongs to that handle.
        drop();
        return false;
    }

    void drop()
    {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    QByteArray host_, port_, database_, user_, password_;
    PGconn* conn_ = nullptr;
};

}  // namespace

// The server's last word on a connection it ends ("terminating connection
// due to administrator command") comes as an error while the connection is
// idle, which libpq hands to the notice receiver.
void PostgresBackend::onNotice(void* arg, const PGresult* result)
{
    // arg is the record that watchNotices registered for this connection. The result belongs to
    // libpq and must not be cleared here.
    auto* link = static_cast<LinkNotices*>(arg);
    // The severity that is not localized stays FATAL or PANIC whatever language the server writes
    // its messages in.
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0)) {
        const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        link->fatal = text && *text ? QString::fromUtf8(text) : QString::fromLatin1(severity);
    }
    // Into the host log, where libpq would print it to stderr.
    qWarning().noquote() << "OrvServer: the database says:"
                         << QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
}

// Closing makes any PGconn* taken before invalid, so callers go on with the returned handle, which
// is null if the login failed. open uses the settings stored in db, so the read-only default and
// the time limit of a session's read login come with it.
pg_conn* PostgresBackend::reopenRead(QSqlDatabase& db)
{
    // As the connection was first opened: its notices (and a FATAL) reach the
    // log and the link watch, not the old connection's record.
    db.close();
    if (!db.open())
        return nullptr;
    watchNotices(db);
    return connectionOf(db);
}

void PostgresBackend::watchNotices(QSqlDatabase& db)
{
    PGconn* conn = pgHandle(db);
    if (!conn)
        return;
    // Each connection gets a new record, so a FATAL from before a reconnect does not condemn the
    // new link. links_ owns the record and libpq holds only the bare pointer.
    auto link = std::make_shared<LinkNotices>();
    links_.insert(db.connectionName(), link);
    PQsetNoticeReceiver(conn, &PostgresBackend::onNotice, link.get());
}

QString PostgresBackend::connectOptions()
{
    // connect_timeout bounds a server that takes the connection but never
    // answers; keepalives and tcp_user_timeout end a link whose peer is gone.
    return QStringLiteral("connect_timeout=2;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                          "keepalives_count=2;tcp_user_timeout=5000;application_name=orvclient");
}

// The probe shares no connection with this object, so a check neither disturbs nor waits for a
// running statement.
std::unique_ptr<Backend::LinkProbe> PostgresBackend::makeProbe() const
{
    return std::make_unique<PgProbe>(host_, port_, database_, user_);
}

// Tells without a round trip whether the connection still stands, so it finds a closed link but
// not a server that has merely stopped answering; the probe is there for that.
bool PostgresBackend::isSound(QSqlDatabase& db, bool listening, QString* why)
{
    PGconn* conn = db.isOpen() ? pgHandle(db) : nullptr;
    if (!conn) {
        *why = QStringLiteral("the connection is closed");
        return false;
    }
    // The driver reads the listening connection on its own socket notifier;
    // reading it here would keep the messages from it.
    if (!listening) {
        // A backend ended from outside says so and closes the socket: seen
        // only when something reads it. Never waits: the poll has no timeout.
        // The message comes first, the end of the stream after it: read both.
        for (int i = 0; i < 4; ++i) {
            // Stops as soon as nothing is waiting, which on a healthy idle connection is the first
            // round.
            pollfd p{PQsocket(conn), POLLIN, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) <= 0 || !PQconsumeInput(conn))
                break;
        }
        // Parses what came: a FATAL error while idle reaches the notice receiver.
        PQisBusy(conn);
    }
    // Looked at before the status, since the server's own reason says more than the bare loss of
    // the connection.
    const auto link = links_.constFind(db.connectionName());
    if (link != links_.constEnd() && !(*link)->fatal.isEmpty()) {
        *why = QStringLiteral("the server ended the connection: %1").arg((*link)->fatal);
        return false;
    }
    if (PQstatus(conn) == CONNECTION_OK)
        return true;
    *why = pgReason(conn, QStringLiteral("the connection was closed by the server"));
    return false;
}

// The socket still belongs to libpq, so a caller may watch it but must not close it. -1 means that
// there is no open connection.
int PostgresBackend::socketOf(QSqlDatabase& db)
{
    PGconn* conn = db.isOpen() ? pgHandle(db) : nullptr;
    return conn ? PQsocket(conn) : -1;
}

// clock_timestamp gives the real time of the call, where now() would stand still at the start of a
// transaction. -1 means that the server gave no answer.
qint64 PostgresBackend::serverTimeMs(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Reads the key that signs on to the change messages of this database, and makes it on the first
// start that may write. The secret table has to exist already, and both key and error must be set.
bool PostgresBackend::loadMessageKey(QSqlDatabase& db, bool writable, QByteArray* key, QString* error)
{
    // False means that the query itself failed; a missing row is a success with found set to
    // false, which lets the caller decide whether to make a key.
    auto read = [&](bool* found) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT secret FROM %1 WHERE roleName = ?").arg(secretTable()));
        q.addBindValue(messageKeyName());
        if (!q.exec()) {
            *error = QStringLiteral("cannot read the key of the change messages: %1").arg(q.lastError().text());
            return false;
        }
        *found = q.next();
        if (*found)
            *key = QByteArray::fromHex(q.value(0).toString().toLatin1());
        return true;
    };
    bool found = false;
    if (!read(&found))
        return false;
    if (!found && writable) {
        // Two first starts at once keep one key: the later insert does nothing.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO %1 (roleName, secret) VALUES (?, ?) ON CONFLICT (roleName) DO NOTHING")
                      .arg(secretTable()));
        q.addBindValue(messageKeyName());
        q.addBindValue(QString::fromLatin1(randomBytes(32).toHex()));
        if (!q.exec()) {
            *error = QStringLiteral("cannot keep the key of the change messages: %1").arg(q.lastError().text());
            return false;
        }
        q.finish();
        // Reads back what is stored instead of using the bytes just made: if another process
        // inserted first, its key is the valid one.
        if (!read(&found))
            return false;
    }
    // A key is 32 bytes, kept as 64 hex digits. A shorter one, from a damaged row for example, is
    // refused like a missing one.
    if (!found || key->size() < 32) {
        *error = QStringLiteral("the database has no key for its change messages");
        return false;
    }
    return true;
}

}  // namespace orv
