// Closes the department's open shift: the time of the closing event, the
// workers who accept the shift, a closing record from a template, and, when
// asked, the approval of the shift's drafts, all written in one server block.
#pragma once

#include <PopTemplate.h>

#include <kel.h>

#include <QByteArray>
#include <QMap>
#include <QString>

class COrvCliSes;
class OrgStructDialog;
class QCloseEvent;
class QShowEvent;
class QTextCodec;
class Ui_CloseWorkshiftDialog;
struct TEventNciParse;
namespace DialogTools {
class PickerConnection;
}

class CloseWorkshiftDialog : public CPopTemplate {
    Q_OBJECT
public:
    CloseWorkshiftDialog(QWidget* parent, int flags);
    ~CloseWorkshiftDialog() override;

    QTextCodec* Codec() const;
    CModelTable* table(const QString& name) const { return tables_.value(name, nullptr); }

    void setOrgStructDialog(OrgStructDialog* dialog) { orgStructDialog_ = dialog; }
    void setWorkersTable(CModelTable* table);
    void setDepartmentsTable(CModelTable* table);
    void setOrgTypesTable(CModelTable* table);
    void setRecordsTable(CModelTable* table);
    void setWorkshiftsTable(CModelTable* table);
    void setCatsTemplateTable(CModelTable* table);
    void setTemplatesTable(CModelTable* table);
    void setRolesTable(CModelTable* table);
    void setWorkerRolesTable(CModelTable* table);
    void setWorkerKey(const QString& key) { workerKey_ = key; }
    void setDepartmentKey(const QString& key);
    void setOrgTypeKey(const QString& key);

    // The shift to close, kept as its KeyLink and looked up again when applying.
    void setCurrentWorkshift(MDRData* workshift);
    QByteArray workshiftKey() const { return shiftKey_; }
    void setApproveDraftRecords(bool approve) { approveDraftRecords_ = approve; }
    bool approveDraftRecords() const { return approveDraftRecords_; }

    // The plain text of the closing record once something was typed into it; empty otherwise.
    QString unsavedText() const;

    int MessageData(TEventNciParse* event);
    void reloadTemplates();

public slots:
    void updateStateControls();
    void updateWorkshiftControls();
    void addWorker();
    void removeWorkers();
    void clearWorkers();
    // Writes the closing; false (and error emitted) when nothing was written.
    bool apply();
    void showEditor(const QString& parameterName, uint idx);

signals:
    void error(const QString& title, const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void picked(const QString& workerKey);
    void reloadTemplateText();
    // The shift still open on the server, read inside the closing's block:
    // empty, or the message to show.
    QString recheck(COrvCliSes* ses);
    void setTable(const char* name, CModelTable* table) { tables_.insert(QLatin1String(name), table); }

    Ui_CloseWorkshiftDialog* ui;
    QMap<QString, CModelTable*> tables_;
    OrgStructDialog* orgStructDialog_ = nullptr;
    DialogTools::PickerConnection* picker_ = nullptr;
    QString workerKey_;
    QString departmentKey_;
    QString orgTypeKey_;
    QByteArray shiftKey_;
    bool approveDraftRecords_ = false;
};
