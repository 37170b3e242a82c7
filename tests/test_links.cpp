// Workstations on one PostgreSQL database and their links to it: change
// messages taken only from a server of this database, connections ended from
// outside restored, a window that stays live while the server is silent, and
// the modules made anew after a reconnect without losing unsaved work.
#include "box_fixture.h"
#include "db_fixture.h"

#include "../host/app/HostApplication.h"
#include "../host/app/HostWindow.h"

#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <kel.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMessageAuthenticationCode>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using orv::OrvServer;

namespace {

using Array = std::unique_ptr<MDArray, void (*)(MDArray*)>;

// What a session's modules were told: code, key and the packed row.
struct Heard {
    // The three lists grow together, one entry per message, so index i in each belongs to the same
    // message. Tests that clear some of them keep to sizes and first entries afterwards.
    QVector<int> codes;
    QStringList keys;
    QList<QByteArray> rows;
    // Receiver of the connection below: when a Heard goes, this object goes with it and Qt drops
    // the connection, so the lambda cannot write into lists that no longer exist.
    QObject context;
    explicit Heard(COrvCliSes* s)
    {
        // The fields are taken by position: 1 is the code, 4 the key and 7 the packed row, which
        // rowText opens later.
        QObject::connect(s, &COrvCliSes::message, &context, [this](KELCliParam* m) {
            codes << MDRGetAsInt32(MDRFldByNum(m, 1), m);
            keys << QString::fromLatin1(MDRGetBytes(MDRFldByNum(m, 4), m));
            rows << MDRGetBytes(MDRFldByNum(m, 7), m);
        });
    }
};

// Unpacks a row kept by Heard and returns one field of it by name. Bytes that do not unpack give
// "<bad>", which matches no expected text and so fails the comparison with a readable value.
QByteArray rowText(const QByteArray& packed, const char* field)
{
    MDRData row;
    if (!MDRRecSet(&row, packed.constData(), packed.size()))
        return "<bad>";
    return MDRGetBytes(MDRFldByName(&row, field), &row);
}

QByteArray firstValue(COrvCliSes& s, const QByteArray& sql)
{
    Array a(s.SqlRequest(sql), MDADestroy);
    if (!a || MDARecCount(a.get()) == 0)
        return "<none>";
    return MDRGetBytes(MDRFldByNum(a.get(), 0), MDARec(a.get(), 0, 0));
}

// A change of one record as a module makes it.
bool setRecord(COrvCliSes& s, int flag, const QString& key, const QString& html, int status)
{
    // The condition is false for every row, so the answer has the table's columns and no records:
    // an empty array in which the new record is built.
    Array a(s.SqlRequest("SELECT * FROM LogbookRecords WHERE 1 = 0"), MDADestroy);
    if (!a)
        return false;
    MDRData* r = MDARecNew(a.get());
    MDRSetText(MDRFldByName(a.get(), "KeyLink"), r, key.toLatin1());
    // The user mark says which fields the change carries. The key is marked for an insert; for an
    // update it is filled in but left unmarked, as it names the record and is not itself changed.
    MDRSetUser(MDRFldByName(a.get(), "KeyLink"), r, flag == MDR_FLAG_INSERT ? 1 : 0);
    // A null string leaves html out of the change, while an empty one would be written as an empty
    // text. The update with status 4 in forgedMessagesAreDropped uses this to leave "approved" in
    // place.
    if (!html.isNull()) {
        MDRSetText(MDRFldByName(a.get(), "html"), r, html.toUtf8());
        MDRSetUser(MDRFldByName(a.get(), "html"), r, 1);
    }
    MDRSetInt32(MDRFldByName(a.get(), "status"), r, status);
    MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
    // The flag makes the posted record an insert or an update; it is set before the record is
    // posted and the array sent.
    MDRSetFlags(r, flag);
    MDARecPost(a.get(), r);
    return s.SqlUpdate("LogbookRecords", a.get(), true, nullptr);
}

// A connection of the test's own to the test database, as any login of the cluster.
class Conn {
public:
    // Qt keeps connections in a registry by name, and adding a second one under a used name
    // replaces the first. The counter gives each object its own name, even for the same user:
    // links-orvtest-1, then links-orvtest-2.
    Conn(const QString& database, const QString& user, const QString& password)
        : name_(QStringLiteral("links-%1-%2").arg(user).arg(++counter()))
    {
        testdb::PgServer pg;
        testdb::pgServer(&pg);
        const QUrl url(pg.base);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setHostName(url.host());
        // 5432 applies when the server's address has no port.
        db.setPort(url.port(5432));
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        // A failed login is only logged; the object still exists, and the caller finds out through
        // isOpen() or through run() returning false.
        if (!db.open())
            qWarning() << "cannot connect as" << user << db.lastError().text();
    }
    ~Conn()
    {
        {
            // The handle lives in a block of its own because removeDatabase() must find no
            // QSqlDatabase in use for that name. The false argument fetches the connection without
            // opening it.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    // Runs one statement and, if asked, stores the first column of its first row. With no row,
    // first becomes an invalid QVariant; on failure it is left untouched and lastError holds the
    // reason.
    bool run(const QString& sql, const QVariantList& params = {}, QVariant* first = nullptr)
    {
        QSqlQuery q(db());
        // Statements such as CREATE ROLE cannot be prepared.
        bool ok = false;
        if (params.isEmpty()) {
            ok = q.exec(sql);
        } else {
            q.prepare(sql);
            for (const QVariant& p : params)
                q.addBindValue(p);
            ok = q.exec();
        }
        if (!ok) {
            lastError = q.lastError().text();
            return false;
        }
        if (first)
            *first = q.next() ? q.value(0) : QVariant();
        return true;
    }
    QString lastError;

private:
    static int& counter()
    {
        // A local static, so the count goes on across all Conn objects of the process.
        static int n = 0;
        return n;
    }
    QString name_;
};

QString databaseOf(const QString& location)
{
    // The path of the address begins with a slash: "/abc" gives the database name "abc".
    return QUrl(location).path().mid(1);
}

// Ends backends from outside and waits until they are gone.
void terminate(Conn& admin, const QVariantList& pids)
{
    // pg_terminate_backend only sends a signal, so its success does not mean that the backend has
    // ended; the loop below waits for that. A failed QVERIFY here leaves this function, not the
    // test that called it.
    for (const QVariant& pid : pids)
        QVERIFY2(admin.run("SELECT pg_terminate_backend(?)", {pid}), qPrintable(admin.lastError));
    // At most 200 rounds with a pause of 10 ms, so about two seconds plus the time of the queries.
    for (int i = 0; i < 200; ++i) {
        QVariant left;
        QVERIFY(admin.run("SELECT count(*) FROM pg_stat_activity WHERE pid = ANY(string_to_array(?, ',')::int[])",
                          {[&] {
                              // The numbers travel as one text parameter, such as "101,102", which
                              // the query splits into an integer array.
                              QStringList s;
                              for (const QVariant& p : pids)
                                  s << p.toString();
                              return s.join(',');
                          }()},
                          &left));
        if (left.toInt() == 0)
            return;
        QThread::msleep(10);
    }
    QFAIL("the backends did not end");
}

// A TCP relay to the test server on a thread of its own. Silent, it takes
// every byte and answers none, as a server (or a network) that went quiet;
// when it speaks again the links it swallowed are cut, as after a network fault.
class Relay {
public:
    explicit Relay(int target) : target_(target)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // The port is left at zero, so the system picks a free one; getsockname then tells which,
        // and port() hands it to the test.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because loop() uses the listening socket from its first turn.
        thread_ = std::thread([this] { loop(); });
    }
    ~Relay()
    {
        // The loop sees the flag after its current turn, whose poll waits at most 20 ms. Joining
        // before the sockets are closed keeps the loop from using a closed descriptor.
        stop_ = true;
        thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.in);
            ::close(p.out);
        }
        ::close(listen_);
    }
    int port() const { return port_; }
    // Asks for a cut only on the step from silent to speaking. On a relay that was not silent,
    // setSilent(false) changes nothing, which is why a test may call it in both of its variants.
    void setSilent(bool silent)
    {
        if (silent_ && !silent)
            cut_ = true;
        silent_ = silent;
    }

private:
    // One relayed link: in is the socket accepted from the client, out the relay's own connection
    // to the server.
    struct Pair {
        int in;
        int out;
    };
    void loop()
    {
        char buf[65536];
        while (!stop_) {
            // exchange reads and clears the request in one step, so a cut is done once per
            // request. Here the loop's own thread closes the sockets, so none of them is closed
            // while being polled.
            if (cut_.exchange(false)) {
                for (const Pair& p : pairs_) {
                    ::close(p.in);
                    ::close(p.out);
                }
                pairs_.clear();
            }
            // Entry 0 is the listening socket, and pair i takes entries 1 + 2i (in) and 2 + 2i
            // (out): pair 0 has 1 and 2, pair 1 has 3 and 4. The reading below relies on this
            // layout.
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const Pair& p : pairs_) {
                fds.push_back({p.in, POLLIN, 0});
                fds.push_back({p.out, POLLIN, 0});
            }
            // The timeout bounds how long stop_ and cut_ wait to be noticed when no bytes arrive.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            const size_t polled = pairs_.size();
            // Links accepted in this turn have no entry in fds yet, so they wait here and are
            // polled from the next turn on.
            std::vector<Pair> fresh;
            if (fds[0].revents & POLLIN) {
                const int in = ::accept(listen_, nullptr, nullptr);
                const int out = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(uint16_t(target_));
                // A client is taken on only if the server side connects too; otherwise both
                // sockets are closed and the client sees its link end.
                if (in >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    fresh.push_back({in, out});
                } else {
                    ::close(in);
                    ::close(out);
                }
            }
            // The list is rebuilt rather than erased from, so that index i keeps matching fds
            // during the whole pass.
            std::vector<Pair> kept;
            for (size_t i = 0; i < polled; ++i) {
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd& f = fds[1 + 2 * i + side];
                    // A hang-up or an error counts as readable too: the read then returns zero or
                    // less and the pair is closed.
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    // Side 0 carries bytes from client to server, side 1 from server to client.
                    const int from = side ? pairs_[i].out : pairs_[i].in;
                    const int to = side ? pairs_[i].in : pairs_[i].out;
                    // Reading goes on while silent, and the bytes are dropped. The sender
                    // therefore sees an open link that accepts data and gets no answer, not a
                    // refused one. A client that closes its own end is still noticed.
                    const ssize_t n = ::read(from, buf, sizeof buf);
                    if (n <= 0)
                        open = false;
                    else if (!silent_ && ::send(to, buf, size_t(n), MSG_NOSIGNAL) != n)
                        open = false;
                }
                if (open) {
                    kept.push_back(pairs_[i]);
                } else {
                    ::close(pairs_[i].in);
                    ::close(pairs_[i].out);
                }
            }
            kept.insert(kept.end(), fresh.begin(), fresh.end());
            pairs_ = kept;
        }
    }

    int target_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<Pair> pairs_;
    // Set by the test's threads and read by the relay's, hence atomic. The list of pairs needs no
    // lock, as it is touched by the relay's thread alone until that has been joined.
    std::atomic<bool> stop_{false}, silent_{false}, cut_{false};
};

