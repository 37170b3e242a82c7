// The server behind the client sessions: an embedded SQLite file (WAL) or a
// PostgreSQL database shared by several workstations, reached through Qt SQL,
// with its schema, requests, change requests, change messages, rights, file
// store, and test hooks. Every session has a connection of its own.
#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

class QSqlQuery;
class QTimer;
struct CVar;

namespace orv {

class Backend;
class ReadRow;
class LinkWatch;

struct Column {
    QString name;
    uint8_t width = 0;  // bytes of a type-9 text in the session code page
    uint8_t type = 0;   // data-library type: 1, 5, 8, 9, 10, 11
};

struct TableDef {
    QString name;
    QVector<Column> columns;  // declared order; column 0 is KeyLink
    int column(const QString& name) const;  // case-insensitive, -1 when absent
};

// One row of a change request, in Unicode (the session decodes before).
struct RowChange {
    int flag = 0;                 // 1 insert, 2 update, 4 delete
    QString keyLink;
    QVector<int> columns;         // indexes into the table's columns (marked fields)
    QVector<QVariant> values;     // parallel to columns; a null QVariant is NULL
};

// A change message as the server queues it to every session.
struct ChangeEvent {
    int code = 0;  // 601 insert, 602 update, 603 delete
    QString table;
    QString keyLink;
    QString writerSession;
    const TableDef* def = nullptr;
    QVector<QVariant> values;  // all columns of the row after the change (601, 602)
    QVector<bool> marks;       // written columns (all for 601)
};

// What a session hears from the server. Called after the commit, from the
// server's call or from the event loop for messages of other processes; the
// listener delivers later, never inside the writer's call.
class ChangeListener {
public:
    virtual void changeCommitted(const ChangeEvent& event) = 0;
    // The connection to the database was lost and is back: messages may have been missed.
    virtual void serverReconnected() = 0;

protected:
    ~ChangeListener() = default;
};

struct UserInfo {
    QString keyLink;
    QString login;
    QString departmentKey;
    QString organizationKey;
    QString name;
};

// What a request asked of the server, as the observer records it.
struct ObservedRow {
    int flag = 0;
    QStringList marked;     // marked field names, in the array's order
    QVariantMap values;     // marked field -> value (Unicode)
    QString keyLink;
};
struct ObservedRequest {
    QString kind;  // "SqlRequest", "SqlUpdate", "BlockBeg", "BlockEnd", "PacketExec", "CalcExec"
    QString session;
    QString table;      // SqlUpdate
    QString sql;        // SqlRequest
    QVariantList params;
    QString packet;     // PacketExec name
    QByteArray argument;
    QVector<ObservedRow> rows;
    bool ok = false;
    bool injectedFailure = false;
};

class OrvServer : public QObject {
    Q_OBJECT
public:
    explicit OrvServer(QObject* parent = nullptr);
    ~OrvServer() override;

    // Opens (creating if needed) the database and its schema: a file name for
    // SQLite or "postgresql://USER@HOST:PORT/DBNAME" (password from
    // $ORV_DB_PASSWORD or ~/.pgpass). A database of another schema or with
    // damaged pages is refused.
    bool open(const QString& location);
    void close();
    bool isOpen() const;
    QString lastError() const { return lastError_; }
    // Set when the database opened but cannot take changes.
    QString warning() const { return warning_; }
    QString backendName() const;
    // The version of the schema this server makes and reads.
    static constexpr int kSchemaVersion = 1;

    // Bounds (ms) of waiting for a busy database and of one read; set before open.
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
    void setReadTimeout(int ms) { readTimeoutMs_ = ms; }
    // Checks the connections now (normally a timer does) and restores the
    // broken ones; true when they are up. Never waits on the database server:
    // whether it answers is told by a watch on a thread of its own.
    bool checkConnection();
    // False while the database cannot be reached; linkReason() says why.
    bool isLive() const { return !lost_; }
    QString linkReason() const { return linkReason_; }

    // ---- catalog
    const TableDef* table(const QString& name) const;  // exact name, null when not the server's
    QStringList tableNames() const;

    // ---- users, rights, files
    bool findUser(const QString& login, UserInfo* user, QString* error) const;
    // Null password hash in the user's row: no password needed.
    bool checkPassword(const QString& login, const QString& password) const;
    // The stored form of a password: "sha256:<salt hex>:<hash hex>"; a random salt when none is given.
    static QString makePasswordHash(const QString& password, const QByteArray& salt = QByteArray());
    bool hasRight(const QString& userKey, const QString& right) const;
    // group;name -> file text (Unicode), false when missing.
    bool fileGet(const QString& group, const QString& name, QString* text) const;
    // The same, also giving the file's KeyLink.
    bool fileGet(const QString& group, const QString& name, QString* text, QString* keyLink) const;
    bool filePut(const QString& group, const QString& name, const QString& text);

