#include "PostgresBackend.h"

#include "../OrvServer.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QtDebug>

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>

namespace orv {

namespace {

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

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QByteArray randomBytes(int n)
{
    // The system's cryptographic source.
    QVector<quint32> words((n + 3) / 4);
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), n);
}

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// The form PostgreSQL stores a SCRAM-SHA-256 password in: the password itself
// never travels in a statement, where the server's log could keep it.
QString scramVerifier(const QByteArray& password)
{
    const int iterations = 4096;
    const QByteArray salt = randomBytes(16);
    QByteArray u = hmac(password, salt + QByteArray("\0\0\0\1", 4));
    QByteArray salted = u;
    for (int i = 1; i < iterations; ++i) {
        u = hmac(password, u);
        for (int j = 0; j < salted.size(); ++j)
            salted[j] = char(salted.at(j) ^ u.at(j));
    }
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

QString PostgresBackend::location() const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user_, host_).arg(port_).arg(database_);
}

bool PostgresBackend::openConnection(const QString& connectionName, QString* error)
{
    // Without it libpq reads ~/.pgpass (or $PGPASSFILE) itself.
    return openAs(connectionName, user_, QString::fromUtf8(qgetenv("ORV_DB_PASSWORD")), error);
}

bool PostgresBackend::openSessionConnection(const QString& connectionName, QString* error)
{
    if (sessionSecret_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no login for the sessions on %1").arg(location());
        return false;
    }
    return openAs(connectionName, sessionRole(), sessionSecret_, error);
}

bool PostgresBackend::openAs(const QString& connectionName, const QString& user, const QString& password,
                             QString* error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host_);
    db.setPort(port_);
    db.setUserName(user);
    db.setDatabaseName(database_);
    if (!password.isEmpty())
        db.setPassword(password);
    db.setConnectOptions(connectOptions());
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot connect to %1 as %2: %3").arg(location(), user, db.lastError().text());
        return false;
    }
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

QString PostgresBackend::sessionRole() const
{
    const QString plain = QStringLiteral("orv_session_") + database_;
    // The server cuts longer names, and two cut names could meet.
    if (plain.toUtf8().size() <= 63)
        return plain;
    return QStringLiteral("orv_session_") +
           QString::fromLatin1(QCryptographicHash::hash(database_.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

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

QStringList PostgresBackend::existingIndexes(QSqlDatabase& db)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()")))
        while (q.next())
            names << q.value(0).toString().toLower();
    return names;
}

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

bool PostgresBackend::confineSessions(QSqlDatabase& db, const QVector<TableDef>& tables, bool writable,
                                      QString* error)
{
    if (!writable)
        return loadSessionLogin(db, error);
    QString why;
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
    // Processes starting at once make the role and its password one after the other.
    if (!run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7310222)"), &why))
        return fail(QStringLiteral("cannot lock the set-up of the sessions' role: %1").arg(why));
    if (!run(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (roleName TEXT PRIMARY KEY, secret TEXT NOT NULL)")
                 .arg(secretTable()),
             &why) ||
        !run(db, QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(secretTable()), &why))
        return fail(QStringLiteral("cannot create %1: %2").arg(secretTable(), why));
    // The key lists the library joins with, as SQLite's json_each(?) of a JSON array gives them.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pg_proc WHERE proname = 'json_each' AND pronamespace = "
                             "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
    if (q.exec() && !q.next()) {
        q.finish();
        if (!run(db,
                 QStringLiteral("CREATE FUNCTION json_each(text) RETURNS TABLE(key integer, value text) "
                                "LANGUAGE sql IMMUTABLE AS $$ SELECT (ordinality - 1)::integer, value "
                                "FROM json_array_elements_text($1::json) WITH ORDINALITY $$"),
                 &why))
            return fail(QStringLiteral("cannot create json_each(text): %1").arg(why));
    }
    q.finish();
    if (!makeSessionLogin(db, &why))
        return fail(why);
    const QString role = quoted(sessionRole());
    // Writes go through the server's own checks; a session's statements run
    // in read-only transactions.
    QStringList open, closed{QStringLiteral("OrvSchema"), secretTable()};
    for (const TableDef& t : tables)
        (readable_.contains(t.name) ? open : closed) << t.name;
    if ((!open.isEmpty() &&
         !run(db,
              QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2")
                  .arg(open.join(QLatin1String(", ")), role),
              &why)) ||
        !run(db, QStringLiteral("REVOKE ALL ON %1 FROM %2, PUBLIC").arg(closed.join(QLatin1String(", ")), role),
             &why))
        return fail(QStringLiteral("cannot grant the module tables to %1: %2").arg(sessionRole(), why));
    if (!checkSessionRole(db, closed, &why))
        return fail(why);
    if (!commit(db, &why))
        return fail(QStringLiteral("cannot commit the sessions' role: %1").arg(why));
    return true;
}

bool PostgresBackend::makeSessionLogin(QSqlDatabase& db, QString* error)
{
    const QString name = sessionRole();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = ?), "
                             "(SELECT secret FROM %1 WHERE roleName = ?)")
                  .arg(secretTable()));
    q.addBindValue(name);
    q.addBindValue(name);
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("cannot look for the role %1: %2").arg(name, q.lastError().text());
        return false;
    }
    const bool exists = q.value(0).toBool();
    const QString stored = q.value(1).toString();
    q.finish();
    if (exists && !stored.isEmpty()) {
        sessionSecret_ = stored;
        return true;
    }
    const QByteArray secret = randomBytes(32).toHex();
    const QString verifier = scramVerifier(secret);  // only base64, '$' and ':'
    QString why;
    const QString sql =
        exists ? QStringLiteral("ALTER ROLE %1 LOGIN PASSWORD '%2'").arg(quoted(name), verifier)
               : QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION "
                                "NOBYPASSRLS PASSWORD '%2'")
                     .arg(quoted(name), verifier);
    if (!run(db, sql, &why)) {
        *error = QStringLiteral("cannot create the role %1 that sessions log in as (the user needs "
                                "CREATEROLE once): %2")
                     .arg(name, why);
        return false;
    }
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE roleName = ?").arg(secretTable()));
    q.addBindValue(name);
    bool ok = q.exec();
    if (ok) {
        q.prepare(QStringLiteral("INSERT INTO %1 (roleName, secret) VALUES (?, ?)").arg(secretTable()));
        q.addBindValue(name);
        q.addBindValue(QString::fromLatin1(secret));
        ok = q.exec();
    }
    if (!ok) {
        *error = QStringLiteral("cannot keep the password of %1: %2").arg(name, q.lastError().text());
        return false;
    }
    sessionSecret_ = QString::fromLatin1(secret);
    return true;
}

