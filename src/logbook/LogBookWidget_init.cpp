/*
 * Builds the working logbook view: it gives the local tables their fields and keys, ties the
 * records table to its model and filter, loads the open shift, then creates the dialogs and
 * connects the signals. init drives all of this in a fixed order, because each step uses objects
 * made by the ones before. The dialogs work on the view's own tables and report back through
 * signals, which end in loads, writes or the shared message box. Two timers, started later, watch
 * the length of the shift.
 */
#include "LogBookWidget.h"

#include "FieldLists.h"
#include "Filters.h"
#include "LocationInfo.h"

#include <dialogs/AppendWorkerDialog.h>
#include <dialogs/CloseWorkshiftDialog.h>
#include <dialogs/CommentCreatorDialog.h>
#include <dialogs/OpenWorkshiftDialog.h>
#include <dialogs/DateTimeRangeDialog.h>
#include <dialogs/ReportDialog.h>
#include <dialogs/WorkshiftInfoDialog.h>
#include <dialogs/WorkshiftsDialog.h>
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

// Meant to run once per view: it creates new timers, dialogs and connections each time. loc may be
// null, in which case the dialogs get no worker or department keys.
void LogBookWidget::init(COrvCliMod* mod, LocationInfo* loc)
{
    module = mod;
    location = loc;
    initialised_ = true;

    MDAFldAdd(workshifts_.array, fieldCount(LogbookWorkshiftFields), LogbookWorkshiftFields);
    // Records take the extended field list, which also has room for display fields that
    // prepareRecord and prepareRecords fill locally. The KeyLink key added below must stay the
    // second and last key of this table: requestRecords recognises it by that position, drops it
    // during a load and builds it again afterwards.
    MDAFldAdd(records_.array, fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
    MDAFldAdd(comments_.array, fieldCount(LogbookCommentFields), LogbookCommentFields);
    MDAFldAdd(files_.array, fieldCount(LogbookFilesFields), LogbookFilesFields);
    // Notifications find their rows, and records their comments and files, by a seek.
    MDAKeyAdd(records_.array, "KeyLink", 0);
    for (MDArray* annex : {comments_.array, files_.array}) {
        MDAKeyAdd(annex, "RecordKey", 0);
        MDAKeyAdd(annex, "KeyLink", 0);
    }

    // Starts switched off and is handed to the proxy below. updateRecordsFilter turns it on or off
    // later, the first time during the first load.
    draftFilter_ = new FilterByStatus(this);
    draftFilter_->setEnabled(false);

    tableTool_ = new OrvTableTool(this);
    tableTool_->setTableView(recordsTable);
    recordsTable->installEventFilter(this);
    commentsList->installEventFilter(this);
    filesTable->installEventFilter(this);
    tableTool_->setCMDArray(records_.array);
    tableTool_->setDefaultSettingsView();
    tableTool_->proxy()->setFilterRows(draftFilter_);
    // A sort by the object column compares the stored objects: they are filled first.
    connect(tableTool_->proxy(), &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { ensureObjectsForSort(); });

    // Both timers exist before the first load but stay idle until then. checkTimer_ is started at
    // the very end of init, when createConnections has given it its slot.
    checkTimer_ = new QTimer(this);
    reminderTimer_ = new QTimer(this);

    // The selection model belongs to the model set on the view, so this has to come after the
    // table tool has been given its view and array. Setting another model on the view would bring
    // a new selection model without these connections.
    connect(recordsTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { emit changedSelectedRecord(tableTool_->currentRecord()); });

    // The load makes the first record current before the dialogs and the list connections exist.
    // It returns at once if mode_ is already 1.
    uploadRealTimeWorkshift();
    configureTableTool();
    configureContextMenu();
    createDialogs();
    createConnections();
    updateRecordsFilter();
    // The first record became current before the lists were connected: they show it now.
    reloadComments(currentRecord());
    reloadFiles(currentRecord());
    checkTimer_->start(1000);
}

// Creates every dialog before wiring any of them, since some are handed to others:
// orgStructDialog_ serves both the opening and the closing dialog. It must run before
// createConnections, which connects to the dialogs made here.
void LogBookWidget::createDialogs()
{
    msgBox_ = new CPopMessageBox(module);
    workshiftInfoDialog_ = new WorkshiftInfoDialog(module, -1);
    dateTimeRangeDialog_ = new DateTimeRangeDialog(module, -1);
    workshiftsDialog_ = new WorkshiftsDialog(module, -1);
    openWorkshiftDialog_ = new OpenWorkshiftDialog(module, -1);
    closeWorkshiftDialog_ = new CloseWorkshiftDialog(module, -1);
    appendWorkerDialog_ = new AppendWorkerDialog(module, -1);
    reportDialog_ = new ReportDialog(module, -1);
    secondMarkerDialog_ = new SecondMarkerDialog(module, -1);
    timeExecutionDialog_ = new TimeExecutionDialog(module, -1);
    commentCreatorDialog_ = new CommentCreatorDialog(module, -1);
    orgStructDialog_ = new OrgStructDialog(module, -1);
    recordCreatorDialog_ = new RecordCreatorDialog(module, -1);
    orgStructDialog_->widget()->init(module);
    setUpOpenWorkshiftDialog();
    closeWorkshiftDialog_->setOrgStructDialog(orgStructDialog_);
    closeWorkshiftDialog_->setWorkersTable(table(QStringLiteral("Workers")));
    closeWorkshiftDialog_->setDepartmentsTable(table(QStringLiteral("Departments")));
    closeWorkshiftDialog_->setOrgTypesTable(table(QStringLiteral("OrgTypes")));
    // The dialog gets the address of the view's table object, not of the array inside it. loadInto
    // replaces that array on a load, so a kept array pointer would go stale while this address
    // stays valid.
    closeWorkshiftDialog_->setRecordsTable(&records_);
    closeWorkshiftDialog_->setWorkshiftsTable(&workshifts_);
    closeWorkshiftDialog_->setCatsTemplateTable(&catsTemplate_);
    closeWorkshiftDialog_->setTemplatesTable(&templates_);
    closeWorkshiftDialog_->setRolesTable(&roles_);
    closeWorkshiftDialog_->setWorkerRolesTable(&workerRoles_);
    // Without a location the closing dialog is left without worker, department and organization
    // type keys; the rest of its setup does not depend on one.
    if (location) {
        closeWorkshiftDialog_->setWorkerKey(location->workerKey());
        closeWorkshiftDialog_->setDepartmentKey(location->departmentKey());
        closeWorkshiftDialog_->setOrgTypeKey(location->orgTypeKey());
    }
    // A failed write is shown in the view's box.
    const auto showError = [this](const QString& title, const QString& text) {
        showMsgBox(title, text, CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    };
    connect(closeWorkshiftDialog_, &CloseWorkshiftDialog::error, this, showError);
    connect(appendWorkerDialog_, &AppendWorkerDialog::error, this, showError);
    // Connected once: one choice reloads the view once, however often the choosers were shown.
    connect(dateTimeRangeDialog_, &DateTimeRangeDialog::rangeSelected, this,
            [this](const QDateTime& start, const QDateTime& end) { uploadRecordsIn(start, end); });
    // The lambda settles which uploadRecordsIn is meant: a key loads one shift in mode 3, while
    // the two times above load an interval in mode 2.
    connect(workshiftsDialog_, &WorkshiftsDialog::workshiftSelected, this,
            [this](const QString& keyLink) { uploadRecordsIn(keyLink); });
    recordCreatorDialog_->init(module);
    recordCreatorDialog_->setRecordsTable(table(QStringLiteral("LogbookRecords")));
    if (location) {
        recordCreatorDialog_->setWorkerKey(location->workerKey());
        recordCreatorDialog_->setDepartmentKey(location->departmentKey());
        recordCreatorDialog_->setOrgTypeKey(location->orgTypeKey());
    }
    reportDialog_->setWorkersTable(table(QStringLiteral("Workers")));
}

// Must run only once: Qt keeps repeated connections, so a second call would make one click act
// twice. It needs the dialogs, the menu actions and the table's selection model to exist.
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
    // Qt emits this signal only while the table's context menu policy is CustomContextMenu.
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
    connect(secondMarkerDialog_, &SecondMarkerDialog::removeMarker, this, &LogBookWidget::removeSecondMarkRequest);
    connect(secondMarkerDialog_, &SecondMarkerDialog::setMarker, this, &LogBookWidget::setSecondMarkRequest);
    connect(timeExecutionDialog_, &TimeExecutionDialog::setTime, this, &LogBookWidget::setTimeExecRequest);
    connect(timeExecutionDialog_, &TimeExecutionDialog::removeTime, this, &LogBookWidget::removeTimeExecRequest);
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
        // A double click edits only in the live view, with an open shift that this worker belongs
        // to. In modes 2 and 3, or on a record of status 2, it does nothing. The record is tested
        // for null before its status is read.
        if (mode_ == 1 && isOpenWorkshift() && isWorkerInWorkshift() && record && recordStatus(record) != 2)
            editRecordRequest();
    });
    // A second listener on the same signal as in init. Qt calls slots in the order they were
    // connected, so changedSelectedRecord goes out first, while the comment and file lists still
    // show the previous record.
    connect(recordsTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                MDRData* record = tableTool_->recordByIndex(current);
                reloadComments(record);
                reloadFiles(record);
            });
    // Connected before init starts checkTimer_. It repeats every second until stopped, and change
    // messages restart it when a shift is updated.
    connect(checkTimer_, &QTimer::timeout, this, &LogBookWidget::controlWorkshiftDuration);
    connect(reminderTimer_, &QTimer::timeout, this, &LogBookWidget::showNotifyWorkshiftLimit);
}

