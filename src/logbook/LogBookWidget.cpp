#include "LogBookWidget.h"

#include "LocationInfo.h"
#include "TemplateProps.h"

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
#include <OrvTableTool.h>
#include <RecordCreatorDialog.h>

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimer>

LogBookWidget::LogBookWidget(QWidget* parent)
    : LogBookTab(parent),
      workshifts_(QStringLiteral("LogbookWorkshifts"), MDACreate()),
      workersWorkshift_(QStringLiteral("LogbookWorkersWorkshift"), MDACreate()),
      records_(QStringLiteral("LogbookRecords"), MDACreate()),
      comments_(QStringLiteral("LogbookComments"), MDACreate()),
      files_(QStringLiteral("LogbookFiles"), MDACreate()),
      shifts_(QStringLiteral("Shifts"), MDACreate()),
      roles_(QStringLiteral("Roles"), MDACreate()),
      workerRoles_(QStringLiteral("WorkerRoles"), MDACreate()),
      catsTemplate_(QStringLiteral("LogbookCatsTemplate"), MDACreate()),
      templates_(QStringLiteral("LogbookTemplates"), MDACreate()),
      props_(std::make_unique<TemplatePropsCache>())
{
}

LogBookWidget::~LogBookWidget()
{
    // The dialogs are the module's children but refer to this view's tables.
    delete msgBox_;
    delete orgStructDialog_;
    delete recordCreatorDialog_;
    delete secondMarkerDialog_;
    delete timeExecutionDialog_;
    delete commentCreatorDialog_;
    delete openWorkshiftDialog_;
    delete closeWorkshiftDialog_;
    delete appendWorkerDialog_;
    delete workshiftInfoDialog_;
    delete dateTimeRangeDialog_;
    delete workshiftsDialog_;
    delete reportDialog_;
    // The table tool's model must not outlive the array it shows.
    if (tableTool_)
        tableTool_->setCMDArray(nullptr);
    for (CModelTable* t : {&workshifts_, &workersWorkshift_, &records_, &comments_, &files_, &shifts_, &roles_,
                           &workerRoles_, &catsTemplate_, &templates_}) {
        MDADestroy(t->array);
        t->array = nullptr;
    }
}

CModelTable* LogBookWidget::table(const QString& name)
{
    for (CModelTable* t : {&shifts_, &templates_, &catsTemplate_, &workerRoles_, &roles_, &records_, &comments_, &files_,
                           &workshifts_, &workersWorkshift_}) {
        if (t->name == name)
            return t;
    }
    return location ? location->table(name) : nullptr;
}

MDRData* LogBookWidget::currentRecord() const { return tableTool_ ? tableTool_->currentRecord() : nullptr; }

void LogBookWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
        if (filesTable->hasFocus()) {
            if (deleteFileButton->isEnabled())
                deleteFileRequest();
        } else if (commentsList->hasFocus()) {
            if (deleteCommentButton->isEnabled())
                deleteCommentRequest();
        } else if (isRecordDeletable()) {
            deleteRecordRequest();
        }
        break;
    case Qt::Key_Home:
    case Qt::Key_HomePage:
        uploadRealTimeWorkshift();
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool LogBookWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The records table and the two lists beside it move their current item on
    // Home; outside the real-time mode the key returns to the open shift first.
    const bool list = watched == recordsTable || watched == commentsList || watched == filesTable;
    if (list && event->type() == QEvent::KeyPress && mode_ != 1) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Home || key == Qt::Key_HomePage) {
            uploadRealTimeWorkshift();
            return true;
        }
    }
    return LogBookTab::eventFilter(watched, event);
}

void LogBookWidget::showMsgBox(QString title, QString text, CPopMessageBox::TMessageBoxIcon icon,
                               CPopMessageBox::TMessageBoxType type, const char* slot)
{
    // The box is shared: whatever it shows now is no longer a question about a record.
    question_ = Question::None;
    showBox(msgBox_, title, text, icon, type, slot);
}

void LogBookWidget::closeMsgBox(QAbstractButton*) { closeBox(msgBox_); }
