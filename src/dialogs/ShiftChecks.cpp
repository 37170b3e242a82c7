/*
 * Asks the server for the state of a shift and for the keys of draft records. The two draft
 * queries differ only in how they select records and share readKeys, which fills the caller's set.
 * A failed read is kept apart from an empty answer.
 */
#include "ShiftChecks.h"

#include "DialogTools.h"

#include <OrvCliSes.h>
#include <kel.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QVariantList>

namespace ShiftChecks {

ShiftState serverShiftState(COrvCliSes* ses, const QByteArray& shiftKey)
{
    if (!ses)
        return ShiftState::Unread;
    DialogTools::ArrayPtr a(ses->SqlRequest(QByteArray("SELECT CloseWorkerKey FROM LogbookWorkshifts WHERE KeyLink = ?"),
                                            QVariantList{QString::fromLatin1(shiftKey)}));
    if (!a)
        return ShiftState::Unread;
    // The query worked but found no row: a shift that is gone counts as closed, not as unread.
    if (MDARecCount(a.get()) == 0)
        return ShiftState::Closed;
    const MDRData* row = MDARec(a.get(), 0, 0);
    const MDRField* closer = MDRFldByName(a.get(), "CloseWorkerKey");
    return !closer || MDRIsNull(closer, row) || MDRGetBytes(closer, row).isEmpty() ? ShiftState::Open
                                                                                   : ShiftState::Closed;
}

namespace {

bool readKeys(COrvCliSes* ses, const char* sql, const QString& param, QSet<QByteArray>* keys)
{
    // Cleared before anything can fail, so after a false return the set is empty and holds no keys
    // from an earlier call.
    keys->clear();
    if (!ses)
        return false;
    DialogTools::ArrayPtr a(ses->SqlRequest(QByteArray(sql), QVariantList{param}));
    if (!a)
        return false;
    const MDRField* key = MDRFldByName(a.get(), "KeyLink");
    for (int i = 0; key && i < MDARecCount(a.get()); ++i)
        keys->insert(MDRGetBytes(key, MDARec(a.get(), 0, i)));
    return true;
}

}  // namespace

bool serverDrafts(COrvCliSes* ses, const QByteArray& shiftKey, QSet<QByteArray>* keys)
{
    return readKeys(ses, "SELECT KeyLink FROM LogbookRecords WHERE ShiftKey = ? AND status = 1",
                    QString::fromLatin1(shiftKey), keys);
}

bool serverDraftsAmong(COrvCliSes* ses, const QList<QByteArray>& records, QSet<QByteArray>* drafts)
{
    // One statement by the keys' index, whatever their number.
    QJsonArray keys;
    // All keys travel as one bound parameter: A and B become ["A","B"], which json_each turns into
    // two rows to join on. An empty list gives [], hence no rows and a true result.
    for (const QByteArray& k : records)
        keys.append(QString::fromLatin1(k));
    return readKeys(ses,
                    "SELECT t.KeyLink FROM json_each(?) AS k JOIN LogbookRecords AS t ON t.KeyLink = k.value "
                    "WHERE t.status = 1",
                    QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)), drafts);
}

}  // namespace ShiftChecks
