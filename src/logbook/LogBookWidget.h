// The records view: the log book of one department.
#pragma once

#include "Attachments.h"
#include "LogBookTab.h"

#include <PopMessageBox.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AbstractKelCellConversion;
class AppendWorkerDialog;
class ChangeRequest;
class CloseWorkshiftDialog;
class COrvCliSes;
class CommentCreatorDialog;
class DateTimeRangeDialog;
class FilterByStatus;
class OpenWorkshiftDialog;
class OrgStructDialog;
class QAbstractButton;
class ReportDialog;
class WorkshiftInfoDialog;
class WorkshiftsDialog;
class QMenu;
class QTemporaryDir;
class QTimer;
class RecordCreatorDialog;
class SecondMarkerDialog;
class TimeExecutionDialog;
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
    CModelTable* table(const QString& name) override;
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
    SecondMarkerDialog* secondMarkerDialog() const { return secondMarkerDialog_; }
    TimeExecutionDialog* timeExecutionDialog() const { return timeExecutionDialog_; }
    CommentCreatorDialog* commentCreatorDialog() const { return commentCreatorDialog_; }
    OpenWorkshiftDialog* openWorkshiftDialog() const { return openWorkshiftDialog_; }
    CloseWorkshiftDialog* closeWorkshiftDialog() const { return closeWorkshiftDialog_; }
    AppendWorkerDialog* appendWorkerDialog() const { return appendWorkerDialog_; }
    WorkshiftInfoDialog* workshiftInfoDialog() const { return workshiftInfoDialog_; }
    DateTimeRangeDialog* dateTimeRangeDialog() const { return dateTimeRangeDialog_; }
    WorkshiftsDialog* workshiftsDialog() const { return workshiftsDialog_; }
    ReportDialog* reportDialog() const { return reportDialog_; }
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
    // The same rules for a given record (the one a question or menu was about).
    bool isRecordDeletable(const MDRData* record) const;
    bool isRecordDraft(const MDRData* record) const;
    bool isRecordHasOrigin(const MDRData* record) const;
    bool isRecordCopyable(const MDRData* record) const;
    bool isSecondMarkSettable(const MDRData* record) const;
    bool isTimeExecutionChangable(const MDRData* record) const;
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
                    CPopMessageBox::TMessageBoxType type, const char* slot) override;

    // ---- files of the selected record
    void reloadFiles(MDRData* record);
    void updateFileCreate();
    void updateFileDelete();
    void updateFileSave();
    CommentCreatorDialog* commentEditor() const override { return commentCreatorDialog_; }
    // The file dialogs and the opening of files; tests replace them.
    Attachments::Desktop& desktop() { return desktop_; }

signals:
    void statusChanged();
    void recordUpdated();
    void recordAdded();
    void changedSelectedRecord(MDArrayRec* record);

public slots:
    void openWorkshiftRequest();
    void showRecordMenu(const QPoint& pos);
    void controlWorkshiftDuration();
    void showNotifyWorkshiftLimit();

    // ---- dialog launchers
    void closeWorkshiftRequest();
    void appendWorkerRequest();
    void showWorkshiftInfoDialog();
    void showDateTimeDialog();
    void showWorkshiftsDialog();
    void showReportDialog();

    void createFileRequest();
    void deleteFileRequest();
    void openFileRequest();
    void saveFileRequest();

private slots:
    void closeMsgBox(QAbstractButton* clickedButton);
    void deleteFileAnswer(QAbstractButton* clickedButton);
    void openSavedFileAnswer(QAbstractButton* clickedButton);
    void openRiskyFileAnswer(QAbstractButton* clickedButton);
    void closeWorkshiftAnswer(QAbstractButton* clickedButton);

    // ---- record requests
public slots:
    void createRecordRequest();
    void editRecordRequest();
    void deleteRecordRequest();
    void deleteMyDraftsRequest();
    void deleteAllDraftsRequest();
    void signRecordRequest();
    void signAllRecordsRequest();
    void approveRecordRequest();
    void approveRecord();
    void approveMyRecordsRequest();
    void approveAllRecordsRequest();
    // The editors hand back the key of the record they were opened on; without
    // one the selected record is meant.
    void removeSecondMarkRequest(const QString& recordKey = QString());
    void setSecondMarkRequest(const QDateTime& dt, const QString& recordKey = QString());
    void changeTimeExecRequest();
    void removeTimeExecRequest(const QString& recordKey = QString());
    void setTimeExecRequest(const QDateTime& dt, const QString& recordKey = QString());
    void goToOriginRecord();
    void copyRecordRequest();
    void pasteRecordRequest();

private slots:
    void approveRecordAnswer(QAbstractButton* clickedButton);
    void deleteRecordAnswer(QAbstractButton* clickedButton);

public:
    // The request frame shared by the record, comment and file operations.
    // A warning line led by the function, then the error box with the text.
    void showRequestError(const char* function, const QString& warning, const QString& title, const QString& text);
    // A question in the view's box; answered through the given slot.
    void askQuestion(const QString& title, const QString& text, CPopMessageBox::TMessageBoxIcon icon, const char* slot);
    // Closes the box; true when the answer was Yes.
    bool takeAnswer(QAbstractButton* clickedButton);
    // The key of a loaded record, and the loaded record of a key (null when gone).
    QByteArray recordKey(const MDRData* record) const;
    MDRData* loadedRecord(const QByteArray& key);
    // The record the last record menu was opened on, looked up again.
    MDRData* menuRecord();