    // ---- requests (called by sessions)
    // Runs one read-only statement (SELECT or WITH) with bound parameters. Calls
    // onColumns once (even for no rows), then onRow for each row.
    bool select(const QString& session, const QString& sql, const QVariantList& params,
                const std::function<void(const QVector<Column>&)>& onColumns,
                const std::function<void(const ReadRow&)>& onRow, QString* error);
    // Applies the rows as one transaction (or inside the session's open block).
    bool update(const QString& session, const QString& table, const QVector<RowChange>& rows,
                QString* error);
    bool blockBegin(const QString& session);
    bool blockEnd(const QString& session, bool commit);
    // The file store packet and other packets; result code 0 and data on success.
    bool packet(const QString& session, const QString& name, const QByteArray& argument,
                int* code, QString* text);

    // Runs a calc script (UTF-8, texts of args and result in UTF-8) in the
    // server's interpreter. status: 2 finished with a result, 1 without one.
    // False with the error when the script is refused or fails.
    bool calc(const QString& session, const QByteArray& script, const CVar& args, CVar* result, int* status,
              QString* error);

    // ---- sessions: each gets its own connection and hears every change message
    bool attach(const QString& session, ChangeListener* listener, QString* error = nullptr);
    void detach(const QString& session);
    QString newSessionId();

    // ---- demo data: a JSON document of tables, rows, users, rights and files
    bool loadDemo(const QByteArray& json, QString* error);

    // ---- test hooks
    void setRecording(bool on);
    QVector<ObservedRequest> requests() const { return observed_; }
    void clearRequests() { observed_.clear(); }
    // The next n requests (SqlRequest, SqlUpdate, BlockEnd, PacketExec, CalcExec) fail.
    void failNext(int n) { failNext(n, 0); }
    // The same after the next `pass` requests went through (a later step of a sequence).
    void failNext(int n, int pass)
    {
        failNext_ = n;
        passBeforeFailure_ = pass;
    }

    QSqlDatabase database() const;

signals:
    // The database could not be reached (live false, with the reason) or can be again.
    void linkChanged(bool live, const QString& reason);

private:
    struct Session {
        QString connection;
        ChangeListener* listener = nullptr;
        bool inBlock = false;
        bool blockFailed = false;
        QVector<ChangeEvent> events;
    };

    bool createSchema();
    bool openConnections();
    void closeConnections();
    QSqlDatabase connectionOf(const QString& session) const;
    Session* sessionOf(const QString& session);
    bool sendChanges(QSqlDatabase& db, const QVector<ChangeEvent>& events, QString* error);
    void receive(const QByteArray& payload);
    // ---- links (OrvServerLinks.cpp)
    void startWatch();
    void stopWatch();
    void watchTick();
    // Reopens the broken connections (all of them after a loss); true when all are up.
    bool restore(bool all);
    // Whether a connection answers, the session's reads' own one included.
    bool linkSound(const QString& name, bool session, bool listening, QString* why);
    bool reopen(const QString& name, bool session, QString* why);
    bool listenOn(QString* why);
    // Before a session's call: false with the reason when its connection cannot be used.
    bool linkReady(const QString& session, QString* why);
    void setLost(const QString& reason);
    QStringList connectionNames() const;  // the owner's, the listening one, the sessions'
    void drainPending();
    // Tells the watch the sockets of this thread's connections (none while they change).
    void updateSockets(bool none = false);
    // ---- change messages (OrvServerChanges.cpp)
    QByteArray signMessage(const QByteArray& body) const;
    bool verifyMessage(const QByteArray& payload, QByteArray* body) const;
    bool takeInjectedFailure();
    void record(const ObservedRequest& r);
    void dispatch(const QVector<ChangeEvent>& events);
    bool applyRow(QSqlDatabase& db, const TableDef& def, const RowChange& row, ChangeEvent* event, QString* error);
    bool readBack(QSqlDatabase& db, const TableDef& def, const QString& keyLink, QVector<QVariant>* values,
                  QString* error);
    const Column* catalogColumn(const QString& name) const;

    QString connection_;
    QString listenConnection_;
    QString lastError_;
    QString warning_;
    std::unique_ptr<Backend> backend_;
    QTimer* watch_ = nullptr;
    LinkWatch* linkWatch_ = nullptr;
    bool lost_ = false;
    QString linkReason_;
    qint64 lastHealthMs_ = 0;
    bool answering_ = true;
    qint64 lastRestoreMs_ = -1000000;
    QByteArray messageKey_;  // never logged
    qint64 sendSequence_ = 0;
    qint64 clockOffsetMs_ = 0;     // the database's clock minus ours
    qint64 listeningSince_ = -1;   // by the database's clock, -1 when unknown
    QHash<QString, qint64> lastSequence_;  // per sending server: replays are dropped
    // Messages held back until the owner connection can read their rows.
    struct Pending {
        ChangeEvent event;
        bool readRow = false;
    };
    QVector<Pending> pending_;
    int busyTimeoutMs_ = 5000;
    int readTimeoutMs_ = 30000;
    QString instance_;  // tells this process's own messages from others'
    int connectionCounter_ = 0;
    QVector<TableDef> tables_;
    QHash<QString, Session> sessions_;
    QStringList sessionOrder_;
    QVector<ObservedRequest> observed_;
    bool recording_ = false;
    int failNext_ = 0;
    int passBeforeFailure_ = 0;
    int sessionCounter_ = 0;
    QHash<QString, int> byName_;       // exact table name -> index in tables_
    QHash<QString, const Column*> byColumnName_;  // lower-case column name -> first catalog column
};

}  // namespace orv
