// The packed form of rows and arrays (change messages, packet results).
#include "kel_p.h"

#include <QSet>

// A type passes when its fields can still be told apart after packing. Two names of 300 bytes that
// differ only at byte 280 shrink to the same 255 bytes, so they make the type unpackable.
bool MDRAccess::packable(const MDRType& t)
{
    // The field count is 16 bits wide and a name keeps its first 255 bytes;
    // names up to that length are unique already.
    if (t.FldCount() > 0xffff)
        return false;
    bool anyLong = false;
    for (int i = 0; i < t.FldCount() && !anyLong; ++i)
        anyLong = t.Fld(i)->name.size() > 255;
    if (!anyLong)
        return true;
    QSet<QByteArray> cut;
    for (int i = 0; i < t.FldCount(); ++i) {
        // Lower case, because AddFld compares names without regard to case.
        const QByteArray key = t.Fld(i)->name.left(255).toLower();
        if (cut.contains(key))
            return false;
        cut.insert(key);
    }
    return true;
}

// With withType the result stands alone: header, field list, then the row. Without it there is
// just the row's body, which packArray appends after writing the field list once. A type that
// cannot be packed gives an empty result.
QByteArray MDRAccess::packRow(const MDRData* row, bool withType)
{
    Writer w;
    if (withType && !packable(*row->type_)) {
        qWarning("MDRRecPack: a row of %d fields or of names alike in their first 255 bytes cannot be packed",
                 row->type_->FldCount());
        return QByteArray();
    }
    if (withType) {
        writeHeader(w, "KELR");
        writeFields(w, *row->type_);
    }
    w.u8(row->flags_);
    const MDRType& t = *row->type_;
    for (int i = 0; i < int(row->fields_) && i < t.FldCount(); ++i) {
        const ValRef v = ref(row, i);
        // Bit 0 says null, bit 1 carries the user mark; readRow tests the same bits. A marked null
        // is written as 3 and has no value bytes after it.
        w.u8(uint8_t((v.null ? 1 : 0) | (isUser(row, i) ? 2 : 0)));
        if (v.null)
            continue;
        switch (t.Fld(i)->type) {
        case MDR_BOOL: w.u8(*v.p ? 1 : 0); break;
        case MDR_BYTE: w.u8(uint8_t(*v.p)); break;
        case MDR_INT32: w.raw(v.p, 4); break;
        case MDR_TIME: w.raw(v.p, 8); break;
        default:
            w.u32(v.len);
            w.raw(v.p, int(v.len));
            break;
        }
    }
    if (withType)
        patchTotal(w);
    return w.out;
}

// The values point into the packed data.
static bool readRow(Reader& r, const MDRType& t, std::vector<MDRVar>& vals, std::vector<uint8_t>& user,
                    uint8_t* flags)
{
    *flags = r.u8();
    // Both vectors serve one row after another, so what the last row left is wiped; a value not
    // read below stays null.
    vals.assign(size_t(t.FldCount()), MDRVar());
    user.assign(size_t(t.FldCount()), 0);
    for (int i = 0; i < t.FldCount() && r.ok; ++i) {
        const uint8_t state = r.u8();
        MDRVar& v = vals[size_t(i)];
        user[size_t(i)] = (state & 2) ? 1 : 0;
        if (state & 1)
            continue;
        const uint8_t type = t.Fld(i)->type;
        v.type = type;
        v.null = 0;
        switch (type) {
        case MDR_BOOL: v.v.b = r.u8() != 0; break;
        case MDR_BYTE: v.v.u8 = r.u8(); break;
        case MDR_INT32: r.take(&v.v.i32, 4); break;
        case MDR_TIME: r.take(&v.v.d, 8); break;
        default: {
            // Held in 64 bits so that a 32-bit length compares with r.left without turning
            // negative. A length beyond the remaining bytes clears r.ok, which ends the loop and
            // fails the row.
            const qint64 len = r.u32();
            if (!r.ok || len > r.left) {
                r.ok = false;
                break;
            }
            v.v.s.ptr = r.p;
            v.v.s.len = uint32_t(len);
            r.p += len;
            r.left -= len;
            break;
        }
        }
    }
    return r.ok;
}

static bool anyMark(const std::vector<uint8_t>& user)
{
    return std::any_of(user.begin(), user.end(), [](uint8_t u) { return u != 0; });
}

QByteArray MDRAccess::packArray(const MDArray* a)
{
    MDArray::Impl* d = impl(a);
    bool keysFit = true;
    // The key's length is written in 16 bits: 70,000 would be stored as 4,464 and the reader would
    // lose its place.
    for (const auto& k : d->keys)
        keysFit = keysFit && k->fieldList.size() <= 0xffff;
    if (!packable(d->type) || !keysFit) {
        qWarning("KELArrayPack: an array of %d fields, of names alike in their first 255 bytes or of a key "
                 "longer than 65,535 bytes cannot be packed",
                 d->type.FldCount());
        return QByteArray();
    }
    Writer w;
    writeHeader(w, "KELA");
    writeFields(w, d->type);
    w.u16(uint16_t(d->keys.size()));
    for (const auto& k : d->keys) {
        w.u8(uint8_t(k->option));
        w.u16(uint16_t(k->fieldList.size()));
        w.raw(k->fieldList.constData(), k->fieldList.size());
    }
    w.u32(uint32_t(d->rows.size()));
    // Just the posted rows are in d->rows; rows still waiting in fresh are not packed.
    for (const MDRData* r : d->rows)
        w.out.append(packRow(r, false));
    patchTotal(w);
    return w.out;
}

