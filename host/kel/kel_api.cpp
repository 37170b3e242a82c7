// The C-style calls the library uses on arrays, rows, fields and values.
#include "kel_p.h"

// Checks arguments and turns the C-style calls into work on MDRAccess, which holds the storage,
// key and packing logic. Value calls first resolve a field to its index in the given row, where a
// negative index means the row has no such field, and then read or write by that index. The typed
// setters wrap their argument in an MDRVar and share one write path, while the number getters
// convert from the stored type. A new row comes from MDARecNew, is filled through the setters and
// joins the array with MDARecPost; MDARecAppend does this in one call.
MDArray* MDACreate() { return new MDArray; }
void MDADestroy(MDArray* array) { delete array; }

int MDAFldAdd(MDArray* array, int count, const MDFldDesc* list)
{
    // A count of zero or less needs no list: the loop is skipped and the call succeeds with 0.
    if (!array || (count > 0 && !list))
        return -1;
    for (int i = 0; i < count; ++i) {
        const MDFldDesc& e = list[i];
        // A name that fills all 64 bytes has no NUL, so the length is bounded by the array size.
        // The copy adds the terminator that the const char* argument below relies on.
        const QByteArray name(e.name, int(strnlen(e.name, sizeof e.name)));
        const int r = MDRAccess::fldAdd(array, name.constData(), e.width, e.type);
        // The first refused field ends the loop. Fields from earlier entries are not taken back
        // here, so a negative result can leave the array with part of the list.
        if (r < 0) {
            array->SetLastResult(r);
            return r;
        }
    }
    array->SetLastResult(0);
    return 0;
}

int MDAFldAdd(MDArray* array, const char* name, uint8_t width, uint8_t type)
{
    return MDRAccess::fldAdd(array, name, width, type);
}

int MDAClearRec(MDArray* array)
{
    if (!array)
        return -1;
    MDRAccess::clearRows(array);
    array->SetLastResult(0);
    return 0;
}

MDATakenRows* MDATakeRows(MDArray* array)
{
    if (!array)
        return nullptr;
    MDATakenRows* taken = MDRAccess::takeRows(array);
    array->SetLastResult(0);
    return taken;
}

void MDAFreeRows(MDATakenRows* rows) { MDRAccess::freeTaken(rows); }

int MDAClearAll(MDArray* array)
{
    if (!array)
        return -1;
    MDRAccess::clearAll(array);
    array->SetLastResult(0);
    return 0;
}

int MDACopy(MDArray* dst, const MDArray* src, int withRows) { return MDRAccess::copy(dst, src, withRows); }
// Unpacking is done in full when the data is read in, so only the null check remains.
int MDAUnpackForWrite(MDArray* array) { return array ? 0 : -1; }
int MDARecCount(const MDArray* array) { return array ? array->RecCount() : 0; }
uint64_t MDAChangeCount(const MDArray* array) { return array ? MDRAccess::impl(array)->changes : 0; }

uint64_t MDAChangeCount(const MDArray* array, const MDRField* field)
{
    MDArray::Impl* d = MDRAccess::impl(array);
    if (!d)
        return 0;
    // The index only has meaning for this array's own type object, hence the comparison by
    // address. A field of a copied type, even one with the same name, falls back to the count for
    // the whole array.
    const int i = field && field->owner == &d->type ? field->index : -1;
    if (i < 0)
        return d->changes;
    // The per-field list can be shorter than the field list; a field without an entry counts as 0.
    const uint64_t f = size_t(i) < d->fieldChanges.size() ? d->fieldChanges[size_t(i)] : 0;
    // Both numbers come from the same clock, so the larger is the later change. With rowChanges 12
    // and a field count of 9 the result is 12; after a write to the field at 15 it is 15.
    return std::max(d->rowChanges, f);
}
int MDAFldCount(const MDArray* array) { return array ? array->FldCount() : 0; }

