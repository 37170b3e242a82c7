#include "OrvServer.h"

#include "OrvBackend.h"
#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <kel.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>

namespace orv {

int TableDef::column(const QString& columnName) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(columnName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

std::atomic<int> g_serverCounter{0};

QString columnList(const TableDef& def)
{
    QStringList names;
    for (const Column& c : def.columns)
        names << c.name;
    return names.join(QLatin1String(", "));
}

QString placeholders(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

bool isPrivateTable(const QString& name)
{
    return name.compare(QLatin1String("OrvUsers"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvRights"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvFiles"), Qt::CaseInsensitive) == 0;
}

// The value as its column stores it; false with the reason when it is not of that type.
bool columnValue(const Column& c, const QVariant& in, QVariant* out, QString* why)
{
    if (in.isNull()) {
        *out = QVariant();
        return true;
    }
    const int t = int(in.type());
    const bool text = t == QVariant::String || t == QVariant::ByteArray;
    switch (c.type) {
    case 1:
        if (t == QVariant::Bool) {
            *out = in;
            return true;
        }
        if (!text && in.canConvert<int>() && (in.toInt() == 0 || in.toInt() == 1)) {
            *out = in.toInt() != 0;
            return true;
        }
        *why = QStringLiteral("expects a boolean");
        return false;
    case 2:
    case 5: {
        bool ok = false;
        const qlonglong v = in.toLongLong(&ok);
        if (text || !ok || v < INT32_MIN || v > INT32_MAX) {
            *why = QStringLiteral("expects an integer");
            return false;
        }
        *out = int(v);
        return true;
    }
    case 8: {
        bool ok = false;
        const double v = in.toDouble(&ok);
        if (text || !ok) {
            *why = QStringLiteral("expects a time");
            return false;
        }
        *out = v;
        return true;
    }
    case 11:
        *out = in.toByteArray();
        return true;
    default:
        *out = in.toString();
        return true;
    }
}

uint8_t inferType(QVariant::Type t)
{
    switch (t) {
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong: return 5;
    case QVariant::Double: return 8;
    case QVariant::ByteArray: return 11;
    default: return 10;
    }
}

QString describe(const QVariantList& params)
{
    QStringList parts;
    for (const QVariant& v : params)
        parts << (v.isNull() ? QStringLiteral("NULL") : v.toString().left(40));
    return parts.join(QLatin1String(", "));
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// A demo value for a column of that type; false with the reason when it does not fit.
bool demoValue(const Column& c, const QJsonValue& v, QVariant* out, QString* why)
{
    if (v.isNull() || v.isUndefined()) {
        *out = QVariant();
        return true;
    }
    switch (c.type) {
    case 1:
        if (v.isBool()) {
            *out = v.toBool();
            return true;
        }
        if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) {
            *out = v.toDouble() != 0;
            return true;
        }
        *why = QStringLiteral("expects true, false, 0 or 1");
        return false;
    case 2:
    case 5: {
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 2147483647.0) {
            *why = QStringLiteral("expects an integer");
            return false;
        }
        *out = int(d);
        return true;
    }
    case 8: {
        if (v.isDouble()) {
            *out = v.toDouble();
            return true;
        }
        const QString s = v.toString().trimmed();
        double base = 0;
        QString rest;
        if (s.startsWith(QLatin1String("@now"))) {
            base = GetKelTime();
            rest = s.mid(4);
        } else if (s.startsWith(QLatin1String("@today"))) {
            const QDateTime now = KelTime_to_DateTime(GetKelTime(), -1);
            base = DateTime_To_KelTime(QDateTime(now.date(), QTime(0, 0), Qt::LocalTime));
            rest = s.mid(6);
        } else {
            *why = QStringLiteral("expects a Kel time, \"@now+N\" or \"@today+N\"");
            return false;
        }
        double offset = 0;
        if (!rest.isEmpty()) {
            bool ok = false;
            offset = rest.toDouble(&ok);
            if (!ok || !(rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-')))) {
                *why = QStringLiteral("has a bad offset \"%1\"").arg(rest);
                return false;
            }
        }
        *out = base + offset;
        return true;
    }
    case 11: {
        if (!v.isString()) {
            *why = QStringLiteral("expects a string");
            return false;
        }
        const QString s = v.toString();
        if (s.startsWith(QLatin1String("base64:")))
            *out = QByteArray::fromBase64(s.mid(7).toLatin1());
        else
            *out = s.toUtf8();
        return true;
    }
    default:
        if (!v.isString()) {
            *why = QStringLiteral("expects a string");
            return false;
        }
        // Every code page needs at least one byte a character.
        if (c.type == 9 && c.width > 0 && v.toString().size() > c.width) {
            *why = QStringLiteral("is longer than %1").arg(c.width);
            return false;
        }
        *out = v.toString();
        return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- life

OrvServer::OrvServer(QObject* parent) : QObject(parent)
{
    const int n = ++g_serverCounter;
    connection_ = QStringLiteral("orv-server-%1").arg(n);
    listenConnection_ = connection_ + QStringLiteral("-listen");
    instance_ = QString::fromLatin1(GenGuid32());
    tables_ = serverCatalog();
    for (int i = 0; i < tables_.size(); ++i) {
        byName_.insert(tables_.at(i).name, i);
        byLowerName_.insert(tables_.at(i).name.toLower(), i);
    }
    // Result columns get the type of the first catalog column of their name.
    for (const TableDef& t : qAsConst(tables_))
        for (const Column& c : t.columns)
            if (!byColumnName_.contains(c.name.toLower()))
                byColumnName_.insert(c.name.toLower(), &c);
}

OrvServer::~OrvServer()
{
    close();
}

QString OrvServer::backendName() const
{
    return backend_ ? backend_->name() : QString();
}

bool OrvServer::open(const QString& location)
{
    close();
    warning_.clear();
    backend_ = makeBackend(location, &lastError_);
    if (!backend_) {
        qWarning().noquote() << "OrvServer:" << lastError_;
        return false;
    }
    backend_->setBusyTimeout(busyTimeoutMs_);
    backend_->setReadTimeout(readTimeoutMs_);
    QStringList readable;
    for (const TableDef& t : qAsConst(tables_))
        if (!isPrivateTable(t.name))
            readable << t.name;
    backend_->setReadable(readable);

    QString why;
    if (!backend_->openConnection(connection_, &why)) {
        lastError_ = why;
        qWarning().noquote() << "OrvServer:" << lastError_;
        close();
        return false;
    }
    QSqlDatabase db = database();
    if (!backend_->checkDatabase(db, &why, &warning_) || !createSchema() ||
        (!backend_->grantReads(db, tables_, &why))) {
        if (!why.isEmpty())
            lastError_ = why;
        qWarning().noquote() << "OrvServer:" << lastError_;
        close();
        return false;
    }
    if (!warning_.isEmpty())
        qWarning().noquote() << "OrvServer:" << warning_;
    if (backend_->hasNotifications()) {
        if (!backend_->openConnection(listenConnection_, &why)) {
            lastError_ = why;
            close();
            return false;
        }
        QSqlDatabase listener = QSqlDatabase::database(listenConnection_, false);
        if (!backend_->listen(listener, this, [this](const QByteArray& p) { receive(p); }, &why)) {
            lastError_ = QStringLiteral("cannot listen for change messages: %1").arg(why);
            close();
            return false;
        }
        // A lost server shows only when a connection is used: look once a second.
        watch_ = new QTimer(this);
        watch_->setInterval(1000);
        connect(watch_, &QTimer::timeout, this, [this] { checkConnection(); });
        watch_->start();
    }
    lastError_.clear();
    return true;
}

void OrvServer::close()
{
    delete watch_;
    watch_ = nullptr;
    closeConnections();
    for (Session& s : sessions_) {
        s.connection.clear();
        s.inBlock = false;
        s.blockFailed = false;
        s.events.clear();
    }
    backend_.reset();
    lost_ = false;
}

void OrvServer::closeConnections()
{
    QStringList names{connection_, listenConnection_};
    for (const Session& s : qAsConst(sessions_))
        if (!s.connection.isEmpty())
            names << s.connection;
    for (const QString& name : names) {
        if (!QSqlDatabase::contains(name))
            continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

bool OrvServer::isOpen() const
{
    return backend_ && QSqlDatabase::contains(connection_) && database().isOpen();
}

QSqlDatabase OrvServer::database() const
{
    return QSqlDatabase::database(connection_, false);
}

QSqlDatabase OrvServer::connectionOf(const QString& session) const
{
    const auto it = sessions_.constFind(session);
    if (it != sessions_.constEnd() && !it->connection.isEmpty())
        return QSqlDatabase::database(it->connection, false);
    return database();
}

OrvServer::Session* OrvServer::sessionOf(const QString& session)
{
    const auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : &*it;
}

bool OrvServer::createSchema()
{
    QSqlDatabase db = database();
    QString why;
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
                    lastError_ = QStringLiteral("the database cannot be written and lacks %1.%2").arg(def.name, c.name);
                    return false;
                }
        }
        if (!q.exec(QStringLiteral("SELECT version FROM OrvSchema")) || !q.next() ||
            q.value(0).toInt() != kSchemaVersion) {
            lastError_ = QStringLiteral("the database cannot be written and has no schema version %1").arg(kSchemaVersion);
            return false;
        }
        return true;
    }
    if (!backend_->begin(db, &why)) {
        lastError_ = QStringLiteral("cannot begin the schema: %1").arg(why);
        return false;
    }
    const QStringList versionColumns = backend_->existingColumns(db, QStringLiteral("OrvSchema"));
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
        q.finish();
    }
    const QStringList indexed = serverIndexedColumns();
    for (const TableDef& def : qAsConst(tables_)) {
        const QStringList existing = backend_->existingColumns(db, def.name);
        if (!existing.isEmpty()) {
            QStringList missing;
            for (const Column& c : def.columns)
                if (!existing.contains(c.name.toLower()))
                    missing << c.name;
            if (!missing.isEmpty() && versioned)
                return fail(QStringLiteral("the table %1 of the database lacks the columns %2: "
                                           "it is not of this server's schema")
                                .arg(def.name, missing.join(QLatin1String(", "))));
            // A database made before the schema had a version gets the columns it lacks, empty.
            for (const QString& name : missing) {
                const Column& c = def.columns.at(def.column(name));
                if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                .arg(def.name, c.name, backend_->sqlType(c))))
                    return fail(QStringLiteral("cannot add %1.%2: %3").arg(def.name, c.name, q.lastError().text()));
            }
        } else {
            QStringList cols;
            for (const Column& c : def.columns) {
                QString line = c.name + QLatin1Char(' ') + backend_->sqlType(c);
                if (c.name == QLatin1String("KeyLink"))
                    line += QLatin1String(" PRIMARY KEY");
                cols << line;
            }
            if (!q.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(def.name, cols.join(QLatin1String(", ")))))
                return fail(QStringLiteral("cannot create %1: %2").arg(def.name, q.lastError().text()));
        }
        // The keys calc scripts read the table in are read through an index of their order.
        const QStringList keys = OrvCalc::keysOf(def.name);
        for (int k = 1; k < keys.size(); ++k) {
            const QString name = QStringLiteral("idx_%1_key%2").arg(def.name).arg(k);
            if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(name, def.name, OrvCalc::keyColumns(keys[k])))) {
                return fail(QStringLiteral("cannot create index %1: %2").arg(name, q.lastError().text()));
            }
        }
        for (const QString& index : indexed) {
            const QStringList parts = index.split(QLatin1Char(','));
            bool all = true;
            for (const QString& p : parts)
                all = all && def.column(p) >= 0;
            if (!all)
                continue;
            const QString name = QStringLiteral("idx_%1_%2").arg(def.name, parts.join(QLatin1Char('_')));
            if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(name, def.name, parts.join(QLatin1String(", ")))))
                return fail(QStringLiteral("cannot create index %1: %2").arg(name, q.lastError().text()));
        }
    }
    if (!versioned) {
        if (versionColumns.isEmpty() && !q.exec(QStringLiteral("CREATE TABLE OrvSchema (version INTEGER NOT NULL)")))
            return fail(QStringLiteral("cannot create OrvSchema: %1").arg(q.lastError().text()));
        q.prepare(QStringLiteral("INSERT INTO OrvSchema (version) VALUES (?)"));
        q.addBindValue(kSchemaVersion);
        if (!q.exec())
            return fail(QStringLiteral("cannot write the schema version: %1").arg(q.lastError().text()));
    }
    q.finish();
    if (!backend_->commit(db, &why))
        return fail(QStringLiteral("cannot commit the schema: %1").arg(why));
    return true;
}

