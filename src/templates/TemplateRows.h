// Row helpers shared by the template editor module and its tabs.
#pragma once

#include <kel.h>

struct TEventNciParse;

namespace TemplateRows {

// Copies the fields that the notification marks as written into row; posts
// the row when it belongs to the table's array (the table keeps the result)
// and returns it, else null.
MDRData* changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n);
// The first row, in key-0 order, whose KeyLink is not NULL and equals key
// byte for byte; null for a null table, a null or empty key, or none.
MDRData* recordByKeyLink(const CModelTable* table, const char* key);

}  // namespace TemplateRows
