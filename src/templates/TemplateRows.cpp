#include "TemplateRows.h"

#include <EventNciParse.h>

#include <cstring>

MDRData* TemplateRows::changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n)
{
    if (!table || !row)
        return nullptr;
    if (n) {
        for (int i = 0; i < n->recType.FldCount(); ++i) {
            const MDRField* f = MDRFldByNum(&n->recType, i);
            if (!MDRIsUser(f, &n->rec))
                continue;
            const MDRField* to = MDRFldByName(row, f->name.constData());
            if (!to)
                continue;
            MDRVar v;
            if (MDRIsNull(f, &n->rec) || !MDRGetVal(f, &n->rec, &v))
                MDRSetNull(to, row);
            else
                MDRSetVal(to, row, &v);
        }
    }
    if (!table->array || MDARecArr(row) != table->array)
        return nullptr;
    MDRData* posted = MDARecPost(table->array, row);
    table->result = posted ? 0 : -1;
    return posted;
}

MDRData* TemplateRows::recordByKeyLink(const CModelTable* table, const char* key)
{
    if (!table || !table->array || !key || !key[0])
        return nullptr;
    const MDArray* a = table->array;
    const MDRField* f = MDRFldByName(a, "KeyLink");
    if (!f)
        return nullptr;
    const size_t len = std::strlen(key);
    for (int i = 0; i < MDARecCount(a); ++i) {
        MDRData* row = MDARec(a, 0, i);
        if (MDRIsNull(f, row))
            continue;
        if (size_t(MDRGetTextLen(f, row)) == len && std::memcmp(MDRGetTextPtr(f, row), key, len) == 0)
            return row;
    }
    return nullptr;
}
