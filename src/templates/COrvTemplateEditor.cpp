#include "COrvTemplateEditor.h"

#include <PopMessageBox.h>

#include <QDialogButtonBox>
#include <QVBoxLayout>
#include <QWidget>

COrvTemplateEditor::COrvTemplateEditor(COrvCliApp* app) : COrvCliMod(app)
{
    setObjectName(QStringLiteral("COrvTemplateEditor"));
    // The form with the three template tabs replaces this placeholder.
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central_);
    setModuleStyle();
}

COrvTemplateEditor::~COrvTemplateEditor() = default;

bool COrvTemplateEditor::ModuleStart()
{
    setModuleName(tr("Конфигуратор шаболнов Оперативного журнала"));
    // Rights, the loaded tables, the toolbar and the tabs' set-up come here next.
    return true;
}

void COrvTemplateEditor::ModuleStop() {}

int COrvTemplateEditor::MessageOn() { return MessageGet(); }

int COrvTemplateEditor::MessageData(KELCliParam*)
{
    // Change notifications go to the parameter tables or the template tabs here.
    return 0;
}

bool COrvTemplateEditor::SetParamCommand(const QString&) { return false; }

bool COrvTemplateEditor::SetParamProfile(const QString&) { return false; }

QString COrvTemplateEditor::GetParamProfile() { return QString(); }

void COrvTemplateEditor::SetParamState(const QString&) {}

QString COrvTemplateEditor::GetParamState() { return QString(); }

void COrvTemplateEditor::AppIdleEvent() {}

void COrvTemplateEditor::ModSesReconnect() {}

void COrvTemplateEditor::ModDataEditPost()
{
    // The current tab applies its pending edits here first.
    SetIsEdit(false);
}

void COrvTemplateEditor::ModDataEditCancel()
{
    // The current tab cancels its pending edits here.
}

void COrvTemplateEditor::setModuleName(const QString& name)
{
    m_modName = name;
    SetModTitle(name, QString());
}

void COrvTemplateEditor::writeLog(const QString& function, const QString& text) { LogFile(2, function, text); }

void COrvTemplateEditor::showError(const QString& text)
{
    if (!m_msgBox)
        m_msgBox = new CPopMessageBox(this);
    m_msgBox->buttonBox()->disconnect(this);
    m_msgBox->setMessage(tr("Ошибка"), QStringLiteral("<center>%1</center>").arg(text), CPopMessageBox::ErrorIcon,
                         CPopMessageBox::OkButtons, SLOT(closeMsgBox(QAbstractButton*)));
    m_msgBox->show();
}

void COrvTemplateEditor::closeMsgBox(QAbstractButton*)
{
    if (m_msgBox)
        m_msgBox->close();
}
