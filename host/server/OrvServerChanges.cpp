// Change messages between the processes that share a database: signed by the
// server that wrote them, checked before anything of them is used.
#include "OrvBackend.h"
#include "OrvServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSqlDatabase>
#include <QTimer>
#include <QtDebug>

#include <cstdlib>

namespace orv {

namespace {

// A message of a server not heard before is taken this long after it was sent
// (the clocks of two workstations differ a little).
constexpr qint64 kMessageAgeMs = 10 * 60 * 1000;
// A message is stamped just before its transaction commits; this much later a
// server may start listening and still need it.
constexpr qint64 kClockSkewMs = 3000;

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

QByteArray OrvServer::signMessage(const QByteArray& body) const
{
    return QMessageAuthenticationCode::hash(body, messageKey_, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool OrvServer::verifyMessage(const QByteArray& payload, QByteArray* body) const
{
    const int dot = payload.indexOf('.');
    if (dot <= 0 || messageKey_.isEmpty())
        return false;
    const QByteArray tag = payload.left(dot);
    *body = payload.mid(dot + 1);
    const QByteArray expected = signMessage(*body);
    if (tag.size() != expected.size())
        return false;
    // In constant time: how much of a forged code was right stays unknown.
    unsigned char diff = 0;
    for (int i = 0; i < tag.size(); ++i)
        diff |= static_cast<unsigned char>(tag.at(i) ^ expected.at(i));
    return diff == 0;
}

bool OrvServer::sendChanges(QSqlDatabase& db, const QVector<ChangeEvent>& events, QString* error)
{
    if (!backend_ || !backend_->hasNotifications())
        return true;
    for (const ChangeEvent& e : events) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_;
        // Numbered in the order of the commits of this server: the database
        // delivers in that order, so a number seen before is a replay.
        QJsonObject m{{QStringLiteral("o"), instance_},
                      {QStringLiteral("n"), double(++sendSequence_)},
                      {QStringLiteral("at"), double(now)},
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
        QByteArray body = QJsonDocument(whole).toJson(QJsonDocument::Compact);
        QByteArray payload = signMessage(body) + '.' + body;
        // Too large for one message: the receivers read the row by its key.
        if (payload.size() > backend_->payloadLimit()) {
            body = QJsonDocument(m).toJson(QJsonDocument::Compact);
            payload = signMessage(body) + '.' + body;
        }
        if (!backend_->notify(db, payload, error))
            return false;
    }
    return true;
}

void OrvServer::receive(const QByteArray& payload)
{
    // Any login of the cluster may NOTIFY this channel: nothing of a message
    // is used before its code proves a server of this database wrote it.
    QByteArray body;
    if (!verifyMessage(payload, &body)) {
        qWarning().noquote() << "OrvServer: a change message not signed by a server of this database dropped:"
                             << payload.left(80);
        return;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "OrvServer: a change message that cannot be read dropped:" << body.left(80);
        return;
    }
    const QJsonObject m = doc.object();
    const QString origin = m.value(QLatin1String("o")).toString();
    // This process told its own sessions already, right after the commit.
    if (origin == instance_)
        return;
    const qint64 number = qint64(m.value(QLatin1String("n")).toDouble(-1));
    const auto seen = lastSequence_.constFind(origin);
    if (seen != lastSequence_.constEnd() && number <= *seen) {
        qWarning().noquote() << "OrvServer: a change message received before dropped (a replay):" << body.left(80);
        return;
    }
    if (seen == lastSequence_.constEnd()) {
        // A server not heard before: an old message of it replayed is known by
        // its time, on the database's clock when it is known.
        const qint64 at = qint64(m.value(QLatin1String("at")).toDouble(0));
        const bool old = listeningSince_ >= 0
                             ? at < listeningSince_ - kClockSkewMs
                             : std::llabs(QDateTime::currentMSecsSinceEpoch() - at) > kMessageAgeMs;
        if (old) {
            qWarning().noquote() << "OrvServer: a change message too old dropped (a replay):" << body.left(80);
            return;
        }
    }
    lastSequence_.insert(origin, number);

    Pending p;
    ChangeEvent& e = p.event;
    e.code = m.value(QLatin1String("c")).toInt();
    e.table = m.value(QLatin1String("t")).toString();
    e.keyLink = m.value(QLatin1String("k")).toString();
    e.writerSession = m.value(QLatin1String("w")).toString();
    e.def = table(e.table);
    if (!e.def || (e.code != 601 && e.code != 602 && e.code != 603) || e.keyLink.isEmpty()) {
        qWarning().noquote() << "OrvServer: a change message of an unknown table or code:" << body.left(120);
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
            p.readRow = true;
        }
    }
    // In order: behind a message that waits for its row, every later one waits too.
    pending_ << p;
    drainPending();
}

void OrvServer::drainPending()
{
    while (!pending_.isEmpty()) {
        Pending& p = pending_.first();
        if (p.readRow) {
            QSqlDatabase db = database();
            QString why;
            if (!backend_ || !backend_->isSound(db, false, &why)) {
                // Read once the owner connection is back.
                if (pending_.size() == 1)
                    qWarning().noquote() << "OrvServer: a change message waits for its row until the connection"
                                         << "is back:" << why;
                return;
            }
            if (!readBack(db, *p.event.def, p.event.keyLink, &p.event.values, &why)) {
                if (!backend_->isSound(db, false, &why))
                    return;
                // Gone again already: its delete message follows.
                pending_.removeFirst();
                continue;
            }
            p.readRow = false;
        }
        const ChangeEvent e = p.event;
        pending_.removeFirst();
        dispatch({e});
    }
}

}  // namespace orv
