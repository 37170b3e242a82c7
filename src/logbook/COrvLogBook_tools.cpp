// The module toolbar and its two labels. The toolbar follows the current tab:
// only the current records view drives it, and the shift and record commands
// act on the home tab alone.
#include "COrvLogBook.h"

#include "LogBookTab.h"
#include "LogBookWidget.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace {

// Border colours of the status label: red for a closed shift, green for one that can be edited,
// blue for viewing only.
const char* const kRed = "#F7351B";
const char* const kGreen = "#63D945";
const char* const kBlue = "#169CBA";

// The parent given here is the first one only: adding the button to the toolbar gives it a new
// one.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& icon, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    return button;
}

// With no icon given, the action shows text alone. The menu is passed as the parent because
// addAction() does not take ownership.
QAction* makeAction(QMenu* menu, const char* name, const QString& text, const QString& icon = QString())
{
    auto* action = icon.isEmpty() ? new QAction(text, menu) : new QAction(QIcon(icon), text, menu);
    action->setObjectName(QLatin1String(name));
    menu->addAction(action);
    return action;
}

// The button must have its object name already, since the menu's name is made from it.
// MenuButtonPopup splits the button: the arrow opens the menu, while the body still emits clicked,
// which gives the button a default command.
QMenu* makeMenu(QToolButton* button)
{
    auto* menu = new QMenu(button);
    menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return menu;
}

// A width fixed from a long sample text keeps the toolbar from shifting when the label changes. Of
// the extra pixels, 8 go to the margin of 4 on either side.
void setupLabel(QLabel* label, const QString& widest, int extra)
{
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(4);
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(widest) + extra);
}

}  // namespace

// Each handle ends just its own connection, so other links between the same objects stay. The list
// is emptied so that switchingToLogBook can fill it again.
void COrvLogBook::ScopedConnections::clear()
{
    for (const QMetaObject::Connection& c : list)
        QObject::disconnect(c);
    list.clear();
}

// ---------------------------------------------------------------- construction

