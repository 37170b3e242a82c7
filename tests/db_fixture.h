// The database a test runs on: a new SQLite file, or a new database on the
// test PostgreSQL server when the suite runs as its "_pg" variant (ctest
// starts that server and names its file in ORV_TEST_PG_ENV).
#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace testdb {

struct PgServer {
    QString dir;       // the cluster's directory
    QString base;      // postgresql://USER@HOST:PORT/
    QString password;
};

// Lines of the file: directory, base location, password.
inline bool pgServer(PgServer* out)
{
    const QString envFile = QString::fromLocal8Bit(qgetenv("ORV_TEST_PG_ENV"));
    if (envFile.isEmpty())
        return false;
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 3)
        return false;
    out->dir = lines.at(0).trimmed();
    out->base = lines.at(1).trimmed();
    out->password = lines.at(2).trimmed();
    return true;
}

inline bool onPostgres()
{
    return !qgetenv("ORV_TEST_PG_ENV").isEmpty();
}

// A fresh database: a file in dir, or a new PostgreSQL database. Empty with the
// reason in *error when the test server cannot be reached.
inline QString fresh(const QTemporaryDir& dir, const QString& name, QString* error = nullptr)
{
    if (!onPostgres())
        return dir.filePath(name);
    PgServer pg;
    if (!pgServer(&pg)) {
        if (error)
            *error = QStringLiteral("the test PostgreSQL server is not described in $ORV_TEST_PG_ENV");
        return QString();
    }
    qputenv("ORV_DB_PASSWORD", pg.password.toUtf8());
    const QString dbName = QStringLiteral("orv_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
    const QString connection = QStringLiteral("testdb-admin");
    bool ok = false;
    {
        const QUrl url(pg.base);
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        admin.setHostName(url.host());
        admin.setPort(url.port(5432));
        admin.setUserName(url.userName());
        admin.setPassword(pg.password);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (admin.open()) {
            QSqlQuery q(admin);
            ok = q.exec(QStringLiteral("CREATE DATABASE %1").arg(dbName));
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = admin.lastError().text();
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok ? pg.base + dbName : QString();
}

}  // namespace testdb
