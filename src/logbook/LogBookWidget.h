// The records view: the log book of one department.
#pragma once

#include "LogBookTab.h"

#include <PopMessageBox.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppendWorkerDialog;
class CloseWorkshiftDialog;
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
    SecondMarkerDialog* secondMarkerDialog() const { return secondMarkerDialog_; }
    TimeExecutionDialog* timeExecutionDialog() const { return timeExecutionDialog_; }
    CommentCreatorDialog* commentCreatorDialog() const { return commentCreatorDialog_; }
    CloseWorkshiftDialog* closeWorkshiftDialog() const { return closeWorkshiftDialog_; }
    AppendWorkerDialog* appendWorkerDialog() const { return appendWorkerDialog_; }
    WorkshiftInfoDialog* workshiftInfoDialog() const { return workshiftInfoDialog_; }
    DateTimeRangeDialog* dateTimeRangeDialog() const { return dateTimeRangeDialog_; }
    WorkshiftsDialog* workshiftsDialog() const { return workshiftsDialog_; }
    ReportDialog* reportDialog() const { return reportDialog_; }
    OpenWorkshiftDialog* openWorkshiftDialog() const { return openWorkshiftDialog_; }
    QTimer* checkTimer() const { return checkTimer_; }
    QTimer* reminderTimer() const { return reminderTimer_; }

    // ---- loading
    void uploadRealTimeWorkshift();
    void uploadRecordsIn(const QString& workshiftKey);
    void uploadRecordsIn(const QDateTime& from, const QDateTime& to);
    void uploadCurrentWorkshift();
    void prepareRecord(MDRData* record);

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

private slots:
    void closeMsgBox(QAbstractButton* clickedButton);
    void closeWorkshiftAnswer(QAbstractButton* clickedButton);

private:
    // construction and wiring
    void createDialogs();
    void setUpOpenWorkshiftDialog();
    void createConnections();
    void configureTableTool();
    void configureContextMenu();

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
    void takeRecords(MDArray* result);
    void uploadFilesRecords();
    void uploadShiftsTable();
    void uploadByDepartment(const char* function, CModelTable& table);
    void uploadRolesTable();
    void uploadWorkerRolesTable();
    void uploadTemplatesTable();
    void repackRequest(CMDArray* source);
    void prepareRecords();
    void prepareRecordHtml(MDRData* record);
    void prepareRecordComment(MDRData* record);
    void prepareRecordFile(MDRData* record);
    // One request; null and a warning line when it fails.
    MDArray* request(const char* function, const QString& sql, const QVariantList& params);
    bool loadInto(const char* function, CModelTable& table, const QString& sql, const QVariantList& params);
    // Rows of a table whose field is one of the keys, in batches the server binds.
    MDArray* requestByKeys(const char* function, const QString& sqlHead, const QList<QByteArray>& keys);
    static void keyOnKeyLink(MDArray* array);
    QList<QByteArray> keysOf(const CModelTable& table) const;
    bool hasRecordOf(const CModelTable& table, const MDRData* record) const;

    template <class Dialog>
    void handShiftTables(Dialog* dialog, CModelTable* workers);

    // notifications
    // Closes the closing, adding and information dialogs of a shift closed or deleted.
    void closeDialogsOfEndedShift(TEventNciParse* event);
    int applyUpdate(TEventNciParse* event);
    int applyDelete(TEventNciParse* event);
    int applyInsert(TEventNciParse* event);
    MDRData* recordOfAnnex(const CModelTable& annex, const MDRData* row);
    void refreshAnnexOf(const CModelTable& annex, MDRData* record);
    bool isDurationWatched() const;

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
    CloseWorkshiftDialog* closeWorkshiftDialog_ = nullptr;
    AppendWorkerDialog* appendWorkerDialog_ = nullptr;
    WorkshiftInfoDialog* workshiftInfoDialog_ = nullptr;
    DateTimeRangeDialog* dateTimeRangeDialog_ = nullptr;
    WorkshiftsDialog* workshiftsDialog_ = nullptr;
    ReportDialog* reportDialog_ = nullptr;
    // The shift the drafts question is about, until it is answered.
    QByteArray closeQuestionShift_;
    OpenWorkshiftDialog* openWorkshiftDialog_ = nullptr;

    FilterByStatus* draftFilter_ = nullptr;
    QTimer* checkTimer_ = nullptr;
    QTimer* reminderTimer_ = nullptr;
    bool checkLengthShift_ = false;
    int delayTime_ = 0;
    int intervalMessage_ = 0;

    QMenu* recordMenu_ = nullptr;
    QAction* originAction_ = nullptr;
    QAction* timeExecAction_ = nullptr;
    QAction* secondMarkAction_ = nullptr;
    QAction* approveAction_ = nullptr;
    QAction* signAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;

    std::unique_ptr<TemplatePropsCache> props_;

    // Facts about all loaded records, recomputed only when the records or the user change.
    struct RecordsSummary {
        const MDArray* array = nullptr;
        uint64_t changes = ~uint64_t(0);
        QByteArray user;
        bool drafts = false;
        bool myDrafts = false;
        bool noSign = false;
    };
    const RecordsSummary& summary() const;
    mutable RecordsSummary summary_;
};
