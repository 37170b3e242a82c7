#include "OrvServer.h"

#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <OrvCliSes.h>
#include <kel.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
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

QString sqlType(const Column& c)
{
    switch (c.type) {
    case 1: return QStringLiteral("BOOLEAN");
    case 2:
    case 5: return QStringLiteral("INTEGER");
    case 8: return QStringLiteral("DOUBLE PRECISION");
    case 9: return QStringLiteral("VARCHAR(%1)").arg(c.width);
    case 11: return QStringLiteral("BLOB");
    default: return QStringLiteral("TEXT");
    }
}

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

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Skips one comment at i; true when there was one.
bool skipComment(const QString& s, int& i)
{
    const int n = s.size();
    if (i + 1 < n && s.at(i) == QLatin1Char('-') && s.at(i + 1) == QLatin1Char('-')) {
        while (i < n && s.at(i) != QLatin1Char('\n'))
            ++i;
        return true;
    }
    if (i + 1 < n && s.at(i) == QLatin1Char('/') && s.at(i + 1) == QLatin1Char('*')) {
        const int end = s.indexOf(QLatin1String("*/"), i + 2);
        i = end < 0 ? n : end + 2;
        return true;
    }
    return false;
}

void skipSpaceAndComments(const QString& s, int& i)
{
    while (i < s.size()) {
        if (s.at(i).isSpace())
            ++i;
        else if (!skipComment(s, i))
            break;
    }
}

// Checks that the text is one SELECT or WITH statement and collects its
// identifiers in order of appearance; *end is where the statement ends (its
// ';' or the end). Empty result: fine; else the refusal.
QString scanReadOnly(const QString& sql, QStringList* identifiers, int* end, QStringList* literals)
{
    int i = 0;
    skipSpaceAndComments(sql, i);
    int start = i;
    while (i < sql.size() && isIdentPart(sql.at(i)))
        ++i;
    const QString first = sql.mid(start, i - start).toUpper();
    if (first != QLatin1String("SELECT") && first != QLatin1String("WITH"))
        return QStringLiteral("only one SELECT or WITH statement is allowed");
    const int n = sql.size();
    *end = n;
    bool ended = false;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (skipComment(sql, i))
            continue;
        if (ended)
            return QStringLiteral("only one statement is allowed");
        if (c == QLatin1Char(';')) {
            ended = true;
            *end = i;
            ++i;
        } else if (c == QLatin1Char('\'')) {
            // A doubled quote inside a literal ends and restarts it: same result.
            const int end = sql.indexOf(QLatin1Char('\''), i + 1);
            literals->append(sql.mid(i + 1, (end < 0 ? n : end) - i - 1));
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const int end = sql.indexOf(close, i + 1);
            if (end < 0) {
                i = n;
            } else {
                identifiers->append(sql.mid(i + 1, end - i - 1));
                i = end + 1;
            }
        } else if (isIdentStart(c)) {
            start = i;
            while (i < n && isIdentPart(sql.at(i)))
                ++i;
            identifiers->append(sql.mid(start, i - start));
        } else {
            ++i;
        }
    }
    return QString();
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

// Restores a connection's query_only setting when a read ends.
class QueryOnlyGuard {
public:
    explicit QueryOnlyGuard(const QSqlDatabase& db) : db_(db)
    {
        QSqlQuery q(db_);
        ok_ = q.exec(QStringLiteral("PRAGMA query_only = ON"));
    }
    ~QueryOnlyGuard()
    {
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("PRAGMA query_only = OFF")))
            qWarning() << "OrvServer: could not reset query_only:" << q.lastError().text();
    }
    bool ok() const { return ok_; }

private:
    QSqlDatabase db_;
    bool ok_ = false;
};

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
    connection_ = QStringLiteral("orv-server-%1").arg(++g_serverCounter);
    tables_ = serverCatalog();
    for (int i = 0; i < tables_.size(); ++i) {
        byName_.insert(tables_.at(i).name, i);
        byLowerName_.insert(tables_.at(i).name.toLower(), i);
    }
}

OrvServer::~OrvServer()
{
    close();
}

bool OrvServer::open(const QString& path)
{
    close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(path);
        if (!db.open()) {
            lastError_ = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
            qWarning().noquote() << "OrvServer:" << lastError_;
            return false;
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            qWarning().noquote() << "OrvServer: WAL not available:" << q.lastError().text();
    }
    if (!createSchema()) {
        qWarning().noquote() << "OrvServer:" << lastError_;
        close();
        return false;
    }
    lastError_.clear();
    return true;
}

void OrvServer::close()
{
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (!blockOwner_.isEmpty())
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    blockOwner_.clear();
    blockFailed_ = false;
    blockEvents_.clear();
}

bool OrvServer::isOpen() const
{
    return QSqlDatabase::contains(connection_) && database().isOpen();
}

