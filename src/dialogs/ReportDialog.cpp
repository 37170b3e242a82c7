/*
 * Shows a private copy of logbook records in a table and prints that table through a preview. The
 * constructor builds the widgets, an empty array with the record fields, and the table tool that
 * joins the array, the filter and the view. setWorkersTable then creates the cell conversions and
 * lays out the columns, and setRecordsTable fills the array inside a model reset. The toolbar
 * toggle acts through updateApprove, which keeps the row filter and the status column in step. The
 * preview is given the same table view, and its footer repeats the title label.
 */
#include "ReportDialog.h"

#include "DialogTools.h"

#include <logbook/CellConversions.h>
#include <logbook/FieldLists.h>
#include <logbook/Filters.h>

#include <OrvCliMod.h>
#include <OrvPreview.h>
#include <OrvTableTool.h>

#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

ReportDialog::ReportDialog(QWidget* parent, int flags)
    : CPopTemplate(parent, flags), records_(QStringLiteral("LogbookRecords"), MDACreate())
{
    // The fields go in before setCMDArray hands the array to the table tool, so the columns are
    // known while there are still no rows.
    MDAFldAdd(records_.array, fieldCount(LogbookRecordExtFields), LogbookRecordExtFields);
    // Has to come before the table tool and the preview, since both are given recordsTable_, which
    // is created here.
    createUI();
    filter_ = new FilterOnlyApprove(this);
    filter_->setEnabled(false);
    tableTool_ = new OrvTableTool(this);
    tableTool_->setTableView(recordsTable_);
    tableTool_->setDefaultSettingsView();
    tableTool_->proxy()->setFilterRows(filter_);
    tableTool_->setCMDArray(records_.array);
    tableTool_->model()->setTextCodec(Codec());

    preview_ = new OrvPreview(this);
    preview_->setWindowTitle(tr("Печать отчета"));
    preview_->setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/preview.png")));
    preview_->setHeaderBackground(QColor(Qt::gray));
    preview_->setView(recordsTable_);

    setWindowTitle(tr("Отчет"));
    setWindowIcon(COrvCliMod::icon(QStringLiteral(":/icons/report.png")));
    createToolBar();
    approveButton_->setChecked(true);
    // setChecked does not emit clicked, so the starting state of the toggle is applied by hand;
    // otherwise the filter would stay disabled under a checked button.
    updateApprove();
    connect(approveButton_, &QToolButton::clicked, this, &ReportDialog::updateApprove);
    connect(printButton_, &QToolButton::clicked, this, &ReportDialog::showPreview);
}

ReportDialog::~ReportDialog()
{
    // The model must not outlive the array it shows.
    tableTool_->setCMDArray(nullptr);
    // The array was made by MDACreate in the constructor and belongs to this dialog, so it is
    // freed here, after the table tool has let go of it.
    MDADestroy(records_.array);
}

QTextCodec* ReportDialog::Codec() const { return DialogTools::codecOf(this); }

void ReportDialog::createUI()
{
    setObjectName(QStringLiteral("ReportDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(2, 4, 2, 4);
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setMinimumHeight(60);
    QFont font = titleLabel_->font();
    font.setPointSize(10);
    font.setWeight(75);
    titleLabel_->setFont(font);
    titleLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel_);
    recordsTable_ = new QTableView(this);
    recordsTable_->setObjectName(QStringLiteral("recordsTable"));
    layout->addWidget(recordsTable_);
}

void ReportDialog::createToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    approveButton_ = new QToolButton(toolBar_);
    approveButton_->setObjectName(QStringLiteral("onlyApprovedButton"));
    approveButton_->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/apply.png")));
    approveButton_->setCheckable(true);
    approveButton_->setToolTip(tr("Только утвержденные записи"));
    printButton_ = new QToolButton(toolBar_);
    printButton_->setObjectName(QStringLiteral("printButton"));
    printButton_->setIcon(COrvCliMod::icon(QStringLiteral(":/icons/preview.png")));
    printButton_->setToolTip(tr("Печать"));
    toolBar_->addWidget(approveButton_);
    toolBar_->addWidget(printButton_);
    // Index 0 puts the toolbar above the title and the table that createUI has already added. The
    // cast relies on createUI having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolBar_);
}

void ReportDialog::setWorkersTable(CModelTable* table)
{
    workers_ = table;
    createTableColumns();
    // createTableColumns has just made the status column visible again, so the toggle is applied
    // once more to hide it when only approved records are shown.
    updateApprove();
}