// ---------------------------------------------------------------- catalog

const TableDef* OrvServer::table(const QString& name) const
{
    const int i = byName_.value(name, -1);
    return i < 0 ? nullptr : &tables_.at(i);
}

QStringList OrvServer::tableNames() const
{
    QStringList names;
    for (const TableDef& t : tables_)
        names << t.name;
    return names;
}

const Column* OrvServer::catalogColumn(const QString& name) const
{
    const auto it = byColumnName_.constFind(name.toLower());
    return it == byColumnName_.constEnd() ? nullptr : *it;
}

// ---------------------------------------------------------------- users, rights, files

bool OrvServer::findUser(const QString& login, UserInfo* user, QString* error) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "SELECT KeyLink, login, DepartmentKey, OrganizationKey, name_ FROM OrvUsers WHERE login = ?"));
    q.addBindValue(login);
    if (!q.exec()) {
        if (error)
            *error = QStringLiteral("user lookup failed: %1").arg(q.lastError().text());
        return false;
    }
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("Unknown login \"%1\"").arg(login);
        return false;
    }
    if (user) {
        user->keyLink = q.value(0).toString();
        user->login = q.value(1).toString();
        user->departmentKey = q.value(2).toString();
        user->organizationKey = q.value(3).toString();
        user->name = q.value(4).toString();
    }
    return true;
}