// Every process of the test server stopped, and continued whatever happens.
class StoppedCluster {
public:
    explicit StoppedCluster(const QString& dir)
    {
        // The first line of this file holds the process number of the main server process. If the
        // file cannot be opened, the list stays empty and stopped() is false.
        QFile f(dir + "/data/postmaster.pid");
        if (!f.open(QIODevice::ReadOnly))
            return;
        const qint64 postmaster = QString::fromLatin1(f.readLine()).trimmed().toLongLong();
        pids_ << postmaster;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // The name in parentheses may itself hold spaces or parentheses, so the split begins
            // after the last one. "120 (postgres) S 100 ..." leaves "S 100 ...", whose second
            // part, 100, is the parent; process 120 is taken if 100 is the main process.
            const QString text = QString::fromLatin1(stat.readAll());
            // pid (comm) state ppid ...
            const QStringList rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest.at(1).toLongLong() == postmaster)
                pids_ << entry.toLongLong();
        }
        // The main process comes first in the list and so is stopped before its children.
        for (qint64 pid : pids_)
            ::kill(pid_t(pid), SIGSTOP);
    }
    ~StoppedCluster() { resume(); }
    // More than one entry means that the main process and at least one child were found; tests
    // check this before relying on the silence.
    bool stopped() const { return pids_.size() > 1; }
    // Clearing the list makes a second call harmless, so a test can resume early and the
    // destructor can still run.
    void resume()
    {
        for (qint64 pid : pids_)
            ::kill(pid_t(pid), SIGCONT);
        pids_.clear();
    }

