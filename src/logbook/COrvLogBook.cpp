#include "COrvLogBook.h"

#include <PopMessageBox.h>

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

COrvLogBook::COrvLogBook(COrvCliApp* app) : COrvCliMod(app)
{
    setObjectName(QStringLiteral("COrvLogBook"));
    resize(1219, 602);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    logbooks_ = new QTabWidget(central);
    logbooks_->setObjectName(QStringLiteral("logbooks"));
    // The home tab becomes the records view of the user's department.
    homeLogbook_ = new QWidget(logbooks_);
    homeLogbook_->setObjectName(QStringLiteral("homeLogbook"));
    logbooks_->addTab(homeLogbook_, tr("Записи"));
    layout->addWidget(logbooks_);
    setCentralWidget(central);

    setWindowTitle(QStringLiteral("EventsWindow"));
    logbooks_->setCurrentIndex(0);
    setModuleStyle();

    // The add-log-book button and the tab bar's setup come with the records view.
}

COrvLogBook::~COrvLogBook() = default;

bool COrvLogBook::ModuleStart()
{
    setModuleName(tr("Оперативный журнал"));
    // Reference tables, the location context, the home tab, the toolbar and
    // the connections are set up here next.
    return true;
}

void COrvLogBook::ModuleStop() {}

int COrvLogBook::MessageOn() { return MessageGet(); }

int COrvLogBook::MessageData(KELCliParam*)
{
    // Change notifications are handed to the tabs here once the tabs exist.
    return 0;
}

bool COrvLogBook::SetParamCommand(const QString&) { return false; }

bool COrvLogBook::SetParamProfile(const QString&) { return false; }

QString COrvLogBook::GetParamProfile() { return QString(); }

void COrvLogBook::SetParamState(const QString&) {}

QString COrvLogBook::GetParamState() { return QString(); }

void COrvLogBook::AppIdleEvent() {}

void COrvLogBook::ModSesReconnect() {}

void COrvLogBook::ModDataEditPost() {}

void COrvLogBook::ModDataEditCancel() {}

void COrvLogBook::setModuleName(const QString& name)
{
    m_modName = name;
    SetModTitle(name, QString());
}

void COrvLogBook::writeLog(const QString& function, const QString& text) { LogFile(2, function, text); }

void COrvLogBook::showError(const QString& text)
{
    if (!m_msgBox)
        m_msgBox = new CPopMessageBox(this);
    // One box for all messages: drop the previous answer connection first.
    m_msgBox->buttonBox()->disconnect(this);
    m_msgBox->setMessage(tr("Ошибка"), QStringLiteral("<center>%1</center>").arg(text), CPopMessageBox::ErrorIcon,
                         CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    m_msgBox->show();
}

void COrvLogBook::closeMsgBox(QAbstractButton*)
{
    if (m_msgBox)
        m_msgBox->close();
}