QString OrvServer::makePasswordHash(const QString& password, const QByteArray& salt)
{
    QByteArray s = salt;
    if (s.isEmpty())
        s = QByteArray::fromHex(GenGuid32());
    QByteArray data = s;
    data += password.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    return QStringLiteral("sha256:%1:%2").arg(QString::fromLatin1(s.toHex()), QString::fromLatin1(hash.toHex()));
}

bool OrvServer::checkPassword(const QString& login, const QString& password) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT passwordHash FROM OrvUsers WHERE login = ?"));
    q.addBindValue(login);
    if (!q.exec() || !q.next())
        return false;
    if (q.value(0).isNull())
        return true;
    const QStringList parts = q.value(0).toString().split(QLatin1Char(':'));
    if (parts.size() != 3 || parts.at(0) != QLatin1String("sha256")) {
        qWarning().noquote() << "OrvServer: password hash of" << login << "is not in the sha256:salt:hash form";
        return false;
    }
    QByteArray data = QByteArray::fromHex(parts.at(1).toLatin1());
    data += password.toUtf8();
    const QByteArray actual = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    return constantTimeEqual(actual, QByteArray::fromHex(parts.at(2).toLatin1()));
}

bool OrvServer::hasRight(const QString& userKey, const QString& right) const
{
    if (userKey.isEmpty())
        return false;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT 1 FROM OrvRights WHERE UserKey = ? AND name_ = ?"));
    q.addBindValue(userKey);
    q.addBindValue(right);
    return q.exec() && q.next();
}