private:
    QList<qint64> pids_;
};

// Runs the action after the time unless it was called off: a test that would
// hang on a silent server fails instead.
class Deadline {
public:
    // The wait returns true as soon as off_ is set and false when the time runs out first. The
    // action runs on this object's thread, not the test's, because the test's thread may be the
    // one that hangs.
    Deadline(int ms, std::function<void()> action)
        : thread_([this, ms, action] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return off_; })) {
                  // Set before the action, so that a caller released by the action already reads
                  // fired() as true.
                  fired_ = true;
                  action();
              }
          })
    {
    }
    ~Deadline() { callOff(); }
    // Waits for the thread, and so for an action already running, which keeps what the action
    // captured by reference alive long enough. Once joined, further calls do nothing, so the
    // destructor may follow an explicit call.
    void callOff()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            off_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool off_ = false;
    std::atomic<bool> fired_{false};
    // Declared last because members are built in this order: the thread uses the mutex, the
    // condition and the flags as soon as it starts.
    std::thread thread_;
};

using boxfixture::answerNextBox;

// Record R1 is the one the tests change. Its text "old" is what they expect to read back after an
// outage in which nobody wrote.
const char* kUsers = R"({"tables": {
    "OrvUsers": [
        {"KeyLink": "U1", "login": "disp", "DepartmentKey": "D1", "OrganizationKey": "O1", "passwordHash": null},
        {"KeyLink": "U2", "login": "far", "DepartmentKey": "D1", "OrganizationKey": "O1", "passwordHash": null}],
    "OrvRights": [{"KeyLink": "G1", "UserKey": "U1", "name_": "SQL_REQUEST"}],
    "LogbookRecords": [{"KeyLink": "R1", "html": "old", "status": 1, "recordTime": 1000}]
}})";

}  // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows, so
// every row works on a database of its own and may leave records changed.
class TestLinks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageFromAnotherProcess();
    void forgedMessagesAreDropped_data();
    void forgedMessagesAreDropped();
    void connectionEndedFromOutside_data();
    void connectionEndedFromOutside();
    void silentServerKeepsTheWindowLive_data();
    void silentServerKeepsTheWindowLive();
    void orvclientSaysSo();
    void reconnectDuringAConversion_data();
    void reconnectDuringAConversion();

