#include "LogBookWidget.h"

#include "FieldLists.h"
#include "Filters.h"
#include "LocationInfo.h"

#include <dialogs/CommentCreatorDialog.h>
#include <dialogs/SecondMarkerDialog.h>
#include <dialogs/TimeExecutionDialog.h>

#include <OrgStruct.h>
#include <OrvCliMod.h>
#include <OrvTableTool.h>
#include <RecordCreatorDialog.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTableView>
#include <QTimer>

void LogBookWidget::init(COrvCliMod* mod, LocationInfo* loc)
{
    module = mod;
    location = loc;
    initialised_ = true;

    MDAFldAdd(workshifts_.array, fieldCount(LogbookWorkshiftFields), LogbookWorkshiftFields);
    MDAFldAdd(records_.array, fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
    MDAFldAdd(comments_.array, fieldCount(LogbookCommentFields), LogbookCommentFields);
    MDAFldAdd(files_.array, fieldCount(LogbookFilesFields), LogbookFilesFields);
    // Notifications find their rows, and records their comments and files, by a seek.
    MDAKeyAdd(records_.array, "KeyLink", 0);
    for (MDArray* annex : {comments_.array, files_.array}) {
        MDAKeyAdd(annex, "RecordKey", 0);
        MDAKeyAdd(annex, "KeyLink", 0);
    }

    draftFilter_ = new FilterByStatus(this);
    draftFilter_->setEnabled(false);

    tableTool_ = new OrvTableTool(this);
    tableTool_->setTableView(recordsTable);
    tableTool_->setCMDArray(records_.array);
    tableTool_->setDefaultSettingsView();
    tableTool_->proxy()->setFilterRows(draftFilter_);

    checkTimer_ = new QTimer(this);
    reminderTimer_ = new QTimer(this);

    connect(recordsTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { emit changedSelectedRecord(tableTool_->currentRecord()); });

    uploadRealTimeWorkshift();
    configureTableTool();
    configureContextMenu();
    createDialogs();
    createConnections();
    updateRecordsFilter();
    checkTimer_->start(1000);
}

void LogBookWidget::createDialogs()
{
    msgBox_ = new CPopMessageBox(module);
    // The shift, period and report dialogs are created here with the module as parent; not built yet.
    secondMarkerDialog_ = new SecondMarkerDialog(module, -1);
    timeExecutionDialog_ = new TimeExecutionDialog(module, -1);
    commentCreatorDialog_ = new CommentCreatorDialog(module, -1);
    orgStructDialog_ = new OrgStructDialog(module, -1);
    recordCreatorDialog_ = new RecordCreatorDialog(module, -1);
    orgStructDialog_->widget()->init(module);
    // The opening and closing dialogs get their tables and keys here; not built yet.
    recordCreatorDialog_->init(module);
    recordCreatorDialog_->setRecordsTable(table(QStringLiteral("LogbookRecords")));
    if (location) {
        recordCreatorDialog_->setWorkerKey(location->workerKey());
        recordCreatorDialog_->setDepartmentKey(location->departmentKey());
        recordCreatorDialog_->setOrgTypeKey(location->orgTypeKey());
    }
    // The report gets the workers table here; not built yet.
}

void LogBookWidget::createConnections()
{
    connect(commentsList, &QListWidget::itemSelectionChanged, this, &LogBookWidget::updateCommentDelete);
    connect(filesTable, &QTableWidget::itemSelectionChanged, this, &LogBookWidget::updateFileDelete);
    connect(filesTable, &QTableWidget::itemSelectionChanged, this, &LogBookWidget::updateFileSave);
    connect(commentsList, &QAbstractItemView::doubleClicked, this, &LogBookWidget::changeCommentRequest);
    connect(filesTable, &QTableWidget::cellDoubleClicked, this, &LogBookWidget::openFileRequest);
    connect(createCommentButton, &QToolButton::clicked, this, &LogBookWidget::createCommentRequest);
    connect(deleteCommentButton, &QToolButton::clicked, this, &LogBookWidget::deleteCommentRequest);
    connect(readAllAction, &QAction::triggered, this, &LogBookWidget::setAllCommentsReaded);
    connect(readedCommentButton, &QToolButton::clicked, this, &LogBookWidget::setCurrentCommentReaded);
    connect(commentCreatorDialog_, &CommentCreatorDialog::commentChanged, this, &LogBookWidget::upsertComment);
    connect(createFileButton, &QToolButton::clicked, this, &LogBookWidget::createFileRequest);
    connect(deleteFileButton, &QToolButton::clicked, this, &LogBookWidget::deleteFileRequest);
    connect(saveFileButton, &QToolButton::clicked, this, &LogBookWidget::saveFileRequest);
    connect(recordsTable, &QWidget::customContextMenuRequested, this, &LogBookWidget::showRecordMenu);
    // The record menu acts on the record it popped up on, if its rule still holds.
    connect(originAction_, &QAction::triggered, this, [this] {
        MDRData* r = menuRecord();
        if (isRecordHasOrigin(r))
            goToOrigin(r);
    });
    connect(approveAction_, &QAction::triggered, this, [this] {
        MDRData* r = menuRecord();
        if (isRecordDraft(r))
            requestApprove(r);
    });
    connect(signAction_, &QAction::triggered, this, [this] { sign(menuRecord()); });
    connect(copyAction_, &QAction::triggered, this, [this] {
        MDRData* r = menuRecord();
        if (isRecordCopyable(r))
            copyRecord(r);
    });
    connect(pasteAction_, &QAction::triggered, this, &LogBookWidget::pasteRecordRequest);
    // The marker and execution-time editors connect to their requests here; not built yet.
    connect(timeExecAction_, &QAction::triggered, this, [this] {
        MDRData* r = menuRecord();
        if (isTimeExecutionChangable(r))
            openTimeExec(r);
    });
    connect(secondMarkAction_, &QAction::triggered, this, [this] {
        MDRData* r = menuRecord();
        if (isSecondMarkSettable(r))
            openSecondMark(r);
    });
    connect(recordsTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        MDRData* record = currentRecord();
        if (mode_ == 1 && isOpenWorkshift() && isWorkerInWorkshift() && record && recordStatus(record) != 2)
            editRecordRequest();
    });
    connect(recordsTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                MDRData* record = tableTool_->recordByIndex(current);
                reloadComments(record);
                reloadFiles(record);
            });
    connect(checkTimer_, &QTimer::timeout, this, &LogBookWidget::controlWorkshiftDuration);
    connect(reminderTimer_, &QTimer::timeout, this, &LogBookWidget::showNotifyWorkshiftLimit);
}

void LogBookWidget::updateRecordsFilter()
{
    if (draftFilter_)
        draftFilter_->setEnabled(isHideDraft());
}
