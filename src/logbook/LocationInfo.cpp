/*
 * Works out who the user is at the shown place. init reads three keys from the start parameters,
 * then derives the worker key from user and department and the organisation type from the
 * organisation, both by look-ups in the reference tables. hasError and errorString report on the
 * stored keys afterwards.
 */
#include "LocationInfo.h"

#include <StringParams.h>

#include <QtDebug>

LocationInfo::LocationInfo(QObject* parent) : QObject(parent) {}

// The Workers and Organizations tables must be set before this call, because the two look-ups read
// them at once and give empty keys without them.
void LocationInfo::init(const CStringParams& params)
{
    userKey_ = params.getValue(QStringLiteral("KEYLINK"), QString());
    departmentKey_ = params.getValue(QStringLiteral("DEPARTMENTKEY"), QString());
    organizationKey_ = params.getValue(QStringLiteral("ORGANIZATIONKEY"), QString());
    workerKey_ = workerKey(userKey_, departmentKey_);
    orgTypeKey_ = orgTypeKey(organizationKey_);
}

bool LocationInfo::hasError() const
{
    // The organisation type is not part of this test, so a failed look-up of it raises no error.
    return userKey_.isEmpty() || workerKey_.isEmpty() || departmentKey_.isEmpty() || organizationKey_.isEmpty();
}

// Names the first missing key in the order of the tests, so one message appears even if several
// keys are empty.
QString LocationInfo::errorString() const
{
    if (userKey_.isEmpty())
        return tr("Пользователь не определен!");
    if (workerKey_.isEmpty())
        return tr("Сотрудник не определен!");
    if (departmentKey_.isEmpty())
        return tr("Подразделение не определено!");
    if (organizationKey_.isEmpty())
        return tr("Организация не определена!");
    return QString();
}

// A NULL or empty field matches nothing, not even an empty key.
static bool equalsKey(const MDRField* field, const MDRData* row, const QByteArray& key)
{
    if (!field || MDRIsNull(field, row) || MDRGetTextLen(field, row) < 1)
        return false;
    return MDRGetBytes(field, row) == key;
}

// Finds the worker that links this user to this department. It changes no member; init stores the
// result.
QString LocationInfo::workerKey(const QString& user, const QString& department)
{
    if (user.isEmpty() || department.isEmpty())
        return QString();
    const CModelTable* workers = table(QStringLiteral("Workers"));
    // A workers array without a key gives an empty result before any row is read.
    if (!workers || !workers->array || MDAKeyCount(workers->array) < 1)
        return QString();
    const MDArray* a = workers->array;
    const MDRField* deleted = MDRFldByName(a, "deleted_");
    const MDRField* dep = MDRFldByName(a, "DepartmentKey");
    const MDRField* usr = MDRFldByName(a, "UserKey");
    const MDRField* key = MDRFldByName(a, "keyLink");
    const QByteArray depKey = department.toUtf8();
    const QByteArray userKey = user.toUtf8();
    for (int i = 0; i < MDARecCount(a); ++i) {
        const MDRData* row = MDARec(a, 0, i);
        if (!row)
            break;
        // If the table has no deleted_ field, or the value is NULL, the row counts as live.
        if (deleted && !MDRIsNull(deleted, row) && MDRGetAsBool(deleted, row))
            continue;
        if (!equalsKey(dep, row, depKey) || !equalsKey(usr, row, userKey))
            continue;
        // The first live row that matches decides: if its own key is empty, the search ends here
        // and later rows are not tried.
        if (!key || MDRIsNull(key, row) || MDRGetTextLen(key, row) < 1)
            return QString();
        return QString::fromUtf8(MDRGetBytes(key, row));
    }
    return QString();
}

QString LocationInfo::orgTypeKey(const QString& organization)
{
    if (organization.isEmpty())
        return QString();
    const CModelTable* orgs = table(QStringLiteral("Organizations"));
    if (!orgs || !orgs->array)
        return QString();
    // Seeks through key 0, so the first key of the organisations table has to be the one on the
    // organisation key.
    const MDRData* row = MDARecSeekV(orgs->array, 0, organization.toUtf8().constData(), 0);
    if (!row)
        return QString();
    const MDRField* type = MDRFldByName(orgs->array, "OrgTypeKey");
    if (!type || MDRIsNull(type, row))
        return QString();
    return QString::fromUtf8(MDRGetBytes(type, row));
}

void LocationInfo::printInfo()
{
    const QString line(27, QLatin1Char('-'));
    qDebug().noquote() << line;
    qDebug().noquote() << tr("Пользователь : %1").arg(userKey_);
    qDebug().noquote() << tr("Сотрудник    : %1").arg(workerKey_);
    qDebug().noquote() << tr("Подразделение: %1").arg(departmentKey_);
    qDebug().noquote() << tr("Организация  : %1").arg(organizationKey_);
    qDebug().noquote() << line;
}
