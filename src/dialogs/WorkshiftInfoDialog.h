// Read-only information of a shift: its times, who opened and closed it,
// and its members with their roles, from the tables the records view holds.
#pragma once

#include <PopTemplate.h>

#include <kel.h>

#include <QByteArray>

class QKeyEvent;
class QShowEvent;
class QTextCodec;
class Ui_WorkshiftInfoDialog;

class WorkshiftInfoDialog : public CPopTemplate {
    Q_OBJECT
public:
    WorkshiftInfoDialog(QWidget* parent, int flags);
    ~WorkshiftInfoDialog() override;

    QTextCodec* Codec() const;

    void setWorkersTable(CModelTable* table) { workers_ = table; }
    void setWorkshiftsTable(CModelTable* table) { workshifts_ = table; }
    void setWorkersWorkshiftTable(CModelTable* table) { workersWorkshift_ = table; }
    void setRolesTable(CModelTable* table) { roles_ = table; }
    void setWorkersRoleTable(CModelTable* table) { workerRoles_ = table; }
    // Kept as its KeyLink: the row is looked up again at every reload.
    void setWorkshiftRecord(MDRData* record);
    QByteArray workshiftKey() const { return shiftKey_; }

    void reload();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui_WorkshiftInfoDialog* ui;
    CModelTable* workers_ = nullptr;
    CModelTable* workshifts_ = nullptr;
    CModelTable* workersWorkshift_ = nullptr;
    CModelTable* roles_ = nullptr;
    CModelTable* workerRoles_ = nullptr;
    QByteArray shiftKey_;
};
