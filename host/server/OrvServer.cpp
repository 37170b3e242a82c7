// The server's life: its backend, the connections (one per session) and the sessions.
#include "OrvServer.h"
#include "OrvServerPrivate.h"

#include "OrvBackend.h"
#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <kel.h>

#include <QCryptographicHash>
#include <QDateTime>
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

// Shared by the whole process, because Qt keeps connection names in one process-wide registry: two
// servers with the same number would replace each other's connections.
std::atomic<int> g_serverCounter{0};

}  // namespace

// ---------------------------------------------------------------- life

OrvServer::OrvServer(QObject* parent) : QObject(parent)
{
    // The first server gets 1 and so "orv-server-1" and "orv-server-1-listen"; its sessions later
    // add "-s1", "-s2" and so on to the first name.
    const int n = ++g_serverCounter;
    connection_ = QStringLiteral("orv-server-%1").arg(n);
    listenConnection_ = connection_ + QStringLiteral("-listen");
    instance_ = QString::fromLatin1(GenGuid32());
    // Filled once, here: byName_ holds indexes into this vector and byColumnName_ pointers to its
    // columns, so adding, removing or reordering tables later would leave both wrong.
    tables_ = serverCatalog();
    for (int i = 0; i < tables_.size(); ++i) {
        byName_.insert(tables_.at(i).name, i);
    }
    // Result columns get the type of the first catalog column of their name.
    for (const TableDef& t : qAsConst(tables_))
        for (const Column& c : t.columns)
            if (!byColumnName_.contains(c.name.toLower()))
                byColumnName_.insert(c.name.toLower(), &c);
}

OrvServer::~OrvServer()
{
    // Registered connections belong to Qt's registry, not to this object, and would outlive it
    // without this.
    close();
}

QString OrvServer::backendName() const
{
    return backend_ ? backend_->name() : QString();
}

bool OrvServer::open(const QString& location)
{
    // Reopening starts from nothing. Sessions attached earlier stay registered but lose their own
    // connection, so connectionOf() then gives them the owner's.
    close();
    warning_.clear();
    backend_ = makeBackend(location, &lastError_);
    if (!backend_) {
        qWarning().noquote() << "OrvServer:" << lastError_;
        return false;
    }
    backend_->setBusyTimeout(busyTimeoutMs_);
    backend_->setReadTimeout(readTimeoutMs_);
    QStringList readable;
    for (const TableDef& t : qAsConst(tables_))
        if (!isPrivateTable(t.name))
            readable << t.name;
    // The backend gets its timeouts and the list of readable tables before the first connection is
    // opened.
    backend_->setReadable(readable);

    QString why;
    if (!backend_->openConnection(connection_, &why)) {
        lastError_ = why;
        qWarning().noquote() << "OrvServer:" << lastError_;
        close();
        return false;
    }
    bool ready = false;
    {
        QSqlDatabase db = database();
        // The order matters: checkDatabase() may fill warning_, and the later steps are told
        // whether it stayed empty. The first step that fails skips the rest.
        ready = backend_->checkDatabase(db, &why, &warning_) && createSchema() &&
                backend_->confineSessions(db, tables_, warning_.isEmpty(), &why) &&
                backend_->loadMessageKey(db, warning_.isEmpty(), &messageKey_, &why);
    }
    if (!ready) {
        // createSchema() is not handed why, so after its failure why can be empty and lastError_
        // is left as it stands.
        if (!why.isEmpty())
            lastError_ = why;
        qWarning().noquote() << "OrvServer:" << lastError_;
        close();
        return false;
    }
    if (!warning_.isEmpty())
        qWarning().noquote() << "OrvServer:" << warning_;
    if (backend_->hasNotifications()) {
        if (!backend_->openConnection(listenConnection_, &why)) {
            lastError_ = why;
            close();
            return false;
        }
        {
            // Messages sent before this server listened are no news to it.
            QSqlDatabase db = database();
            const qint64 local = QDateTime::currentMSecsSinceEpoch();
            // Asked before listenOn(), so the starting time is never later than the start of
            // listening. With local 1000 and remote 1250 the offset is 250; a negative remote
            // means unknown and gives offset 0.
            const qint64 remote = backend_->serverTimeMs(db);
            clockOffsetMs_ = remote < 0 ? 0 : remote - local;
            listeningSince_ = remote;
        }
        if (!listenOn(&why)) {
            lastError_ = why;
            close();
            return false;
        }
        startWatch();
    }
    lastError_.clear();
    return true;
}