bool OrvServer::fileGet(const QString& group, const QString& name, QString* text) const
{
    return fileGet(group, name, text, nullptr);
}

bool OrvServer::fileGet(const QString& group, const QString& name, QString* text, QString* keyLink) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT KeyLink, data FROM OrvFiles WHERE groupName = ? AND name_ = ?"));
    q.addBindValue(group);
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return false;
    if (keyLink)
        *keyLink = q.value(0).toString();
    if (text)
        *text = q.value(1).toString();
    return true;
}

bool OrvServer::filePut(const QString& group, const QString& name, const QString& text)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE OrvFiles SET data = ? WHERE groupName = ? AND name_ = ?"));
    q.addBindValue(text);
    q.addBindValue(group);
    q.addBindValue(name);
    if (!q.exec()) {
        lastError_ = q.lastError().text();
        return false;
    }
    if (q.numRowsAffected() > 0)
        return true;
    q.prepare(QStringLiteral("INSERT INTO OrvFiles (KeyLink, groupName, name_, data) VALUES (?, ?, ?, ?)"));
    q.addBindValue(QString::fromLatin1(GenGuid32()));
    q.addBindValue(group);
    q.addBindValue(name);
    q.addBindValue(text);
    if (!q.exec()) {
        lastError_ = q.lastError().text();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- requests

bool OrvServer::takeInjectedFailure()
{
    if (failNext_ <= 0)
        return false;
    if (passBeforeFailure_ > 0) {
        --passBeforeFailure_;
        return false;
    }
    --failNext_;
    return true;
}

void OrvServer::record(const ObservedRequest& r)
{
    if (recording_)
        observed_.append(r);
}

void OrvServer::setRecording(bool on)
{
    recording_ = on;
}

bool OrvServer::select(const QString& session, const QString& sql, const QVariantList& params,
                       const std::function<void(const QVector<Column>&)>& onColumns,
                       const std::function<void(const QSqlQuery&)>& onRow, QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("SqlRequest");
    obs.session = session;
    obs.sql = sql;
    obs.params = params;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: SqlRequest refused:" << why << "| statement:" << sql;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    if (lost_)
        return fail(QStringLiteral("the connection to the database is lost"));

    // What the statement may do is decided by the database: read-only, only
    // the module tables, bounded in time and in the size of its values.
    QSqlDatabase db = connectionOf(session);
    const Session* s = sessionOf(session);
    const bool inBlock = s && s->inBlock;
    QString why;
    if (!backend_->beginRead(db, inBlock, &why))
        return fail(QStringLiteral("cannot guard the read: %1").arg(why));
    struct EndRead {
        Backend* backend;
        QSqlDatabase& db;
        bool inBlock;
        ~EndRead() { backend->endRead(db, inBlock); }
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ends before the query goes: a failed read leaves nothing for it to free.
    EndRead end{backend_.get(), db, inBlock};
    if (!q.prepare(sql))
        return fail(q.lastError().text());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        return fail(QStringLiteral("%1 (parameters: %2)").arg(q.lastError().text(), describe(params)));

    const QSqlRecord rec = q.record();
    QVector<Column> columns;
    columns.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i);
        const Column* known = catalogColumn(name);
        Column col;
        if (!backend_->resultColumn(q, rec, i, &col)) {
            if (known)
                col = *known;
            else
                col.type = inferType(rec.field(i).type());
        }
        // PostgreSQL folds unquoted names to lower case: the catalog keeps their spelling.
        col.name = known ? known->name : name;
        columns << col;
    }
    if (onColumns)
        onColumns(columns);
    while (q.next())
        if (onRow)
            onRow(q);
    if (q.lastError().isValid())
        return fail(q.lastError().text());
    q.finish();
    obs.ok = true;
    record(obs);
    return true;
}

