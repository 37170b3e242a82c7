/*
 * Reads and writes record fields by name and copies records between arrays, for server
 * notifications and for pending edits. NULL and empty text stay distinct throughout: a null
 * QByteArray stands for NULL, an empty one for empty text. A record from create still has to be
 * posted, while copyInto and changeRecord post theirs. Fields that one side lacks are skipped
 * without a report, so records of different layouts can be combined.
 */
#include "TemplateRows.h"

#include <EventNciParse.h>

#include <cstring>

// With a null notification the row is simply posted as it stands.
MDRData* TemplateRows::changeRecord(CModelTable* table, MDRData* row, TEventNciParse* n)
{
    if (!table || !row)
        return nullptr;
    if (n) {
        for (int i = 0; i < n->recType.FldCount(); ++i) {
            const MDRField* f = MDRFldByNum(&n->recType, i);
            // Fields the notification does not mark as written keep their present value in row.
            if (!MDRIsUser(f, &n->rec))
                continue;
            const MDRField* to = MDRFldByName(row, f->name.constData());
            if (!to)
                continue;
            MDRVar v;
            // A value that cannot be read is stored as NULL too, so no old value survives in a
            // field marked as written.
            if (MDRIsNull(f, &n->rec) || !MDRGetVal(f, &n->rec, &v))
                MDRSetNull(to, row);
            else
                MDRSetVal(to, row, &v);
        }
    }
    // A row outside the table's array already has the new values at this point; null only says
    // that it was not posted. table->result then keeps its earlier value.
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
        // Comparing lengths first keeps a mere prefix from matching, such as "12" against "123",
        // and stops memcmp from reading past the shorter text.
        if (size_t(MDRGetTextLen(f, row)) == len && std::memcmp(MDRGetTextPtr(f, row), key, len) == 0)
            return row;
    }
    return nullptr;
}

// ---- field values and request rows of the tab's edits

namespace TemplateRows {

QByteArray value(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    if (!f || MDRIsNull(f, row))
        return QByteArray();
    const QByteArray bytes = MDRGetBytes(f, row);
    return bytes.isNull() ? QByteArray("") : bytes;  // empty text is not NULL
}

bool isNull(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    return !f || MDRIsNull(f, row);
}

bool isEmpty(const MDRData* row, const char* field)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    return !f || MDRIsNull(f, row) || MDRGetTextLen(f, row) < 1;
}

void set(MDRData* row, const char* field, const QByteArray& bytes, bool mark)
{
    const MDRField* f = row ? MDRFldByName(row, field) : nullptr;
    if (!f)
        return;
    if (bytes.isNull())
        MDRSetNull(f, row);
    else
        MDRSetText(f, row, bytes);
    // Without mark, an earlier written mark stays; it is not cleared.
    if (mark)
        MDRSetUser(f, row, 1);
}

MDRData* create(MDArray* array, int flag)
{
    MDRData* row = array ? MDARecNew(array) : nullptr;
    if (row)
        MDRSetFlags(row, flag);
    return row;
}

MDRData* copyInto(MDArray* dst, const MDRData* row)
{
    MDRData* copy = create(dst, row ? MDRGetFlags(row) : 0);
    if (!copy)
        return nullptr;
    const MDRType* type = row->Type();
    for (int i = 0; type && i < type->FldCount(); ++i) {
        const MDRField* from = type->Fld(i);
        // Fields are matched by name, so the two arrays may order them differently.
        const MDRField* to = MDRFldByName(dst, from->name.constData());
        if (!to)
            continue;
        MDRVar v;
        // Unlike in changeRecord, an unreadable value is not turned into NULL: the field stays as
        // the new record had it. The written mark is copied either way.
        if (MDRGetVal(from, row, &v))
            MDRSetVal(to, copy, &v);
        MDRSetUser(to, copy, MDRIsUser(from, row) ? 1 : 0);
    }
    return MDARecPost(dst, copy);
}

int width(const MDArray* array, const char* field, int fallback)
{
    const MDRField* f = array ? MDRFldByName(array, field) : nullptr;
    // A text field of width 80 gives 80; a field of another type or of width 0 gives the fallback.
    return f && f->type == MDR_TEXT && f->width > 0 ? f->width : fallback;
}

}  // namespace TemplateRows
