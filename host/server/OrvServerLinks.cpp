// The links to a shared database: a watch on a thread of its own tells
// whether the server answers; every connection of this process is looked at
// without waiting and restored when broken, and the sessions then reload.
#include "OrvServer.h"

#include "OrvBackend.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QtDebug>

#include <sys/socket.h>

#include <atomic>

namespace orv {

namespace {

constexpr int kTickMs = 250;          // how often the window's thread looks at the watch
constexpr int kProbeEveryMs = 500;    // how often the watch asks the server
constexpr qint64 kSilenceMs = 2500;   // no answer for this long: the server cannot be reached
constexpr qint64 kHealthEveryMs = 1000;
constexpr qint64 kRestoreEveryMs = 1000;
constexpr qint64 kAnsweringMs = 1200;  // the watch's last answer is this fresh
// The server silent and the window's thread not back in its loop for this
// long: that thread waits in a call the server will not answer.
constexpr qint64 kStuckMs = 1500;

}  // namespace

// Asks the server on its own link, again and again; the window's thread
// only reads what it found, so a silent server never stops the window.
class LinkWatch : public QThread {
public:
    explicit LinkWatch(std::unique_ptr<Backend::LinkProbe> probe) : probe_(std::move(probe)) { clock_.start(); }
    ~LinkWatch() override { stop(); }

