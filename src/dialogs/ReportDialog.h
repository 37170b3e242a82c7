// A printable report of the records a records view has loaded: a snapshot
// taken at launch, fixed columns, optionally approved records only.
#pragma once

#include <PopTemplate.h>

#include <kel.h>

class ColorCell;
class DateTimeCell;
class DirectionCell;
class FilterOnlyApprove;
class OrvPreview;
class OrvTableTool;
class QLabel;
class QShowEvent;
class QTableView;
class QTextCodec;
class QToolBar;
class QToolButton;
class StatusCell;
class StrikeOutCell;
class WorkerCell;

class ReportDialog : public CPopTemplate {
    Q_OBJECT
public:
    ReportDialog(QWidget* parent, int flags);
    ~ReportDialog() override;

    QTextCodec* Codec() const;

    // Once, after construction: the columns need the worker names.
    void setWorkersTable(CModelTable* table);
    // Before every show: a copy of the records and the title lines.
    void setRecordsTable(CModelTable* table);
    void setReportTitle(const QString& title, const QString& subtitle);

    OrvTableTool* tableTool() const { return tableTool_; }
    OrvPreview* preview() const { return preview_; }
    QLabel* titleLabel() const { return titleLabel_; }

public slots:
    void updateApprove();
    void showPreview();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createUI();
    void createToolBar();
    void createTableColumns();

    CModelTable records_;
    CModelTable* workers_ = nullptr;
    FilterOnlyApprove* filter_ = nullptr;
    OrvTableTool* tableTool_ = nullptr;
    OrvPreview* preview_ = nullptr;
    DateTimeCell* dateTimeCell_ = nullptr;
    WorkerCell* workerCell_ = nullptr;
    StatusCell* statusCell_ = nullptr;
    DirectionCell* directionCell_ = nullptr;
    StrikeOutCell* strikeOutCell_ = nullptr;
    ColorCell* colorCell_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QToolButton* approveButton_ = nullptr;
    QToolButton* printButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QTableView* recordsTable_ = nullptr;
};