// Reads what packArray writes, in the same order. Input that fails leaves the array as it was; on
// success its rows, keys and type are replaced. The rows do not need data afterwards, since build
// copies the values.
bool MDRAccess::unpackArray(MDArray* a, const char* data, qint64 len)
{
    // The header's length is only believed within the buffer's own.
    if (!a || !data || len < 0)
        return false;
    Reader r{data, len};
    qint64 total = 0;
    if (!readHeader(r, "KELA", &total) || total > len)
        return false;
    // Bytes after the stated total are not read: a total of 100 in a buffer of 150 leaves 88 here.
    r.left = total - 12;
    MDRType t;
    if (!readFields(r, t))
        return false;
    struct K { int option; QByteArray fieldList; };
    std::vector<K> keys;
    const int nk = r.u16();
    for (int i = 0; i < nk && r.ok; ++i) {
        const int option = r.u8();
        keys.push_back({option, r.bytes(r.u16())});
    }
    // Five rows of three fields must have at least 5 * (1 + 3) = 20 bytes left to pass the test
    // below.
    const uint32_t nrows = r.u32();
    if (!r.ok)
        return false;
    // Rows without fields would be a byte each; every row takes its flag and a
    // state byte per field, so the input bounds the rows (and the memory).
    if ((nrows > 0 && t.FldCount() == 0) || qint64(nrows) * (1 + t.FldCount()) > r.left)
        return false;
    // Checked whole before the array changes; then read again into the rows.
    const Reader rowsAt = r;
    std::vector<MDRVar> vals;
    std::vector<uint8_t> user;
    uint8_t flags = 0;
    for (uint32_t i = 0; i < nrows && r.ok; ++i)
        if (!readRow(r, t, vals, user, &flags))
            return false;
    if (!r.ok)
        return false;
    r = rowsAt;
    // The old rows point at d->type, so they are cleared before the type is replaced.
    clearRows(a);
    MDArray::Impl* d = impl(a);
    d->keys.clear();
    d->type = t;
    d->fieldKeys.assign(size_t(t.FldCount()), 0);
    // The array has no keys at this point, so post just lists the rows; the keys follow once all
    // rows are in.
    for (uint32_t i = 0; i < nrows; ++i) {
        readRow(r, t, vals, user, &flags);
        MDRData* row = newRow(a);
        build(row, vals.data(), int(vals.size()));
        if (anyMark(user))
            extra(row).user = user;
        row->flags_ = flags;
        post(a, row);
    }
    for (const K& k : keys)
        keyAdd(a, k.fieldList.constData(), k.option);
    if (d->keys.empty())
        keyAdd(a, "", 0);
    return true;
}

void MDRAccess::recInit(MDRData* r)
{
    r->type_ = nullptr;
    r->array_ = nullptr;
    // freeValues still uses extra_, so it has to run before the delete.
    freeValues(r);
    delete r->extra_;
    r->extra_ = nullptr;
    r->fields_ = 0;
    r->flags_ = 0;
}

// For a row outside arrays. Everything is read into locals first, so input that fails leaves the
// row unchanged. data must last until build has copied the values.
bool MDRAccess::recSet(MDRData* row, const char* data, qint64 len)
{
    if (!row || !data || row->array_ || len < 0)
        return false;
    Reader r{data, len};
    qint64 total = 0;
    if (!readHeader(r, "KELR", &total) || total > len)
        return false;
    r.left = total - 12;
    auto t = std::make_shared<MDRType>();
    if (!readFields(r, *t))
        return false;
    std::vector<MDRVar> vals;
    std::vector<uint8_t> user;
    uint8_t flags = 0;
    if (!readRow(r, *t, vals, user, &flags))
        return false;
    freeValues(row);
    row->type_ = t.get();
    row->fields_ = uint32_t(t->FldCount());
    build(row, vals.data(), int(vals.size()));
    MDRRowExtra& x = extra(row);
    // The old type may be this row's own: kept until the values no longer need it.
    x.ownType = t;
    if (anyMark(user))
        x.user = std::move(user);
    row->flags_ = flags;
    return true;
}

// Copies the row's type into t and ties the row to that copy, so t must outlive the row's use of
// it. The copy keeps the field order, so the row's stored values still match.
bool MDRAccess::typGen(MDRType* t, MDRData* row, const char* name)
{
    if (!t || !row || !row->type_)
        return false;
    *t = *row->type_;
    t->name = name ? QByteArray(name) : QByteArray();
    row->type_ = t;
    return true;
}

void MDRAccess::fromType(MDRData* r, const MDRType& t)
{
    recInit(r);
    auto own = std::make_shared<MDRType>(t);
    r->type_ = own.get();
    extra(r).ownType = std::move(own);
    sizeRow(r, t.FldCount());
}