bool PostgresBackend::loadSessionLogin(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT secret FROM %1 WHERE roleName = ?").arg(secretTable()));
    q.addBindValue(sessionRole());
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("the database cannot be written and has no login for the sessions (%1)")
                     .arg(sessionRole());
        return false;
    }
    sessionSecret_ = q.value(0).toString();
    return true;
}

bool PostgresBackend::checkSessionRole(QSqlDatabase& db, const QStringList& closed, QString* error)
{
    // The database's own verdict: a role an administrator widened (a member
    // of another role, an owner of a closed table, a superuser) is refused.
    QStringList reach;
    for (int i = 0; i < closed.size(); ++i)
        reach << QStringLiteral("has_table_privilege(r.oid, ?, 'SELECT, INSERT, UPDATE, DELETE')");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR "
                             "r.rolbypassrls OR EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = r.oid) "
                             "OR %1 FROM pg_roles r WHERE r.rolname = ?")
                  .arg(reach.join(QLatin1String(" OR "))));
    for (const QString& t : closed)
        q.addBindValue(t.toLower());
    q.addBindValue(sessionRole());
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("cannot check the role %1: %2").arg(sessionRole(), q.lastError().text());
        return false;
    }
    if (q.value(0).toBool()) {
        *error = QStringLiteral("the role %1 that sessions log in as may do more than use the module tables "
                                "(a member of another role, a right on the server's own tables or a special "
                                "attribute); an administrator has to take that back")
                     .arg(sessionRole());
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
    rollback(db);
    return false;
}

bool PostgresBackend::commit(QSqlDatabase& db, QString* error)
{
    return run(db, QStringLiteral("COMMIT"), error);
}

bool PostgresBackend::lockSchema(QSqlDatabase& db, QString* error)
{
    // Released at the end of the transaction; the number is this server's own.
    return run(db, QStringLiteral("SELECT pg_advisory_xact_lock(7310221)"), error);
}

void PostgresBackend::rollback(QSqlDatabase& db)
{
    QString error;
    if (!run(db, QStringLiteral("ROLLBACK"), &error))
        qWarning().noquote() << "OrvServer: rollback failed:" << error;
}

bool PostgresBackend::beginRead(QSqlDatabase& db, bool inTransaction, QString* error)
{
    // The connection's login reaches the module tables only. Read-only mode
    // cannot be lifted inside a savepoint nor after the first query, so no
    // statement writes; inside a block the savepoint also keeps the block
    // alive when the read fails. One round trip for all.
    const QString start = inTransaction ? QStringLiteral("SAVEPOINT orv_read; SET LOCAL transaction_read_only = on")
                                        : QStringLiteral("BEGIN READ ONLY");
    if (!run(db, QStringLiteral("%1; SET LOCAL statement_timeout = %2").arg(start).arg(readTimeoutMs_), error)) {
        endRead(db, inTransaction);
        return false;
    }
    return true;
}