void ReportDialog::createTableColumns()
{
    COrvCliMod* module = DialogTools::moduleOf(this);
    // Built once: a second call keeps the first conversions.
    if (!dateTimeCell_) {
        // Without a module the cell gets a null session instead of the call failing here.
        dateTimeCell_ = new DateTimeCell(QStringLiteral("hh:mm"), module ? module->Ses() : nullptr, this);
        workerCell_ = new WorkerCell(workers_, this);
        statusCell_ = new StatusCell(this);
        directionCell_ = new DirectionCell(this);
        strikeOutCell_ = new StrikeOutCell(font(), this);
        colorCell_ = new ColorCell(this);
        // Deleted records (shown with the toggle off) are grey and struck out in every text column.
        strikeOutCell_->setRoleRedirect(Qt::ForegroundRole, colorCell_);
        // Time and worker cells take both colour and font from the shared cells. strikeOutCell_ is
        // itself the source of the font, so above it needed only the colour redirect.
        for (AbstractKelCellConversion* cell : {static_cast<AbstractKelCellConversion*>(dateTimeCell_),
                                                static_cast<AbstractKelCellConversion*>(workerCell_)}) {
            cell->setRoleRedirect(Qt::ForegroundRole, colorCell_);
            cell->setRoleRedirect(Qt::FontRole, strikeOutCell_);
        }
    }
    const QString nl = QStringLiteral("\n");
    // The order of the entries is the order on screen: status gets position 0, recordTime 1, and
    // so on to html at 8. One conversion may serve several fields, as dateTimeCell_ does for three
    // of them. To add or move a column, change this list.
    const struct {
        const char* field;
        AbstractKelCellConversion* cell;
        QString header;
    } columns[] = {
        {"status", statusCell_, tr("Статус")},
        {"recordTime", dateTimeCell_, tr("Время") + nl + tr("записи")},
        {"eventTime", dateTimeCell_, tr("Время") + nl + tr("события")},
        {"WorkerKey", workerCell_, tr("Автор")},
        {"direction", directionCell_, QString()},
        {"ReceiverWorkerKey", workerCell_, tr("Кто") + nl + tr("Кому")},
        {"VisaWorkerKey", workerCell_, tr("Виза")},
        {"executionTime", dateTimeCell_, tr("Время") + nl + tr("выполнения")},
        {"html", strikeOutCell_, tr("Текст")},
    };
    int position = 0;
    for (const auto& c : columns) {
        const QString field = QLatin1String(c.field);
        tableTool_->setCellConversion(field, c.cell);
        tableTool_->setHeaderData(field, Qt::DisplayRole, c.header);
        tableTool_->setColumnHidden(field, false);
        tableTool_->setColumnPosition(field, position++);
    }
    // The direction column has an empty text header in the list above, so an icon identifies it
    // instead.
    tableTool_->setHeaderData(QStringLiteral("direction"), Qt::DecorationRole,
                              COrvCliMod::icon(QStringLiteral(":/icons/direction.png")));
    // These fields remain in the array and are only kept out of the view, so the printed columns
    // are the ones listed above.
    for (const char* hidden : {"KeyLink", "ShiftKey", "firstMarkTime", "secondMarkTime", "SecondMarkWorkerKey",
                               "OriginRecordKey", "file", "comment", "object"})
        tableTool_->setColumnHidden(QLatin1String(hidden));
    tableTool_->sortByField(QStringLiteral("recordTime"), Qt::AscendingOrder);
    tableTool_->adjustColumnsWidth();
}

void ReportDialog::setRecordsTable(CModelTable* table)
{
    // Without a source array the previous snapshot stays on screen unchanged.
    if (!table || !table->array)
        return;
    OrvTableModel* model = tableTool_->model();
    // The copy replaces rows behind the model's back, so it must sit between begin and end of a
    // reset; views would otherwise keep indexes to rows that are gone.
    model->beginResetModel();
    MDACopy(records_.array, table->array, 1);
    model->endResetModel();
    // Widths are fitted again because the call in createTableColumns could not take these rows
    // into account.
    tableTool_->adjustColumnsWidth();
}

void ReportDialog::setReportTitle(const QString& title, const QString& subtitle)
{
    titleLabel_->setText(title + QStringLiteral("\n") + subtitle);
}

void ReportDialog::updateApprove()
{
    const bool onlyApproved = approveButton_->isChecked();
    // Checked means filter on and status column hidden; unchecked means filter off and the column
    // back, so that the records can be told apart by status.
    filter_->setEnabled(onlyApproved);
    tableTool_->setColumnHidden(QStringLiteral("status"), onlyApproved);
}

void ReportDialog::showPreview()
{
    preview_->setMaxColummnWidth(100);
    // Read from the label at each preview, so the footer carries the title that was set last.
    preview_->setFooter(titleLabel_->text());
    preview_->showDocument();
}

void ReportDialog::showEvent(QShowEvent* event)
{
    // Runs at every show, so a size the user gave the window earlier is not kept. The resize comes
    // first so that centring works with the final size.
    resize(900, 500);
    moveToCenter();
    CPopTemplate::showEvent(event);
}
