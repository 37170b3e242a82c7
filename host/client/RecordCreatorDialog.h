// The record editor of the log book: writes a new draft of the current shift
// from a template, edits a draft in place, shows any other record read-only.
#pragma once

#include "PopTemplate.h"

#include <kel.h>

#include <QByteArray>
#include <QString>

#include <functional>

class COrvCliMod;
class CPopMessageBox;
class QLabel;
class QPushButton;
class QSplitter;
class TemplateFiller;
class TemplatesWidget;
struct TEventNciParse;

class RecordCreatorDialog : public CPopTemplate {
    Q_OBJECT
public:
    RecordCreatorDialog(QWidget* parent, int flags = -1);
    ~RecordCreatorDialog() override;

    void init(COrvCliMod* module);
    void setRecordsTable(CModelTable* records) { records_ = records; }
    void setWorkerKey(const QString& key) { workerKey_ = key; }
    void setDepartmentKey(const QString& key) { departmentKey_ = key; }
    void setOrgTypeKey(const QString& key) { orgTypeKey_ = key; }
    // The record to show (null: a new one); its KeyLink is kept, not the row.
    void setCurrentRecord(MDRData* record);
    void setWorkshiftKey(const QString& key) { workshiftKey_ = key; }
    // Follows the shown record: closes when it is deleted, turns read-only
    // when it stops being a draft.
    int MessageData(TEventNciParse* note);
    // The templates changed on the server: read them again (now, or at the next showing).
    void reloadTemplates();

    COrvCliMod* module() const { return module_; }
    CModelTable* recordsTable() const { return records_; }
    QString workerKey() const { return workerKey_; }
    QString departmentKey() const { return departmentKey_; }
    QString orgTypeKey() const { return orgTypeKey_; }
    QByteArray recordKey() const { return recordKey_; }
    QString workshiftKey() const { return workshiftKey_; }
    bool isReadOnly() const { return readOnly_; }
    // The plain text of the record being written (a new record from a chosen
    // template, or a draft opened for editing); empty when nothing is.
    QString unsavedText() const;
    TemplatesWidget* templatesWidget() const { return templates_; }
    TemplateFiller* templateFiller() const { return filler_; }
    QPushButton* saveButton() const { return saveButton_; }
    CPopMessageBox* messageBox() const { return msgBox_; }

public slots:
    // Writes the record; closes on success, shows the error and stays open otherwise.
    bool save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void loadTemplates();
    void templateChosen();
    void updateSave();
    void setReadOnly(bool readOnly, const QString& why);
    void showError(const QString& text);
    MDRData* currentRecordRow() const;
    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    // One row of LogbookRecords with the flag, its fields written by write, sent.
    bool send(int flag, const std::function<void(MDArray*, MDRData*)>& write);
    bool insertRecord(const QByteArray& html);
    bool updateRecord(const QByteArray& html);

    COrvCliMod* module_ = nullptr;
    CModelTable* records_ = nullptr;
    QString workerKey_;
    QString departmentKey_;
    QString orgTypeKey_;
    QString workshiftKey_;
    QByteArray recordKey_;
    bool readOnly_ = false;
    bool writing_ = false;  // opened to write: a new record or a draft
    bool templatesStale_ = true;

    // The dialog's own copies of the template tables and the names of its roots.
    CModelTable cats_;
    CModelTable templateRows_;
    CModelTable departments_;
    CModelTable orgTypes_;

    QLabel* stateLabel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    TemplatesWidget* templates_ = nullptr;
    TemplateFiller* filler_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    CPopMessageBox* msgBox_ = nullptr;
};
