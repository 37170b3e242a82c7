// What a block that changes a shift reads again on the server once it holds
// the write lock: this workstation's copy may lag behind another's change.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>

class COrvCliSes;

namespace ShiftChecks {

enum class ShiftState { Open, Closed, Unread };

// Open: the row exists and its closer is NULL or empty; Closed: closed or gone.
ShiftState serverShiftState(COrvCliSes* ses, const QByteArray& shiftKey);
// Keys of the shift's records that are drafts on the server; false when the read failed.
bool serverDrafts(COrvCliSes* ses, const QByteArray& shiftKey, QSet<QByteArray>* keys);
// Those of the records that are drafts on the server; false when the read failed.
bool serverDraftsAmong(COrvCliSes* ses, const QList<QByteArray>& records, QSet<QByteArray>* drafts);

}  // namespace ShiftChecks