void COrvLogBook::configureToolBar()
{
    // switchingToLogBook and updateControlsState take a non-null toolBar_ as a sign that the
    // buttons, actions and labels exist too, so all of them have to be made in this one function.
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setContextMenuPolicy(Qt::NoContextMenu);
    toolBar_->setFloatable(false);
    toolBar_->setMovable(false);
    toolBar_->layout()->setSpacing(6);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    clockButton_ = makeButton(this, "clockButton", QStringLiteral(":/icons/clock.png"), tr("Перейти к текущей смене"));
    QMenu* clockMenu = makeMenu(clockButton_);
    currentWorkshiftAction_ = makeAction(clockMenu, "currentWorkshiftAction", tr("Текущая смена"));
    selectWorkshiftAction_ =
        makeAction(clockMenu, "selectWorkshiftAction", tr("Выбрать смену"), QStringLiteral(":/icons/workshift.png"));
    selectIntervalAction_ =
        makeAction(clockMenu, "selectIntervalAction", tr("Выбрать интервал"), QStringLiteral(":/icons/clock_blue.png"));

    intervalLabel_ = new QLabel(this);
    intervalLabel_->setObjectName(QStringLiteral("intervalLabel"));
    // The sample has seconds, which the displayed period leaves out, so a real text is narrower.
    setupLabel(intervalLabel_, QStringLiteral("WWWWW: 01.01.1970 00:00:00 -01.01.1970 00:00:00"), 10);

    workshiftButton_ = makeButton(this, "workshiftButton", QStringLiteral(":/icons/workshift.png"), tr("Смена"));
    QMenu* workshiftMenu = makeMenu(workshiftButton_);
    openWorkshiftAction_ = makeAction(workshiftMenu, "openWorkshiftAction", tr("Открыть смену"));
    closeWorkshiftAction_ = makeAction(workshiftMenu, "closeWorkshiftAction", tr("Закрыть смену"));
    appendWorkerAction_ = makeAction(workshiftMenu, "appendWorkerAction", tr("Добавить диспетчера в смену"));
    workshiftMenu->addSeparator();
    infoWorkshiftAction_ =
        makeAction(workshiftMenu, "infoWorkshiftAction", tr("Информация о смене"), QStringLiteral(":/icons/info.png"));

    addButton_ = makeButton(this, "addButton", QStringLiteral(":/icons/add.png"),
                            tr("Добавить новую запись") + QStringLiteral(" (Ctrl + N)"));
    // The shortcut belongs to the button and is dead while the button is disabled, so Ctrl+N
    // creates a record only when the home tab is current and allows it.
    addButton_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_N));

    deleteButton_ = makeButton(this, "deleteButton", QStringLiteral(":/icons/delete.png"), tr("Удалить"));
    QMenu* deleteMenu = makeMenu(deleteButton_);
    deleteRecordAction_ = makeAction(deleteMenu, "deleteRecordAction", tr("Удалить текущую запись"));
    deleteMyDraftsAction_ = makeAction(deleteMenu, "deleteMyDraftsAction", tr("Удалить мои черновые записи"));
    deleteAllDraftsAction_ = makeAction(deleteMenu, "deleteAllDraftsAction", tr("Удалить все черновые записи"));

    approveButton_ = makeButton(this, "approveButton", QStringLiteral(":/icons/apply.png"), tr("Утвердить"));
    QMenu* approveMenu = makeMenu(approveButton_);
    approveRecordAction_ = makeAction(approveMenu, "approveRecordAction", tr("Утвердить текущую запись"));
    approveMyRecordsAction_ = makeAction(approveMenu, "approveMyRecordsAction", tr("Утвердить мои записи"));
    approveAllRecordsAction_ = makeAction(approveMenu, "approveAllRecordsAction", tr("Утвердить все записи"));

    signButton_ =
        makeButton(this, "signButton", QStringLiteral(":/icons/sign.png"), tr("Поставить визу на текущую запись"));
    QMenu* signMenu = makeMenu(signButton_);
    signRecordAction_ = makeAction(signMenu, "signRecordAction", tr("Поставить визу на текущую запись"));
    signAllRecordsAction_ = makeAction(signMenu, "signAllRecordsAction", tr("Поставить визу на все записи"));

    timeExecButton_ =
        makeButton(this, "timeExecButton", QStringLiteral(":/icons/hour_glass.png"), tr("Время выполнения..."));

    commentsButton_ = makeButton(this, "commentsButton", QStringLiteral(":/icons/comment.png"), tr("Комментарии"));

    reportButton_ = makeButton(this, "reportButton", QStringLiteral(":/icons/report.png"),
                               tr("Отчет...") + QStringLiteral(" (Ctrl + P)"));
    reportButton_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_P));

    searchButton_ = makeButton(this, "searchButton", QStringLiteral(":/icons/search.png"),
                               tr("Поиск") + QStringLiteral(" (Ctrl + F)"));
    // disableToolBar leaves this button alone, so Ctrl+F goes on working on the comments tab.
    searchButton_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    setupLabel(statusLabel_, tr("Смена закрыта, редактирование запрещено"), 20);

    // The order of these calls is the order on screen.
    toolBar_->addWidget(clockButton_);
    toolBar_->addWidget(intervalLabel_);
    toolBar_->addSeparator();
    toolBar_->addWidget(workshiftButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(addButton_);
    toolBar_->addWidget(deleteButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(approveButton_);
    toolBar_->addWidget(signButton_);
    toolBar_->addWidget(timeExecButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(commentsButton_);
    toolBar_->addWidget(reportButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(searchButton_);
    toolBar_->addSeparator();
    toolBar_->addWidget(statusLabel_);
}

// The toolbar part of createConnections(). The visa commands are not
// connected here: they follow the current tab (switchingToLogBook).
void COrvLogBook::connectToolBar()
{
    // A click goes through historyRequest to currentWorkshiftAction_ and from there to
    // comeBackRequest, the same way the menu entry takes.
    connect(clockButton_, &QToolButton::clicked, this, &COrvLogBook::historyRequest);
    connect(currentWorkshiftAction_, &QAction::triggered, this, &COrvLogBook::comeBackRequest);
    // Choosing, information and the report act on the current tab; the shift's own commands on the home tab.
    COrvLogBook* self = this;
    // Makes a slot out of a LogBookWidget method. The view is looked up when the command is given,
    // not when it is connected, so one connection serves whichever tab is current then. On the
    // comments tab there is no view and the command is ignored.
    const auto onCurrent = [self](void (LogBookWidget::*launcher)()) {
        return [self, launcher] {
            if (LogBookWidget* view = self->currentLogBook())
                (view->*launcher)();
        };
    };
    // The same form with a fixed target: the home view gets the command whatever tab is shown.
    const auto onHome = [self](void (LogBookWidget::*launcher)()) {
        return [self, launcher] {
            if (LogBookWidget* home = self->ui->homeLogbook)
                (home->*launcher)();
        };
    };
    connect(selectWorkshiftAction_, &QAction::triggered, this, onCurrent(&LogBookWidget::showWorkshiftsDialog));
    connect(selectIntervalAction_, &QAction::triggered, this, onCurrent(&LogBookWidget::showDateTimeDialog));

    connect(workshiftButton_, &QToolButton::clicked, this, &COrvLogBook::workshiftRequest);
    connect(openWorkshiftAction_, &QAction::triggered, this, onHome(&LogBookWidget::openWorkshiftRequest));
    connect(closeWorkshiftAction_, &QAction::triggered, this, onHome(&LogBookWidget::closeWorkshiftRequest));
    connect(appendWorkerAction_, &QAction::triggered, this, onHome(&LogBookWidget::appendWorkerRequest));
    // The one command of the shift menu that follows the current tab; updateActionsInfoWorkshift
    // enables it for other departments as well.
    connect(infoWorkshiftAction_, &QAction::triggered, this, onCurrent(&LogBookWidget::showWorkshiftInfoDialog));

    LogBookWidget* home = ui->homeLogbook;
    // The home view is the receiver and the current tab is not checked here. It is
    // updateActionCreateRecord that keeps the button disabled elsewhere.
    connect(addButton_, &QToolButton::clicked, home, &LogBookWidget::createRecordRequest);

    connect(deleteButton_, &QToolButton::clicked, this, &COrvLogBook::deleteRequest);
    // These go to the home view for good. While another tab is current, the disabled button keeps
    // its menu from being opened.
    connect(deleteRecordAction_, &QAction::triggered, home, &LogBookWidget::deleteRecordRequest);
    connect(deleteMyDraftsAction_, &QAction::triggered, home, &LogBookWidget::deleteMyDraftsRequest);
    connect(deleteAllDraftsAction_, &QAction::triggered, home, &LogBookWidget::deleteAllDraftsRequest);

    connect(approveButton_, &QToolButton::clicked, this, &COrvLogBook::approveRequest);
    connect(approveRecordAction_, &QAction::triggered, home, &LogBookWidget::approveRecordRequest);
    connect(approveMyRecordsAction_, &QAction::triggered, home, &LogBookWidget::approveMyRecordsRequest);
    connect(approveAllRecordsAction_, &QAction::triggered, home, &LogBookWidget::approveAllRecordsRequest);

    // signRequest only triggers signRecordAction_; which view receives that is settled at each tab
    // switch.
    connect(signButton_, &QToolButton::clicked, this, &COrvLogBook::signRequest);

    connect(timeExecButton_, &QToolButton::clicked, home, &LogBookWidget::changeTimeExecRequest);

    connect(commentsButton_, &QToolButton::clicked, this, &COrvLogBook::commentsRequest);
    connect(reportButton_, &QToolButton::clicked, this, onCurrent(&LogBookWidget::showReportDialog));
    connect(searchButton_, &QToolButton::clicked, this, &COrvLogBook::searchRequest);
}

// ---------------------------------------------------------------- following the current tab

LogBookWidget* COrvLogBook::currentLogBook() const
{
    // The cast gives null both for no tab at all and for a tab of another type, so callers have to
    // test the result.
    return qobject_cast<LogBookWidget*>(ui->logbooks->currentWidget());
}

bool COrvLogBook::isHome(const LogBookWidget* view) const { return view && view == ui->homeLogbook; }

void COrvLogBook::switchingToLogBook(int index)
{
    // Without a toolbar there is nothing to refresh or connect. The first call that passes comes
    // from configureTabBar.
    if (!toolBar_)
        return;

    // Only the current view drives the toolbar and receives the visa commands.
    viewConnections_.clear();
    // Also ends the visa connections, which are made below without being listed in
    // viewConnections_. If they stayed, going from the home tab to a second one and back would let
    // one click sign twice on the home tab and once on the other.
    for (int i = 0; i < ui->logbooks->count(); ++i) {
        auto* view = qobject_cast<LogBookWidget*>(ui->logbooks->widget(i));
        if (!view)
            continue;
        // A null signal and a null slot match everything, so each connection from the action to
        // this view ends.
        disconnect(signRecordAction_, nullptr, view, nullptr);
        disconnect(signAllRecordsAction_, nullptr, view, nullptr);
        // Limited to this window as receiver: connections other objects have made to the same
        // signals stay.
        disconnect(view, &LogBookWidget::statusChanged, this, nullptr);
        disconnect(view, &LogBookWidget::recordUpdated, this, nullptr);
        disconnect(view, &LogBookWidget::recordAdded, this, nullptr);
        disconnect(view, &LogBookWidget::changedSelectedRecord, this, nullptr);
    }

    QWidget* tab = ui->logbooks->widget(index);
    auto* view = qobject_cast<LogBookWidget*>(tab);
    if (!view) {
        // The comments tab: no records view behind the toolbar.
        disableToolBar();
        // Has to follow disableToolBar(), which would clear the text again.
        updateStatusWorkshift(qobject_cast<LogBookTab*>(tab));
        return;
    }

    // disableToolBar turns these two off and none of the update functions turns them on, so it is
    // done here. The other buttons get their state from updateLogBookState.
    reportButton_->setEnabled(true);
    clockButton_->setEnabled(true);
    updateLogBookState(view);

    // A change of record or selection affects only which commands are enabled. A change of status
    // may also alter the mode and the period, so that signal refreshes the labels as well.
    auto refreshControls = [this, view] { updateControlsState(view); };
    // The lambdas hold the view as a plain pointer. They cannot outlive it, because the view is
    // also the sender and its connections end with it.
    viewConnections_.list << connect(view, &LogBookWidget::statusChanged, this, [this, view] { updateLogBookState(view); })
                          << connect(view, &LogBookWidget::recordUpdated, this, refreshControls)
                          << connect(view, &LogBookWidget::recordAdded, this, refreshControls)
                          << connect(view, &LogBookWidget::changedSelectedRecord, this, refreshControls);
    connect(signRecordAction_, &QAction::triggered, view, &LogBookWidget::signRecordRequest);
    connect(signAllRecordsAction_, &QAction::triggered, view, &LogBookWidget::signAllRecordsRequest);
}

void COrvLogBook::disableToolBar()
{
    intervalLabel_->clear();
    statusLabel_->clear();
    // The comments and search buttons are left out because both are of use on the comments tab.
    // The menu actions keep their state but cannot be reached through a disabled button.
    for (QToolButton* b : {clockButton_, workshiftButton_, addButton_, deleteButton_, approveButton_, signButton_,
                           timeExecButton_, reportButton_})
        b->setEnabled(false);
}

// ---------------------------------------------------------------- labels

void COrvLogBook::updateLogBookState(LogBookWidget* view)
{
    // The label functions use the labels unchecked, so the toolbar must have been built before
    // this is called.
    updateStatusWorkshift(view);
    updateIntervalWorkshift(view);
    updateControlsState(view);
}

void COrvLogBook::updateStatusWorkshift(LogBookTab* tab)
{
    statusLabel_->clear();
    QString text;
    // Red also stays for a mode other than 1, 2 and 3, which leaves the text empty.
    QLatin1String colour(kRed);
    auto* view = qobject_cast<LogBookWidget*>(tab);
    if (!view) {
        text = tr("Просмотр комментариев");
        colour = QLatin1String(kBlue);
    } else if (view->mode() == 1) {
        // A closed shift is red on any tab. An open one is green only on the home tab and only if
        // it is editable, so an open shift of another department shows blue even when its view
        // calls it editable.
        if (!view->isOpenWorkshift()) {
            text = tr("Смена закрыта");
            colour = QLatin1String(kRed);
        } else if (isHome(view) && view->isEditableWorkshift()) {
            text = tr("Смена открыта") + QStringLiteral(", ") + tr("редактирование разрешено");
            colour = QLatin1String(kGreen);
        } else {
            text = tr("Смена открыта") + QStringLiteral(", ") + tr("редактирование запрещено");
            colour = QLatin1String(kBlue);
        }
    } else if (view->mode() == 2) {
        text = tr("Просмотр архива записей");
        colour = QLatin1String(kBlue);
    } else if (view->mode() == 3) {
        text = tr("Просмотр записей смены");
        colour = QLatin1String(kBlue);
    }
    statusLabel_->setText(text);
    statusLabel_->setStyleSheet(
        QStringLiteral("border: 2px solid %1; border-radius: 3px; border-style: inset;").arg(colour));
}

void COrvLogBook::updateIntervalWorkshift(LogBookWidget* view)
{
    intervalLabel_->clear();
    // In mode 1 the period is that of the current shift, so without one the label stays empty. The
    // other modes show their period without asking for a shift.
    if (!view || (view->mode() == 1 && !view->currentWorkshift()))
        return;
    const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
    // The format has no seconds: 08:00:59 reads 08:00.
    const QString period = QStringLiteral("%1 - %2").arg(view->displayedPeriodStart().toString(format),
                                                          view->displayedPeriodEnd().toString(format));
    const int mode = view->mode();
    // Modes 1 and 3 label the period as a shift, any other mode as a plain time range.
    intervalLabel_->setText(mode == 1 || mode == 3 ? tr("Смена: %1").arg(period) : tr("Время: %1").arg(period));
}

// ---------------------------------------------------------------- enabling

void COrvLogBook::updateControlsState(LogBookWidget* view)
{
    // This function is public and may be called before ModuleStart has made the actions used
    // below.
    if (!toolBar_ || !view)
        return;
    updateActionsOpenWorkshift(view);
    updateActionsCloseWorkshift(view);
    updateActionsInfoWorkshift(view);
    updateActionsAppendWorker(view);
    updateActionCreateRecord(view);
    updateActionDeleteRecord(view);
    updateActionApproveRecord(view);
    updateActionSignRecord(view);
    updateActionTimeExec(view);
    // Comes after the shift actions have been set, because the button takes its state from them.
    updateWorkshiftButton();
}

void COrvLogBook::updateActionsOpenWorkshift(LogBookWidget* view)
{
    // The counterpart of the next function: on the home tab in mode 1 either opening or closing is
    // offered, depending on isOpenWorkshift(), and in any other case neither.
    openWorkshiftAction_->setEnabled(isHome(view) && view->mode() == 1 && !view->isOpenWorkshift());
}

void COrvLogBook::updateActionsCloseWorkshift(LogBookWidget* view)
{
    closeWorkshiftAction_->setEnabled(isHome(view) && view->mode() == 1 && view->isOpenWorkshift());
}

void COrvLogBook::updateActionsInfoWorkshift(LogBookWidget* view)
{
    // No home check, unlike the other shift commands: a shift of another department can be looked
    // at too. An empty key link means there is no shift to describe.
    infoWorkshiftAction_->setEnabled((view->mode() == 1 || view->mode() == 3) && !view->workshiftKeyLink().isEmpty());
}

void COrvLogBook::updateActionsAppendWorker(LogBookWidget* view)
{
    // Asks for more than closing does: isWorkerInWorkshift() has to hold as well.
    appendWorkerAction_->setEnabled(isHome(view) && view->mode() == 1 && view->isOpenWorkshift() &&
                                    view->isWorkerInWorkshift());
}

void COrvLogBook::updateActionCreateRecord(LogBookWidget* view)
{
    addButton_->setEnabled(isHome(view) && view->isRecordCreatable());
}

// The delete and approve commands keep their last home state behind the
// disabled button while another tab is current.
void COrvLogBook::updateActionDeleteRecord(LogBookWidget* view)
{
    if (!isHome(view)) {
        deleteButton_->setEnabled(false);
        return;
    }
    deleteRecordAction_->setEnabled(view->isRecordDeletable());
    deleteMyDraftsAction_->setEnabled(view->isExistMyDrafts());
    deleteAllDraftsAction_->setEnabled(view->isExistDrafts());
    // One enabled command is enough, since the menu opens only from an enabled button. The button
    // can therefore be enabled for drafts alone, with no deletable record selected.
    deleteButton_->setEnabled(deleteRecordAction_->isEnabled() || deleteMyDraftsAction_->isEnabled() ||
                              deleteAllDraftsAction_->isEnabled());
}

void COrvLogBook::updateActionApproveRecord(LogBookWidget* view)
{
    if (!isHome(view)) {
        approveButton_->setEnabled(false);
        return;
    }
    // The two group commands depend on the same answers as those for deleting drafts. Just the
    // test of the current record differs: here it must be a draft.
    approveRecordAction_->setEnabled(view->isRecordDraft());
    approveMyRecordsAction_->setEnabled(view->isExistMyDrafts());
    approveAllRecordsAction_->setEnabled(view->isExistDrafts());
    approveButton_->setEnabled(approveRecordAction_->isEnabled() || approveMyRecordsAction_->isEnabled() ||
                               approveAllRecordsAction_->isEnabled());
}

void COrvLogBook::updateActionSignRecord(LogBookWidget* view)
{
    // No home check, because visas can be given on other departments' tabs as well. This is why
    // switchingToLogBook connects these two actions to the current view anew.
    signRecordAction_->setEnabled(view->isRecordSignable());
    signAllRecordsAction_->setEnabled(view->isExistNoSign());
    signButton_->setEnabled(signRecordAction_->isEnabled() || signAllRecordsAction_->isEnabled());
}

void COrvLogBook::updateActionTimeExec(LogBookWidget* view)
{
    // The button is connected to the home view, so it must be disabled while another view is
    // current; otherwise a click would change a record that is not on screen.
    timeExecButton_->setEnabled(isHome(view) && view->isTimeExecutionChangable());
}

void COrvLogBook::updateWorkshiftButton()
{
    // On a tab other than home only the information action can be enabled, so that action alone
    // decides there.
    workshiftButton_->setEnabled(openWorkshiftAction_->isEnabled() || closeWorkshiftAction_->isEnabled() ||
                                 appendWorkerAction_->isEnabled() || infoWorkshiftAction_->isEnabled());
}

// ---------------------------------------------------------------- commands

void COrvLogBook::comeBackRequest()
{
    // Acts on the tab on screen and not on the home tab.
    if (LogBookWidget* view = currentLogBook())
        view->uploadRealTimeWorkshift();
}

// The clock button's own click: "Текущая смена".
void COrvLogBook::historyRequest()
{
    // Going through the action keeps a single path: whatever is connected to the menu entry also
    // runs for the button.
    if (currentWorkshiftAction_ && currentWorkshiftAction_->isEnabled())
        currentWorkshiftAction_->trigger();
}

void COrvLogBook::workshiftRequest()
{
    // The first enabled action wins. On the home tab in mode 1 a click opens a closed shift and
    // closes an open one; on a department's tab it can only show the information. Adding a worker
    // is not in the list and is offered by the menu alone.
    for (QAction* a : {openWorkshiftAction_, closeWorkshiftAction_, infoWorkshiftAction_}) {
        if (a && a->isEnabled()) {
            a->trigger();
            return;
        }
    }
}

void COrvLogBook::deleteRequest()
{
    // The button may be enabled only for the draft commands. A click then does nothing, and drafts
    // are deleted as a group only when the user picks that from the menu.
    if (deleteRecordAction_ && deleteRecordAction_->isEnabled())
        deleteRecordAction_->trigger();
}

void COrvLogBook::approveRequest()
{
    // As with deleting, a click covers the current record alone; approving several at once takes a
    // choice from the menu.
    if (approveRecordAction_ && approveRecordAction_->isEnabled())
        approveRecordAction_->trigger();
}

void COrvLogBook::signRequest()
{
    // The action reaches the view that switchingToLogBook connected last, not the home view as in
    // the two functions above.
    if (signRecordAction_ && signRecordAction_->isEnabled())
        signRecordAction_->trigger();
}

void COrvLogBook::searchRequest()
{
    // Casts to LogBookTab, not LogBookWidget, so that a tab without records can answer the search
    // command as well.
    if (auto* tab = qobject_cast<LogBookTab*>(ui->logbooks->currentWidget()))
        tab->switchVisibleSearch();
}