    struct State {
        qint64 lastAnswerMs = 0;  // the server opened just now: it answered
        QString why;              // of the last failed look
        bool knowsClock = false;
        qint64 clockOffsetMs = 0;  // the server's clock minus ours, at the last answer
    };
    State state() const
    {
        QMutexLocker lock(&mutex_);
        return state_;
    }
    qint64 now() const { return clock_.elapsed(); }
    // The window's thread is in its event loop now.
    void tick() { lastTick_ = clock_.elapsed(); }
    void setSockets(const QVector<int>& sockets)
    {
        QMutexLocker lock(&mutex_);
        sockets_ = sockets;
    }
    void stop()
    {
        {
            QMutexLocker lock(&mutex_);
            stop_ = true;
            wake_.wakeAll();
        }
        wait();
    }

protected:
    void run() override
    {
        for (;;) {
            QString why;
            qint64 serverTime = -1;
            const bool ok = probe_->check(&why, &serverTime);
            const qint64 wall = QDateTime::currentMSecsSinceEpoch();
            QMutexLocker lock(&mutex_);
            const qint64 now = clock_.elapsed();
            if (ok) {
                state_.lastAnswerMs = now;
                state_.why.clear();
                if (serverTime > 0) {
                    state_.knowsClock = true;
                    state_.clockOffsetMs = serverTime - wall;
                }
                cut_ = false;
            } else {
                state_.why = why.isEmpty() ? QStringLiteral("the database server does not answer") : why;
                if (!cut_ && now - state_.lastAnswerMs > kStuckMs && now - lastTick_ > kStuckMs) {
                    // Ends the wait of the window's thread: the call fails with
                    // its reason, and the connections are restored later.
                    cut_ = true;
                    qWarning().noquote() << "OrvServer: the database server is silent while a call waits on it;"
                                         << "its connections are cut";
                    for (int fd : qAsConst(sockets_))
                        ::shutdown(fd, SHUT_RDWR);
                }
            }
            if (stop_)
                break;
            wake_.wait(&mutex_, kProbeEveryMs);
            if (stop_)
                break;
        }
        probe_.reset();  // its connection ends on the thread that used it
    }

private:
    std::unique_ptr<Backend::LinkProbe> probe_;
    QElapsedTimer clock_;
    mutable QMutex mutex_;
    QWaitCondition wake_;
    State state_;
    bool stop_ = false;
    bool cut_ = false;
    QVector<int> sockets_;  // of the window's thread's connections
    std::atomic<qint64> lastTick_{0};
};

void OrvServer::startWatch()
{
    std::unique_ptr<Backend::LinkProbe> probe = backend_->makeProbe();
    if (!probe)
        return;
    answering_ = true;
    linkWatch_ = new LinkWatch(std::move(probe));
    linkWatch_->tick();
    updateSockets();
    linkWatch_->start();
    watch_ = new QTimer(this);
    watch_->setInterval(kTickMs);
    connect(watch_, &QTimer::timeout, this, [this] { watchTick(); });
    watch_->start();
}

void OrvServer::stopWatch()
{
    delete watch_;
    watch_ = nullptr;
    delete linkWatch_;
    linkWatch_ = nullptr;
}

bool OrvServer::listenOn(QString* why)
{
    QSqlDatabase listener = QSqlDatabase::database(listenConnection_, false);
    QString reason;
    if (backend_->listen(listener, this, [this](const QByteArray& p) { receive(p); }, &reason))
        return true;
    *why = QStringLiteral("cannot listen for change messages: %1")
               .arg(reason.isEmpty() ? QStringLiteral("the driver gave no reason") : reason);
    return false;
}

QStringList OrvServer::connectionNames() const
{
    QStringList names{connection_, listenConnection_};
    for (const QString& id : sessionOrder_) {
        const auto it = sessions_.constFind(id);
        if (it != sessions_.constEnd() && !it->connection.isEmpty()) {
            names << it->connection;
            // Its reads' own connection, where the database has one.
            const QString reads = backend_ ? backend_->readConnection(it->connection) : it->connection;
            if (reads != it->connection)
                names << reads;
        }
    }
    return names;
}

void OrvServer::setLost(const QString& reason)
{
    linkReason_ = reason;
    if (lost_)
        return;
    lost_ = true;
    qWarning().noquote() << "OrvServer: the connection to" << backend_->location() << "is lost:" << reason;
    // Whatever would still use a connection fails at once instead of waiting
    // on a server that does not answer; all of them are opened again later.
    for (const QString& name : connectionNames()) {
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase db = QSqlDatabase::database(name, false);
        const int fd = backend_->socketOf(db);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    emit linkChanged(false, reason);
}

void OrvServer::updateSockets(bool none)
{
    if (!linkWatch_ || !backend_)
        return;
    QVector<int> sockets;
    if (!none) {
        for (const QString& name : connectionNames()) {
            if (!QSqlDatabase::contains(name))
                continue;
            QSqlDatabase db = QSqlDatabase::database(name, false);
            const int fd = backend_->socketOf(db);
            if (fd >= 0)
                sockets << fd;
        }
    }
    linkWatch_->setSockets(sockets);
}

void OrvServer::watchTick()
{
    if (!backend_ || !linkWatch_)
        return;
    linkWatch_->tick();
    const LinkWatch::State st = linkWatch_->state();
    // Kept fresh: this clock may be set meanwhile, the messages' times are the database's.
    if (st.knowsClock)
        clockOffsetMs_ = st.clockOffsetMs;
    const qint64 now = linkWatch_->now();
    if (now - st.lastAnswerMs > kSilenceMs) {
        setLost(st.why.isEmpty() ? QStringLiteral("the database server gave no answer for %1 s")
                                       .arg((now - st.lastAnswerMs) / 1000)
                                 : st.why);
        return;
    }
    // Connecting takes a moment only while the watch is answered.
    const bool answering = st.why.isEmpty() && now - st.lastAnswerMs <= kAnsweringMs;
    const bool answeringAgain = answering && !answering_;
    answering_ = answering;
    if (!answering)
        return;
    // Back after a restart of the server: its connections are looked at now.
    if (answeringAgain)
        lastHealthMs_ = now - kHealthEveryMs;
    if (lost_) {
        if (now - lastRestoreMs_ >= kRestoreEveryMs) {
            lastRestoreMs_ = now;
            restore(true);
        }
        return;
    }
    if (now - lastHealthMs_ >= kHealthEveryMs) {
        lastHealthMs_ = now;
        restore(false);
    }
}

bool OrvServer::checkConnection()
{
    if (!backend_ || !backend_->hasNotifications())
        return isOpen();
    if (linkWatch_) {
        const LinkWatch::State st = linkWatch_->state();
        if (!st.why.isEmpty() || linkWatch_->now() - st.lastAnswerMs > kAnsweringMs)
            return false;
    }
    return restore(lost_);
}

bool OrvServer::reopen(const QString& name, bool session, QString* why)
{
    // The watch never cuts a socket whose number may be another's by now.
    updateSockets(true);
    struct Again {
        OrvServer* server;
        ~Again() { server->updateSockets(); }
    } again{this};
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    backend_->forget(name);
    QString reason;
    const bool ok = session ? backend_->openSessionConnection(name, &reason) : backend_->openConnection(name, &reason);
    if (!ok)
        *why = reason.isEmpty() ? QStringLiteral("cannot connect to %1").arg(backend_->location()) : reason;
    return ok;
}

bool OrvServer::linkSound(const QString& name, bool session, bool listening, QString* why)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!backend_->isSound(db, listening, why))
            return false;
    }
    // A session's reads may have a connection of their own: it goes with the session's.
    const QString reads = session ? backend_->readConnection(name) : name;
    if (reads == name)
        return true;
    QSqlDatabase db = QSqlDatabase::database(reads, false);
    return backend_->isSound(db, false, why);
}

