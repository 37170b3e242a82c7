// A PostgreSQL server shared by several workstations, through Qt's QPSQL
// driver; LISTEN/NOTIFY carries the change messages between the processes.
#pragma once

#include "../OrvBackend.h"

#include <QHash>
#include <QSet>

#include <memory>

struct pg_conn;
struct pg_result;

namespace orv {

class PostgresBackend : public Backend {
public:
    // From "postgresql://USER@HOST:PORT/DBNAME"; false with the reason.
    bool parse(const QString& location, QString* error);

    QString name() const override { return QStringLiteral("PostgreSQL"); }
    QString location() const override;
    bool openConnection(const QString& connectionName, QString* error) override;
    bool openSessionConnection(const QString& connectionName, QString* error) override;
    QString sqlType(const Column& column) const override;
    QStringList existingColumns(QSqlDatabase& db, const QString& table) override;
    QStringList existingIndexes(QSqlDatabase& db) override;
    bool checkDatabase(QSqlDatabase& db, QString* error, QString* warning) override;
    bool confineSessions(QSqlDatabase& db, const QVector<TableDef>& tables, bool writable, QString* error) override;
    bool begin(QSqlDatabase& db, QString* error) override;
    bool commit(QSqlDatabase& db, QString* error) override;
    void rollback(QSqlDatabase& db) override;
    bool lockSchema(QSqlDatabase& db, QString* error) override;
    void forget(const QString& connectionName) override;
    bool read(QSqlDatabase& db, bool inTransaction, const QString& sql, const QVariantList& params,
              const std::function<void(const QVector<ReadColumn>&)>& onColumns,
              const std::function<void(const ReadRow&)>& onRow, QString* error) override;
    QString readConnection(const QString& connectionName) const override;

    bool hasNotifications() const override { return true; }
    // PostgreSQL takes payloads under 8000 bytes.
    int payloadLimit() const override { return 7900; }
    bool notify(QSqlDatabase& db, const QByteArray& payload, QString* error) override;
    bool listen(QSqlDatabase& db, QObject* context, const std::function<void(const QByteArray&)>& onMessage,
                QString* error) override;

    // ---- links: time limits, health without waiting, the watch's probe, the message key
    std::unique_ptr<LinkProbe> makeProbe() const override;
    bool isSound(QSqlDatabase& db, bool listening, QString* why) override;
    bool loadMessageKey(QSqlDatabase& db, bool writable, QByteArray* key, QString* error) override;
    qint64 serverTimeMs(QSqlDatabase& db) override;
    int socketOf(QSqlDatabase& db) override;
    // libpq options of every connection: a dead or silent server is noticed within seconds.
    static QString connectOptions();
    static QString messageKeyName() { return QStringLiteral("#change-messages"); }

    ~PostgresBackend() override;

    // The role whose rights sessions' reads have: SELECT on the module tables,
    // nothing else. Each session's read connection logs in as a login role of
    // its own that is a member of it only, made when the connection opens and
    // dropped when it closes, so a read can signal no connection but its own.
    // Roles belong to the whole cluster: the names carry the database's tag.
    QString readRole() const;
    // The role whose rights sessions' changes have: the module tables only.
    QString writeRole() const;
    QString loginRolePrefix() const;
    // Secrets of the server: a table only the owner reads.
    static QString secretTable() { return QStringLiteral("OrvSecrets"); }
    static QString channel() { return QStringLiteral("orv_changes"); }

private:
    struct LinkNotices {
        QString fatal;  // the server's reason for ending the connection
    };
    static void onNotice(void* arg, const pg_result* result);
    // The reads' own connection opened again after it was ended from outside.
    pg_conn* reopenRead(QSqlDatabase& db);
    void watchNotices(QSqlDatabase& db);
    QHash<QString, std::shared_ptr<LinkNotices>> links_;  // by connection name

    bool openAs(const QString& connectionName, const QString& user, const QString& password, QString* error,
                const QString& options = QString());
    // The connection roles are made and dropped on (the owner's, opened when needed).
    bool rolesConnection(QSqlDatabase* db, QString* error);
    void dropLoginRole(const QString& role);
    struct Grants {
        QSet<QString> tables;
        QHash<QString, QString> rights;
    };
    Grants grantsOf(QSqlDatabase& db, const QStringList& tables);
    bool checkReadRole(QSqlDatabase& db, const QStringList& closed, QString* error);
    bool checkWriteRole(QSqlDatabase& db, const QStringList& closed, QString* error);

    QString user_;
    QString host_;
    int port_ = 5432;
    QString database_;
    QString rolesConnection_;  // Qt connection name, empty before the set-up
    bool confined_ = false;
    QHash<QString, QStringList> loginRoles_;  // session connection -> its logins (changes, reads)
};

}  // namespace orv