int MDAKeyAdd(MDArray* array, const char* fields, int option) { return MDRAccess::keyAdd(array, fields, option); }
int MDAKeyDel(MDArray* array, int key) { return MDRAccess::keyDel(array, key); }
int MDAKeyCount(const MDArray* array) { return array ? array->KeyCount() : 0; }

QByteArray MDAKeySpec(const MDArray* array, int key)
{
    MDArray::Impl* d = MDRAccess::impl(array);
    if (!d || key < 0 || key >= int(d->keys.size()))
        return QByteArray();
    // A key without fields sorts by insertion and reports an empty spec, whatever its fieldList
    // holds.
    return d->keys[size_t(key)]->def.fields.empty() ? QByteArray() : d->keys[size_t(key)]->fieldList;
}
MDRData* MDARec(const MDArray* array, int key, int i) { return MDRAccess::rec(array, key, i); }
int MDARecPos(const MDArray* array, int key, const MDRData* row) { return MDRAccess::pos(array, key, row); }

// The option is ignored; the key alone decides the order searched.
MDRData* MDARecSeekV(const MDArray* array, int key, const MDRVar* value, int)
{
    return MDRAccess::seek(array, key, value);
}

MDRData* MDARecSeekV(const MDArray* array, int key, const char* text, int option)
{
    if (!text)
        return nullptr;
    // The value only points at the caller's text, which is enough because it is used within this
    // call.
    const MDRVar v = MDRVar::Text(text);
    return MDARecSeekV(array, key, &v, option);
}

MDRData* MDARecNew(MDArray* array) { return array ? MDRAccess::newRow(array) : nullptr; }

MDRData* MDARecEdit(MDArray* array, MDRData* row)
{
    // Nothing is copied or locked: the caller gets the same row back and changes it in place. Null
    // means that the row belongs to another array or to none.
    if (!array || !row || MDRAccess::arr(row) != array)
        return nullptr;
    return row;
}

MDRData* MDARecPost(MDArray* array, MDRData* row) { return MDRAccess::post(array, row); }

MDRData* MDARecAppend(MDArray* array, const MDRVar* values, int count)
{
    return array ? MDRAccess::append(array, values, count) : nullptr;
}

void MDARecCancel(MDArray* array, MDRData* row)
{
    // A new row already names its array before it is posted, so the posted mark is what tells the
    // two states apart. Cancelling a posted row does nothing; MDARecDel removes those.
    if (array && row && MDRAccess::arr(row) == array && !MDRAccess::posted(row))
        MDRAccess::del(array, row);
}

int MDARecDel(MDArray* array, MDRData* row) { return MDRAccess::del(array, row); }
MDArray* MDARecArr(const MDRData* row) { return row ? MDRAccess::arr(row) : nullptr; }

const MDRField* MDRFldByName(const MDRType* type, const char* name) { return type ? type->Fld(name) : nullptr; }
const MDRField* MDRFldByName(const MDRData* row, const char* name) { return row ? MDRFldByName(row->Type(), name) : nullptr; }
const MDRField* MDRFldByName(const MDArray* array, const char* name) { return array ? array->Type().Fld(name) : nullptr; }
const MDRField* MDRFldByNum(const MDRType* type, int i) { return type ? type->Fld(i) : nullptr; }
const MDRField* MDRFldByNum(const MDRData* row, int i) { return row ? MDRFldByNum(row->Type(), i) : nullptr; }
const MDRField* MDRFldByNum(const MDArray* array, int i) { return array ? array->Type().Fld(i) : nullptr; }

// True means that the field exists, not that it has a value: a NULL field also returns true, with
// value->null set.
bool MDRGetVal(const MDRField* field, const MDRData* row, MDRVar* value)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0 || !value)
        return false;
    MDRAccess::getValue(row, i, value);
    return true;
}

bool MDRSetVal(const MDRField* field, MDRData* row, const MDRVar* value)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return false;
    return MDRAccess::setValue(row, i, value);
}

// A null value pointer stands for NULL on the write path.
bool MDRSetNull(const MDRField* field, MDRData* row) { return MDRSetVal(field, row, nullptr); }