bool OrvServer::readBack(QSqlDatabase& db, const TableDef& def, const QString& keyLink, QVector<QVariant>* values,
                         QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE KeyLink = ?").arg(columnList(def), def.name));
    q.addBindValue(keyLink);
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("%1: row %2 not found after the change").arg(def.name, keyLink);
        return false;
    }
    values->resize(def.columns.size());
    for (int i = 0; i < def.columns.size(); ++i)
        (*values)[i] = q.value(i);
    return true;
}

bool OrvServer::applyRow(QSqlDatabase& db, const TableDef& def, const RowChange& row, ChangeEvent* event,
                         QString* error)
{
    for (int c : row.columns) {
        if (c < 0 || c >= def.columns.size()) {
            *error = QStringLiteral("%1: bad column index %2").arg(def.name).arg(c);
            return false;
        }
    }
    if (row.values.size() != row.columns.size()) {
        *error = QStringLiteral("%1: values do not match columns").arg(def.name);
        return false;
    }
    QVector<QVariant> typed(row.values.size());
    for (int i = 0; i < row.columns.size(); ++i) {
        const Column& col = def.columns.at(row.columns.at(i));
        // A value goes in as its column's type or not at all.
        QString why;
        if (!columnValue(col, row.values.at(i), &typed[i], &why)) {
            *error = QStringLiteral("%1.%2: %3").arg(def.name, col.name, why);
            return false;
        }
        // Code-page bytes are at least the characters; the session checks the bytes.
        if (col.type == 9 && col.width > 0 && typed.at(i).toString().size() > col.width) {
            *error = QStringLiteral("%1.%2: value longer than %3").arg(def.name, col.name).arg(col.width);
            return false;
        }
    }

    event->table = def.name;
    event->def = &def;
    QSqlQuery q(db);
    QString keyLink = row.keyLink;
    if (row.flag == 1) {
        QStringList names;
        QVariantList values;
        bool hasKey = false;
        for (int i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns.at(i);
            if (c == 0) {
                // An empty marked key gives way to the row's own.
                if (typed.at(i).toString().isEmpty())
                    continue;
                hasKey = true;
                keyLink = typed.at(i).toString();
            }
            names << def.columns.at(c).name;
            values << typed.at(i);
        }
        if (!hasKey) {
            if (keyLink.isEmpty()) {
                *error = QStringLiteral("%1: an insert without KeyLink").arg(def.name);
                return false;
            }
            names.prepend(def.columns.at(0).name);
            values.prepend(keyLink);
        }
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(def.name, names.join(QLatin1String(", ")), placeholders(names.size())));
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            *error = QStringLiteral("%1: insert of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        event->code = 601;
        event->keyLink = keyLink;
        event->marks = QVector<bool>(def.columns.size(), true);
        return readBack(db, def, keyLink, &event->values, error);
    }

    if (keyLink.isEmpty()) {
        *error = QStringLiteral("%1: a change without KeyLink").arg(def.name);
        return false;
    }
    if (row.flag == 2) {
        QStringList sets;
        QVariantList values;
        event->marks = QVector<bool>(def.columns.size(), false);
        for (int i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns.at(i);
            if (c == 0)
                continue;
            sets << def.columns.at(c).name + QStringLiteral(" = ?");
            values << typed.at(i);
            event->marks[c] = true;
        }
        if (sets.isEmpty())
            q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE KeyLink = ?").arg(def.name));
        else
            q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE KeyLink = ?").arg(def.name, sets.join(QLatin1String(", "))));
        for (const QVariant& v : values)
            q.addBindValue(v);
        q.addBindValue(keyLink);
        if (!q.exec()) {
            *error = QStringLiteral("%1: update of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        const bool matched = sets.isEmpty() ? q.next() : q.numRowsAffected() > 0;
        if (!matched) {
            *error = QStringLiteral("%1: no row %2 to update").arg(def.name, keyLink);
            return false;
        }
        q.finish();
        event->code = 602;
        event->keyLink = keyLink;
        return readBack(db, def, keyLink, &event->values, error);
    }

    if (row.flag == 4) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE KeyLink = ?").arg(def.name));
        q.addBindValue(keyLink);
        if (!q.exec()) {
            *error = QStringLiteral("%1: delete of %2 failed: %3").arg(def.name, keyLink, q.lastError().text());
            return false;
        }
        if (q.numRowsAffected() <= 0) {
            *error = QStringLiteral("%1: no row %2 to delete").arg(def.name, keyLink);
            return false;
        }
        event->code = 603;
        event->keyLink = keyLink;
        return true;
    }

    *error = QStringLiteral("%1: bad row flag %2").arg(def.name).arg(row.flag);
    return false;
}


bool OrvServer::update(const QString& session, const QString& tableName, const QVector<RowChange>& rows,
                       QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("SqlUpdate");
    obs.session = session;
    obs.table = tableName;
    const TableDef* def = table(tableName);
    for (const RowChange& r : rows) {
        ObservedRow o;
        o.flag = r.flag;
        o.keyLink = r.keyLink;
        for (int i = 0; i < r.columns.size(); ++i) {
            const int c = r.columns.at(i);
            const QString name = def && c >= 0 && c < def->columns.size() ? def->columns.at(c).name
                                                                          : QStringLiteral("#%1").arg(c);
            o.marked << name;
            o.values.insert(name, r.values.value(i));
        }
        obs.rows << o;
    }
    Session* s = sessionOf(session);
    const bool inBlock = s && s->inBlock;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: SqlUpdate refused:" << why;
        if (inBlock)
            s->blockFailed = true;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!def)
        return fail(QStringLiteral("\"%1\" is not a table of this server").arg(tableName));
    if (isPrivateTable(tableName))
        return fail(QStringLiteral("the table %1 is not writable").arg(tableName));
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    if (lost_)
        return fail(QStringLiteral("the connection to the database is lost"));
    if (inBlock && s->blockFailed)
        return fail(QStringLiteral("the block has failed already"));

    QSqlDatabase db = connectionOf(session);
    QString why;
    if (!inBlock && !backend_->begin(db, &why))
        return fail(QStringLiteral("cannot begin a transaction: %1").arg(why));
    QVector<ChangeEvent> events;
    events.reserve(rows.size());
    for (const RowChange& r : rows) {
        ChangeEvent e;
        e.writerSession = session;
        if (!applyRow(db, *def, r, &e, &why)) {
            if (!inBlock)
                backend_->rollback(db);
            return fail(why);
        }
        events << e;
    }
    if (inBlock) {
        s->events += events;
    } else {
        if (!sendChanges(db, events, &why) || !backend_->commit(db, &why)) {
            backend_->rollback(db);
            return fail(QStringLiteral("commit failed: %1").arg(why));
        }
        dispatch(events);
    }
    obs.ok = true;
    record(obs);
    return true;
}

