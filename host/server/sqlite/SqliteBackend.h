// The embedded database: one SQLite file in WAL mode, readers beside one writer.
#pragma once

#include "../OrvBackend.h"

#include <QHash>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class QSqlQuery;
class QSqlRecord;

namespace orv {

class SqliteBackend : public Backend {
public:
    explicit SqliteBackend(const QString& path);
    ~SqliteBackend() override;

    QString name() const override { return QStringLiteral("SQLite"); }
    QString location() const override { return path_; }
    bool openConnection(const QString& connectionName, QString* error) override;
    QString sqlType(const Column& column) const override;
    QStringList existingColumns(QSqlDatabase& db, const QString& table) override;
    QStringList existingIndexes(QSqlDatabase& db) override;
    bool checkDatabase(QSqlDatabase& db, QString* error, QString* warning) override;
    bool confineSessions(QSqlDatabase& db, const QVector<TableDef>& tables, bool writable, QString* error) override;
    bool begin(QSqlDatabase& db, QString* error) override;
    bool commit(QSqlDatabase& db, QString* error) override;
    void rollback(QSqlDatabase& db) override;
    void forget(const QString& connectionName) override { guards_.remove(connectionName); }
    bool read(QSqlDatabase& db, bool inTransaction, const QString& sql, const QVariantList& params,
              const std::function<void(const QVector<ReadColumn>&)>& onColumns,
              const std::function<void(const ReadRow&)>& onRow, QString* error) override;

    struct ReadGuard;

private:
    bool beginRead(QSqlDatabase& db, QString* error);
    void endRead(QSqlDatabase& db);
    // The statement's program opens no table but the module tables and their indexes.
    bool readsOnlyModuleTables(sqlite3* h, ReadGuard* guard, const QString& sql, QString* error);
    // Declared type and width of a result column; false when it has none.
    bool resultColumn(sqlite3_stmt* stmt, int index, Column* column) const;

    QString path_;
    // Per connection: what its authorizer and progress handler look at.
    QHash<QString, std::shared_ptr<ReadGuard>> guards_;
};

}  // namespace orv
