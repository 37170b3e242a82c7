// The records view: the log book of one department.
#pragma once

#include "LogBookTab.h"

#include <PopMessageBox.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AbstractKelCellConversion;
class FilterByStatus;
class OrgStructDialog;
class QAbstractButton;
class QMenu;
class QTimer;
class RecordCreatorDialog;
class TemplatePropsCache;

class LogBookWidget : public LogBookTab {
    Q_OBJECT
public:
    explicit LogBookWidget(QWidget* parent = nullptr);
    ~LogBookWidget() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void init(COrvCliMod* module, LocationInfo* location) override;
    int MessageData(TEventNciParse* note) override;

    // ---- tables and state
    CModelTable* table(const QString& name);
    int mode() const { return mode_; }
    MDRData* currentWorkshift() const { return currentWorkshift_; }
    MDRData* currentRecord() const;
    LocationInfo* locationInfo() const { return location; }
    QString workshiftKeyLink() const;
    QDateTime displayedPeriodStart() const;
    QDateTime displayedPeriodEnd() const;
    void updateRecordsFilter();
    FilterByStatus* draftFilter() const { return draftFilter_; }
    QMenu* recordMenu() const { return recordMenu_; }
    CPopMessageBox* messageBox() const { return msgBox_; }
    OrgStructDialog* orgStructDialog() const { return orgStructDialog_; }
    RecordCreatorDialog* recordCreatorDialog() const { return recordCreatorDialog_; }
    QTimer* checkTimer() const { return checkTimer_; }
    QTimer* reminderTimer() const { return reminderTimer_; }

    // ---- loading
    void uploadRealTimeWorkshift();
    void uploadRecordsIn(const QString& workshiftKey);
    void uploadRecordsIn(const QDateTime& from, const QDateTime& to);
    void uploadCurrentWorkshift();
    void prepareRecord(MDRData* record);
    // The display field object of a record: filled from its markup when the record
    // is first shown or changed; call this before reading the field elsewhere.
    void ensureObject(MDRData* record);

    // ---- state rules
    bool isOpenWorkshift() const;
    bool isCloseWorkshift() const;
    bool isWorkerInWorkshift() const;
    bool isEditableWorkshift() const;
    bool isRecordCreatable() const;
    bool isHideDraft() const;
    bool isExistDrafts() const;
    bool isExistMyDrafts() const;
    bool isExistNoSign() const;
    // Drafts, own drafts and signable records among the loaded ones.
    int draftCount() const { return summary().drafts; }
    int myDraftCount() const { return summary().myDrafts; }
    int signableCount() const { return summary().signable; }
    bool isRecordPastable() const;
    bool isRecordDeletable() const;
    bool isRecordDraft() const;
    bool isRecordSignable() const;
    bool isRecordSignable(MDRData* record) const;
    bool isRecordHasOrigin() const;
    bool isRecordCopyable() const;
    bool isSecondMarkSettable() const;
    bool isTimeExecutionChangable() const;
    QString secondMarkIconPath() const;
    QString secondMarkCommand() const;
    QString iconPathToName(const QString& path) const;
    QString title() const;

    // ---- notifications
    bool isSuitableNCI(TEventNciParse* event);

    // ---- shift-duration control
    void uploadWorkshiftDurationControl();
    bool checkLengthShift() const { return checkLengthShift_; }
    int delayTime() const { return delayTime_; }
    int intervalMessage() const { return intervalMessage_; }

    // ---- messages
    void showMsgBox(QString title, QString text, CPopMessageBox::TMessageBoxIcon icon,
                    CPopMessageBox::TMessageBoxType type, const char* slot);

signals:
    void statusChanged();
    void recordUpdated();
    void recordAdded();
    void changedSelectedRecord(MDArrayRec* record);

public slots:
    void showRecordMenu(const QPoint& pos);
    void controlWorkshiftDuration();
    void showNotifyWorkshiftLimit();

private slots:
    void closeMsgBox(QAbstractButton* clickedButton);

private:
    // construction and wiring
    void createDialogs();
    void createConnections();
    void configureTableTool();
    void configureContextMenu();
    // The conversion of the object column: fills the field on first display, shows it as `shown` does.
    AbstractKelCellConversion* createObjectCell(AbstractKelCellConversion* shown);