bool OrvServer::blockBegin(const QString& session)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("BlockBeg");
    obs.session = session;
    Session* s = sessionOf(session);
    auto refuse = [&](const QString& why) {
        qWarning().noquote() << "OrvServer: BlockBeg refused:" << why;
        record(obs);
        return false;
    };
    if (!isOpen())
        return refuse(QStringLiteral("the server is not open"));
    if (!s)
        return refuse(QStringLiteral("the session %1 is not attached").arg(session));
    if (s->inBlock)
        return refuse(QStringLiteral("a block is open already"));
    if (lost_)
        return refuse(QStringLiteral("the connection to the database is lost"));
    QSqlDatabase db = connectionOf(session);
    QString why;
    // Waits for another writer within the busy bound.
    if (!backend_->begin(db, &why))
        return refuse(why);
    s->inBlock = true;
    s->blockFailed = false;
    s->events.clear();
    obs.ok = true;
    record(obs);
    return true;
}

bool OrvServer::blockEnd(const QString& session, bool commit)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("BlockEnd");
    obs.session = session;
    Session* s = sessionOf(session);
    const bool injected = takeInjectedFailure();
    if (injected)
        obs.injectedFailure = true;
    if (!s || !s->inBlock) {
        qWarning().noquote() << "OrvServer: BlockEnd without an open block of this session";
        record(obs);
        return false;
    }
    if (injected)
        s->blockFailed = true;
    QSqlDatabase db = connectionOf(session);
    bool ok = false;
    if (commit && !s->blockFailed) {
        QString why;
        ok = sendChanges(db, s->events, &why) && backend_->commit(db, &why);
        if (!ok) {
            qWarning().noquote() << "OrvServer: block commit failed:" << why;
            backend_->rollback(db);
        }
    } else {
        backend_->rollback(db);
        // An asked rollback is a success; a failed block is not.
        ok = !commit && !s->blockFailed;
        if (s->blockFailed)
            qWarning().noquote() << "OrvServer: block rolled back after a failure";
    }
    const QVector<ChangeEvent> events = ok && commit ? s->events : QVector<ChangeEvent>();
    s->inBlock = false;
    s->blockFailed = false;
    s->events.clear();
    obs.ok = ok;
    record(obs);
    dispatch(events);
    return ok;
}