bool OrvServer::restore(bool all)
{
    if (!backend_)
        return false;
    // Which connections are broken, looked at without waiting.
    struct Link {
        QString name;
        bool session = false;
        bool listening = false;
        QString sessionId;
    };
    QVector<Link> links{{connection_, false, false, QString()}, {listenConnection_, false, true, QString()}};
    for (const QString& id : qAsConst(sessionOrder_)) {
        const Session* s = sessionOf(id);
        if (s && !s->connection.isEmpty())
            links.append({s->connection, true, false, id});
    }
    QVector<Link> broken;
    QString why;
    for (const Link& l : qAsConst(links)) {
        QString reason;
        if (all || !linkSound(l.name, l.session, l.listening, &reason)) {
            broken.append(l);
            if (why.isEmpty() && !reason.isEmpty())
                why = reason;
        }
    }
    if (broken.isEmpty())
        return true;
    if (!lost_)
        qWarning().noquote() << "OrvServer: a connection to" << backend_->location() << "is lost:" << why;

    for (const Link& l : qAsConst(broken)) {
        QString reason;
        bool ok = reopen(l.name, l.session, &reason);
        if (ok && l.listening)
            ok = listenOn(&reason);
        if (l.session)
            if (Session* s = sessionOf(l.sessionId))
                s->blockFailed = s->inBlock;  // the open block went with the old connection
        if (!ok) {
            // Tried again on a later look; until then every call says why.
            setLost(reason);
            return false;
        }
    }
    const bool wasLost = lost_;
    lost_ = false;
    linkReason_.clear();
    qWarning().noquote() << "OrvServer: connected again to" << backend_->location() << "- the sessions reload";
    drainPending();
    if (wasLost)
        emit linkChanged(true, QString());
    // Messages may have been missed, and blocks lost: what the sessions show
    // is read again, as after a restart of the server.
    const QStringList order = sessionOrder_;
    for (const QString& id : order) {
        const Session* s = sessionOf(id);
        if (s && s->listener)
            s->listener->serverReconnected();
    }
    return true;
}

bool OrvServer::linkReady(const QString& session, QString* why)
{
    if (lost_) {
        *why = QStringLiteral("the connection to the database is lost: %1").arg(linkReason_);
        return false;
    }
    if (!backend_ || !backend_->hasNotifications())
        return true;
    const Session* s = sessionOf(session);
    if (!s || s->connection.isEmpty())
        return true;
    QString reason;
    if (linkSound(s->connection, true, false, &reason))
        return true;
    // Ended from outside while the server answers: restored on the spot.
    if (!checkConnection()) {
        *why = QStringLiteral("the connection to the database is lost: %1")
                   .arg(linkReason_.isEmpty() ? reason : linkReason_);
        return false;
    }
    const Session* again = sessionOf(session);
    if (again && again->inBlock) {
        *why = QStringLiteral("the connection of the open block was lost: %1").arg(reason);
        return false;
    }
    return true;
}

}  // namespace orv
