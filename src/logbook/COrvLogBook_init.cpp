/*
 * Builds the window and manages its tabs. The constructor creates the widgets; ModuleStart then
 * loads the reference tables, prepares the home tab and adds the toolbar, the picker and the
 * connections. Department tabs and the comments tab are made on request, each with its own
 * LocationInfo filled from the home location and the reference tables. Making another tab current
 * raises currentChanged, which brings the toolbar into line with it.
 */
#include "COrvLogBook.h"

#include "CommentsWidget.h"
#include "LocationInfo.h"
#include "LogBookWidget.h"

#include <LiteModel.h>
#include <OrgStruct.h>
#include <OrvCliApp.h>
#include <StringParams.h>

#include <QIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

void Ui_COrvLogBook::setupUi(QMainWindow* window)
{
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    logbooks = new QTabWidget(centralwidget);
    logbooks->setObjectName(QStringLiteral("logbooks"));
    // The home view is only placed here. Its init waits for ModuleStart, when the tables and the
    // location are known.
    homeLogbook = new LogBookWidget(logbooks);
    homeLogbook->setObjectName(QStringLiteral("homeLogbook"));
    logbooks->addTab(homeLogbook, QObject::tr("Записи"));
    verticalLayout->addWidget(logbooks);
    window->setCentralWidget(centralwidget);
    window->setWindowTitle(QStringLiteral("EventsWindow"));
    logbooks->setCurrentIndex(0);
}

COrvLogBook::COrvLogBook(COrvCliApp* app) : COrvCliMod(app), ui(new Ui_COrvLogBook)
{
    setObjectName(QStringLiteral("COrvLogBook"));
    resize(1219, 602);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString());
    ui->setupUi(this);
    setModuleStyle();

    addLogbookButton_ = new QToolButton(this);
    addLogbookButton_->setObjectName(QStringLiteral("addLogbookButton"));
    addLogbookButton_->setIcon(QIcon(QStringLiteral(":/icons/add_blue.png")));
    addLogbookButton_->setIconSize(QSize(25, 24));
    addLogbookButton_->setToolTip(tr("Добавить журнал подразделения"));
    addLogbookButton_->setStyleSheet(QStringLiteral("QToolButton {border: none; background-color: transparent;}"));

    // Tabs can be moved, so an index does not identify a tab for long; the code that looks for one
    // compares widgets, types or keys.
    ui->logbooks->setMovable(true);
    ui->logbooks->setTabsClosable(true);
    ui->logbooks->setStyleSheet(QStringLiteral("QTabBar::tab { height: 27px; }"));
    ui->logbooks->setCornerWidget(addLogbookButton_, Qt::TopLeftCorner);
}

bool COrvLogBook::ModuleStart()
{
    setModuleName(tr("Оперативный журнал"));
    uploadKelTables();
    // The location and the views are given these tables, so a missing one stops the start before
    // any of that is set up.
    if (hasErrorUpload()) {
        addLogbookButton_->setEnabled(false);
        showError(tr("Не удалось загрузить данные!"));
        return false;
    }

    homeLocation_ = new LocationInfo(this);
    homeLocation_->setWorkersTable(Workers);
    homeLocation_->setDepartmentsTable(Departments);
    homeLocation_->setOrganizationsTable(Organizations);
    homeLocation_->setOrgTypesTable(OrgTypes);
    // Stands in when UserParams() is null. Being static, it outlives this call, and so does a
    // reference to it.
    static const CStringParams noParams;
    const CStringParams* params = UserParams();
    homeLocation_->init(params ? *params : noParams);
    if (homeLocation_->hasError()) {
        addLogbookButton_->setEnabled(false);
        showError(homeLocation_->errorString());
        return false;
    }

    // Comes before the toolbar steps because they read the view's title, mode and shift state.
    ui->homeLogbook->init(this, homeLocation_);
    ui->homeLogbook->uploadWorkshiftDurationControl();
    // The toolbar must exist before configureTabBar, whose last step refreshes it. Connections
    // come last, so nothing that happens during the set-up reaches the slots.
    configureToolBar();
    configureTabBar();
    createDialogs();
    createConnections();
    return true;
}

namespace {

// A tab text takes "&" for a shortcut mark; a name from the server shows as stored.
QString asTabText(const QString& name) { return QString(name).replace(QLatin1Char('&'), QLatin1String("&&")); }

}  // namespace

void COrvLogBook::configureTabBar()
{
    // Index 0 is certain to be the home tab here, since no other tab has been added yet.
    ui->logbooks->setTabText(0, asTabText(ui->homeLogbook->title()));
    ui->logbooks->setTabIcon(0, QIcon(QStringLiteral(":/icons/home.png")));
    // The home tab can never be closed.
    QTabBar* bar = ui->logbooks->tabBar();
    // The style decides on which side the close button sits, so both are tried. setTabButton takes
    // the old button off the tab but does not delete it, hence deleteLater.
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        if (QWidget* close = bar->tabButton(0, side)) {
            bar->setTabButton(0, side, nullptr);
            close->deleteLater();
        }
    }
    // currentChanged is not connected yet, so the first refresh is called by hand.
    switchingToLogBook(0);
}

