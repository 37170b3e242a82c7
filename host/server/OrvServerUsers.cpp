// The server's own tables: users, rights and files.
#include "OrvServer.h"
#include "OrvServerPrivate.h"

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

namespace {

// Compares two digests without an early exit: the loop gathers the XOR of every byte pair in diff,
// so its time does not tell where they first differ. Unequal lengths return at once.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

}  // namespace

// ---------------------------------------------------------------- users, rights, files

bool OrvServer::findUser(const QString& login, UserInfo* user, QString* error) const
{
    // Fails both when the query fails and when the login is unknown; the text in error tells the
    // two apart. On failure user stays untouched. Either pointer may be null.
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

// The result is sha256:SALT:HASH with both parts in hex. Hex has no colon, so checkPassword can
// split it into exactly three parts and hash again with the stored salt. An empty salt asks for a
// fresh one from GenGuid32.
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
    // Any other form is refused before a comparison: sha256:ab12, for example, has only two parts.
    if (parts.size() != 3 || parts.at(0) != QLatin1String("sha256")) {
        qWarning().noquote() << "OrvServer: password hash of" << login << "is not in the sha256:salt:hash form";
        return false;
    }
    // Has to build the same bytes as makePasswordHash, salt first and then the UTF-8 password;
    // changing one without the other would reject the hashes already stored.
    QByteArray data = QByteArray::fromHex(parts.at(1).toLatin1());
    data += password.toUtf8();
    const QByteArray actual = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    return constantTimeEqual(actual, QByteArray::fromHex(parts.at(2).toLatin1()));
}

bool OrvServer::hasRight(const QString& userKey, const QString& right) const
{
    // An empty key, a missing row and a failed query all end in false, so a right counts only when
    // its row was really read.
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
    // The out values are written only once a row was found, and either pointer may be null; the
    // shorter overload passes null for keyLink.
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
    // An UPDATE that matches no row is not an error, so the affected count decides. Above 0 the
    // file existed and keeps its KeyLink; otherwise it is inserted below under a new key.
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

}  // namespace orv
