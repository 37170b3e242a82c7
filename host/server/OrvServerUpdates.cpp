// Change requests and blocks: rows applied by their flags in one transaction.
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

// The value as its column stores it; false with the reason when it is not of that type.
bool columnValue(const Column& c, const QVariant& in, QVariant* out, QString* why)
{
    // Null passes for any column type; whether the column may be empty is left to the database.
    if (in.isNull()) {
        *out = QVariant();
        return true;
    }
    const int t = int(in.type());
    // QVariant would turn the text "12" into a number, so text is singled out and refused for
    // booleans, integers and times.
    const bool text = t == QVariant::String || t == QVariant::ByteArray;
    switch (c.type) {
    case 1:
        if (t == QVariant::Bool) {
            *out = in;
            return true;
        }
        // The numbers 0 and 1 are stored as false and true; 2 is refused.
        if (!text && in.canConvert<int>() && (in.toInt() == 0 || in.toInt() == 1)) {
            *out = in.toInt() != 0;
            return true;
        }
        *why = QStringLiteral("expects a boolean");
        return false;
    case 2:
    case 5: {
        bool ok = false;
        // Read as 64 bits and then compared, so 2147483648 is refused and does not wrap to a
        // negative int.
        const qlonglong v = in.toLongLong(&ok);
        if (text || !ok || v < INT32_MIN || v > INT32_MAX) {
            *why = QStringLiteral("expects an integer");
            return false;
        }
        *out = int(v);
        return true;
    }
    case 8: {
        bool ok = false;
        // Times are plain doubles; ok is false when the variant has no such conversion.
        const double v = in.toDouble(&ok);
        if (text || !ok) {
            *why = QStringLiteral("expects a time");
            return false;
        }
        *out = v;
        return true;
    }
    case 11:
        *out = in.toByteArray();
        return true;
    // The text types 9 and 10 end here. The length is checked later, in applyRow.
    default:
        *out = in.toString();
        return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- requests

bool OrvServer::takeInjectedFailure()
{
    // Each call uses up one count, so a request must ask only once. With passBeforeFailure_ at 2
    // and failNext_ at 1, two requests pass, the third fails and the fourth passes. While
    // failNext_ is 0 the passes are not used up.
    if (failNext_ <= 0)
        return false;
    if (passBeforeFailure_ > 0) {
        --passBeforeFailure_;
        return false;
    }
    --failNext_;
    return true;
}

// Requests call this when refused as well as when done; obs.ok tells the two apart.
void OrvServer::record(const ObservedRequest& r)
{
    if (recording_)
        observed_.append(r);
}

// Switching recording off keeps what was observed so far.
void OrvServer::setRecording(bool on)
{
    recording_ = on;
}

// Applies one row by its flag: 1 inserts, 2 updates, 4 deletes. It neither begins nor ends a
// transaction; that is up to the caller, who must also discard the event when this returns false.
// The error pointer must not be null.
bool OrvServer::applyRow(QSqlDatabase& db, const TableDef& def, const RowChange& row, ChangeEvent* event,
                         QString* error)
{
    // Checked before any use, because QVector::at needs a valid index.
    for (int c : row.columns) {
        if (c < 0 || c >= def.columns.size()) {
            *error = QStringLiteral("%1: bad column index %2").arg(def.name).arg(c);
            return false;
        }
    }
    // The loops below use one index for both lists.
    if (row.values.size() != row.columns.size()) {
        *error = QStringLiteral("%1: values do not match columns").arg(def.name);
        return false;
    }
    // All values are converted before a statement is prepared, so a bad value in the last column
    // stops the row before it touches the database.
    QVector<QVariant> typed(row.values.size());
    for (int i = 0; i < row.columns.size(); ++i) {
        const Column& col = def.columns.at(row.columns.at(i));
        // A value goes in as its column's type or not at all.
        QString why;
        if (!columnValue(col, row.values.at(i), &typed[i], &why)) {
            *error = QStringLiteral("%1.%2: %3").arg(def.name, col.name, why);
            return false;
        }
        // Code-page bytes are at least the characters; the session checks the bytes.
        if (col.type == 9 && col.width > 0 && typed.at(i).toString().size() > col.width) {
            *error = QStringLiteral("%1.%2: value longer than %3").arg(def.name, col.name).arg(col.width);
            return false;
        }
    }

    // The event keeps a pointer to the table's definition, so the definition has to outlive it.
    event->table = def.name;
    event->def = &def;
    QSqlQuery q(db);
    // A statement that does not prepare (an aborted transaction, a lost
    // connection) is reported as such, not as whatever running it would say.
    auto prepare = [&](const QString& sql) {
        if (q.prepare(sql))
            return true;
        *error = QStringLiteral("%1: cannot prepare the change of %2: %3")
                     .arg(def.name, row.keyLink.isEmpty() ? QStringLiteral("a new row") : row.keyLink,
                          q.lastError().text());
        return false;
    };
    QString keyLink = row.keyLink;
    if (row.flag == 1) {
        QStringList names;
        QVariantList values;
        bool hasKey = false;
        for (int i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns.at(i);
            // Column 0 is KeyLink. A marked key that is not empty wins over the row's own: keyLink
            // "A" with a marked "B" inserts "B".
            if (c == 0) {
                // An empty marked key gives way to the row's own.
                if (typed.at(i).toString().isEmpty())
                    continue;
                hasKey = true;
                keyLink = typed.at(i).toString();
            }
            names << def.columns.at(c).name;
            values << typed.at(i);
        }
        // The key was not among the marked columns, so the row's own is used, and an insert
        // without either is refused.
        if (!hasKey) {
            if (keyLink.isEmpty()) {
                *error = QStringLiteral("%1: an insert without KeyLink").arg(def.name);
                return false;
            }
            // Name and value are both put in front, which keeps the two lists in step for binding.
            names.prepend(def.columns.at(0).name);
            values.prepend(keyLink);
        }
        // Two names give VALUES (?, ?), filled in the same order below.
        if (!prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(def.name, names.join(QLatin1String(", ")), placeholders(names.size()))))
            return false;
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            *error = QStringLiteral("%1: insert of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        event->code = 601;
        event->keyLink = keyLink;
        // The whole row is new, so each column is marked, including those the request did not
        // give.
        event->marks = QVector<bool>(def.columns.size(), true);
        // Read back so that the event carries what the database stored, not what was sent.
        return readBack(db, def, keyLink, &event->values, error);
    }

    // An insert has checked its key above; update and delete cannot pick their row without one.
    if (keyLink.isEmpty()) {
        *error = QStringLiteral("%1: a change without KeyLink").arg(def.name);
        return false;
    }
    if (row.flag == 2) {
        QStringList sets;
        QVariantList values;
        // One mark per table column, set only for those the update changes.
        event->marks = QVector<bool>(def.columns.size(), false);
        for (int i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns.at(i);
            // An update does not change the key: a marked KeyLink is passed over.
            if (c == 0)
                continue;
            sets << def.columns.at(c).name + QStringLiteral(" = ?");
            values << typed.at(i);
            event->marks[c] = true;
        }
        // With no column left to set, the SELECT merely checks that the row exists, so an empty
        // update of an absent row still fails.
        if (!prepare(sets.isEmpty() ? QStringLiteral("SELECT 1 FROM %1 WHERE KeyLink = ?").arg(def.name)
                                    : QStringLiteral("UPDATE %1 SET %2 WHERE KeyLink = ?")
                                          .arg(def.name, sets.join(QLatin1String(", ")))))
            return false;
        for (const QVariant& v : values)
            q.addBindValue(v);
        // Bound last, because its placeholder stands in the WHERE clause after those of SET.
        q.addBindValue(keyLink);
        if (!q.exec()) {
            *error = QStringLiteral("%1: update of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        // A SELECT changes no rows, so there the question is whether it returned one.
        const bool matched = sets.isEmpty() ? q.next() : q.numRowsAffected() > 0;
        if (!matched) {
            *error = QStringLiteral("%1: no row %2 to update").arg(def.name, keyLink);
            return false;
        }
        // Closes the result before readBack runs its own query on this connection.
        q.finish();
        event->code = 602;
        event->keyLink = keyLink;
        return readBack(db, def, keyLink, &event->values, error);
    }

    if (row.flag == 4) {
        if (!prepare(QStringLiteral("DELETE FROM %1 WHERE KeyLink = ?").arg(def.name)))
            return false;
        q.addBindValue(keyLink);
        if (!q.exec()) {
            *error = QStringLiteral("%1: delete of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        // Deleting a row that is not there is an error, and through the caller it undoes the whole
        // request.
        if (q.numRowsAffected() <= 0) {
            *error = QStringLiteral("%1: no row %2 to delete").arg(def.name, keyLink);
            return false;
        }
        // The row is gone, so the event has its key but no values or marks.
        event->code = 603;
        event->keyLink = keyLink;
        return true;
    }

    *error = QStringLiteral("%1: bad row flag %2").arg(def.name).arg(row.flag);
    return false;
}


// Outside a block the rows get a transaction of their own and are kept together or not at all.
// Inside one they join the block's transaction, and their events wait for blockEnd.
bool OrvServer::update(const QString& session, const QString& tableName, const QVector<RowChange>& rows,
                       QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("SqlUpdate");
    obs.session = session;
    obs.table = tableName;
    const TableDef* def = table(tableName);
    // The request is described before any check, so a refused one is recorded with its rows. A
    // column that cannot be named, through an unknown table or a bad index, appears as "#7" for
    // index 7.
    for (const RowChange& r : rows) {
        ObservedRow o;
        o.flag = r.flag;
        o.keyLink = r.keyLink;
        for (int i = 0; i < r.columns.size(); ++i) {
            const int c = r.columns.at(i);
            const QString name = def && c >= 0 && c < def->columns.size() ? def->columns.at(c).name
                                                                          : QStringLiteral("#%1").arg(c);
            o.marked << name;
            // value(i) gives an empty QVariant when there are fewer values than columns; applyRow
            // refuses that mismatch only later.
            o.values.insert(name, r.values.value(i));
        }
        obs.rows << o;
    }
    Session* s = sessionOf(session);
    const bool inBlock = s && s->inBlock;
    // Any refusal inside a block marks the block as failed, so blockEnd will roll it back even
    // when asked to commit.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: SqlUpdate refused:" << why;
        if (inBlock)
            s->blockFailed = true;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!def)
        return fail(QStringLiteral("\"%1\" is not a table of this server").arg(tableName));
    if (isPrivateTable(tableName))
        return fail(QStringLiteral("the table %1 is not writable").arg(tableName));
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    QString link;
    if (!linkReady(session, &link))
        return fail(link);
    // Nothing more of this block can be kept, so further rows are not tried.
    if (inBlock && s->blockFailed)
        return fail(QStringLiteral("the block has failed already"));

    QSqlDatabase db = connectionOf(session);
    QString why;
    // A block has its transaction open already and must not begin another.
    if (!inBlock && !backend_->begin(db, &why))
        return fail(QStringLiteral("cannot begin a transaction: %1").arg(why));
    QVector<ChangeEvent> events;
    events.reserve(rows.size());
    for (const RowChange& r : rows) {
        ChangeEvent e;
        e.writerSession = session;
        // The first bad row ends the request. Inside a block the rollback is left to blockEnd,
        // which owns that transaction.
        if (!applyRow(db, *def, r, &e, &why)) {
            if (!inBlock)
                backend_->rollback(db);
            return fail(why);
        }
        events << e;
    }
    if (inBlock) {
        s->events += events;
    } else {
        // The changes are sent over the same connection before the commit. Dispatch follows only
        // once the commit has succeeded, so events of a change that was rolled back are not passed
        // on.
        if (!sendChanges(db, events, &why) || !backend_->commit(db, &why)) {
            backend_->rollback(db);
            return fail(QStringLiteral("commit failed: %1").arg(why));
        }
        dispatch(events);
    }
    obs.ok = true;
    record(obs);
    return true;
}

// Opens a transaction that stays open across requests until blockEnd. It does not ask
// takeInjectedFailure, so it uses up none of those counts.
bool OrvServer::blockBegin(const QString& session)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("BlockBeg");
    obs.session = session;
    Session* s = sessionOf(session);
    auto refuse = [&](const QString& why) {
        qWarning().noquote() << "OrvServer: BlockBeg refused:" << why;
        record(obs);
        return false;
    };
    if (!isOpen())
        return refuse(QStringLiteral("the server is not open"));
    if (!s)
        return refuse(QStringLiteral("the session %1 is not attached").arg(session));
    // Blocks do not nest.
    if (s->inBlock)
        return refuse(QStringLiteral("a block is open already"));
    QString link;
    if (!linkReady(session, &link))
        return refuse(link);
    QSqlDatabase db = connectionOf(session);
    QString why;
    // Waits for another writer within the busy bound.
    if (!backend_->begin(db, &why))
        return refuse(why);
    // Set only after begin succeeded, since blockEnd takes inBlock to mean that a transaction is
    // open.
    s->inBlock = true;
    s->blockFailed = false;
    s->events.clear();
    obs.ok = true;
    record(obs);
    return true;
}

// True means the block was committed, or rolled back on request without having failed. A commit
// asked of a failed block becomes a rollback and returns false.
bool OrvServer::blockEnd(const QString& session, bool commit)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("BlockEnd");
    obs.session = session;
    Session* s = sessionOf(session);
    // Taken before the block is looked for, so a BlockEnd without a block uses up a count as well.
    const bool injected = takeInjectedFailure();
    if (injected)
        obs.injectedFailure = true;
    if (!s || !s->inBlock) {
        qWarning().noquote() << "OrvServer: BlockEnd without an open block of this session";
        record(obs);
        return false;
    }
    // An injected failure goes the way of a real one: the block is rolled back below.
    if (injected)
        s->blockFailed = true;
    QSqlDatabase db = connectionOf(session);
    bool ok = false;
    if (commit && !s->blockFailed) {
        QString why;
        // The commit is tried only if sending the changes succeeded; a failure of either rolls
        // back.
        ok = sendChanges(db, s->events, &why) && backend_->commit(db, &why);
        if (!ok) {
            qWarning().noquote() << "OrvServer: block commit failed:" << why;
            backend_->rollback(db);
        }
    } else {
        backend_->rollback(db);
        // An asked rollback is a success; a failed block is not.
        ok = !commit && !s->blockFailed;
        if (s->blockFailed)
            qWarning().noquote() << "OrvServer: block rolled back after a failure";
    }
    // Copied before the session's list is cleared. Only a committed block has changes to tell;
    // otherwise the list is empty.
    const QVector<ChangeEvent> events = ok && commit ? s->events : QVector<ChangeEvent>();
    // Reset whatever the outcome, so the session can open a new block.
    s->inBlock = false;
    s->blockFailed = false;
    s->events.clear();
    obs.ok = ok;
    record(obs);
    // Comes last, when the session is already out of its block and the request is recorded.
    dispatch(events);
    return ok;
}

}  // namespace orv