bool MDRTakeBytes(const MDRField* field, MDRData* row, QByteArray&& bytes, uint8_t type)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return false;
    // A buffer that the bytes only point into (fromRawData) has no NUL after
    // them, and texts are read as terminated: such bytes are copied.
    if (!bytes.isEmpty() && bytes.capacity() < bytes.size())
        bytes = QByteArray(bytes.constData(), bytes.size());
    // Built only after the copy above, because v points into the buffer of bytes and would
    // otherwise keep the old address. A type that is neither text nor blob is treated as a memo.
    // Passing bytes along as well lets the row take over the buffer.
    const MDRVar v = textVar(isTextType(type) ? type : uint8_t(MDR_MEMO), bytes.constData(), bytes.size());
    return MDRAccess::setValue(row, i, &v, &bytes);
}

bool MDRSetRow(MDRData* row, const MDRVar* values, int count)
{
    if (!row || !row->Type() || count < 0 || (count > 0 && !values))
        return false;
    // Surplus values are ignored: 10 values for a row of 6 fields write the first 6.
    count = std::min(count, row->FldCount());
    // A posted row leaves its keys while its values change and is put back in
    // place after, so every key keeps finding it.
    MDArray* posted = MDRAccess::leaveKeys(row);
    // A row without values can be laid out in one go; a row that has some is written field by
    // field, skipping NULL entries so that they don't erase what is there.
    if (MDRAccess::isBare(row)) {
        MDRAccess::build(row, values, count);
    } else {
        for (int i = 0; i < count; ++i)
            if (!values[i].null && values[i].type != MDR_NULL)
                MDRAccess::setValue(row, i, &values[i]);
    }
    // Null here means the row was in no key order, so a new row stays unposted until the caller
    // posts it.
    if (posted)
        MDRAccess::post(posted, row);
    return true;
}

bool MDRIsNull(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    // An absent field counts as NULL.
    return i < 0 || MDRAccess::ref(row, i).null;
}

// Gives 0 for NULL and for an absent field as well as for a real zero; MDRGetNumber tells them
// apart.
double MDRGetAsDouble(const MDRField* field, const MDRData* row)
{
    MDRVar v;
    if (!MDRGetVal(field, row, &v) || v.null)
        return 0;
    return varNumber(&v);
}

int32_t MDRGetAsInt32(const MDRField* field, const MDRData* row)
{
    MDRVar v;
    if (!MDRGetVal(field, row, &v) || v.null)
        return 0;
    if (v.type == MDR_INT32)
        return v.v.i32;
    const double d = varNumber(&v);
    // Rounds to nearest with halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and
    // infinities have no integer form and give 0.
    return std::isfinite(d) ? int32_t(std::llround(d)) : 0;
}

// Tests the unrounded number: 0.4 is true here, though MDRGetAsInt32 gives 0 for it.
bool MDRGetAsBool(const MDRField* field, const MDRData* row) { return MDRGetAsDouble(field, row) != 0; }

bool MDRGetNumber(const MDRField* field, const MDRData* row, double* value)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return false;
    const ValRef v = MDRAccess::ref(row, i);
    if (v.null)
        return false;
    // The field's declared type says how the stored bytes are read: numbers directly, texts
    // through the conversion in MDRGetAsDouble.
    const uint8_t t = row->Type()->Fld(i)->type;
    *value = isTextType(t) ? MDRGetAsDouble(field, row) : readNum(t, v.p);
    return true;
}

// The pointer leads into the row's own storage and must not be used after the row is freed. A blob
// may contain NUL bytes, so take its length from MDRGetTextLen.
const char* MDRGetTextPtr(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0 || !isTextType(row->Type()->Fld(i)->type))
        return "";
    const ValRef v = MDRAccess::ref(row, i);
    return v.null ? "" : v.p;
}

int MDRGetTextLen(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0 || !isTextType(row->Type()->Fld(i)->type))
        return 0;
    return int(MDRAccess::ref(row, i).len);
}