// Can be called repeatedly, also when nothing is open. The watch stops first; closeConnections()
// needs the sessions' connection names and backend_, so both are cleared only after it. lastError_
// is kept, which lets open() set it and then call close().
void OrvServer::close()
{
    stopWatch();
    closeConnections();
    for (Session& s : sessions_) {
        s.connection.clear();
        s.inBlock = false;
        s.blockFailed = false;
        s.events.clear();
    }
    backend_.reset();
    lost_ = false;
    linkReason_.clear();
    messageKey_.clear();
    pending_.clear();
}

void OrvServer::closeConnections()
{
    updateSockets(true);
    QStringList names{connection_, listenConnection_};
    for (const Session& s : qAsConst(sessions_))
        if (!s.connection.isEmpty())
            names << s.connection;
    for (const QString& name : names) {
        // Not every name is registered: the listening connection exists only for a backend with
        // notifications, and open() may have failed early.
        if (!QSqlDatabase::contains(name))
            continue;
        {
            // The false keeps Qt from opening a closed connection again. The handle lives in its
            // own block because removeDatabase() must not run while a copy of it exists.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (backend_)
            backend_->forget(name);
    }
}

bool OrvServer::isOpen() const
{
    // Still open while its link is lost: calls then say why they fail.
    return backend_ && (lost_ || (QSqlDatabase::contains(connection_) && database().isOpen()));
}

QSqlDatabase OrvServer::database() const
{
    return QSqlDatabase::database(connection_, false);
}

QSqlDatabase OrvServer::connectionOf(const QString& session) const
{
    // An unknown session, or one without a connection of its own, falls back to the owner's
    // connection.
    const auto it = sessions_.constFind(session);
    if (it != sessions_.constEnd() && !it->connection.isEmpty())
        return QSqlDatabase::database(it->connection, false);
    return database();
}

OrvServer::Session* OrvServer::sessionOf(const QString& session)
{
    // The result points into sessions_, so it must not be kept across attach() or detach().
    const auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : &*it;
}


// ---------------------------------------------------------------- sessions

bool OrvServer::attach(const QString& session, ChangeListener* listener, QString* error)
{
    if (session.isEmpty() || sessions_.contains(session)) {
        if (error)
            *error = QStringLiteral("the session %1 is attached already").arg(session);
        return false;
    }
    Session s;
    s.listener = listener;
    // Tested before isOpen(), which is also true while the link is lost and would lead to opening
    // a connection here.
    if (lost_) {
        if (error)
            *error = QStringLiteral("the connection to the database is lost: %1").arg(linkReason_);
        return false;
    }
    // With no database open the session is still registered, just without a connection.
    if (isOpen()) {
        // Its own connection: no session reads another's open block.
        const QString name = QStringLiteral("%1-s%2").arg(connection_).arg(++connectionCounter_);
        QString why;
        if (!backend_->openSessionConnection(name, &why)) {
            // A failed opening can leave the name registered, so it is removed here. The counter
            // has moved on, and the next attempt uses a new name.
            if (QSqlDatabase::contains(name))
                QSqlDatabase::removeDatabase(name);
            backend_->forget(name);
            if (error)
                *error = why;
            qWarning().noquote() << "OrvServer: no connection for a session:" << why;
            return false;
        }
        s.connection = name;
    }
    // Reached only once the connection is up, so a refused session leaves no entry behind.
    sessions_.insert(session, s);
    sessionOrder_ << session;
    updateSockets();
    return true;
}

void OrvServer::detach(const QString& session)
{
    const auto it = sessions_.find(session);
    if (it == sessions_.end())
        return;
    // Copied, because the entry is erased before the connection is closed and removed.
    const QString name = it->connection;
    if (it->inBlock && !name.isEmpty()) {
        // A session that goes away leaves no open block behind.
        qWarning().noquote() << "OrvServer: session" << session << "left with an open block; rolled back";
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (backend_)
            backend_->rollback(db);
    }
    // The watch lets go of the sockets before one of them closes; the call at the end hands it
    // those that remain.
    updateSockets(true);
    sessions_.erase(it);
    sessionOrder_.removeAll(session);
    if (!name.isEmpty() && QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (backend_)
            backend_->forget(name);
    }
    updateSockets();
}

QString OrvServer::newSessionId()
{
    ++sessionCounter_;
    // Unique beyond this process, for when sessions of several clients share a server.
    return QString::fromLatin1(GenGuid32());
}

}  // namespace orv
