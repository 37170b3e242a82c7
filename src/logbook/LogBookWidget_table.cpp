#include "LogBookWidget.h"

#include "CellConversions.h"
#include "LocationInfo.h"
#include "TemplateProps.h"

#include <OrvCliMod.h>
#include <OrvTableTool.h>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QTableView>

void LogBookWidget::configureTableTool()
{
    CModelTable* workers = location ? location->table(QStringLiteral("Workers")) : nullptr;
    colorCell = new ColorCell(this);
    strikeOutCell = new StrikeOutCell(font(), this);
    dateTimeCell = new DateTimeCell(QStringLiteral("hh:mm"), module ? module->Ses() : nullptr, this);
    workerCell = new WorkerCell(workers, this);
    statusCell = new StatusCell(this);
    signCell = new SignCell(workers, this);
    commentCell = new CommentCell(this);
    fileCell = new FileCell(this);
    directionCell = new DirectionCell(this);
    firstMarkerCell = new FirstMarkerCell(props_.get(), this);
    secondMarkerCell = new SecondMarkerCell(workers, props_.get(), this);
    timeExecutionCell = new TimeExecutionCell(props_.get(), this);

    strikeOutCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    dateTimeCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    dateTimeCell->setRoleRedirect(Qt::FontRole, strikeOutCell);
    workerCell->setRoleRedirect(Qt::ForegroundRole, colorCell);
    workerCell->setRoleRedirect(Qt::FontRole, strikeOutCell);

    tableTool_->model()->setTextCodec(module ? module->Codec() : nullptr);

    const struct {
        const char* field;
        AbstractKelCellConversion* cell;
    } cells[] = {
        {"KeyLink", strikeOutCell},        {"html", strikeOutCell},         {"object", createObjectCell(strikeOutCell)},
        {"comment", commentCell},          {"VisaWorkerKey", signCell},     {"status", statusCell},
        {"WorkerKey", workerCell},         {"ReceiverWorkerKey", workerCell}, {"recordTime", dateTimeCell},
        {"eventTime", dateTimeCell},       {"firstMarkTime", firstMarkerCell}, {"secondMarkTime", secondMarkerCell},
        {"executionTime", timeExecutionCell}, {"file", fileCell},          {"direction", directionCell},
    };
    for (const auto& c : cells)
        tableTool_->setCellConversion(QLatin1String(c.field), c.cell);

    const QString nl = QStringLiteral("\n");
    const struct {
        const char* field;
        QString text;
    } headers[] = {
        {"html", tr("Текст")},
        {"direction", QString()},
        {"comment", QString()},
        {"VisaWorkerKey", QString()},
        {"file", QString()},
        {"firstMarkTime", QString()},
        {"secondMarkTime", QString()},
        {"status", tr("Статус")},
        {"WorkerKey", tr("Автор")},
        {"recordTime", tr("Время") + nl + tr("записи")},
        {"eventTime", tr("Время") + nl + tr("события")},
        {"executionTime", tr("Время") + nl + tr("выполнения")},
        {"ReceiverWorkerKey", tr("Кто") + nl + tr("Кому")},
        {"object", tr("Линия") + nl + tr("Подстанция")},
    };
    for (const auto& h : headers)
        tableTool_->setHeaderData(QLatin1String(h.field), Qt::DisplayRole, h.text);
    const struct {
        const char* field;
        const char* icon;
    } icons[] = {
        {"direction", ":/icons/direction.png"}, {"comment", ":/icons/comment.png"}, {"file", ":/icons/affix.png"},
        {"VisaWorkerKey", ":/icons/sign.png"},  {"firstMarkTime", ":/icons/one.png"}, {"secondMarkTime", ":/icons/two.png"},
    };
    for (const auto& i : icons)
        tableTool_->setHeaderData(QLatin1String(i.field), Qt::DecorationRole, QIcon(QLatin1String(i.icon)));

    for (const char* hidden : {"KeyLink", "ShiftKey", "SecondMarkWorkerKey", "OriginRecordKey"})
        tableTool_->setColumnHidden(QLatin1String(hidden));
    const char* order[] = {"status",        "file",          "VisaWorkerKey",     "comment", "recordTime",
                           "eventTime",     "WorkerKey",     "direction",         "ReceiverWorkerKey",
                           "executionTime", "object",        "firstMarkTime",     "secondMarkTime", "html"};
    for (int i = 0; i < int(sizeof order / sizeof order[0]); ++i)
        tableTool_->setColumnPosition(QLatin1String(order[i]), i);
    tableTool_->sortByField(QStringLiteral("recordTime"), Qt::AscendingOrder);
    tableTool_->adjustColumnsWidth();
}

void LogBookWidget::configureContextMenu()
{
    recordsTable->setContextMenuPolicy(Qt::CustomContextMenu);
    recordMenu_ = new QMenu(this);
    recordMenu_->setObjectName(QStringLiteral("recordMenu"));
    auto make = [this](const char* name, const char* icon, const QString& text) {
        auto* a = new QAction(QIcon(QLatin1String(icon)), text, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    originAction_ = make("originAction", ":/icons/star.png", tr("Перейти к первичной записи"));
    timeExecAction_ = make("timeExecAction", ":/icons/hour_glass.png", tr("Время выполнения..."));
    secondMarkAction_ = make("secondMarkAction", ":/icons/two.png", tr("Второй маркер..."));
    approveAction_ = make("approveAction", ":/icons/apply.png", tr("Утвердить текущую запись"));
    signAction_ = make("signAction", ":/icons/sign.png", tr("Поставить визу на текущую запись"));
    copyAction_ = make("copyAction", ":/icons/copy.png", tr("Копировать запись"));
    pasteAction_ = make("pasteAction", ":/icons/paste.png", tr("Вставить запись"));
    recordMenu_->addAction(timeExecAction_);
    recordMenu_->addAction(secondMarkAction_);
    recordMenu_->addSeparator();
    recordMenu_->addAction(approveAction_);
    recordMenu_->addAction(signAction_);
    recordMenu_->addAction(originAction_);
    recordMenu_->addSeparator();
    recordMenu_->addAction(copyAction_);
    recordMenu_->addAction(pasteAction_);
}

void LogBookWidget::showRecordMenu(const QPoint& pos)
{
    if (!recordMenu_)
        return;
    menuKey_ = recordKey(currentRecord());
    timeExecAction_->setEnabled(isTimeExecutionChangable());
    originAction_->setEnabled(isRecordHasOrigin());
    approveAction_->setEnabled(isRecordDraft());
    signAction_->setEnabled(isRecordSignable());
    copyAction_->setEnabled(isRecordCopyable());
    pasteAction_->setEnabled(isRecordPastable());
    // The second marker is offered only where it can be set.
    const bool settable = isSecondMarkSettable();
    secondMarkAction_->setEnabled(settable);
    if (settable) {
        const QString command = secondMarkCommand();
        secondMarkAction_->setIcon(QIcon(secondMarkIconPath()));
        secondMarkAction_->setText(command.isEmpty() ? iconPathToName(secondMarkIconPath()) : command);
    } else {
        secondMarkAction_->setIcon(QIcon(QStringLiteral(":/icons/two.png")));
        secondMarkAction_->setText(tr("Второй маркер..."));
    }
    recordMenu_->popup(recordsTable->viewport()->mapToGlobal(pos));
}
