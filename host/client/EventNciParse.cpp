/*
 * Checks that a message is a change message and fills a note from its fields. The note is written
 * to only once type, fields and code have passed; the packed row is unpacked last, so a damaged
 * one still leaves code, key and table name filled in.
 */
#include "EventNciParse.h"

int ParseEventNci(KELCliParam* message, TEventNciParse* note)
{
    if (!message || !note || message->TypeId() != 10)
        return 0;
    const MDRField* codeField = MDRFldByNum(message, 1);
    const MDRField* keyField = MDRFldByNum(message, 4);
    const MDRField* tableField = MDRFldByNum(message, 5);
    if (!codeField || !keyField || !tableField)
        return 0;
    const int code = MDRGetAsInt32(codeField, message);
    if (code != 601 && code != 602 && code != 603)
        return 0;
    note->param = message;
    MDRTypInit(&note->recType);
    MDRRecInit(&note->rec);
    note->code = code;
    note->keyLink = MDRGetTextPtr(keyField, message);
    note->tableText = MDRGetTextPtr(tableField, message);
    const QByteArray tableText(note->tableText);
    // For NCI:USERS,abc the comma is at 9 and the name is the 5 bytes from 4, USERS.
    const int comma = tableText.indexOf(',');
    // "NCI:" + table + "," + sender; a comma inside the prefix leaves no name.
    if (comma >= 4)
        note->tableName = QString::fromLatin1(tableText.mid(4, comma - 4));
    if (code == 603)
        return 1;
    const MDRField* dataField = MDRFldByNum(message, 7);
    const int length = dataField ? MDRGetTextLen(dataField, message) : 0;
    if (length == 0)
        return 1;
    if (!MDRRecSet(&note->rec, MDRGetTextPtr(dataField, message), length))
        return -1;
    MDRTypGen(&note->recType, &note->rec, "NCI");
    return 1;
}
