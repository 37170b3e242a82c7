/*
 * Runs a calc script through the session of the tool's module and records status, result and
 * error. The script runs inside Perform() in either mode; async merely adds a queued finished()
 * signal.
 */
#include "ToolCalcExec.h"

#include "OrvCliMod.h"
#include "OrvCliSes.h"

#include <QMetaObject>
#include <QtDebug>

COrvToolCalcExec::COrvToolCalcExec(COrvCliMod* module) : COrvToolObject(module) {}

COrvToolCalcExec::~COrvToolCalcExec() = default;

bool COrvToolCalcExec::Perform(bool async)
{
    // Failure is the starting point, so a missing session or a failed call needs no status of its
    // own.
    m_status = Failed;
    error_.clear();
    COrvCliMod* module = Module();
    COrvCliSes* ses = module ? module->Ses() : nullptr;
    // Takes the result when the caller has set no variable for it.
    CVar scratch;
    CVar* result = result_ ? result_ : &scratch;
    CVarClear(result);
    if (!ses) {
        error_ = QStringLiteral("no session");
    } else {
        int status = Failed;
        if (ses->CalcExec(text_, arguments_, result, &status, &error_))
            m_status = status;
    }
    if (m_status == Failed)
        qWarning().noquote() << "COrvToolCalcExec: the script failed:" << error_;
    if (async)
        QMetaObject::invokeMethod(this, [this] { emit finished(this); }, Qt::QueuedConnection);
    return m_status != Failed;
}