QSqlDatabase OrvServer::database() const
{
    return QSqlDatabase::database(connection_, false);
}

bool OrvServer::createSchema()
{
    QSqlDatabase db = database();
    if (!db.transaction()) {
        lastError_ = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    const QStringList indexed = serverIndexedColumns();
    for (const TableDef& def : qAsConst(tables_)) {
        QStringList cols;
        for (const Column& c : def.columns) {
            QString line = c.name + QLatin1Char(' ') + sqlType(c);
            if (c.name == QLatin1String("KeyLink"))
                line += QLatin1String(" PRIMARY KEY");
            cols << line;
        }
        const QString create =
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(def.name, cols.join(QLatin1String(", ")));
        if (!q.exec(create)) {
            lastError_ = QStringLiteral("cannot create %1: %2").arg(def.name, q.lastError().text());
            db.rollback();
            return false;
        }
        // A database made before a column was added gets it, empty.
        QStringList existing;
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(def.name)))
            while (q.next())
                existing << q.value(1).toString().toLower();
        for (const Column& c : def.columns) {
            if (existing.isEmpty() || existing.contains(c.name.toLower()))
                continue;
            if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(def.name, c.name, sqlType(c)))) {
                lastError_ = QStringLiteral("cannot add %1.%2: %3").arg(def.name, c.name, q.lastError().text());
                db.rollback();
                return false;
            }
        }
        // The keys calc scripts read the table in are read through an index of their order.
        const QStringList keys = OrvCalc::keysOf(def.name);
        for (int k = 1; k < keys.size(); ++k) {
            const QString name = QStringLiteral("idx_%1_key%2").arg(def.name).arg(k);
            if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(name, def.name, OrvCalc::keyColumns(keys[k])))) {
                lastError_ = QStringLiteral("cannot create index %1: %2").arg(name, q.lastError().text());
                db.rollback();
                return false;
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
                            .arg(name, def.name, parts.join(QLatin1String(", "))))) {
                lastError_ = QStringLiteral("cannot create index %1: %2").arg(name, q.lastError().text());
                db.rollback();
                return false;
            }
        }
    }
    if (!db.commit()) {
        lastError_ = db.lastError().text();
        db.rollback();
        return false;
    }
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

static bool isPrivateTable(const QString& name)
{
    return name.compare(QLatin1String("OrvUsers"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvRights"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvFiles"), Qt::CaseInsensitive) == 0;
}

