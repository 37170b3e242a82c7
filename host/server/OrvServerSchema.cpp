/*
 * Describes the tables the server works with and makes the database match that description. The
 * catalog lists tables and columns, the indexes are derived from it together with the orders of
 * the calc scripts, and createSchema compares all of this with the database. If nothing is lacking
 * it stops without opening a transaction; otherwise tables, columns, indexes and the version row
 * are made in one transaction under a schema lock. A database that cannot be written is only
 * checked. The lookups at the end serve requests from the same list of tables.
 */
#include "OrvServerSchema.h"

#include "OrvBackend.h"
#include "OrvCalc.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orv {

namespace {

// Shorthands for the column kinds of the schema.
Column key(const char* name) { return Column{QString::fromLatin1(name), 32, 9}; }
// The initialisers run name, width, type. Type 9 is text with a limit, and applyRow refuses a
// value longer than the width. The width is a uint8_t, so it cannot exceed 255.
Column text(const char* name, uint8_t width = 100) { return Column{QString::fromLatin1(name), width, 9}; }
// Text without a limit here: applyRow checks the length of type 9 only.
Column memo(const char* name) { return Column{QString::fromLatin1(name), 0, 10}; }
// Stored as bytes; columnValue converts with toByteArray.
Column blob(const char* name) { return Column{QString::fromLatin1(name), 0, 11}; }
// A time travels as a double, and columnValue refuses one given as text.
Column time(const char* name) { return Column{QString::fromLatin1(name), 0, 8}; }
// Limited to the signed 32-bit range by columnValue.
Column int32(const char* name) { return Column{QString::fromLatin1(name), 0, 5}; }
// Takes a bool, or a number equal to 0 or 1.
Column boolean(const char* name) { return Column{QString::fromLatin1(name), 0, 1}; }

// The order of the columns is kept as written. Row changes address columns by that position, and
// readBack returns its values in it.
TableDef def(const char* name, std::initializer_list<Column> columns)
{
    TableDef t;
    t.name = QString::fromLatin1(name);
    t.columns = QVector<Column>(columns);
    return t;
}

// One index the schema wants. An empty replaces means there is no older index to drop.
struct IndexDef {
    QString name;
    QString table;
    QString columns;  // as the CREATE INDEX lists them
    QString replaces;  // an older index this one takes the place of
};

// The indexes the schema makes on a table: the orders calc scripts read it in,
// and the columns the library's statements filter by.
QVector<IndexDef> indexesOf(const Backend& backend, const TableDef& def)
{
    QVector<IndexDef> out;
    // The loop below starts at 1, so the first of these orders gets no index from it.
    const QStringList keys = OrvCalc::keysOf(def.name);
    // The scripts' orders say where NULLs go; PostgreSQL's index has to say it too.
    const bool nullsOrder = backend.name() == QLatin1String("PostgreSQL");
    // Their names say so: an index an older server made without the NULLs'
    // order cannot serve the scripts' sorts, and is replaced.
    for (int k = 1; k < keys.size(); ++k) {
        // An order at position 1 for Shifts gives idx_Shifts_key1. On PostgreSQL the index is
        // idx_Shifts_key1_nulls, and the plain name becomes the one it replaces.
        const QString plain = QStringLiteral("idx_%1_key%2").arg(def.name).arg(k);
        out.append({nullsOrder ? plain + QStringLiteral("_nulls") : plain, def.name,
                    OrvCalc::keyColumns(keys[k], nullsOrder), nullsOrder ? plain : QString()});
    }
    for (const QString& index : serverIndexedColumns()) {
        // An entry counts only where the table has all its columns. "groupName,name_" fits
        // OrvFiles and gives idx_OrvFiles_groupName_name_ on (groupName, name_).
        const QStringList parts = index.split(QLatin1Char(','));
        bool all = true;
        for (const QString& p : parts)
            all = all && def.column(p) >= 0;
        if (all)
            out.append({QStringLiteral("idx_%1_%2").arg(def.name, parts.join(QLatin1Char('_'))), def.name,
                        parts.join(QLatin1String(", ")), QString()});
    }
    return out;
}

// Every table, column and index there and the version ours: nothing to make.
// Read outside any transaction, so a start waits for no other workstation's block.
bool schemaIsCurrent(Backend& backend, QSqlDatabase& db, const QVector<TableDef>& tables, int version)
{
    {
        // A query that fails, as it does when OrvSchema is not there yet, just means the schema is
        // not current. The inner block ends the query before the catalog is read.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT version FROM OrvSchema")) || !q.next() || q.value(0).toInt() != version)
            return false;
    }
    // Index and column names are compared in lower case, since a database may fold the spelling of
    // unquoted names.
    const QStringList indexes = backend.existingIndexes(db);
    for (const TableDef& def : tables) {
        const QStringList existing = backend.existingColumns(db, def.name);
        for (const Column& c : def.columns)
            if (!existing.contains(c.name.toLower()))
                return false;
        // An older index that should have been replaced makes the schema out of date even if the
        // new one is already there.
        for (const IndexDef& index : indexesOf(backend, def))
            if (!indexes.contains(index.name.toLower()) ||
                (!index.replaces.isEmpty() && indexes.contains(index.replaces.toLower())))
                return false;
    }
    return true;
}

}  // namespace

