// Adds dispatchers to the department's open shift, with a record saying so.
// Picks become pending shift-worker rows; "Применить" writes them and the
// record in one server block.
#pragma once

#include <PopTemplate.h>

#include <kel.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

class OrgStructDialog;
class QKeyEvent;
class QShowEvent;
class QTextCodec;
class Ui_AppendWorkerDialog;
namespace DialogTools {
class PickerConnection;
}

class AppendWorkerDialog : public CPopTemplate {
    Q_OBJECT
public:
    AppendWorkerDialog(QWidget* parent, int flags);
    ~AppendWorkerDialog() override;

    QTextCodec* Codec() const;

    void setWorkersTable(CModelTable* table) { workers_ = table; }
    void setWorkshiftsTable(CModelTable* table) { workshifts_ = table; }
    void setWorkersWorkshiftTable(CModelTable* table) { workersWorkshift_ = table; }
    void setRolesTable(CModelTable* table) { roles_ = table; }
    void setWorkersRoleTable(CModelTable* table) { workerRoles_ = table; }
    // Kept as its KeyLink: the row is looked up again when applying.
    void setWorkshiftRecord(MDRData* record);
    void setOrgStructDialog(OrgStructDialog* dialog) { orgStructDialog_ = dialog; }
    void setOrganizationKey(const QString& key) { organizationKey_ = key; }
    void setDepartmentKey(const QString& key) { departmentKey_ = key; }
    void setWorkerKey(const QString& key) { workerKey_ = key; }

    QByteArray workshiftKey() const { return shiftKey_; }
    const CModelTable& pending() const { return pending_; }
    // The record text for n picked workers: a head and n name parameters.
    QString hardTemplate(int n) const;
    // The short names of the workers picked and not yet written.
    QStringList pickedNames() const;

public slots:
    void reload();
    void showOrgStructDialog();
    void updateTemplate();
    void workerLinkClicked(const QString& link);
    void updateApplyEnabled();
    void apply();

signals:
    void error(const QString& title, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void picked(const QString& workerKey);
    // closedElsewhere: the server has the shift closed (or no longer has it).
    bool sendBlock(MDArray* record, bool* closedElsewhere);

    Ui_AppendWorkerDialog* ui;
    CModelTable pending_;
    CModelTable* workers_ = nullptr;
    CModelTable* workshifts_ = nullptr;
    CModelTable* workersWorkshift_ = nullptr;
    CModelTable* roles_ = nullptr;
    CModelTable* workerRoles_ = nullptr;
    OrgStructDialog* orgStructDialog_ = nullptr;
    DialogTools::PickerConnection* picker_ = nullptr;
    QByteArray shiftKey_;
    QString organizationKey_;
    QString departmentKey_;
    QString workerKey_;
};