private:
    QString adminPassword() const { return pg_.password; }

    testdb::PgServer pg_;
    std::unique_ptr<QTemporaryDir> dir_;
    // location_ is the address OrvServer opens; database_ is the name taken from it, needed for
    // direct connections and for addresses that go through the relay.
    QString location_;
    QString database_;
};

void TestLinks::init()
{
    // A skip in init() skips the test function itself, so on another kind of database none of the
    // bodies below runs.
    if (!testdb::onPostgres())
        QSKIP("the links between workstations are those of a shared PostgreSQL database");
    QVERIFY(testdb::pgServer(&pg_));
    dir_ = std::make_unique<QTemporaryDir>();
    QString why;
    location_ = testdb::fresh(*dir_, "unused", &why);
    QVERIFY2(!location_.isEmpty(), qPrintable(why));
    database_ = databaseOf(location_);
}

void TestLinks::cleanup()
{
    dir_.reset();
}

// The message path between two processes: a change another orvclient
// process commits reaches this one's sessions, signed and checked.
void TestLinks::messageFromAnotherProcess()
{
    OrvServer near;
    QVERIFY2(near.open(location_), qPrintable(near.lastError()));
    QString error;
    QVERIFY2(near.loadDemo(kUsers, &error), qPrintable(error));
    COrvCliSes ses(&near, "disp");
    QVERIFY(ses.IsConnected());
    // Listens before the writer starts, so that its single message cannot be missed.
    Heard heard(&ses);
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() looks at this variable first: with it set, the same executable makes one change and
    // exits instead of running tests. It is set in a copy of the environment, so this process is
    // unaffected.
    env.insert("ORV_LINKS_WRITER", location_);
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(heard.codes.size(), 1, 5000);
    // The codes used in these tests are 601 for an insert, 602 for an update and 603 for a delete.
    QCOMPARE(heard.codes.first(), 602);
    QCOMPARE(rowText(heard.rows.first(), "html"), QByteArray("from another process"));
}

// Any login of the cluster may NOTIFY the channel: its messages, and genuine
// ones altered or sent again, are dropped before anything of them is used;
// genuine ones still apply.
void TestLinks::forgedMessagesAreDropped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("lateReceiver");  // opened after the genuine message was sent
    QTest::newRow("unsigned update") << "unsigned update" << false;
    QTest::newRow("unsigned delete") << "unsigned delete" << false;
    QTest::newRow("bad code") << "bad code" << false;
    QTest::newRow("code under a guessed key") << "guessed key" << false;
    QTest::newRow("genuine code, altered text") << "altered" << false;
    QTest::newRow("genuine message again") << "replay" << false;
    QTest::newRow("genuine message to a later workstation") << "replay" << true;
    QTest::newRow("not a message") << "garbage" << false;
    // The only kind for which the payload stays empty; the check on forged below makes an
    // exception for it.
    QTest::newRow("empty") << "empty" << false;
}

