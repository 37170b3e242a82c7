/*
 * Supplies the default answers to the host's calls, many of them empty, for module windows to
 * override where they need to. The base itself keeps the module's parameters, message mask, edit
 * state and title name. Session, codec and user parameters are reached through the application
 * object on each call and are not stored here.
 */
#include "OrvCliMod.h"

#include "HostLog.h"
#include "LiteModel.h"
#include "OrvCliApp.h"
#include "OrvCliSes.h"
#include "PopMessageBox.h"

#include <QAbstractButton>
#include <QTextCodec>

COrvCliMod::COrvCliMod(COrvCliApp* app, QWidget* parent) : QMainWindow(parent), app_(app) {}

COrvCliMod::~COrvCliMod() = default;

void COrvCliMod::LogFile(int level, const QString& function, const QString& text)
{
    const QString name = m_modName.isEmpty() ? objectName() : m_modName;
    // Function and text are filled in by one call, so a sequence such as "%4" inside the function
    // name is not taken for a placeholder.
    OrvHostLog(QStringLiteral("[%1] %2 %3: %4").arg(name).arg(level).arg(function, text));
}

bool COrvCliMod::ModuleStart() { return true; }

void COrvCliMod::ModuleStop() {}

// The answer is the mask last given to SetMessageMask, 0 by default.
int COrvCliMod::MessageOn() { return MessageGet(); }

int COrvCliMod::MessageData(KELCliParam*) { return 0; }

void COrvCliMod::SetError(const QString& text) { LogFile(1, QStringLiteral("SetError"), text); }

bool COrvCliMod::SetParamMod(const QString& name, const QString& value)
{
    params_.insert(name, value);
    return true;
}

// When the name was not set, value is left untouched, so a default put there by the caller
// survives.
bool COrvCliMod::GetParamMod(const QString& name, QString& value)
{
    const auto it = params_.constFind(name);
    if (it == params_.constEnd())
        return false;
    value = it.value();
    return true;
}

bool COrvCliMod::SetParamCommand(const QString&) { return false; }

bool COrvCliMod::SetParamProfile(const QString&) { return false; }

QString COrvCliMod::GetParamProfile() { return QString(); }

void COrvCliMod::SetParamState(const QString&) {}

QString COrvCliMod::GetParamState() { return QString(); }

// Zero or negative sizes are ignored and the window keeps its size.
void COrvCliMod::ParentResizeOn(int width, int height)
{
    if (width > 0 && height > 0)
        resize(width, height);
}

QStringList COrvCliMod::GetAlarmsList() { return QStringList(); }

void COrvCliMod::AppIdleEvent() {}

void COrvCliMod::ModSesReconnect() {}

void COrvCliMod::ModDataEditPost() {}

void COrvCliMod::ModDataEditCancel() {}

void COrvCliMod::slot_modNotify(int) {}

void COrvCliMod::slot_toolFinished(COrvToolObject*) {}

void COrvCliMod::slot_popMessageBoxClicked(QAbstractButton*)
{
    if (m_msgBox)
        m_msgBox->close();
}

void COrvCliMod::slot_endRestructure() {}

void COrvCliMod::SetModTitle(const QString& name, const QString& text)
{
    // The stored name also replaces the object name in later LogFile lines.
    m_modName = name;
    setWindowTitle(text.isEmpty() ? name : name + QStringLiteral(" - ") + text);
    emit titleChanged(windowTitle());
}

void COrvCliMod::setModuleStyle()
{
    // Kept small: modules set their own sheets on their widgets, which take precedence.
    setStyleSheet(QStringLiteral("QToolBar { spacing: 2px; border: none; }"
                                 "QToolTip { padding: 2px; }"));
}

int COrvCliMod::MessageGet() const { return messageMask_; }

void COrvCliMod::SetMessageMask(int mask) { messageMask_ = mask; }

// "save.png" becomes ":/icons/save.png", a path starting with ":/" is used unchanged, and an empty
// name gives a null icon.
QIcon COrvCliMod::icon(const QString& file)
{
    if (file.isEmpty())
        return QIcon();
    if (file.startsWith(QLatin1String(":/")))
        return QIcon(file);
    return QIcon(QStringLiteral(":/icons/") + file);
}

void COrvCliMod::SetIsEdit(bool edit)
{
    // The signal goes out on a real change only, so a handler that sets the same state again does
    // not start a loop.
    if (edit_ == edit)
        return;
    edit_ = edit;
    emit editChanged(edit_);
}

bool COrvCliMod::IsEdit() const { return edit_; }

COrvCliApp* COrvCliMod::App() const { return app_; }

// The application pointer is a QPointer and turns null when that object is destroyed, so callers
// must expect null here and from Codec and UserParams.
COrvCliSes* COrvCliMod::Ses() const { return app_ ? app_->Ses() : nullptr; }

QTextCodec* COrvCliMod::Codec() const
{
    COrvCliSes* ses = Ses();
    return ses ? ses->Codec() : nullptr;
}

CStringParams* COrvCliMod::UserParams() const { return app_ ? app_->UserParams() : nullptr; }

QString COrvCliMod::ModuleName() const { return m_modName; }
