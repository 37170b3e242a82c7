// What the server asks of a database: connections, transactions that take the
// write lock, guarded reads, column types, and the messages between processes.
// The server's SQL is portable (`?` placeholders); what differs lives here.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QObject;

namespace orv {

struct Column;
struct TableDef;

// A value as the database gave it, without a QVariant: a text (valid UTF-8)
// or a blob points into the database's buffer, good until the next row.
struct RawValue {
    enum Kind : uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Null;
    qint64 i = 0;
    double d = 0;
    const char* p = nullptr;
    int len = 0;
};

// One row of a read: its values by column.
class ReadRow {
public:
    virtual QVariant value(int column) const = 0;
    // The value without a copy; false where only value() can give it.
    virtual bool raw(int column, RawValue* v) const
    {
        Q_UNUSED(column)
        Q_UNUSED(v)
        return false;
    }

protected:
    ~ReadRow() = default;
};

// A result column as the database describes it.
struct ReadColumn {
    QString name;
    bool declared = false;  // the database knows its data-library type and width
    uint8_t type = 0;
    uint8_t width = 0;
    QVariant::Type valueType = QVariant::Invalid;  // otherwise what its values are
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual QString name() const = 0;
    // Where the data lives, for messages (never with a password).
    virtual QString location() const = 0;

    // A new connection under that Qt connection name, opened and set up.
    virtual bool openConnection(const QString& connectionName, QString* error) = 0;
    // A session's connection: where the database has logins, one that can
    // reach the module tables only.
    virtual bool openSessionConnection(const QString& connectionName, QString* error)
    {
        return openConnection(connectionName, error);
    }

    virtual QString sqlType(const Column& column) const = 0;
    // Column names of a table in the database, lower case; empty when it is missing.
    virtual QStringList existingColumns(QSqlDatabase& db, const QString& table) = 0;
    // Names of the indexes of the database's tables, lower case; empty when unknown.
    virtual QStringList existingIndexes(QSqlDatabase& db)
    {
        Q_UNUSED(db)
        return {};
    }
    // Refuses a damaged database; a warning when it opens read-only.
    virtual bool checkDatabase(QSqlDatabase& db, QString* error, QString* warning) = 0;
    // After the tables exist: what the sessions' connections may touch.
    // writable: false when the database takes no changes (nothing is made then).
    virtual bool confineSessions(QSqlDatabase& db, const QVector<TableDef>& tables, bool writable,
                                 QString* error) = 0;

    // A transaction that holds the write lock from its start; a busy database
    // is waited for within the connection's bound.
    virtual bool begin(QSqlDatabase& db, QString* error) = 0;
    virtual bool commit(QSqlDatabase& db, QString* error) = 0;
    // Inside the schema's transaction: no other process changes the schema until it ends.
    virtual bool lockSchema(QSqlDatabase& db, QString* error)
    {
        Q_UNUSED(db)
        Q_UNUSED(error)
        return true;
    }
    // The connection of that name is gone.
    virtual void forget(const QString& connectionName) { Q_UNUSED(connectionName) }
    virtual void rollback(QSqlDatabase& db) = 0;

    // A session's read: exactly one statement, read-only, bounded in time, in
    // the size of its values and of its result, and only of the tables
    // `readable` names. inTransaction: inside the session's open block (on
    // the connection the block is on). Calls onColumns once, then onRow for
    // each row; false with the reason when the database refused or stopped it.
    virtual bool read(QSqlDatabase& db, bool inTransaction, const QString& sql, const QVariantList& params,
                      const std::function<void(const QVector<ReadColumn>&)>& onColumns,
                      const std::function<void(const ReadRow&)>& onRow, QString* error) = 0;
    // The Qt connection a session's reads go to: its own one where the
    // database has logins, so that reads run under a role that can only read.
    virtual QString readConnection(const QString& connectionName) const { return connectionName; }

    // ---- change messages between processes (none on an embedded database)
    virtual bool hasNotifications() const { return false; }
    // Largest payload one message carries.
    virtual int payloadLimit() const { return 0; }
    // Queued with the transaction: sent at its commit, dropped at a rollback.
    virtual bool notify(QSqlDatabase& db, const QByteArray& payload, QString* error)
    {
        Q_UNUSED(db)
        Q_UNUSED(payload)
        Q_UNUSED(error)
        return true;
    }
    // Calls onMessage for every message of any process (this one included).
    virtual bool listen(QSqlDatabase& db, QObject* context, const std::function<void(const QByteArray&)>& onMessage,
                        QString* error)
    {
        Q_UNUSED(db)
        Q_UNUSED(context)
        Q_UNUSED(onMessage)
        Q_UNUSED(error)
        return true;
    }
    // ---- links to a shared database (an embedded one has none to lose)
    // Looks at the database server over a link of its own, from a worker
    // thread; every step of it is bounded in time.
    class LinkProbe {
    public:
        virtual ~LinkProbe() = default;
        // False with the reason when the server did not answer in time;
        // serverTimeMs: the server's clock when it answered.
        virtual bool check(QString* why, qint64* serverTimeMs) = 0;
    };
    virtual std::unique_ptr<LinkProbe> makeProbe() const { return nullptr; }
    // Without waiting on the server: false with the reason when the connection
    // is known to be broken. listening: the driver reads that connection itself.
    virtual bool isSound(QSqlDatabase& db, bool listening, QString* why);
    // The key change messages are signed with: made at the first start, kept
    // where only the database owner reads it.
    // The socket under the connection, -1 when there is none to see.
    virtual int socketOf(QSqlDatabase& db)
    {
        Q_UNUSED(db)
        return -1;
    }
    // The database server's clock (ms since the epoch), -1 when unknown: the
    // time a change message carries is of one clock for every workstation.
    virtual qint64 serverTimeMs(QSqlDatabase& db)
    {
        Q_UNUSED(db)
        return -1;
    }
    virtual bool loadMessageKey(QSqlDatabase& db, bool writable, QByteArray* key, QString* error)
    {
        Q_UNUSED(db)
        Q_UNUSED(writable)
        Q_UNUSED(key)
        Q_UNUSED(error)
        return true;
    }

    // Bounds of waiting for a busy database and of one read, in milliseconds.
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
    int busyTimeout() const { return busyTimeoutMs_; }
    void setReadTimeout(int ms) { readTimeoutMs_ = ms; }
    int readTimeout() const { return readTimeoutMs_; }
    // Largest text or blob a read may make, and largest sum of the values of its result.
    static constexpr int kMaxValueBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxResultBytes = 4LL * kMaxValueBytes;

    // The tables sessions may read (the module tables).
    void setReadable(const QStringList& tables) { readable_ = tables; }
    const QStringList& readable() const { return readable_; }

protected:
    int busyTimeoutMs_ = 5000;
    int readTimeoutMs_ = 30000;
    QStringList readable_;
};

// "postgresql://USER@HOST:PORT/DBNAME" (password from $ORV_DB_PASSWORD or
// ~/.pgpass) or a file name for SQLite. Null with the reason when the text is
// not a location.
std::unique_ptr<Backend> makeBackend(const QString& location, QString* error);
bool isPostgresLocation(const QString& location);

}  // namespace orv