void TestLinks::forgedMessagesAreDropped()
{
    QFETCH(QString, kind);
    QFETCH(bool, lateReceiver);
    OrvServer near;
    QVERIFY2(near.open(location_), qPrintable(near.lastError()));
    QString error;
    QVERIFY2(near.loadDemo(kUsers, &error), qPrintable(error));
    OrvServer far;
    QVERIFY2(far.open(location_), qPrintable(far.lastError()));
    COrvCliSes farSes(&far, "far");
    QVERIFY(farSes.IsConnected());

    // An intruder: a login of the cluster with no right on any table.
    const QString role = QStringLiteral("orv_intruder_%1").arg(QString::fromLatin1(GenGuid32()).left(8).toLower());
    {
        // Roles belong to the whole cluster and outlive the test's database, hence the random part
        // of the name and the DropRole below.
        Conn su(database_, "orvtest", adminPassword());
        QVERIFY2(su.run(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'intruder'").arg(role)), qPrintable(su.lastError));
    }
    // Its destructor removes the role on every way out, including the early return of a failed
    // check.
    struct DropRole {
        QString db, role, password;
        ~DropRole()
        {
            Conn su(db, "orvtest", password);
            su.run(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        }
    };
    auto intruder = std::make_unique<Conn>(database_, role, "intruder");
    DropRole dropRole{database_, role, adminPassword()};
    QVERIFY(intruder->db().isOpen());
    // The role was granted nothing, so both reads have to fail: neither the records nor the secret
    // are open to it, although it can connect.
    QVERIFY(!intruder->run("SELECT html FROM LogbookRecords"));
    QVERIFY(!intruder->run("SELECT secret FROM OrvSecrets"));
    QList<QByteArray> overheard;
    // Listening needs no right on a table, so the role receives the same payloads as the
    // workstations do.
    QVERIFY(intruder->db().driver()->subscribeToNotification("orv_changes"));
    connect(intruder->db().driver(),
            QOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>::of(&QSqlDriver::notification),
            this, [&](const QString&, QSqlDriver::NotificationSource, const QVariant& p) {
                overheard << p.toString().toUtf8();
            });

    // A genuine message, overheard by the intruder.
    std::unique_ptr<OrvServer> late;
    // Locals go in reverse order of declaration: first Heard, then the session it listens to, then
    // the late server that session may run on.
    std::unique_ptr<COrvCliSes> ses;
    std::unique_ptr<Heard> heard;
    // Puts the disp user on the given server and starts a new record of messages. Called a second
    // time, it replaces the session on near with one on late.
    auto listenOn = [&](OrvServer* s) {
        ses = std::make_unique<COrvCliSes>(s, "disp");
        heard = std::make_unique<Heard>(ses.get());
    };
    listenOn(&near);
    QVERIFY(ses->IsConnected());
    // Nor does a session reach the key, through its own connection.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest failed"));
    // Expected warnings have to be announced before the call that logs them, and a test in which
    // one of them does not appear fails.
    QCOMPARE(firstValue(*ses, "SELECT secret FROM OrvSecrets"), QByteArray("<none>"));
    QVERIFY(setRecord(farSes, MDR_FLAG_UPDATE, "R1", "approved", 2));
    QTRY_COMPARE(heard->codes.size(), 1);
    // The same change reaches both listeners: the session gets it as a message, the role as the
    // raw payload kept in genuine.
    QTRY_COMPARE(overheard.size(), 1);
    const QByteArray genuine = overheard.first();
    QCOMPARE(rowText(heard->rows.first(), "html"), QByteArray("approved"));
    if (lateReceiver) {
        QTest::qWait(3500);  // older than a server starting now takes from one it never heard
        late = std::make_unique<OrvServer>();
        QVERIFY(late->open(location_));
        listenOn(late.get());
    }
    // From here on a count of one means one message since this point.
    heard->codes.clear();
    heard->rows.clear();

    // As the intruder would make them: the genuine message's fields with the
    // text, the number and the time changed, or a delete of the record.
    const int dot = genuine.indexOf('.');
    // A payload is a code, a dot and a JSON text. Everything after the first dot is parsed, and
    // that is the part altered below.
    QJsonObject m = QJsonDocument::fromJson(genuine.mid(dot + 1)).object();
    QJsonArray values = m.value("v").toArray();
    for (int i = 0; i < values.size(); ++i)
        if (values.at(i).toString() == "approved")
            values[i] = "invented";
    m.insert("v", values);
    // With a higher number and the present time, the altered message does not look like a repeat
    // or an old one, so the code in front of it is what must give it away.
    m.insert("n", m.value("n").toDouble() + 1000);
    m.insert("at", double(QDateTime::currentMSecsSinceEpoch()));
    const QByteArray invented = QJsonDocument(m).toJson(QJsonDocument::Compact);
    // The delete takes a number one higher still and no values: if the genuine number is 5, the
    // update has 1005 and the delete 1006.
    QJsonObject d = m;
    d.insert("c", 603);
    d.insert("n", m.value("n").toDouble() + 1);
    d.remove("v");
    // The kinds differ in what stands before the dot. A SHA-256 code is 32 bytes, which makes 43
    // characters of Base64 without padding, so 43 letters A have the right length and the wrong
    // content. "altered" keeps the genuine code over changed text; "replay" changes nothing.
    QByteArray forged;
    if (kind == "unsigned update")
        forged = invented;
    else if (kind == "unsigned delete")
        forged = QJsonDocument(d).toJson(QJsonDocument::Compact);
    else if (kind == "bad code")
        forged = QByteArray(43, 'A') + '.' + invented;
    else if (kind == "guessed key")
        forged = QMessageAuthenticationCode::hash(invented, "orv_changes", QCryptographicHash::Sha256)
                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                 '.' + invented;
    else if (kind == "altered")
        forged = genuine.left(dot + 1) + invented;
    else if (kind == "replay")
        forged = genuine;
    else if (kind == "garbage")
        forged = "\x01\x02{not json";
    // Catches a kind that no branch handles, which would otherwise quietly test the empty payload.
    QVERIFY(kind == "empty" || !forged.isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped"));
    QVERIFY2(intruder->run("SELECT pg_notify('orv_changes', ?)", {QString::fromUtf8(forged)}),
             qPrintable(intruder->lastError));
    // A genuine message after it: once it is heard, the forged one was handled.
    QVERIFY(setRecord(farSes, MDR_FLAG_UPDATE, "R1", QString(), 4));
    QTRY_COMPARE(heard->codes.size(), 1);
    // Leaves time for a second message, so that one wrongly let through would show up in the
    // comparison below.
    QTest::qWait(50);
    QCOMPARE(heard->codes, QVector<int>{602});
    // This update did not carry html, yet its row has the full record. "approved" here and in the
    // database shows that "invented" was applied in neither place.
    QCOMPARE(rowText(heard->rows.first(), "html"), QByteArray("approved"));
    QCOMPARE(firstValue(*ses, "SELECT html FROM LogbookRecords WHERE KeyLink = 'R1'"), QByteArray("approved"));
}

// A connection of this process ended from outside while the server runs:
// it is restored, the modules are told to reload, and what it carried goes on
// (the next read, a message too large for its payload, the messages).
void TestLinks::connectionEndedFromOutside_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("session") << "session";
    QTest::newRow("owner") << "owner";
    QTest::newRow("listening") << "listening";
}

void TestLinks::connectionEndedFromOutside()
{
    QFETCH(QString, which);
    OrvServer near;
    QVERIFY2(near.open(location_), qPrintable(near.lastError()));
    QString error;
    QVERIFY2(near.loadDemo(kUsers, &error), qPrintable(error));
    COrvCliSes ses(&near, "disp");
    QVERIFY(ses.IsConnected());
    Conn su(database_, "orvtest", adminPassword());
    QVariantList pids;
    if (which == "session") {
        // The session's own connection names its backend, so exactly that one is ended.
        pids << firstValue(ses, "SELECT pg_backend_pid()").toInt();
    } else if (which == "owner") {
        QSqlQuery q(near.database());
        QVERIFY(q.exec("SELECT pg_backend_pid()") && q.next());
        pids << q.value(0);
    } else {
        // The listening connection is found by its last statement. This has to happen before far
        // is opened, since far brings a listening connection of its own that the query would match
        // as well.
        QVariant pid;
        QVERIFY(su.run("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN%'",
                       {}, &pid));
        QVERIFY(pid.isValid());
        pids << pid;
    }
    OrvServer far;
    QVERIFY2(far.open(location_), qPrintable(far.lastError()));
    COrvCliSes farSes(&far, "far");
    QVERIFY(farSes.IsConnected());
    Heard heard(&ses);
    QSignalSpy reloads(&ses, &COrvCliSes::reconnected);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is lost: .+"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connected again"));
    terminate(su, pids);
    if (which == "session") {
        // The next read works, at once.
        QCOMPARE(firstValue(ses, "SELECT html FROM LogbookRecords WHERE KeyLink = 'R1'"), QByteArray("old"));
        // A write through the same session shows that the restored connection does more than read.
        QVERIFY(setRecord(ses, MDR_FLAG_UPDATE, "R1", "after", 2));
    } else if (which == "owner") {
        // Its row is read once the owner connection is back.
        const QString big(20000, QChar(0x0416));
        // The letter takes two bytes in UTF-8, so the text is 40000 bytes, well beyond the roughly
        // 8000 that a PostgreSQL notification can carry.
        QVERIFY(setRecord(farSes, MDR_FLAG_INSERT, "R2", big, 3));
        QTRY_COMPARE_WITH_TIMEOUT(heard.codes.size(), 1, 10000);
        QCOMPARE(heard.codes.first(), 601);
        QCOMPARE(QString::fromUtf8(rowText(heard.rows.first(), "html")), big);
    }
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 10000);
    QVERIFY(near.isLive());
    // Drops what was heard during the outage, so that the next count covers only the change made
    // by far after the link is back.
    heard.codes.clear();
    QVERIFY(setRecord(farSes, MDR_FLAG_UPDATE, "R1", "from far", 5));
    QTRY_COMPARE_WITH_TIMEOUT(heard.codes.size(), 1, 5000);
    QCOMPARE(firstValue(ses, "SELECT html FROM LogbookRecords WHERE KeyLink = 'R1'"), QByteArray("from far"));
    // Checked again at the end: one loss leads to one reload, not to several as the connections
    // come back.
    QCOMPARE(reloads.count(), 1);
}