void PostgresBackend::endRead(QSqlDatabase& db, bool inTransaction)
{
    QString error;
    // A lock a read took for the whole connection outlives its transaction:
    // it goes too (the server takes none on a session's connection).
    const bool ok = run(db,
                        inTransaction ? QStringLiteral("ROLLBACK TO SAVEPOINT orv_read; RELEASE SAVEPOINT orv_read; "
                                                       "SELECT pg_advisory_unlock_all()")
                                      : QStringLiteral("ROLLBACK; SELECT pg_advisory_unlock_all()"),
                        &error);
    if (!ok)
        qWarning().noquote() << "OrvServer: ending a read failed:" << error;
}

bool PostgresBackend::resultColumn(const QSqlQuery&, const QSqlRecord& rec, int index, Column* column) const
{
    const QSqlField f = rec.field(index);
    column->width = 0;
    switch (int(f.type())) {
    case QVariant::Bool: column->type = 1; return true;
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong: column->type = 5; return true;
    case QVariant::Double: column->type = 8; return true;
    case QVariant::ByteArray: column->type = 11; return true;
    case QVariant::String:
        if (f.length() > 0 && f.length() <= 255) {
            column->type = 9;
            column->width = uint8_t(f.length());
        } else {
            column->type = 10;
        }
        return true;
    default: return false;
    }
}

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
    PgProbe(const QString& host, int port, const QString& database, const QString& user)
        : host_(host.toUtf8()), port_(QByteArray::number(port)), database_(database.toUtf8()), user_(user.toUtf8()),
          password_(qgetenv("ORV_DB_PASSWORD"))
    {
    }
    ~PgProbe() override { drop(); }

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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
        bool ok = true;
        for (;;) {
            if (PQconsumeInput(conn_) == 0) {
                *why = pgReason(conn_, QStringLiteral("the connection was closed"));
                drop();
                return false;
            }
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
        const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "keepalives",
                              "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name", nullptr};
        const char* values[] = {host_.constData(), port_.constData(), database_.constData(), user_.constData(),
                                password_.isEmpty() ? nullptr : password_.constData(), "2", "1", "5", "2", "2", "5000",
                                "orvclient-watch", nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
        if (conn_ && PQstatus(conn_) == CONNECTION_OK)
            return true;
        *why = pgReason(conn_, QStringLiteral("cannot connect"));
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
    auto* link = static_cast<LinkNotices*>(arg);
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0)) {
        const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        link->fatal = text && *text ? QString::fromUtf8(text) : QString::fromLatin1(severity);
    }
    // Into the host log, where libpq would print it to stderr.
    qWarning().noquote() << "OrvServer: the database says:"
                         << QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
}

void PostgresBackend::watchNotices(QSqlDatabase& db)
{
    PGconn* conn = pgHandle(db);
    if (!conn)
        return;
    auto link = std::make_shared<LinkNotices>();
    links_.insert(db.connectionName(), link);
    PQsetNoticeReceiver(conn, &PostgresBackend::onNotice, link.get());
}

void PostgresBackend::forget(const QString& connectionName)
{
    links_.remove(connectionName);
}

QString PostgresBackend::connectOptions()
{
    // connect_timeout bounds a server that takes the connection but never
    // answers; keepalives and tcp_user_timeout end a link whose peer is gone.
    return QStringLiteral("connect_timeout=2;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                          "keepalives_count=2;tcp_user_timeout=5000;application_name=orvclient");
}

std::unique_ptr<Backend::LinkProbe> PostgresBackend::makeProbe() const
{
    return std::make_unique<PgProbe>(host_, port_, database_, user_);
}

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
            pollfd p{PQsocket(conn), POLLIN, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) <= 0 || !PQconsumeInput(conn))
                break;
        }
        // Parses what came: a FATAL error while idle reaches the notice receiver.
        PQisBusy(conn);
    }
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

int PostgresBackend::socketOf(QSqlDatabase& db)
{
    PGconn* conn = db.isOpen() ? pgHandle(db) : nullptr;
    return conn ? PQsocket(conn) : -1;
}

qint64 PostgresBackend::serverTimeMs(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

bool PostgresBackend::loadMessageKey(QSqlDatabase& db, bool writable, QByteArray* key, QString* error)
{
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
        if (!read(&found))
            return false;
    }
    if (!found || key->size() < 32) {
        *error = QStringLiteral("the database has no key for its change messages");
        return false;
    }
    return true;
}

}  // namespace orv