private:
    void requestDelete(MDRData* record);
    bool deleteRecord(MDRData* record);
    bool setRecordDeleted(MDRData* record);
    // One update row of the record, its fields written by write, sent with the stored fields' list.
    bool sendRecordUpdate(const QByteArray& key, const std::function<void(ChangeRequest&, MDRData*)>& write);
    void deleteDrafts(const char* function, bool onlyMine);
    void requestApprove(MDRData* record);
    void approveDrafts(const char* function, bool onlyMine);
    void approve(MDRData* record);
    // The drafts among the keys that are still drafts on the server, approved in one block.
    bool sendApproval(const QList<QByteArray>& drafts);
    void sign(MDRData* record);
    void openTimeExec(MDRData* record);
    void openSecondMark(MDRData* record);
    void goToOrigin(MDRData* record);
    void copyRecord(MDRData* record);
    void openRecordDialog(MDRData* record);
    // The record an editor was opened on; the selected one without a key.
    MDRData* editorRecord(const QString& key);
    // Why an editor's change can no longer be made to the record (null: gone); empty when it can.
    QString editorRefusal(const MDRData* record, bool secondMark) const;
    // The editor's record when the change may be made; else null, and an editor's choice is told why.
    MDRData* editorTarget(const QString& editorKey, bool secondMark);
    void showEditorRefusal(const QString& why);
    // Closes the open editors whose record no longer takes their change, saying why.
    void closeStaleEditors();
    // Sets (t != 0) or clears the execution time: in place for a draft, by a correction copy otherwise.
    void changeTimeExec(MDRData* record, double t);
    // A copy of an approved record, read locally or from the server; null (logged) when there is none.
    MDRData* pasteSource(const QByteArray& key, std::unique_ptr<MDArray>& fetched, QString* why);
    // The loaded comment or file keys of the records.
    QList<QByteArray> annexKeys(const CModelTable& annex, const QList<QByteArray>& recordKeys) const;
    bool sendDeletes(const QList<QByteArray>& recordKeys, ChangeRequest& records);
    COrvCliSes* session() const;

    QByteArray questionKey_;    // the record a delete or approve question is about
    enum class Question { None, Delete, Approve };
    Question question_ = Question::None;  // what the box asks while it shows a question
    bool timeExecOnDraft_ = false;        // the execution-time editor was opened on a draft
    QByteArray menuKey_;        // the record the record menu popped up on

private:
    // construction and wiring
    void createDialogs();
    void setUpOpenWorkshiftDialog();
    void createConnections();
    void configureTableTool();
    void configureContextMenu();
    // The conversion of the object column: fills the field on first display, shows it as `shown` does.
    AbstractKelCellConversion* createObjectCell(AbstractKelCellConversion* shown) override;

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
    bool loadInto(const char* function, CModelTable& table, const QString& sql, const QVariantList& params);
    static void keyOnKeyLink(MDArray* array);

    template <class Dialog>
    void handShiftTables(Dialog* dialog, CModelTable* workers);

    // notifications
    // Closes the closing, adding and information dialogs of a shift closed or deleted.
    void closeDialogsOfEndedShift(TEventNciParse* event);
    // Closes the host record dialog, telling why and copying what was being written.
    void closeRecordDialog(const QString& why);
    int applyUpdate(TEventNciParse* event);
    int applyDelete(TEventNciParse* event);
    int applyInsert(TEventNciParse* event);
    // The dialogs that offer templates, after a change of a template or category.
    void reloadTemplateDialogs();
    MDRData* recordOfAnnex(const CModelTable& annex, const MDRData* row);
    void refreshAnnexOf(const CModelTable& annex, MDRData* record);
    bool isDurationWatched() const;
    // A change message whose row names no key or another one than the message.
    bool isKeyMismatch(const TEventNciParse* event) const;
    // The change was written by this view's own session (this workstation's user).
    bool isOwnChange(const TEventNciParse* event) const;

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
    SecondMarkerDialog* secondMarkerDialog_ = nullptr;
    TimeExecutionDialog* timeExecutionDialog_ = nullptr;
    CommentCreatorDialog* commentCreatorDialog_ = nullptr;
    OpenWorkshiftDialog* openWorkshiftDialog_ = nullptr;
    CloseWorkshiftDialog* closeWorkshiftDialog_ = nullptr;
    AppendWorkerDialog* appendWorkerDialog_ = nullptr;
    WorkshiftInfoDialog* workshiftInfoDialog_ = nullptr;
    DateTimeRangeDialog* dateTimeRangeDialog_ = nullptr;
    WorkshiftsDialog* workshiftsDialog_ = nullptr;
    ReportDialog* reportDialog_ = nullptr;
    // The shift the drafts question is about, until it is answered.
    QByteArray closeQuestionShift_;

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
    // The table sorts by the stored field: sorted by the object column, every
    // record needs its object first. True once all have it, until the next reload.
    void ensureObjectsForSort();
    bool objectsComplete_ = false;

    // files of the selected record
    double commentNow() const override;
    // Opens a local file with the desktop's program, asking first when the file runs one.
    void openLocalFile(const QString& path);
    void launchFile(const QString& path);
    Attachments::Desktop desktop_ = Attachments::systemDesktop();
    QString pendingFileKey_;           // the file a delete question asks about
    QString riskyPath_;                // the file a risk question asks about
    std::unique_ptr<QTemporaryDir> openedFiles_;  // copies of opened files, removed with the view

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
