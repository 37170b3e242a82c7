#include "LogBookWidget.h"

#include "FieldLists.h"
#include "Filters.h"
#include "LocationInfo.h"

#include <OrgStruct.h>
#include <OrvCliMod.h>
#include <OrvTableTool.h>
#include <RecordCreatorDialog.h>

#include <QItemSelectionModel>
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
    recordsTable->installEventFilter(this);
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
    // The shift, period, comment, report, marker and execution-time dialogs
    // are created here with the module as parent; not built yet.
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
    // Comments and files lists and buttons (selection, double-clicks, create,
    // delete, read marks, save) connect to their requests here; not built yet.
    connect(recordsTable, &QWidget::customContextMenuRequested, this, &LogBookWidget::showRecordMenu);
    // The record menu's actions and the marker and execution-time editors
    // connect to the record requests here; not built yet.
    connect(recordsTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        MDRData* record = currentRecord();
        if (mode_ == 1 && isOpenWorkshift() && isWorkerInWorkshift() && record && recordStatus(record) != 2) {
            // Opens the record in the record editor; not built yet.
        }
    });
    // Refilling the comments and files lists on a change of the current
    // record connects here; not built yet.
    connect(checkTimer_, &QTimer::timeout, this, &LogBookWidget::controlWorkshiftDuration);
    connect(reminderTimer_, &QTimer::timeout, this, &LogBookWidget::showNotifyWorkshiftLimit);
}

void LogBookWidget::updateRecordsFilter()
{
    if (draftFilter_)
        draftFilter_->setEnabled(isHideDraft());
}
