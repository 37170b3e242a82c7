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
                       const std::function<void(const QSqlQuery&)>& onRow, QString* error)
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

    // What the statement may do is decided by the database: read-only, only
    // the module tables, bounded in time and in the size of its values.
    QSqlDatabase db = connectionOf(session);
    const Session* s = sessionOf(session);
    const bool inBlock = s && s->inBlock;
    QString why;
    if (!backend_->beginRead(db, inBlock, &why))
        return fail(QStringLiteral("cannot guard the read: %1").arg(why));
    struct EndRead {
        Backend* backend;
        QSqlDatabase& db;
        bool inBlock;
        ~EndRead() { backend->endRead(db, inBlock); }
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ends before the query goes: a failed read leaves nothing for it to free.
    EndRead end{backend_.get(), db, inBlock};
    if (!q.prepare(sql))
        return fail(q.lastError().text());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        return fail(QStringLiteral("%1 (parameters: %2)").arg(q.lastError().text(), describe(params)));

    const QSqlRecord rec = q.record();
    QVector<Column> columns;
    columns.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i);
        const Column* known = catalogColumn(name);
        Column col;
        if (!backend_->resultColumn(q, rec, i, &col)) {
            if (known)
                col = *known;
            else
                col.type = inferType(rec.field(i).type());
        }
        // PostgreSQL folds unquoted names to lower case: the catalog keeps their spelling.
        col.name = known ? known->name : name;
        columns << col;
    }
    if (onColumns)
        onColumns(columns);
    while (q.next())
        if (onRow)
            onRow(q);
    if (q.lastError().isValid())
        return fail(q.lastError().text());
    q.finish();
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