// KeyLink has to stay first in each table: applyRow takes column 0 for the key, and createSchema
// makes the column of that name the primary key. A table added here is created in an existing
// database of the same version. A column added to an existing table is not: createSchema refuses a
// versioned database that lacks it.
QVector<TableDef> serverCatalog()
{
    return {
        // Written by the library.
        def("LogbookRecords",
            {key("KeyLink"), key("ShiftKey"), key("WorkerKey"), key("VisaWorkerKey"), key("ReceiverWorkerKey"),
             key("OriginRecordKey"), key("SecondMarkWorkerKey"), time("recordTime"), time("eventTime"),
             time("firstMarkTime"), time("secondMarkTime"), time("executionTime"), memo("html"), int32("status"),
             int32("direction")}),
        def("LogbookWorkshifts",
            {key("KeyLink"), key("DepartmentKey"), key("OpenWorkerKey"), key("CloseWorkerKey"), time("createdAt"),
             time("startTime"), time("endTime")}),
        def("LogbookWorkersWorkshift", {key("KeyLink"), key("WorkshiftKey"), key("WorkerKey"), boolean("opening")}),
        def("LogbookComments",
            {key("KeyLink"), key("WorkerKey"), key("RecordKey"), time("commentTime"), memo("text_"),
             time("readedTime")}),
        def("LogbookFiles", {key("KeyLink"), key("WorkerKey"), key("RecordKey"), text("fileName"), blob("fileData")}),
        def("LogbookCatsTemplate",
            {key("KeyLink"), key("ParentKey"), key("OrgTypeKey"), key("DepartmentKey"), text("nameLoc")}),
        def("LogbookTemplates", {key("KeyLink"), key("CategoryKey"), text("nameLoc"), memo("html")}),
        // Reference tables.
        def("Workers",
            {key("KeyLink"), key("UserKey"), key("DepartmentKey"), boolean("deleted_"), text("lastName"),
             text("firstName"), text("patronymicName"), int32("safetyGroup")}),
        def("Departments", {key("KeyLink"), text("name_"), key("OrganizationKey")}),
        def("Organizations", {key("KeyLink"), text("name_"), key("OrgTypeKey")}),
        def("OrgTypes", {key("KeyLink"), text("name_")}),
        def("Shifts", {key("KeyLink"), key("DepartmentKey"), text("name_"), time("startTime"), time("endTime")}),
        def("Roles", {key("KeyLink"), key("DepartmentKey"), text("name_")}),
        def("WorkerRoles", {key("KeyLink"), key("WorkerKey"), key("RoleKey")}),
        def("Tables", {key("KeyLink"), text("nameLat")}),
        def("Fields", {key("KeyLink"), key("TablesKey"), text("nameLat"), text("nameLoc")}),
        def("TemplateParamCategories", {key("KeyLink"), key("ParentKey"), text("nameLoc")}),
        def("TemplateParams", {key("KeyLink"), key("CategoryKey"), text("nameLoc"), memo("html")}),
        // Previous generation.
        def("OperLogCategories",
            {key("KeyLink"), key("ParentKey"), key("OrgTypeKey"), key("DepartmentKey"), text("name_")}),
        def("OperLogTemplates",
            {key("KeyLink"), key("CategoryKey"), text("name_"), memo("text_"), boolean("canStartShift"),
             boolean("canEndShift"), boolean("isNecessaryFinishTime"), text("icon"), text("completingIcon"),
             memo("completingCommand")}),
        def("OperLogTemplateParams",
            {key("KeyLink"), text("nameLat", 32), text("nameLoc"), memo("param"), text("TableKey"),
             text("FieldTypeKey")}),
        // The server's own.
        def("OrvUsers",
            {key("KeyLink"), text("login"), key("DepartmentKey"), key("OrganizationKey"), text("name_"),
             text("passwordHash", 160)}),
        def("OrvRights", {key("KeyLink"), key("UserKey"), text("name_")}),
        def("OrvFiles", {key("KeyLink"), text("groupName"), text("name_"), memo("data")}),
    };
}

