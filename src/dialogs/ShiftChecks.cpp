#include "ShiftChecks.h"

#include "DialogTools.h"

#include <OrvCliSes.h>
#include <kel.h>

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
    if (MDARecCount(a.get()) == 0)
        return ShiftState::Closed;
    const MDRData* row = MDARec(a.get(), 0, 0);
    const MDRField* closer = MDRFldByName(a.get(), "CloseWorkerKey");
    return !closer || MDRIsNull(closer, row) || MDRGetBytes(closer, row).isEmpty() ? ShiftState::Open
                                                                                   : ShiftState::Closed;
}

bool serverDrafts(COrvCliSes* ses, const QByteArray& shiftKey, QSet<QByteArray>* keys)
{
    keys->clear();
    if (!ses)
        return false;
    DialogTools::ArrayPtr a(ses->SqlRequest(QByteArray("SELECT KeyLink FROM LogbookRecords WHERE ShiftKey = ? AND status = 1"),
                                            QVariantList{QString::fromLatin1(shiftKey)}));
    if (!a)
        return false;
    const MDRField* key = MDRFldByName(a.get(), "KeyLink");
    for (int i = 0; key && i < MDARecCount(a.get()); ++i)
        keys->insert(MDRGetBytes(key, MDARec(a.get(), 0, i)));
    return true;
}

}  // namespace ShiftChecks
