/*
 * Picks the database backend from the text of a location: a Postgres address makes a
 * PostgresBackend, other non-empty text is a file name for SQLite. An empty text or an address
 * that does not parse gives null.
 */
#include "OrvBackend.h"

#include "postgres/PostgresBackend.h"
#include "sqlite/SqliteBackend.h"

#include <QSqlQuery>

namespace orv {

bool Backend::isSound(QSqlDatabase& db, bool, QString* why)
{
    if (db.isOpen())
        return true;
    if (why)
        *why = QStringLiteral("the connection is closed");
    return false;
}

bool isPostgresLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<Backend> makeBackend(const QString& location, QString* error)
{
    if (isPostgresLocation(location)) {
        auto pg = std::make_unique<PostgresBackend>();
        QString normal = location;
        // The 8 characters replaced are the scheme's name, so parse sees one spelling; the rest
        // stays.
        if (normal.startsWith(QLatin1String("postgres://")))
            normal.replace(0, 8, QStringLiteral("postgresql"));
        if (!pg->parse(normal, error))
            return nullptr;
        return pg;
    }
    if (location.isEmpty()) {
        *error = QStringLiteral("no database given");
        return nullptr;
    }
    return std::make_unique<SqliteBackend>(location);
}

}  // namespace orv