bool OrvServer::packet(const QString& session, const QString& name, const QByteArray& argument, int* code,
                       QString* text)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("PacketExec");
    obs.session = session;
    obs.packet = name;
    obs.argument = argument;
    int c = 0;
    QString t;
    bool accepted = true;
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        accepted = false;
        c = -1;
        t = QStringLiteral("injected failure");
    } else if (name == QLatin1String("FileGet")) {
        const QString arg = QString::fromUtf8(argument);
        const int sep = arg.indexOf(QLatin1Char(';'));
        if (sep < 0) {
            c = 2;
            t = QStringLiteral("FileGet expects \"group;name\"");
        } else if (!fileGet(arg.left(sep), arg.mid(sep + 1), &t)) {
            c = 1;
            t = QStringLiteral("file \"%1\" not found").arg(arg);
        }
    } else {
        accepted = false;
        c = -1;
        t = QStringLiteral("unknown packet \"%1\"").arg(name);
    }
    if (c != 0)
        qWarning().noquote() << "OrvServer: PacketExec" << name << "failed:" << t;
    if (code)
        *code = c;
    if (text)
        *text = t;
    obs.ok = accepted && c == 0;
    record(obs);
    return accepted;
}

// ---------------------------------------------------------------- calc scripts

namespace {

CalcValue fromVar(const CVar& v)
{
    switch (v.type) {
    case CVAR_DOUBLE: return CalcValue::number(v.d);
    case CVAR_TEXT: return CalcValue::text(QString::fromUtf8(v.str));
    case CVAR_LIST: {
        CalcValue l;
        l.type = CalcValue::List;
        for (const CVar& e : v.list)
            l.list << fromVar(e);
        return l;
    }
    default: return CalcValue();
    }
}

// Tables and records stay on the server: a result carries only numbers, texts and lists.
bool toVar(const CalcValue& v, CVar* out)
{
    CVarClear(out);
    switch (v.type) {
    case CalcValue::None: return true;
    case CalcValue::Double: CVarSetDouble(out, v.d); return true;
    case CalcValue::Text: {
        const QByteArray b = v.s.toUtf8();
        CVarSetStr(out, b.constData(), b.size());
        return true;
    }
    case CalcValue::List:
        CVarSetArr(out, v.list.size());
        for (int i = 0; i < v.list.size(); ++i)
            if (!toVar(v.list[i], CVarArrItem(out, i)))
                return false;
        return true;
    default: return false;
    }
}

QVariantList describeArgs(const CVar& v)
{
    QVariantList out;
    for (const CVar& e : v.list)
        out << (e.type == CVAR_DOUBLE ? QVariant(e.d) : e.type == CVAR_TEXT ? QVariant(QString::fromUtf8(e.str)) : QVariant());
    return out;
}

}  // namespace

bool OrvServer::calc(const QString& session, const QByteArray& script, const CVar& args, CVar* result, int* status,
                     QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("CalcExec");
    obs.session = session;
    obs.argument = script;
    obs.params = describeArgs(args);
    if (result)
        CVarClear(result);
    if (status)
        *status = -1;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: CalcExec refused:" << why;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    QVector<CalcValue> values;
    if (args.type == CVAR_LIST)
        for (const CVar& e : args.list)
            values << fromVar(e);
    else if (args.type != CVAR_NONE)
        values << fromVar(args);
    OrvCalc interpreter(connectionOf(session), [this](const QString& name) -> const TableDef* {
        return isPrivateTable(name) ? nullptr : table(name);
    });
    CalcValue value;
    bool hasResult = false;
    QString why;
    if (!interpreter.run(script, values, &value, &hasResult, &why))
        return fail(why);
    CVar out;
    if (!toVar(value, &out))
        return fail(QStringLiteral("the result is neither a number, a text nor a list"));
    if (result)
        *result = out;
    if (status)
        *status = hasResult ? 2 : 1;
    obs.ok = true;
    record(obs);
    return true;
}

// ---------------------------------------------------------------- sessions