QByteArray MDRGetBytes(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return QByteArray();
    const ValRef v = MDRAccess::ref(row, i);
    // NULL and an empty text both give empty bytes; MDRIsNull tells them apart.
    if (v.null)
        return QByteArray();
    if (isTextType(row->Type()->Fld(i)->type))
        return QByteArray(v.p, int(v.len));
    MDRVar var;
    MDRAccess::getValue(row, i, &var);
    // Seventeen significant digits let a double survive the trip through text unchanged, so 0.1
    // becomes 0.10000000000000001. The other number types are written as integers.
    return var.type == MDR_TIME ? QByteArray::number(var.v.d, 'g', 17) : QByteArray::number(qlonglong(varNumber(&var)));
}

bool MDRSetInt32(const MDRField* field, MDRData* row, int32_t value)
{
    const MDRVar v = MDRVar::Int(value);
    return MDRSetVal(field, row, &v);
}

bool MDRSetDouble(const MDRField* field, MDRData* row, double value)
{
    // MDR_TIME is the value type that carries a double, so it serves for plain numbers too.
    const MDRVar v = MDRVar::Time(value);
    return MDRSetVal(field, row, &v);
}

bool MDRSetBool(const MDRField* field, MDRData* row, bool value)
{
    const MDRVar v = MDRVar::Bool(value);
    return MDRSetVal(field, row, &v);
}

bool MDRSetText(const MDRField* field, MDRData* row, const QByteArray& value)
{
    const MDRVar v = MDRVar::Memo(value);
    return MDRSetVal(field, row, &v);
}

void MDRSetUser(const MDRField* field, MDRData* row, int on)
{
    const int i = MDRAccess::resolve(field, row);
    if (i >= 0)
        MDRAccess::setUser(row, i, on != 0);
}

bool MDRIsUser(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    return i >= 0 && MDRAccess::isUser(row, i);
}

void MDRClearUser(MDRData* row)
{
    if (row)
        MDRAccess::clearUser(row);
}

void MDRSetFlags(MDRData* row, int flags)
{
    if (row)
        MDRAccess::setFlags(row, flags);
}

int MDRGetFlags(const MDRData* row) { return row ? row->Flags() : 0; }

void MDRTypInit(MDRType* type)
{
    if (type) {
        type->Clear();
        type->name.clear();
    }
}

void MDRRecInit(MDRData* row)
{
    // Rows tied to an array, posted or not, are left alone, since their type and place are managed
    // by that array.
    if (row && !MDRAccess::arr(row))
        MDRAccess::recInit(row);
}

bool MDRRecSet(MDRData* row, const char* data, int len) { return MDRAccess::recSet(row, data, len); }
bool MDRTypGen(MDRType* type, MDRData* row, const char* name) { return MDRAccess::typGen(type, row, name); }

void MDRTypFree(MDRType* type)
{
    if (type) {
        type->Clear();
        type->name.clear();
    }
}

void MDRRecFromType(MDRData* row, const MDRType& type)
{
    if (row && !MDRAccess::arr(row))
        MDRAccess::fromType(row, type);
}

QByteArray MDRRecPack(const MDRData* row)
{
    if (!row || !row->Type())
        return QByteArray();
    return MDRAccess::packRow(row, true);
}

QByteArray KELArrayPack(const MDArray* array) { return array ? MDRAccess::packArray(array) : QByteArray(); }

int KELArrayUnPack(MDArray* array, const char* data, int len, int)
{
    // A negative length is refused before any data is read. The unnamed option has no effect.
    if (len < 0 || !MDRAccess::unpackArray(array, data, len)) {
        qWarning("KELArrayUnPack: damaged or foreign packed data refused");
        return -1;
    }
    return 0;
}

int KELArrayUnPack(MDArray* array, const QByteArray& data, int)
{
    if (!MDRAccess::unpackArray(array, data.constData(), data.size())) {
        qWarning("KELArrayUnPack: damaged or foreign packed data refused");
        return -1;
    }
    return 0;
}
