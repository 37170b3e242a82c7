// Change messages between the processes that share a database, and the
// connection watch that tells the sessions to reload after a reconnect.
#include "OrvBackend.h"
#include "OrvServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTimer>
#include <QtDebug>

namespace orv {

namespace {

QJsonValue toJson(const QVariant& v)
{
    if (v.isNull())
        return QJsonValue();
    switch (int(v.type())) {
    case QVariant::Bool: return v.toBool();
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong: return double(v.toLongLong());
    case QVariant::Double: return v.toDouble();
    case QVariant::ByteArray: return QJsonObject{{QStringLiteral("b"), QString::fromLatin1(v.toByteArray().toBase64())}};
    default: return v.toString();
    }
}

QVariant fromJson(const QJsonValue& v, const Column& c)
{
    if (v.isNull() || v.isUndefined())
        return QVariant();
    if (v.isObject())
        return QByteArray::fromBase64(v.toObject().value(QLatin1String("b")).toString().toLatin1());
    switch (c.type) {
    case 1: return v.toBool();
    case 2:
    case 5: return int(v.toDouble());
    case 8: return v.toDouble();
    default: return v.toString();
    }
}

}  // namespace

void OrvServer::dispatch(const QVector<ChangeEvent>& events)
{
    if (events.isEmpty())
        return;
    const QStringList order = sessionOrder_;
    for (const QString& id : order) {
        // A listener may detach while it hears.
        const Session* s = sessionOf(id);
        if (!s || !s->listener)
            continue;
        ChangeListener* listener = s->listener;
        for (const ChangeEvent& e : events)
            listener->changeCommitted(e);
    }
}

bool OrvServer::sendChanges(QSqlDatabase& db, const QVector<ChangeEvent>& events, QString* error)
{
    if (!backend_ || !backend_->hasNotifications())
        return true;
    int sequence = 0;
    for (const ChangeEvent& e : events) {
        QJsonObject m{{QStringLiteral("o"), instance_},
                      {QStringLiteral("n"), ++sequence},  // equal messages of one transaction stay apart
                      {QStringLiteral("c"), e.code},
                      {QStringLiteral("t"), e.table},
                      {QStringLiteral("k"), e.keyLink},
                      {QStringLiteral("w"), e.writerSession}};
        QString marks;
        for (bool b : e.marks)
            marks += b ? QLatin1Char('1') : QLatin1Char('0');
        m.insert(QStringLiteral("m"), marks);
        QJsonArray values;
        for (const QVariant& v : e.values)
            values.append(toJson(v));
        QJsonObject whole = m;
        whole.insert(QStringLiteral("v"), values);
        QByteArray payload = QJsonDocument(whole).toJson(QJsonDocument::Compact);
        // Too large for one message: the receivers read the row by its key.
        if (payload.size() > backend_->payloadLimit())
            payload = QJsonDocument(m).toJson(QJsonDocument::Compact);
        if (!backend_->notify(db, payload, error))
            return false;
    }
    return true;
}

void OrvServer::receive(const QByteArray& payload)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "OrvServer: a change message that is not ours:" << payload.left(80);
        return;
    }
    const QJsonObject m = doc.object();
    // This process told its own sessions already, right after the commit.
    if (m.value(QLatin1String("o")).toString() == instance_)
        return;
    ChangeEvent e;
    e.code = m.value(QLatin1String("c")).toInt();
    e.table = m.value(QLatin1String("t")).toString();
    e.keyLink = m.value(QLatin1String("k")).toString();
    e.writerSession = m.value(QLatin1String("w")).toString();
    e.def = table(e.table);
    if (!e.def || (e.code != 601 && e.code != 602 && e.code != 603) || e.keyLink.isEmpty()) {
        qWarning().noquote() << "OrvServer: a change message of an unknown table or code:" << payload.left(120);
        return;
    }
    const QString marks = m.value(QLatin1String("m")).toString();
    e.marks.resize(e.def->columns.size());
    for (int i = 0; i < e.marks.size(); ++i)
        e.marks[i] = i < marks.size() && marks.at(i) == QLatin1Char('1');
    if (e.code != 603) {
        if (m.contains(QLatin1String("v"))) {
            const QJsonArray values = m.value(QLatin1String("v")).toArray();
            e.values.resize(e.def->columns.size());
            for (int i = 0; i < e.values.size(); ++i)
                e.values[i] = fromJson(values.at(i), e.def->columns.at(i));
        } else {
            QSqlDatabase db = database();
            QString why;
            // Gone again already: its delete message follows.
            if (!readBack(db, *e.def, e.keyLink, &e.values, &why))
                return;
        }
    }
    dispatch({e});
}

bool OrvServer::checkConnection()
{
    if (!backend_ || !backend_->hasNotifications())
        return isOpen();
    QSqlDatabase listener = QSqlDatabase::database(listenConnection_, false);
    if (!lost_ && backend_->isAlive(listener))
        return true;
    if (!lost_) {
        lost_ = true;
        qWarning().noquote() << "OrvServer: the connection to" << backend_->location() << "is lost";
    }
    return reconnect();
}

bool OrvServer::reconnect()
{
    closeConnections();
    QString why;
    bool ok = backend_->openConnection(connection_, &why) && backend_->openConnection(listenConnection_, &why);
    if (ok) {
        QSqlDatabase listener = QSqlDatabase::database(listenConnection_, false);
        ok = backend_->listen(listener, this, [this](const QByteArray& p) { receive(p); }, &why);
    }
    for (auto it = sessions_.begin(); ok && it != sessions_.end(); ++it) {
        if (it->connection.isEmpty())
            continue;
        ok = backend_->openSessionConnection(it->connection, &why);
        // The open block went with the old connection.
        it->blockFailed = it->inBlock;
    }
    if (!ok) {
        // Tried again on the next look.
        closeConnections();
        return false;
    }
    lost_ = false;
    qWarning().noquote() << "OrvServer: connected again to" << backend_->location() << "- the sessions reload";
    const QStringList order = sessionOrder_;
    for (const QString& id : order) {
        const Session* s = sessionOf(id);
        if (s && s->listener)
            s->listener->serverReconnected();
    }
    return true;
}

}  // namespace orv