bool OrvServer::attach(const QString& session, ChangeListener* listener, QString* error)
{
    if (session.isEmpty() || sessions_.contains(session)) {
        if (error)
            *error = QStringLiteral("the session %1 is attached already").arg(session);
        return false;
    }
    Session s;
    s.listener = listener;
    if (isOpen()) {
        // Its own connection: no session reads another's open block.
        const QString name = QStringLiteral("%1-s%2").arg(connection_).arg(++connectionCounter_);
        QString why;
        if (!backend_->openConnection(name, &why)) {
            if (QSqlDatabase::contains(name))
                QSqlDatabase::removeDatabase(name);
            if (error)
                *error = why;
            qWarning().noquote() << "OrvServer: no connection for a session:" << why;
            return false;
        }
        s.connection = name;
    }
    sessions_.insert(session, s);
    sessionOrder_ << session;
    return true;
}

void OrvServer::detach(const QString& session)
{
    const auto it = sessions_.find(session);
    if (it == sessions_.end())
        return;
    const QString name = it->connection;
    if (it->inBlock && !name.isEmpty()) {
        // A session that goes away leaves no open block behind.
        qWarning().noquote() << "OrvServer: session" << session << "left with an open block; rolled back";
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (backend_)
            backend_->rollback(db);
    }
    sessions_.erase(it);
    sessionOrder_.removeAll(session);
    if (!name.isEmpty() && QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QString OrvServer::newSessionId()
{
    ++sessionCounter_;
    // Unique beyond this process, for when sessions of several clients share a server.
    return QString::fromLatin1(GenGuid32());
}

void OrvServer::dispatch(const QVector<ChangeEvent>& events)
{
    if (events.isEmpty())
        return;
    const QStringList order = sessionOrder_;
    for (const QString& id : order) {
        // A listener may detach while it hears.
        const Session* s = sessionOf(id);
        if (!s || !s->listener)
            continue;
        ChangeListener* listener = s->listener;
        for (const ChangeEvent& e : events)
            listener->changeCommitted(e);
    }
}

// ---------------------------------------------------------------- demo data

bool OrvServer::loadDemo(const QByteArray& json, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: demo data refused:" << why;
        return false;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(QStringLiteral("bad JSON at %1: %2").arg(pe.offset).arg(pe.errorString()));
    if (!doc.isObject() || !doc.object().value(QLatin1String("tables")).isObject())
        return fail(QStringLiteral("expected {\"tables\": {...}}"));
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));

    struct Prepared {
        const TableDef* def;
        QString keyLink;
        QStringList names;
        QVariantList values;
    };
    QVector<Prepared> rows;
    const QJsonObject tables = doc.object().value(QLatin1String("tables")).toObject();
    for (auto t = tables.begin(); t != tables.end(); ++t) {
        const TableDef* def = table(t.key());
        if (!def)
            return fail(QStringLiteral("\"%1\" is not a table of this server").arg(t.key()));
        if (!t.value().isArray())
            return fail(QStringLiteral("%1: expected an array of rows").arg(t.key()));
        const QJsonArray list = t.value().toArray();
        for (int n = 0; n < list.size(); ++n) {
            if (!list.at(n).isObject())
                return fail(QStringLiteral("%1[%2]: expected an object").arg(t.key()).arg(n));
            const QJsonObject obj = list.at(n).toObject();
            Prepared p{def, QString(), {}, {}};
            for (auto f = obj.begin(); f != obj.end(); ++f) {
                const int c = def->column(f.key());
                if (c < 0)
                    return fail(QStringLiteral("%1[%2]: no column \"%3\"").arg(t.key()).arg(n).arg(f.key()));
                const Column& col = def->columns.at(c);
                QVariant v;
                QString why;
                if (!demoValue(col, f.value(), &v, &why))
                    return fail(QStringLiteral("%1[%2].%3 %4").arg(t.key()).arg(n).arg(col.name, why));
                if (c == 0)
                    p.keyLink = v.toString();
                p.names << col.name;
                p.values << v;
            }
            if (p.keyLink.isEmpty())
                return fail(QStringLiteral("%1[%2]: no KeyLink").arg(t.key()).arg(n));
            rows << p;
        }
    }

    QSqlDatabase db = database();
    QString why;
    if (!backend_->begin(db, &why))
        return fail(why);
    QSqlQuery q(db);
    for (const Prepared& p : qAsConst(rows)) {
        // Loading again replaces the rows of the same keys.
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE KeyLink = ?").arg(p.def->name));
        q.addBindValue(p.keyLink);
        bool ok = q.exec();
        if (ok) {
            q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(p.def->name, p.names.join(QLatin1String(", ")), placeholders(p.names.size())));
            for (const QVariant& v : p.values)
                q.addBindValue(v);
            ok = q.exec();
        }
        if (!ok) {
            const QString why = QStringLiteral("%1 %2: %3").arg(p.def->name, p.keyLink, q.lastError().text());
            q.finish();
            backend_->rollback(db);
            return fail(why);
        }
    }
    if (!backend_->commit(db, &why)) {
        backend_->rollback(db);
        return fail(why);
    }
    return true;
}

}  // namespace orv
