/*
 * Tears down the log-book window, passes change messages on to its tabs and answers the module
 * framework's calls, several of which need no action here. A change message is parsed once into a
 * local note, which is then offered in tab order to each initialised LogBookTab.
 */
#include "COrvLogBook.h"

#include <LiteModel.h>
#include <PopMessageBox.h>
#include <dialogs/DialogTools.h>

#include "LogBookTab.h"

#include <EventNciParse.h>

#include <QTabWidget>

COrvLogBook::~COrvLogBook()
{
    if (referenceModel_)
        referenceModel_->Clear();
    // Frees the struct of pointers alone; the widgets belong to their Qt parents and are still
    // alive. No slot that reads ui may run after this.
    delete ui;
}

void COrvLogBook::ModuleStop() {}

int COrvLogBook::MessageOn() { return MessageGet(); }

int COrvLogBook::MessageData(KELCliParam* message)
{
    // Only change messages that carry their code, KeyLink and table.
    TEventNciParse note;
    // With 0 the message is passed over silently, with a negative result it is logged; either way
    // no tab sees it and 0 is returned.
    const int parsed = ParseEventNci(message, &note);
    if (parsed == 0)
        return 0;
    if (parsed < 0) {
        writeLog(QString::fromLatin1(Q_FUNC_INFO),
                 QStringLiteral("damaged row in change message %1 of table %2 dropped").arg(note.code).arg(note.tableName));
        return 0;
    }

    QTabWidget* tabs = ui->logbooks;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<LogBookTab*>(tabs->widget(i));
        if (tab && tab->isInit())
            tab->MessageData(&note);
    }
    // The note is local and its row is given up here, so a tab must not keep the pointer it was
    // handed.
    MDRTypFree(&note.recType);
    return 1;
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
    DialogTools::showModuleError(this, m_msgBox, tr("Ошибка"), text);
}

void COrvLogBook::closeMsgBox(QAbstractButton*)
{
    if (m_msgBox)
        m_msgBox->close();
}
