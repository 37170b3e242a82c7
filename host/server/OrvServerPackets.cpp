// Packets (the file store) and calc scripts.
#include "OrvServer.h"
#include "OrvServerPrivate.h"

#include "OrvBackend.h"
#include "OrvCalc.h"
#include "OrvServerSchema.h"

#include <kel.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>

namespace orv {

// The return value says whether the request was taken up, and the code says how it went. An
// unknown packet or an injected failure returns false with -1, while a FileGet for a file that is
// not there returns true with 1. A caller has to look at both; either out pointer may be null.
bool OrvServer::packet(const QString& session, const QString& name, const QByteArray& argument, int* code,
                       QString* text)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("PacketExec");
    obs.session = session;
    obs.packet = name;
    obs.argument = argument;
    int c = 0;
    QString t;
    bool accepted = true;
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        accepted = false;
        c = -1;
        t = QStringLiteral("injected failure");
    } else if (lost_) {
        // Not "not found": the file may well be there.
        c = 3;
        t = QStringLiteral("the connection to the database is lost: %1").arg(linkReason_);
    } else if (name == QLatin1String("FileGet")) {
        // Only the first semicolon splits, so "a;b;c" asks for the name "b;c" in the group "a".
        const QString arg = QString::fromUtf8(argument);
        const int sep = arg.indexOf(QLatin1Char(';'));
        if (sep < 0) {
            c = 2;
            t = QStringLiteral("FileGet expects \"group;name\"");
        } else if (!fileGet(arg.left(sep), arg.mid(sep + 1), &t)) {
            c = 1;
            t = QStringLiteral("file \"%1\" not found").arg(arg);
        }
    } else {
        accepted = false;
        c = -1;
        t = QStringLiteral("unknown packet \"%1\"").arg(name);
    }
    if (c != 0)
        qWarning().noquote() << "OrvServer: PacketExec" << name << "failed:" << t;
    if (code)
        *code = c;
    if (text)
        *text = t;
    // Narrower than the return value: a lost connection or an absent file is recorded as not ok
    // although the packet was accepted.
    obs.ok = accepted && c == 0;
    record(obs);
    return accepted;
}

// ---------------------------------------------------------------- calc scripts

namespace {

// Lists are converted recursively; a type other than number, text or list becomes a default
// CalcValue.
CalcValue fromVar(const CVar& v)
{
    switch (v.type) {
    case CVAR_DOUBLE: return CalcValue::number(v.d);
    case CVAR_TEXT: return CalcValue::text(QString::fromUtf8(v.str));
    case CVAR_LIST: {
        CalcValue l;
        l.type = CalcValue::List;
        for (const CVar& e : v.list)
            l.list << fromVar(e);
        return l;
    }
    default: return CalcValue();
    }
}

// Tables and records stay on the server: a result carries only numbers, texts and lists.
bool toVar(const CalcValue& v, CVar* out)
{
    // Cleared first, because the None case sets nothing more.
    CVarClear(out);
    switch (v.type) {
    case CalcValue::None: return true;
    case CalcValue::Double: CVarSetDouble(out, v.d); return true;
    case CalcValue::Text: {
        const QByteArray b = v.s.toUtf8();
        CVarSetStr(out, b.constData(), b.size());
        return true;
    }
    case CalcValue::List:
        // The list is sized before its items are filled in place. One item that cannot be
        // converted fails the whole list and leaves out partly filled.
        CVarSetArr(out, v.list.size());
        for (int i = 0; i < v.list.size(); ++i)
            if (!toVar(v.list[i], CVarArrItem(out, i)))
                return false;
        return true;
    default: return false;
    }
}

// For the request record only. An element that is neither number nor text, such as a nested list,
// becomes an invalid QVariant, so the others keep their positions.
QVariantList describeArgs(const CVar& v)
{
    QVariantList out;
    for (const CVar& e : v.list)
        out << (e.type == CVAR_DOUBLE ? QVariant(e.d) : e.type == CVAR_TEXT ? QVariant(QString::fromUtf8(e.str)) : QVariant());
    return out;
}

}  // namespace

// Turns the arguments into CalcValues, runs the script on the session's connection and converts
// its result back. Status ends as -1 after a refusal, 1 when the script gave no result and 2 when
// it gave one.
bool OrvServer::calc(const QString& session, const QByteArray& script, const CVar& args, CVar* result, int* status,
                     QString* error)
{
    ObservedRequest obs;
    obs.kind = QStringLiteral("CalcExec");
    obs.session = session;
    obs.argument = script;
    obs.params = describeArgs(args);
    // The outputs are reset before the first check, so a refused call leaves no result of an
    // earlier one.
    if (result)
        CVarClear(result);
    if (status)
        *status = -1;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "OrvServer: CalcExec refused:" << why;
        record(obs);
        return false;
    };
    if (takeInjectedFailure()) {
        obs.injectedFailure = true;
        return fail(QStringLiteral("injected failure"));
    }
    if (!isOpen())
        return fail(QStringLiteral("the server is not open"));
    QString link;
    if (!linkReady(session, &link))
        return fail(link);
    // A list is spread into one argument per element: (3, "a") gives the script two. A single
    // value that is not a list becomes one argument.
    QVector<CalcValue> values;
    if (args.type == CVAR_LIST)
        for (const CVar& e : args.list)
            values << fromVar(e);
    else if (args.type != CVAR_NONE)
        values << fromVar(args);
    // The interpreter gets its tables through this lookup. A private table yields nullptr, the
    // same answer as a name the catalog does not have.
    OrvCalc interpreter(connectionOf(session), [this](const QString& name) -> const TableDef* {
        return isPrivateTable(name) ? nullptr : table(name);
    });
    CalcValue value;
    bool hasResult = false;
    QString why;
    if (!interpreter.run(script, values, &value, &hasResult, &why))
        return fail(why);
    // Converted into a local first, so a list that fails halfway does not reach the caller.
    CVar out;
    if (!toVar(value, &out))
        return fail(QStringLiteral("the result is neither a number, a text nor a list"));
    if (result)
        *result = out;
    if (status)
        *status = hasResult ? 2 : 1;
    obs.ok = true;
    record(obs);
    return true;
}

}  // namespace orv