void COrvLogBook::createDialogs()
{
    orgStructDialog_ = new OrgStructDialog(this, -1);
    orgStructDialog_->widget()->init(this);
}

void COrvLogBook::createConnections()
{
    tabConnections_.list
        << connect(ui->logbooks, &QTabWidget::tabCloseRequested, this, &COrvLogBook::closeLogbook)
        << connect(ui->logbooks, &QTabWidget::currentChanged, this, &COrvLogBook::switchingToLogBook);
    connectToolBar();
    connect(addLogbookButton_, &QToolButton::clicked, this, &COrvLogBook::showDepartmentPicker);
}

void COrvLogBook::showDepartmentPicker()
{
    if (!orgStructDialog_)
        return;
    // Connected for each showing. A showing that ends without a choice leaves its connection in
    // place; the next selection then drops them all together, because departmentPicked disconnects
    // the signal from every receiver.
    connect(orgStructDialog_, &OrgStructDialog::itemSelected, this, &COrvLogBook::departmentPicked);
    orgStructDialog_->widget()->setSelectionType(OrgStruct::Department);
    orgStructDialog_->widget()->setSingleSelection(true);
    orgStructDialog_->show();
}

void COrvLogBook::departmentPicked(const OrgStruct::SelectedItem& item)
{
    // Each showing of the picker handles one selection.
    disconnect(orgStructDialog_, &OrgStructDialog::itemSelected, nullptr, nullptr);
    // Picking another kind of item uses up the showing as well, but opens no tab.
    if (item.type == OrgStruct::Department)
        appendLogbook(item.organizationKey, item.departmentKey);
}

void COrvLogBook::appendLogbook(const QString& organizationKey, const QString& departmentKey)
{
    QTabWidget* tabs = ui->logbooks;
    for (int i = 0; i < tabs->count(); ++i) {
        // The comments tab gives a null view and is passed over. The home tab takes part, so
        // picking the home department leads back to it instead of opening a second view.
        auto* view = qobject_cast<LogBookWidget*>(tabs->widget(i));
        LocationInfo* loc = view ? view->locationInfo() : nullptr;
        if (loc && loc->organizationKey() == organizationKey && loc->departmentKey() == departmentKey) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    auto* view = new LogBookWidget(tabs);
    // A child of the view, so it is deleted with the tab.
    auto* loc = new LocationInfo(view);
    // The worker stays the one of the home tab; only the department and organization come from the
    // caller.
    loc->setWorkerKey(homeLocation_ ? homeLocation_->workerKey() : QString());
    loc->setDepartmentKey(departmentKey);
    loc->setOrganizationKey(organizationKey);
    loc->setWorkersTable(Workers);
    loc->setDepartmentsTable(Departments);
    loc->setOrganizationsTable(Organizations);
    loc->printInfo();
    view->init(this, loc);
    const int index = tabs->addTab(view, asTabText(view->title()));
    // This changes the current tab, and currentChanged then connects the toolbar to the new view.
    tabs->setCurrentIndex(index);
}

void COrvLogBook::closeLogbook(int index)
{
    // The home tab is the one tab that stays, wherever it was moved to.
    QWidget* tab = ui->logbooks->widget(index);
    if (!tab || tab == ui->homeLogbook)
        return;
    // removeTab takes the page out but leaves it alive, so it is deleted separately. In this order
    // the toolbar moves on to the next current tab while the closed view still exists.
    ui->logbooks->removeTab(index);
    delete tab;
}

void COrvLogBook::commentsRequest()
{
    QTabWidget* tabs = ui->logbooks;
    for (int i = 0; i < tabs->count(); ++i) {
        if (qobject_cast<CommentsWidget*>(tabs->widget(i))) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    auto* comments = new CommentsWidget(this);
    connect(comments, &CommentsWidget::titleChanged, this, &COrvLogBook::updateTitleComments);
    auto* loc = new LocationInfo(comments);
    loc->setWorkerKey(homeLocation_ ? homeLocation_->workerKey() : QString());
    // Comments belong to the home department, whichever tab was current when they were asked for.
    loc->setDepartmentKey(homeLocation_ ? homeLocation_->departmentKey() : QString());
    loc->setOrganizationKey(homeLocation_ ? homeLocation_->organizationKey() : QString());
    loc->setWorkersTable(Workers);
    loc->setDepartmentsTable(Departments);
    loc->setOrganizationsTable(Organizations);
    comments->init(this, loc);
    const int index = tabs->addTab(comments, QIcon(QStringLiteral(":/icons/comment.png")), comments->title());
    tabs->setCurrentIndex(index);
}

void COrvLogBook::updateTitleComments()
{
    QTabWidget* tabs = ui->logbooks;
    // The tab is found by type because it may have been moved. With no comments tab open nothing
    // happens.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* comments = qobject_cast<CommentsWidget*>(tabs->widget(i)))
            tabs->setTabText(i, comments->title());
}