// RecordKey, for example, gives one index on LogbookComments and one on LogbookFiles, the tables
// that have a column of that name.
QStringList serverIndexedColumns()
{
    return {"ShiftKey", "DepartmentKey", "RecordKey", "WorkshiftKey", "recordTime", "WorkerKey",
            "RoleKey", "CategoryKey", "UserKey", "login", "groupName,name_"};
}

// ---------------------------------------------------------------- schema

int TableDef::column(const QString& columnName) const
{
    // A linear search that ignores case, so "keylink" finds KeyLink at 0. The result is the
    // position that RowChange columns use, or -1 when the table has no such column.
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(columnName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// True means the tables, columns and version are as this server expects; on false lastError_ holds
// the reason. A database with another version is refused before anything in it is changed.
bool OrvServer::createSchema()
{
    QSqlDatabase db = database();
    QString why;
    // Rolls back, so it is meant for the steps after begin. The returns before that set lastError_
    // themselves.
    auto fail = [&](const QString& text) {
        lastError_ = text;
        backend_->rollback(db);
        return false;
    };
    QSqlQuery q(db);
    if (!warning_.isEmpty()) {
        // Read-only: the schema must be there whole.
        for (const TableDef& def : qAsConst(tables_)) {
            const QStringList existing = backend_->existingColumns(db, def.name);
            for (const Column& c : def.columns)
                if (!existing.contains(c.name.toLower())) {
                    // An absent table has no existing columns, so the message names its first one,
                    // such as Workers.KeyLink.
                    lastError_ = QStringLiteral("the database cannot be written and lacks %1.%2").arg(def.name, c.name);
                    return false;
                }
        }
        // An absent version table, an empty one and a different number all give the same refusal.
        if (!q.exec(QStringLiteral("SELECT version FROM OrvSchema")) || !q.next() ||
            q.value(0).toInt() != kSchemaVersion) {
            lastError_ = QStringLiteral("the database cannot be written and has no schema version %1").arg(kSchemaVersion);
            return false;
        }
        return true;
    }
    // The usual case once the schema has been made: no transaction and no lock.
    if (schemaIsCurrent(*backend_, db, tables_, kSchemaVersion))
        return true;
    if (!backend_->begin(db, &why)) {
        lastError_ = QStringLiteral("cannot begin the schema: %1").arg(why);
        return false;
    }
    // Processes starting at once on an empty database make the tables one after the other.
    if (!backend_->lockSchema(db, &why))
        return fail(QStringLiteral("cannot lock the schema: %1").arg(why));
    // Looked up again under the lock, because another process may have made the schema while this
    // one waited for it.
    const QStringList versionColumns = backend_->existingColumns(db, QStringLiteral("OrvSchema"));
    // Stays false both when OrvSchema is absent and when it has no row. Either way the version is
    // written at the end.
    bool versioned = false;
    if (!versionColumns.isEmpty()) {
        if (!q.exec(QStringLiteral("SELECT version FROM OrvSchema")))
            return fail(QStringLiteral("cannot read the schema version: %1").arg(q.lastError().text()));
        if (q.next()) {
            const int version = q.value(0).toInt();
            if (version != kSchemaVersion)
                return fail(QStringLiteral("the database has schema version %1; this server reads version %2")
                                .arg(version)
                                .arg(kSchemaVersion));
            versioned = true;
        }
        // The same query object runs the statements below, so its result is closed before tables
        // are altered.
        q.finish();
    }
    for (const TableDef& def : qAsConst(tables_)) {
        const QStringList existing = backend_->existingColumns(db, def.name);
        // No columns means the table does not exist, and it is created whole in the other branch.
        if (!existing.isEmpty()) {
            QStringList missing;
            for (const Column& c : def.columns)
                if (!existing.contains(c.name.toLower()))
                    missing << c.name;
            // A recorded version says the tables were completed, so a gap under it is refused and
            // not filled.
            if (!missing.isEmpty() && versioned)
                return fail(QStringLiteral("the table %1 of the database lacks the columns %2: "
                                           "it is not of this server's schema")
                                .arg(def.name, missing.join(QLatin1String(", "))));
            // A database made before the schema had a version gets the columns it lacks, empty.
            for (const QString& name : missing) {
                const Column& c = def.columns.at(def.column(name));
                // Names cannot be bound as parameters and go into the statement as text. They come
                // from the catalog, not from a request.
                if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                .arg(def.name, c.name, backend_->sqlType(c))))
                    return fail(QStringLiteral("cannot add %1.%2: %3").arg(def.name, c.name, q.lastError().text()));
            }
        } else {
            QStringList cols;
            for (const Column& c : def.columns) {
                // Each line is the name and the backend's type for it, with the key clause added
                // for KeyLink alone.
                QString line = c.name + QLatin1Char(' ') + backend_->sqlType(c);
                if (c.name == QLatin1String("KeyLink"))
                    line += QLatin1String(" PRIMARY KEY");
                cols << line;
            }
            if (!q.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(def.name, cols.join(QLatin1String(", ")))))
                return fail(QStringLiteral("cannot create %1: %2").arg(def.name, q.lastError().text()));
        }
        // Indexes come after the columns, since one may use a column that was added just above.
        for (const IndexDef& index : indexesOf(*backend_, def)) {
            // IF EXISTS and IF NOT EXISTS let this run on a database that has some of the indexes
            // already, or never had the older one.
            if (!index.replaces.isEmpty() && !q.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(index.replaces)))
                return fail(QStringLiteral("cannot drop index %1: %2").arg(index.replaces, q.lastError().text()));
            if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(index.name, index.table, index.columns)))
                return fail(QStringLiteral("cannot create index %1: %2").arg(index.name, q.lastError().text()));
        }
    }
    // The version is written last and in the same transaction, so it is committed together with
    // the tables it vouches for.
    if (!versioned) {
        // A version table that exists but is empty is kept and only gets its row.
        if (versionColumns.isEmpty() && !q.exec(QStringLiteral("CREATE TABLE OrvSchema (version INTEGER NOT NULL)")))
            return fail(QStringLiteral("cannot create OrvSchema: %1").arg(q.lastError().text()));
        q.prepare(QStringLiteral("INSERT INTO OrvSchema (version) VALUES (?)"));
        q.addBindValue(kSchemaVersion);
        if (!q.exec())
            return fail(QStringLiteral("cannot write the schema version: %1").arg(q.lastError().text()));
    }
    // Releases the last statement before the commit.
    q.finish();
    if (!backend_->commit(db, &why))
        return fail(QStringLiteral("cannot commit the schema: %1").arg(why));
    return true;
}

// ---------------------------------------------------------------- catalog

const TableDef* OrvServer::table(const QString& name) const
{
    // byName_ holds positions in tables_, with -1 standing for an unknown name. The pointer
    // returned points into tables_ and stays good only while that vector is unchanged; change
    // events keep such pointers.
    const int i = byName_.value(name, -1);
    return i < 0 ? nullptr : &tables_.at(i);
}

// In the order of tables_, with no private table filtered out.
QStringList OrvServer::tableNames() const
{
    QStringList names;
    for (const TableDef& t : tables_)
        names << t.name;
    return names;
}

// Finds a column by name alone, without its table. A name that several tables share, such as
// DepartmentKey, gets a single answer, and select takes spelling, type and width from it.
const Column* OrvServer::catalogColumn(const QString& name) const
{
    // The name is lowered before the lookup, so "keylink", as PostgreSQL reports it, can find
    // KeyLink. The end iterator must not be dereferenced, hence the test.
    const auto it = byColumnName_.constFind(name.toLower());
    return it == byColumnName_.constEnd() ? nullptr : *it;
}

}  // namespace orv
