// Sessions' reads, guarded by the database, and the rows read back after a change.
#include "OrvServer.h"
#include "OrvServerPrivate.h"

#include "OrvBackend.h"
#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <kel.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>

namespace orv {

namespace {

QString columnList(const TableDef& def)
{
    QStringList names;
    for (const Column& c : def.columns)
        names << c.name;
    return names.join(QLatin1String(", "));
}

uint8_t inferType(QVariant::Type t)
{
    switch (t) {
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong: return 5;
    case QVariant::Double: return 8;
    case QVariant::ByteArray: return 11;
    default: return 10;
    }
}

QString describe(const QVariantList& params)
{
    QStringList parts;
    for (const QVariant& v : params)
        parts << (v.isNull() ? QStringLiteral("NULL") : v.toString().left(40));
    return parts.join(QLatin1String(", "));
}

}  // namespace

bool OrvServer::select(const QString& session, const QString& sql, const QVariantList& params,
                       const std::function<void(const QVector<Column>&)>& onColumns,
                       const std::function<void(const ReadRow&)>& onRow, QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("SqlRequest");
    obs.session = session;
    obs.sql = sql;
    obs.params = params;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: SqlRequest refused:" << why << "| statement:" << sql;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    QString link;
    if (!linkReady(session, &link))
        return fail(link);
    const Session* s = sessionOf(session);
    // Only a session's own connection is confined to reading the module tables.
    if (!s || s->connection.isEmpty())
        return fail(QStringLiteral("no session %1").arg(session));

    // What the statement may do is decided by the database: one statement,
    // read-only, only the module tables, bounded in time and size.
    // Inside a block the read sees the block's own changes; outside one it
    // goes where the database has a connection for reads alone.
    const bool inBlock = s->inBlock;
    QSqlDatabase db =
        QSqlDatabase::database(inBlock ? s->connection : backend_->readConnection(s->connection), false);
    auto takeColumns = [&](const QVector<ReadColumn>& described) {
        QVector<Column> columns;
        columns.reserve(described.size());
        for (const ReadColumn& d : described) {
            const Column* known = catalogColumn(d.name);
            Column col;
            if (d.declared) {
                col.type = d.type;
                col.width = d.width;
            } else if (known) {
                col = *known;
            } else {
                col.type = inferType(d.valueType);
            }
            // PostgreSQL folds unquoted names to lower case: the catalog keeps their spelling.
            col.name = known ? known->name : d.name;
            columns << col;
        }
        if (onColumns)
            onColumns(columns);
    };
    QString why;
    const int socket = backend_->socketOf(db);
    const bool read = backend_->read(db, inBlock, sql, params, takeColumns, onRow, &why);
    // A read may log in again after its connection was ended from outside:
    // the watch must not cut the old socket's number, now another's.
    if (backend_->socketOf(db) != socket)
        updateSockets();
    if (!read)
        return fail(params.isEmpty() ? why : QStringLiteral("%1 (parameters: %2)").arg(why, describe(params)));
    obs.ok = true;
    record(obs);
    return true;
}

bool OrvServer::readBack(QSqlDatabase& db, const TableDef& def, const QString& keyLink, QVector<QVariant>* values,
                         QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE KeyLink = ?").arg(columnList(def), def.name))) {
        *error = QStringLiteral("%1: cannot prepare the read of %2: %3").arg(def.name, keyLink, q.lastError().text());
        return false;
    }
    q.addBindValue(keyLink);
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("%1: row %2 not found after the change").arg(def.name, keyLink);
        return false;
    }
    values->resize(def.columns.size());
    for (int i = 0; i < def.columns.size(); ++i)
        (*values)[i] = q.value(i);
    return true;
}

}  // namespace orv
