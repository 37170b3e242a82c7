// Row helpers shared by the template editor module and its tabs.
#pragma once

#include <kel.h>

#include <QByteArray>

struct TEventNciParse;

namespace TemplateRows {

// Copies the fields that the notification marks as written into row; posts
// the row when it belongs to the table's array (the table keeps the result)
// and returns it, else null.
MDRData* changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n);
// The first row, in key-0 order, whose KeyLink is not NULL and equals key
// byte for byte; null for a null table, a null or empty key, or none.
MDRData* recordByKeyLink(const CModelTable* table, const char* key);

// ---- field values and request rows of the tab's edits

// The field's bytes: a null QByteArray for NULL or a missing field, never for empty text.
QByteArray value(const MDRData* row, const char* field);
bool isNull(const MDRData* row, const char* field);
// NULL or empty.
bool isEmpty(const MDRData* row, const char* field);
// Writes bytes (a null QByteArray writes NULL) and marks the field as written when asked.
void set(MDRData* row, const char* field, const QByteArray& bytes, bool mark);
// A new row of the array with the given row flag; post it to add it.
MDRData* create(MDArray* array, int flag);
// Copies values, row flag and written marks of row into a new posted row of dst.
MDRData* copyInto(MDArray* dst, const MDRData* row);
// Width in bytes of a text field of the array; fallback when it has none.
int width(const MDArray* array, const char* field, int fallback);

}  // namespace TemplateRows