QVector<const TableDef*> OrvServer::mentionedTables(const QStringList& identifiers) const
{
    QVector<const TableDef*> found;
    for (const QString& id : identifiers) {
        const int i = byLowerName_.value(id.toLower(), -1);
        if (i >= 0 && !found.contains(&tables_.at(i)))
            found << &tables_.at(i);
    }
    return found;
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
    QStringList identifiers, literals;
    int end = 0;
    const QString refusal = scanReadOnly(sql, &identifiers, &end, &literals);
    if (!refusal.isEmpty())
        return fail(refusal);
    // Users, rights and files are the server's own; SQLite also takes a quoted
    // literal as a table name (and pragma functions take one), so both count.
    for (const QStringList* names : {&identifiers, &literals})
        for (const QString& name : *names)
            if (isPrivateTable(name))
                return fail(QStringLiteral("the table %1 is not readable").arg(name));

    QSqlDatabase db = database();
    QueryOnlyGuard readOnly(db);
    if (!readOnly.ok())
        return fail(QStringLiteral("cannot make the connection read-only"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The driver takes nothing after the statement, not even a comment.
    if (!q.prepare(end < sql.size() ? sql.left(end) : sql))
        return fail(q.lastError().text());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        return fail(QStringLiteral("%1 (parameters: %2)").arg(q.lastError().text(), describe(params)));

    const QVector<const TableDef*> mentioned = mentionedTables(identifiers);
    const QSqlRecord rec = q.record();
    QVector<Column> columns;
    columns.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i);
        Column col;
        bool found = false;
        for (const TableDef* t : mentioned) {
            const int c = t->column(name);
            if (c >= 0) {
                col = t->columns.at(c);
                found = true;
                break;
            }
        }
        if (!found)
            col.type = inferType(rec.field(i).type());
        col.name = name;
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

bool OrvServer::readBack(const TableDef& def, const QString& keyLink, QVector<QVariant>* values, QString* error)
{
    QSqlQuery q(database());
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

bool OrvServer::applyRow(const TableDef& def, const RowChange& row, ChangeEvent* event, QString* error)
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
    for (int i = 0; i < row.columns.size(); ++i) {
        const Column& col = def.columns.at(row.columns.at(i));
        // Code-page bytes are at least the characters; the session checks the bytes.
        if (col.type == 9 && col.width > 0 && row.values.at(i).toString().size() > col.width) {
            *error = QStringLiteral("%1.%2: value longer than %3").arg(def.name, col.name).arg(col.width);
            return false;
        }
    }

    event->table = def.name;
    event->def = &def;
    QSqlQuery q(database());
    QString keyLink = row.keyLink;
    if (row.flag == 1) {
        QStringList names;
        QVariantList values;
        bool hasKey = false;
        for (int i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns.at(i);
            if (c == 0) {
                // An empty marked key gives way to the row's own.
                if (row.values.at(i).toString().isEmpty())
                    continue;
                hasKey = true;
                keyLink = row.values.at(i).toString();
            }
            names << def.columns.at(c).name;
            values << row.values.at(i);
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
        return readBack(def, keyLink, &event->values, error);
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
            values << row.values.at(i);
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
        return readBack(def, keyLink, &event->values, error);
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
    const bool inBlock = !blockOwner_.isEmpty() && blockOwner_ == session;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: SqlUpdate refused:" << why;
        if (inBlock)
            blockFailed_ = true;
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
    if (!blockOwner_.isEmpty() && !inBlock)
        return fail(QStringLiteral("another session holds an open block"));
    if (inBlock && blockFailed_)
        return fail(QStringLiteral("the block has failed already"));

    QSqlDatabase db = database();
    if (!inBlock && !db.transaction())
        return fail(QStringLiteral("cannot begin a transaction: %1").arg(db.lastError().text()));
    QVector<ChangeEvent> events;
    events.reserve(rows.size());
    for (const RowChange& r : rows) {
        ChangeEvent e;
        e.writerSession = session;
        QString why;
        if (!applyRow(*def, r, &e, &why)) {
            if (!inBlock)
                db.rollback();
            return fail(why);
        }
        events << e;
    }
    if (inBlock) {
        blockEvents_ += events;
    } else {
        if (!db.commit()) {
            const QString why = db.lastError().text();
            db.rollback();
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
    if (!isOpen() || !blockOwner_.isEmpty()) {
        qWarning().noquote() << "OrvServer: BlockBeg refused:"
                             << (isOpen() ? "a block is open already" : "the server is not open");
        record(obs);
        return false;
    }
    QSqlDatabase db = database();
    if (!db.transaction()) {
        qWarning().noquote() << "OrvServer: BlockBeg failed:" << db.lastError().text();
        record(obs);
        return false;
    }
    blockOwner_ = session;
    blockFailed_ = false;
    blockEvents_.clear();
    obs.ok = true;
    record(obs);
    return true;
}

bool OrvServer::blockEnd(const QString& session, bool commit)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("BlockEnd");
    obs.session = session;
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        blockFailed_ = true;
    }
    if (blockOwner_.isEmpty() || blockOwner_ != session) {
        qWarning().noquote() << "OrvServer: BlockEnd without an open block of this session";
        record(obs);
        return false;
    }
    QSqlDatabase db = database();
    bool ok = false;
    if (commit && !blockFailed_) {
        ok = db.commit();
        if (!ok) {
            qWarning().noquote() << "OrvServer: block commit failed:" << db.lastError().text();
            db.rollback();
        }
    } else {
        db.rollback();
        // An asked rollback is a success; a failed block is not.
        ok = !commit && !blockFailed_;
        if (blockFailed_)
            qWarning().noquote() << "OrvServer: block rolled back after a failure";
    }
    const QVector<ChangeEvent> events = ok && commit ? blockEvents_ : QVector<ChangeEvent>();
    blockOwner_.clear();
    blockFailed_ = false;
    blockEvents_.clear();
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
    OrvCalc interpreter(database(), [this](const QString& name) -> const TableDef* {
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

void OrvServer::attach(COrvCliSes* session)
{
    if (session && !sessions_.contains(session))
        sessions_.append(session);
}

void OrvServer::detach(COrvCliSes* session)
{
    sessions_.removeAll(session);
    // A session that goes away leaves no open block behind.
    if (session && !blockOwner_.isEmpty() && blockOwner_ == session->SessionId()) {
        qWarning().noquote() << "OrvServer: session" << blockOwner_ << "left with an open block; rolled back";
        database().rollback();
        blockOwner_.clear();
        blockFailed_ = false;
        blockEvents_.clear();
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
    const QVector<COrvCliSes*> sessions = sessions_;
    for (COrvCliSes* s : sessions)
        for (const ChangeEvent& e : events)
            s->queueChange(e);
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
    if (!blockOwner_.isEmpty())
        return fail(QStringLiteral("a block is open"));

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
    if (!db.transaction())
        return fail(db.lastError().text());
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
            db.rollback();
            return fail(why);
        }
    }
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        return fail(why);
    }
    return true;
}

}  // namespace orv