// The database server stops (every process of it) or its port stops answering:
// the window's timers keep firing, the title and the banner say so, a read
// fails at once with its reason, and all is restored when it answers again.
void TestLinks::silentServerKeepsTheWindowLive_data()
{
    QTest::addColumn<bool>("stopProcesses");
    QTest::newRow("server stopped") << true;
    QTest::newRow("port that never answers") << false;
}

void TestLinks::silentServerKeepsTheWindowLive()
{
    QFETCH(bool, stopProcesses);
    // The server is reached through the relay in both variants; in the one that stops the
    // processes, the relay just passes bytes on.
    Relay relay(QUrl(pg_.base).port());
    const QString through = QStringLiteral("postgresql://orvtest@127.0.0.1:%1/%2").arg(relay.port()).arg(database_);
    OrvServer server;
    QVERIFY2(server.open(through), qPrintable(server.lastError()));
    QString error;
    QVERIFY2(server.loadDemo(kUsers, &error), qPrintable(error));
    COrvCliSes ses(&server, "disp");
    QVERIFY(ses.IsConnected());
    QSignalSpy reloads(&ses, &COrvCliSes::reconnected);
    HostWindow window;
    window.setBaseTitle("orvclient - disp");
    connect(&server, &OrvServer::linkChanged, &window, &HostWindow::setLinkState);
    window.show();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker(&window);
    // restart() returns the time since the last tick and begins the next, so longestGap keeps the
    // longest stretch in which the window's thread handled no timer.
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start(20);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is lost: .+"));
    // Held by a pointer so that a failed check, which returns from the test, still destroys it and
    // lets the server's processes run again.
    std::unique_ptr<StoppedCluster> stopped;
    if (stopProcesses) {
        stopped = std::make_unique<StoppedCluster>(pg_.dir);
        QVERIFY(stopped->stopped());
    } else {
        relay.setSilent(true);
    }
    {
        // A read on its way when the server fell silent comes back, failed
        // with its reason, while the server is still silent.
        Deadline deadline(20000, [&] {
            // Runs on the deadline's thread: waking the server lets a read that hangs in the
            // test's thread come back, and the check on fired() then fails the test.
            if (stopped)
                stopped->resume();
            relay.setSilent(false);
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connections are cut"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused: .+"));
        QString why;
        QVERIFY(!server.select(ses.SessionId(), "SELECT html FROM LogbookRecords", {}, nullptr, nullptr, &why));
        // The read ended by itself and was not freed by the deadline.
        QVERIFY(!deadline.fired());
        QVERIFY2(why.contains("closed the connection"), qPrintable(why));
    }
    // The time of the read above is discarded; the limit at the end applies to the window from
    // here on.
    longestGap = 0;
    sinceTick.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isLive(), 15000);
    QCOMPARE(window.windowTitle(), QString("orvclient - disp - нет связи с базой данных"));
    QVERIFY(!server.isLive());
    QVERIFY(!server.linkReason().isEmpty());
    // A read fails at once, saying why.
    QString why;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SqlRequest refused: the connection to the database is lost: .+"));
    QVERIFY(!server.select(ses.SessionId(), "SELECT html FROM LogbookRecords", {}, nullptr, nullptr, &why));
    // The fixed part with its trailing space is 40 characters, so a size above 41 requires at
    // least two characters of reason after it.
    QVERIFY2(why.startsWith("the connection to the database is lost: ") && why.size() > 41, qPrintable(why));
    // So does the file store, which does not say "not found" then.
    int code = 0;
    QString text;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PacketExec FileGet failed: the connection to the database is lost: .+"));
    // The packet call itself returns true; the failure is reported through the code.
    QVERIFY(server.packet(ses.SessionId(), "FileGet", "options;OperLogOptions", &code, &text));
    QCOMPARE(code, 3);
    QTest::qWait(1000);  // the window goes on while the server is silent

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connected again"));
    if (stopped)
        stopped->resume();
    // Ends the silence in the relay variant and cuts the links that lost bytes. When the processes
    // were stopped instead, this changes nothing.
    relay.setSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(window.isLive(), 20000);
    QCOMPARE(window.windowTitle(), QString("orvclient - disp"));
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 5000);
    QCOMPARE(firstValue(ses, "SELECT html FROM LogbookRecords WHERE KeyLink = 'R1'"), QByteArray("old"));
    ticker.stop();
    // A tick is due every 20 ms; 1500 ms leaves room for a slow machine but not for a thread that
    // waits on the silent server.
    QVERIFY2(longestGap < 1500, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longestGap)));
}