// Has to be called again after any change that isHideDraft may depend on; the handlers do so when
// a shift or its workers change, and reload does so before the model's reset ends. It does nothing
// until the filter exists.
void LogBookWidget::updateRecordsFilter()
{
    if (draftFilter_)
        draftFilter_->setEnabled(isHideDraft());
}

// Needs openWorkshiftDialog_ and orgStructDialog_ to exist already, and must run once because it
// also connects the error signal. Unlike the closing dialog, this one also gets the organizations
// and shifts tables and the organization key.
void LogBookWidget::setUpOpenWorkshiftDialog()
{
    OpenWorkshiftDialog* d = openWorkshiftDialog_;
    d->setOrgStructDialog(orgStructDialog_);
    d->setWorkersTable(table(QStringLiteral("Workers")));
    d->setDepartmentsTable(table(QStringLiteral("Departments")));
    d->setOrganizationsTable(table(QStringLiteral("Organizations")));
    d->setOrgTypesTable(table(QStringLiteral("OrgTypes")));
    d->setShiftsTable(table(QStringLiteral("Shifts")));
    d->setCatsTemplateTable(table(QStringLiteral("LogbookCatsTemplate")));
    d->setTemplatesTable(table(QStringLiteral("LogbookTemplates")));
    d->setRolesTable(table(QStringLiteral("Roles")));
    d->setWorkerRolesTable(table(QStringLiteral("WorkerRoles")));
    // As with the other dialogs, the keys are set only when there is a location; the tables and
    // the error connection are set up either way.
    if (location) {
        d->setWorkerKey(location->workerKey());
        d->setDepartmentKey(location->departmentKey());
        d->setOrganizationKey(location->organizationKey());
        d->setOrgTypeKey(location->orgTypeKey());
    }
    // A failed opening is shown, not lost.
    connect(d, &OpenWorkshiftDialog::error, this, [this](const QString& title, const QString& text) {
        showMsgBox(title, QStringLiteral("<center>") + text + QStringLiteral("</center>"), CPopMessageBox::ErrorIcon,
                   CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    });
}
