// The embedded database: one SQLite file in WAL mode, readers beside one writer.
#pragma once

#include "../OrvBackend.h"

#include <QHash>

#include <memory>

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
    bool beginRead(QSqlDatabase& db, bool inTransaction, QString* error) override;
    void endRead(QSqlDatabase& db, bool inTransaction) override;
    bool resultColumn(const QSqlQuery& q, const QSqlRecord& rec, int index, Column* column) const override;

    struct ReadGuard;

private:
    QString path_;
    // Per connection: what its authorizer and progress handler look at.
    QHash<QString, std::shared_ptr<ReadGuard>> guards_;
};

}  // namespace orv