// orvclient itself, as the user runs it: while the database server is
// stopped its log says the database cannot be reached, then that it can again,
// and the modules reload; the program ends normally.
void TestLinks::orvclientSaysSo()
{
    QTemporaryDir work;
    const QString log = work.filePath("orvclient.log");
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORV_MODULE_LIB", ORV_MODULE_LIB);
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    // The program ends by itself after 15000 ms, so the normal exit checked below needs no signal
    // or click from the test.
    client.start(ORV_CLIENT_EXE, {"--db", location_, "--init-demo", "--user", "dispatcher", "--log", log,
                                  "--quit-after", "15000"});
    QVERIFY(client.waitForStarted());
    // Reads the whole log anew on each call. A file that does not exist yet gives an empty text,
    // so the waiting checks simply try again.
    auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("demo data loaded"), 15000);
    QTest::qWait(1500);  // the window is up
    {
        // The block sets the length of the outage: the destructor lets the server go on at its
        // end, also when a check inside fails.
        StoppedCluster stopped(pg_.dir);
        QVERIFY(stopped.stopped());
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("orvclient: the database cannot be reached: "), 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("orvclient: the database can be reached again"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains("the modules reload"), 5000);
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(logText().contains("orvclient: exit 0"));
}

// The converter processes events per template; a reconnect heard inside
// makes the host reload its modules only after the conversion returned, and
// the unsaved result is kept (and saved) or dropped as the user answers.
void TestLinks::reconnectDuringAConversion_data()
{
    QTest::addColumn<bool>("drop");
    QTest::newRow("kept and saved") << false;
    QTest::newRow("dropped") << true;
}

