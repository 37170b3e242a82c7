/*
 * Holds the identity keys and the reference tables that other parts of the tab ask for. init fills
 * the keys from the parameters, using tables registered beforehand through the set...Table
 * methods. The tables are kept as plain pointers and are not deleted here, so they must outlive
 * this object.
 */
#pragma once

#include <kel.h>

#include <QMap>
#include <QObject>
#include <QString>

class CStringParams;

// Who works where: the keys of the user, the user's worker, the shown
// department, its organisation and organisation type, and the reference
// tables by name.
class LocationInfo : public QObject {
    Q_OBJECT
public:
    explicit LocationInfo(QObject* parent);

    void init(const CStringParams& params);
    bool hasError() const;
    QString errorString() const;

    QString workerKey() const { return workerKey_; }
    QString departmentKey() const { return departmentKey_; }
    QString organizationKey() const { return organizationKey_; }
    QString orgTypeKey() const { return orgTypeKey_; }

    // The three key setters store just their own value. A new department does not renew the worker
    // key, nor a new organisation the organisation type.
    void setWorkerKey(const QString& key) { workerKey_ = key; }
    void setDepartmentKey(const QString& key) { departmentKey_ = key; }
    void setOrganizationKey(const QString& key) { organizationKey_ = key; }

    // Setting a table again replaces the pointer kept under that name.
    void setWorkersTable(CModelTable* table) { tables_.insert(QStringLiteral("Workers"), table); }
    void setDepartmentsTable(CModelTable* table) { tables_.insert(QStringLiteral("Departments"), table); }
    void setOrganizationsTable(CModelTable* table) { tables_.insert(QStringLiteral("Organizations"), table); }
    void setOrgTypesTable(CModelTable* table) { tables_.insert(QStringLiteral("OrgTypes"), table); }
    // Gives null for a name that was not registered, so callers have to test the result.
    CModelTable* table(const QString& name) const { return tables_.value(name, nullptr); }

    QString workerKey(const QString& user, const QString& department);
    QString orgTypeKey(const QString& organization);

    void printInfo();

private:
    QString userKey_;
    QString workerKey_;
    QString departmentKey_;
    QString organizationKey_;
    QString orgTypeKey_;
    QMap<QString, CModelTable*> tables_;
};
