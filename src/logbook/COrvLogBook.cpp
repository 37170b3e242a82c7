#include "COrvLogBook.h"

#include <LiteModel.h>
#include <PopMessageBox.h>

#include "LogBookTab.h"

#include <EventNciParse.h>

#include <QDialogButtonBox>
#include <QTabWidget>

COrvLogBook::~COrvLogBook()
{
    if (referenceModel_)
        referenceModel_->Clear();
    delete ui;
}

void COrvLogBook::ModuleStop() {}

int COrvLogBook::MessageOn() { return MessageGet(); }

int COrvLogBook::MessageData(KELCliParam* message)
{
    // Only change messages, and only with the fields read below.
    if (!message || message->TypeId() != 10)
        return 0;
    const MDRField* codeField = MDRFldByNum(message, 1);
    const MDRField* keyField = MDRFldByNum(message, 4);
    const MDRField* tableField = MDRFldByNum(message, 5);
    if (!codeField || !keyField || !tableField)
        return 0;
    const int code = MDRGetAsInt32(codeField, message);
    if (code != 601 && code != 602 && code != 603)
        return 0;

    TEventNciParse note;
    note.param = message;
    MDRTypInit(&note.recType);
    MDRRecInit(&note.rec);
    note.code = code;
    note.keyLink = MDRGetTextPtr(keyField, message);
    note.tableText = MDRGetTextPtr(tableField, message);
    const QByteArray tableText(note.tableText);
    const int comma = tableText.indexOf(',');
    // "NCI:" + table + "," + sender; a comma inside the prefix leaves no name.
    if (comma >= 4)
        note.tableName = QString::fromLatin1(tableText.mid(4, comma - 4));

    if (code != 603) {
        const MDRField* dataField = MDRFldByNum(message, 7);
        const int length = dataField ? MDRGetTextLen(dataField, message) : 0;
        if (length != 0) {
            if (!MDRRecSet(&note.rec, MDRGetTextPtr(dataField, message), length)) {
                writeLog(QString::fromLatin1(Q_FUNC_INFO),
                         QStringLiteral("damaged row in change message %1 of table %2 dropped").arg(code).arg(note.tableName));
                return 0;
            }
            MDRTypGen(&note.recType, &note.rec, "NCI");
        }
    }

    QTabWidget* tabs = ui->logbooks;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<LogBookTab*>(tabs->widget(i));
        if (tab && tab->isInit())
            tab->MessageData(&note);
    }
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
    if (!m_msgBox)
        m_msgBox = new CPopMessageBox(this);
    // One box for all messages: one answer reaches one slot.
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
