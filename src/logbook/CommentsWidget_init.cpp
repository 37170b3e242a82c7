/*
 * Builds the working state of the comments tab in one pass. init sets up the table fields,
 * attaches the unread filter to the table tool, loads records, comments and files, computes the
 * marks and then hands the finished array to the model. Dialogs and connections come after that,
 * followed by the first selection and a message if a load failed. The order matters, because the
 * later steps read what the earlier ones filled.
 */
#include "CommentsWidget.h"

#include "FieldLists.h"
#include "Filters.h"
#include "LocationInfo.h"

#include <dialogs/CommentCreatorDialog.h>

#include <OrvCliMod.h>
#include <OrvTableTool.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

void CommentsWidget::init(COrvCliMod* mod, LocationInfo* loc)
{
    initialised_ = true;
    // The files of the listed records are loaded for their mark only: no files page.
    additionalTab->removeTab(additionalTab->indexOf(filesTab));
    module = mod;
    location = loc;

    records_.result = MDAFldAdd(records_.array, fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
    comments_.result = MDAFldAdd(comments_.array, fieldCount(LogbookCommentFields), LogbookCommentFields);
    files_.result = MDAFldAdd(files_.array, fieldCount(LogbookFilesFields), LogbookFilesFields);
    // This key lets recordByKeyLink find a record by a seek instead of a walk over the rows.
    MDAKeyAdd(records_.array, "KeyLink", 0);

    filter_ = new FilterUnreadedComments(this);
    filter_->setCommentsTable(&comments_);
    tableTool_ = new OrvTableTool(this);
    tableTool_->setTableView(recordsTable);
    tableTool_->proxy()->setFilterRows(filter_);
    tableTool_->setDefaultSettingsView();

    // Records come first because uploadAnnex passes records_ along to load the comments and files.
    // The marks are computed last, since they are made from the comments and files arrays.
    uploadRecords();
    uploadComments();
    uploadFiles();
    for (int i = 0; i < MDARecCount(records_.array); ++i)
        prepareRecord(MDARec(records_.array, 0, i));

    tableTool_->setCMDArray(records_.array);
    configureTableTool();
    createDialogs();
    createConnections();
    tableTool_->setCurrentFirst();
    // The currentChanged connection reloads the list when the current row moves. This direct call
    // also covers the case where no such signal comes, as with an empty table.
    reloadComments(currentRecord());
    // The three loads share one flag, so several failures still give a single message.
    if (loadFailed_)
        showMsgBox(tr("Ошибка"), QStringLiteral("<center>") + tr("Не удалось загрузить комментарии!") + QStringLiteral("</center>"),
                   CPopMessageBox::ErrorIcon, CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    emit titleChanged();
}

void CommentsWidget::configureTableTool()
{
    configureRecordsTable(props_.get(), false);
    // The marker columns hold times here, not icons: room for "hh:mm".
    const int width = recordsTable->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 16;
    // Set after configureRecordsTable, so these widths are the last ones applied here. A text 36
    // pixels wide gives a column of 52.
    for (const char* field : {"firstMarkTime", "secondMarkTime"})
        recordsTable->setColumnWidth(tableTool_->model()->fieldColumn(QLatin1String(field)), width);
}

void CommentsWidget::createDialogs()
{
    msgBox_ = new CPopMessageBox(module);
    editor_ = new CommentCreatorDialog(module, -1);
}

// Must run after the table view has its model and the dialogs exist: a Qt view gets a new
// selection model with each setModel, and a connection to the earlier one would stay silent.
void CommentsWidget::createConnections()
{
    connect(editor_, &CommentCreatorDialog::commentChanged, this, &CommentsWidget::upsertComment);
    connect(commentsList, &QListWidget::itemSelectionChanged, this, &CommentsWidget::updateCommentDelete);
    connect(commentsList, &QAbstractItemView::doubleClicked, this, &CommentsWidget::changeCommentRequest);
    connect(createCommentButton, &QToolButton::clicked, this, &CommentsWidget::createCommentRequest);
    connect(deleteCommentButton, &QToolButton::clicked, this, &CommentsWidget::deleteCommentRequest);
    connect(readedCommentButton, &QToolButton::clicked, this, &CommentsWidget::setCurrentCommentReaded);
    connect(readAllAction, &QAction::triggered, this, &CommentsWidget::setAllCommentsReaded);
    // The files page is gone: its buttons are not wired.
    connect(recordsTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { reloadComments(tableTool_->recordByIndex(current)); });
}