void TestLinks::reconnectDuringAConversion()
{
    QFETCH(bool, drop);
    using EntryFn = COrvCliMod* (*)(COrvCliApp*, const char*);
    QLibrary library(QStringLiteral(ORV_MODULE_LIB));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // Modules are created by name through this one function of the library, both here and when the
    // host makes them anew.
    auto entry = reinterpret_cast<EntryFn>(library.resolve("CppCliModule"));
    QVERIFY(entry);

    OrvServer server;
    QVERIFY2(server.open(location_), qPrintable(server.lastError()));
    QFile demo(QStringLiteral(ORV_DEMO_JSON));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));
    COrvCliSes session(&server, "admin");
    QVERIFY(session.IsConnected());
    COrvCliApp app(&session);
    HostWindow host;
    connect(&session, &COrvCliSes::message, &host, &HostWindow::routeMessage);
    // As orvclient does.
    connect(&session, &COrvCliSes::reconnected, &host,
            [&] { host.reloadModules([&](const QString& name) { return entry(&app, name.toLatin1().constData()); }); });
    // A QPointer turns null when its object is deleted. That is how the test sees a module being
    // replaced: the new one is a different object and this pointer does not follow it.
    QPointer<COrvCliMod> converter = entry(&app, "converter");
    QPointer<COrvCliMod> editor = entry(&app, "template");
    QVERIFY(converter && editor);
    host.addModule(converter, "converter");
    host.addModule(editor, "template");
    host.show();
    QVERIFY(converter->ModuleStart());
    QVERIFY(editor->ModuleStart());
    // Makes the converter the current tab; the test checks later that it still is after the
    // reload.
    host.findChild<QTabWidget*>("modules")->setCurrentWidget(converter);

    // Inside the conversion's own loop: every connection of the process is
    // ended from outside, and the watch finds out.
    Conn su(database_, "orvtest", adminPassword());
    bool insideConversion = false;
    QWidget* overlay = converter->findChild<QWidget*>("loaderIndicator");
    QVERIFY(overlay);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is lost: .+"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connected again"));
    // A timer of zero fires when events are next processed. The click below does not return until
    // the conversion is over, so this runs inside it, and the visible indicator noted here proves
    // that.
    QTimer::singleShot(0, this, [&] {
        insideConversion = overlay->isVisible();
        QVariantList pids;
        QSqlQuery q(su.db());
        QVERIFY(q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' AND "
                                      "application_name = 'orvclient' AND pid <> pg_backend_pid()")
                           .arg(database_)));
        while (q.next())
            pids << q.value(0);
        // At least three connections are expected, matching the session, owner and listening ones
        // that connectionEndedFromOutside ends one by one.
        QVERIFY(pids.size() >= 3);
        terminate(su, pids);
        // Asks for the check right here, so that the reconnect happens while the conversion is
        // still running and not after it.
        QVERIFY(server.checkConnection());
    });
    // Counted before the click, as the base for both outcomes: unchanged when dropped, eight more
    // when saved.
    const int before = firstValue(session, "SELECT COUNT(*) FROM LogbookTemplates").toInt();
    QString asked;
    // Arranged before the click because the box opens later, while the test only waits. Yes gives
    // up the unsaved result, No keeps it.
    answerNextBox(drop ? QMessageBox::Yes : QMessageBox::No, &asked);
    QTest::mouseClick(converter->findChild<QPushButton*>("convertButton"), Qt::LeftButton);
    QVERIFY(insideConversion);
    // The conversion has returned and its module still exists with unsaved edits, so the reload
    // did not delete it while its own code was running.
    QVERIFY(converter);
    QVERIFY(converter->IsEdit());
    QTRY_VERIFY(!editor);  // the module without edits is made anew
    // The reload stays pending until the question about the unsaved module is answered, so asked
    // is filled in after this.
    QTRY_VERIFY(!host.reloadPending());
    QVERIFY(asked.contains("есть несохранённые изменения"));
    if (drop) {
        QVERIFY(!converter);
        // Both modules were replaced, not just removed.
        QCOMPARE(host.modules().size(), 2);
        QCOMPARE(firstValue(session, "SELECT COUNT(*) FROM LogbookTemplates").toInt(), before);
        return;
    }
    QVERIFY(converter);
    // The kept module still dates from before the reconnect. The host remembers this and replaces
    // it once its edits are saved.
    QVERIFY(host.isStale(converter));
    QCOMPARE(host.currentModule(), converter.data());
    auto* save = host.findChild<QAction*>("saveAction");
    QVERIFY(save && save->isEnabled());
    save->trigger();
    // Saving clears the reason to keep the module, so it may be gone by now; the pointer is tested
    // before the report is read.
    const QString report = converter ? converter->findChild<QTextEdit*>("infoEdit")->toPlainText() : QString();
    QVERIFY2(report.contains("Шаблоны успешно сохранены"), qPrintable(report));
    QCOMPARE(firstValue(session, "SELECT COUNT(*) FROM LogbookTemplates").toInt(), before + 8);
    QTRY_VERIFY(!converter);  // saved: now made anew
    QCOMPARE(host.modules().size(), 2);
}

int main(int argc, char** argv)
{
    // The other process of messageFromAnotherProcess: one change, then gone.
    const QString writer = QString::fromLocal8Bit(qgetenv("ORV_LINKS_WRITER"));
    // This branch comes before any test set-up and needs no window, so a plain QCoreApplication is
    // enough.
    if (!writer.isEmpty()) {
        QCoreApplication app(argc, argv);
        OrvServer server;
        if (!server.open(writer))
            return 1;
        // The change is made as user "far", while the test listens as "disp". Exit code 0 means
        // connected and written, and the test checks it before it waits for the message.
        COrvCliSes ses(&server, "far");
        return ses.IsConnected() && setRecord(ses, MDR_FLAG_UPDATE, "R1", "from another process", 7) ? 0 : 1;
    }
    // The tests run under the program's own application class, since several of them show its
    // window.
    HostApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_links.moc"
