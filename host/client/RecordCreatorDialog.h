// The record editor of the log book: writes a record from a template.
#pragma once

#include "PopTemplate.h"

#include <kel.h>

#include <QString>

class COrvCliMod;
struct TEventNciParse;

class RecordCreatorDialog : public CPopTemplate {
    Q_OBJECT
public:
    RecordCreatorDialog(QWidget* parent, int flags = -1);

    void init(COrvCliMod* module);
    void setRecordsTable(CModelTable* records) { records_ = records; }
    void setWorkerKey(const QString& key) { workerKey_ = key; }
    void setDepartmentKey(const QString& key) { departmentKey_ = key; }
    void setOrgTypeKey(const QString& key) { orgTypeKey_ = key; }
    // The record to show (null: a new one); its KeyLink is kept, not the row.
    void setCurrentRecord(MDRData* record);
    void setWorkshiftKey(const QString& key) { workshiftKey_ = key; }
    // Template changes reach the editor's template list.
    int MessageData(TEventNciParse* note);

    COrvCliMod* module() const { return module_; }
    CModelTable* recordsTable() const { return records_; }
    QString workerKey() const { return workerKey_; }
    QString departmentKey() const { return departmentKey_; }
    QString orgTypeKey() const { return orgTypeKey_; }
    QByteArray recordKey() const { return recordKey_; }
    QString workshiftKey() const { return workshiftKey_; }

private:
    COrvCliMod* module_ = nullptr;
    CModelTable* records_ = nullptr;
    QString workerKey_;
    QString departmentKey_;
    QString orgTypeKey_;
    QString workshiftKey_;
    QByteArray recordKey_;
};
