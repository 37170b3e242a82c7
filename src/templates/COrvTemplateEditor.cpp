/*
 * Builds the editor's window with its three template tabs, owns the tables behind them and passes
 * the host's post and cancel requests to the tab in front. The constructor makes the widgets and
 * two empty template tables, and ModuleStart fills them later. The tabs keep pointers to the
 * reference tables, so the destructor has to take things down in a fixed order.
 */
#include "COrvTemplateEditor.h"

#include "TemplateTab.h"

#include <LiteModel.h>
#include <PopMessageBox.h>
#include <dialogs/DialogTools.h>

#include <QDebug>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

void Ui_COrvTemplateEditor::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("COrvTemplateEditor"));
    window->resize(1363, 846);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    window->setStyleSheet(QString());
    window->setWindowTitle(COrvTemplateEditor::tr("EventsWindow"));
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(2, 4, 2, 4);
    splitter_3 = new QSplitter(Qt::Horizontal, centralwidget);
    splitter_3->setObjectName(QStringLiteral("splitter_3"));
    templatesTabWidget = new QTabWidget(splitter_3);
    templatesTabWidget->setObjectName(QStringLiteral("templatesTabWidget"));
    QFont font = templatesTabWidget->font();
    font.setPointSize(9);
    templatesTabWidget->setFont(font);
    // The tabs are created without a parent. addTab puts them under the tab widget, so they are
    // deleted together with centralwidget.
    publicTemplates = new TemplateTab;
    publicTemplates->setObjectName(QStringLiteral("publicTemplates"));
    templatesTabWidget->addTab(publicTemplates, COrvTemplateEditor::tr("Страница"));
    orgsTemplates = new TemplateTab;
    orgsTemplates->setObjectName(QStringLiteral("orgsTemplates"));
    templatesTabWidget->addTab(orgsTemplates, QString());
    depsTemplates = new TemplateTab;
    depsTemplates->setObjectName(QStringLiteral("depsTemplates"));
    templatesTabWidget->addTab(depsTemplates, QString());
    splitter_3->addWidget(templatesTabWidget);
    verticalLayout->addWidget(splitter_3);
    window->setCentralWidget(centralwidget);
    // Index 2 is the third tab added, so the window opens on the departments.
    templatesTabWidget->setCurrentIndex(2);
    QMetaObject::connectSlotsByName(window);
}

// Both template tables start with an array of their own, so uploadSqlTables can destroy the old
// array whenever a query brings a new one. The names given here are also the SQL table names.
COrvTemplateEditor::COrvTemplateEditor(COrvCliApp* app)
    : COrvCliMod(app),
      ui(new Ui_COrvTemplateEditor),
      categories_(QStringLiteral("LogbookCatsTemplate"), MDACreate()),
      templates_(QStringLiteral("LogbookTemplates"), MDACreate())
{
    ui->setupUi(this);
    setModuleStyle();
    QTabWidget* tabs = ui->templatesTabWidget;
    tabs->setTabText(tabs->indexOf(ui->publicTemplates), tr("Общие шаблоны"));
    tabs->setTabText(tabs->indexOf(ui->orgsTemplates), tr("Типы организаций"));
    tabs->setTabText(tabs->indexOf(ui->depsTemplates), tr("Подразделение"));
}

COrvTemplateEditor::~COrvTemplateEditor()
{
    // The tabs borrow the reference tables: they go before the tables do.
    delete ui->centralwidget;
    // A deleted widget removes itself from its parent, so the window's own destructor does not
    // delete it a second time.
    ui->centralwidget = nullptr;
    if (referenceModel_) {
        referenceModel_->Clear();
        delete referenceModel_;
    }
    // The form holds only pointers and frees no widgets. It goes after centralwidget, which is
    // reached through it.
    delete ui;
    MDADestroy(categories_.array);
    MDADestroy(templates_.array);
}

void COrvTemplateEditor::ModuleStop() {}

int COrvTemplateEditor::MessageOn() { return MessageGet(); }

bool COrvTemplateEditor::SetParamCommand(const QString&) { return false; }

bool COrvTemplateEditor::SetParamProfile(const QString&) { return false; }

QString COrvTemplateEditor::GetParamProfile() { return QString(); }

void COrvTemplateEditor::SetParamState(const QString&) {}

QString COrvTemplateEditor::GetParamState() { return QString(); }

void COrvTemplateEditor::AppIdleEvent() {}

void COrvTemplateEditor::ModSesReconnect() {}

// Null when no page is current or the page is not a TemplateTab, so callers test the result.
TemplateTab* COrvTemplateEditor::currentTab() const
{
    return qobject_cast<TemplateTab*>(ui->templatesTabWidget->currentWidget());
}

void COrvTemplateEditor::ModDataEditPost()
{
    // The host learns the real outcome: edits that failed or were refused stay.
    TemplateTab* tab = currentTab();
    // The edit flag stays up only if a tab exists and its applyChanges returned false. Without a
    // tab it is cleared.
    SetIsEdit(tab && !tab->applyChanges());
}

void COrvTemplateEditor::ModDataEditCancel()
{
    if (TemplateTab* tab = currentTab())
        tab->cancelChanges();
}

void COrvTemplateEditor::setModuleName(const QString& name)
{
    m_modName = name;
    SetModTitle(name, QString());
}

void COrvTemplateEditor::writeLog(const QString& function, const QString& text)
{
    qWarning().noquote() << function << text;
    LogFile(2, function, text);
}

void COrvTemplateEditor::showError(const QString& text)
{
    DialogTools::showModuleError(this, m_msgBox, tr("Ошибка"), text);
}

void COrvTemplateEditor::closeMsgBox(QAbstractButton*)
{
    // The box may never have been shown, so the pointer can be null.
    if (m_msgBox)
        m_msgBox->close();
}
