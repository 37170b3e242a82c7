#include "PostgresBackend.h"

#include "../OrvServer.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QtDebug>

namespace orv {

namespace {

bool run(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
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
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(host_);
    db.setPort(port_);
    db.setUserName(user_);
    db.setDatabaseName(database_);
    // Without it libpq reads ~/.pgpass (or $PGPASSFILE) itself.
    const QByteArray password = qgetenv("ORV_DB_PASSWORD");
    if (!password.isEmpty())
        db.setPassword(QString::fromUtf8(password));
    db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=orvclient"));
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot connect to %1: %2").arg(location(), db.lastError().text());
        return false;
    }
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

bool PostgresBackend::grantReads(QSqlDatabase& db, const QVector<TableDef>& tables, QString* error)
{
    const QString role = readerRole();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(role);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    if (!q.next()) {
        QString why;
        // Another process may make it at the same moment.
        if (!run(db, QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role), &why) &&
            !why.contains(QLatin1String("already exists"))) {
            *error = QStringLiteral("cannot create the role %1 that sessions read under (the user needs "
                                    "CREATEROLE once): %2")
                         .arg(role, why);
            return false;
        }
    }
    // The key lists the library joins with, as SQLite's json_each(?) of a JSON array gives them.
    q.prepare(QStringLiteral("SELECT 1 FROM pg_proc WHERE proname = 'json_each' AND pronamespace = "
                             "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())"));
    if (q.exec() && !q.next()) {
        QString why;
        if (!run(db,
                 QStringLiteral("CREATE FUNCTION json_each(text) RETURNS TABLE(key integer, value text) "
                                "LANGUAGE sql IMMUTABLE AS $$ SELECT (ordinality - 1)::integer, value "
                                "FROM json_array_elements_text($1::json) WITH ORDINALITY $$"),
                 &why) &&
            !why.contains(QLatin1String("already exists"))) {
            *error = QStringLiteral("cannot create json_each(text): %1").arg(why);
            return false;
        }
    }
    QStringList open, closed;
    for (const TableDef& t : tables)
        (readable_.contains(t.name) ? open : closed) << t.name;
    QString why;
    if ((!open.isEmpty() &&
         !run(db, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(open.join(QLatin1String(", ")), role), &why)) ||
        (!closed.isEmpty() &&
         !run(db, QStringLiteral("REVOKE ALL ON %1 FROM %2, PUBLIC").arg(closed.join(QLatin1String(", ")), role),
              &why)) ||
        !run(db, QStringLiteral("GRANT %1 TO %2").arg(role, quoted(user_)), &why)) {
        *error = QStringLiteral("cannot grant the reads of %1: %2").arg(role, why);
        return false;
    }
    return true;
}

bool PostgresBackend::begin(QSqlDatabase& db, QString* error)
{
    return run(db, QStringLiteral("BEGIN"), error);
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
    // Inside a block a savepoint keeps the block alive when the read fails,
    // and rolling back to it restores the role. One round trip for the three.
    const QString start = inTransaction ? QStringLiteral("SAVEPOINT orv_read") : QStringLiteral("BEGIN READ ONLY");
    if (!run(db,
             QStringLiteral("%1; SET LOCAL ROLE %2; SET LOCAL statement_timeout = %3")
                 .arg(start, readerRole())
                 .arg(readTimeoutMs_),
             error)) {
        endRead(db, inTransaction);
        return false;
    }
    return true;
}

void PostgresBackend::endRead(QSqlDatabase& db, bool inTransaction)
{
    QString error;
    const bool ok = run(db,
                        inTransaction ? QStringLiteral("ROLLBACK TO SAVEPOINT orv_read; RELEASE SAVEPOINT orv_read")
                                      : QStringLiteral("ROLLBACK"),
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

}  // namespace orv
