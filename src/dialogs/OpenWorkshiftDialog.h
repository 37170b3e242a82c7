// Opening a work shift of the department: a shift definition turned into an
// interval, the composition of the shift and the opening record from a template.
#pragma once

#include <PopTemplate.h>

#include <kel.h>

#include <QDateTime>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QString>

class COrvCliMod;
class OrgStructDialog;
class QCloseEvent;
class QShowEvent;
class QTextCodec;
class Ui_OpenWorkshiftDialog;
struct TEventNciParse;

namespace OrgStruct {
struct SelectedItem;
}

class OpenWorkshiftDialog : public CPopTemplate {
    Q_OBJECT
public:
    OpenWorkshiftDialog(QWidget* parent, int flags);
    ~OpenWorkshiftDialog() override;

    QTextCodec* Codec() const;

    // ---- what the records view hands over once (the tables stay the view's)
    void setOrgStructDialog(OrgStructDialog* dialog);
    void setWorkersTable(CModelTable* table);
    void setDepartmentsTable(CModelTable* table);
    void setOrganizationsTable(CModelTable* table);
    void setOrgTypesTable(CModelTable* table);
    void setShiftsTable(CModelTable* table);
    void setCatsTemplateTable(CModelTable* table);
    void setTemplatesTable(CModelTable* table);
    void setRolesTable(CModelTable* table);
    void setWorkerRolesTable(CModelTable* table);
    void setWorkerKey(const QString& key) { workerKey_ = key; }
    void setDepartmentKey(const QString& key);
    void setOrganizationKey(const QString& key) { organizationKey_ = key; }
    void setOrgTypeKey(const QString& key);
    CModelTable* table(const QString& name) const { return tables_.value(name, nullptr); }

    QString workerKey() const { return workerKey_; }
    QString departmentKey() const { return departmentKey_; }
    QDateTime lastWorkshiftEnd() const { return lastWorkshiftEnd_; }

    int MessageData(TEventNciParse* event);
    void reloadTemplates();

    // A shift definition's start and end (Kel times of the day) on today's date.
    void toCurrentInterval(double start, double end, QDateTime& from, QDateTime& to) const;
    // The chosen start and end: dates and hours and minutes of the edits, local time.
    QDateTime chosenStart() const;
    QDateTime chosenEnd() const;

    // The calc script that gives the end of a department's newest shift.
    static QByteArray lastWorkshiftEndScript();
    // Asks the server for lastWorkshiftEnd(); invalid when it gives none.
    // False when the server could not be asked (no limit is known then).
    bool uploadLastWorkshift();
    // Writes the shift, its workers and the opening record as one server block.
    bool openWorkshift(COrvCliMod* module);

signals:
    void error(const QString& title, const QString& message);

public slots:
    void updateStateControls();
    void updateWorkshiftControls();
    void changeSelectedShift();
    void changeIntervalTemplate();
    void addWorker();
    void removeWorkers();
    void clearWorkers();

private slots:
    void apply();
    void showEditor(const QString& parameterName, uint idx);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadShifts();
    void setDefaultWorkshiftComposition();
    void workerPicked(const OrgStruct::SelectedItem& item);
    void dropPickerConnection();
    void templateChosen();
    void reloadTemplateText();
    void autoFillTemplate();
    void autoFillWorker();
    void autoFillDepartment();
    void autoFillOrganization();
    void autoFillWorkshiftWorkers();
    void autoFillWorkshiftWorkersGroups();
    void autoFillNamed(const char* parameter, const char* tableName, const QString& key, const char* missing);
    // The user's short name and group as the org-structure picker knows them.
    QString workerShortName(int* group);
    void fillFirst(const char* parameter, const QString& text, const QString& data);
    QString fullName(const QString& workerKey) const;
    QString roles(const QString& workerKey) const;
    void appendWorkerRow(const QString& key, const QString& name, const QString& roles, bool own);
    QStringList compositionKeys() const;

    Ui_OpenWorkshiftDialog* ui;
    QMap<QString, CModelTable*> tables_;
    QPointer<OrgStructDialog> orgStructDialog_;  // the view's, deleted before this dialog
    QMetaObject::Connection pickConnection_;
    QString workerKey_;
    QString departmentKey_;
    QString organizationKey_;
    QString orgTypeKey_;
    QDateTime lastWorkshiftEnd_;
};