    // loading
    void reload(int mode, const std::function<void()>& loads, bool clearAll, bool keepMode);
    // What belongs to the current shift: its workers, records, comments, files, roles, templates.
    void uploadShiftContents();
    void uploadOpenWorkshift();
    void uploadWorkshift(const QString& key);
    void uploadWorkersWorkshiftTable();
    void uploadRecordsWorkshift();
    void uploadRecordsInterval(const QDateTime& from, const QDateTime& to);
    void uploadCommentsRecords();
    void uploadAnnex(const char* function, CModelTable& annex);
    // Rows of LogbookRecords appended to the local records table.
    bool requestRecords(const char* function, const QString& sql, const QVariantList& params);
    void uploadFilesRecords();
    void uploadShiftsTable();
    void uploadByDepartment(const char* function, CModelTable& table);
    void uploadRolesTable();
    void uploadWorkerRolesTable();
    void uploadTemplatesTable();
    void prepareRecords();
    void prepareRecordHtml(MDRData* record);
    void prepareRecordComment(MDRData* record);
    void prepareRecordFile(MDRData* record);
    // One request; null and a warning line when it fails.
    MDArray* request(const char* function, const QString& sql, const QVariantList& params);
    bool loadInto(const char* function, CModelTable& table, const QString& sql, const QVariantList& params);
    // Rows of a table whose field is one of the keys, in one statement.
    MDArray* requestByKeys(const char* function, const QString& table, const char* field, const QByteArray& keys);
    static void keyOnKeyLink(MDArray* array);
    // The KeyLink of every row as a JSON array; empty without rows.
    QByteArray keysOf(const CModelTable& table) const;
    struct KeyList {
        const MDArray* array = nullptr;
        uint64_t stamp = 0;
        QByteArray json;
    };
    mutable KeyList keyList_;
    bool hasRecordOf(const CModelTable& table, const MDRData* record) const;

    // notifications
    int applyUpdate(TEventNciParse* event);
    int applyDelete(TEventNciParse* event);
    int applyInsert(TEventNciParse* event);
    MDRData* recordOfAnnex(const CModelTable& annex, const MDRData* row);
    void refreshAnnexOf(const CModelTable& annex, MDRData* record);
    bool isDurationWatched() const;
    // A change message whose row names no key or another one than the message.
    bool isKeyMismatch(const TEventNciParse* event) const;

    // state helpers
    bool isSet(const MDRField* field, const MDRData* row) const;
    int recordStatus(const MDRData* record) const;
    QByteArray textOf(const MDArray* array, const MDRData* row, const char* field) const;

    int mode_ = 0;
    CModelTable workshifts_;
    CModelTable workersWorkshift_;
    CModelTable records_;
    CModelTable comments_;
    CModelTable files_;
    CModelTable shifts_;
    CModelTable roles_;
    CModelTable workerRoles_;
    CModelTable catsTemplate_;
    CModelTable templates_;
    MDRData* currentWorkshift_ = nullptr;
    QDateTime intervalStart_;
    QDateTime intervalEnd_;

    CPopMessageBox* msgBox_ = nullptr;
    OrgStructDialog* orgStructDialog_ = nullptr;
    RecordCreatorDialog* recordCreatorDialog_ = nullptr;

    FilterByStatus* draftFilter_ = nullptr;
    QTimer* checkTimer_ = nullptr;
    QTimer* reminderTimer_ = nullptr;
    bool checkLengthShift_ = false;
    int delayTime_ = 0;
    int intervalMessage_ = 0;
    // The shift the reminder warns about; its next update ends the reminder.
    QByteArray remindedShift_;

    QMenu* recordMenu_ = nullptr;
    QAction* originAction_ = nullptr;
    QAction* timeExecAction_ = nullptr;
    QAction* secondMarkAction_ = nullptr;
    QAction* approveAction_ = nullptr;
    QAction* signAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;

    std::unique_ptr<TemplatePropsCache> props_;
    // Per record, the markup its object was last computed from.
    QHash<const MDRData*, QByteArray> parsedHtml_;

    // Counts over all loaded records the toolbar asks for. Kept up to date as
    // notifications insert, change and remove records; walked again only after
    // a reload, a change of the user or a change made outside those paths.
    struct RecordsSummary {
        const MDArray* array = nullptr;
        uint64_t changes = ~uint64_t(0);  // the summaryStamp() it reflects
        QByteArray user;
        int drafts = 0;
        int myDrafts = 0;
        int signable = 0;
    };
    const RecordsSummary& summary() const;
    bool isSummaryCurrent() const;
    uint64_t summaryStamp() const;
    // Removes (-1) or adds (+1) one record's share; for a current summary only.
    void countRecord(const MDRData* record, int sign);
    // The summary reflects the records as they are now.
    void stampSummary();
    mutable RecordsSummary summary_;
};
