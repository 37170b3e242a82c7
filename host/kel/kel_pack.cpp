// The packed form of rows and arrays (change messages, packet results).
#include "kel_p.h"

QByteArray MDRAccess::packRow(const MDRData* row, bool withType)
{
    Writer w;
    if (withType) {
        writeHeader(w, "KELR");
        writeFields(w, *row->type_);
    }
    w.u8(row->flags_);
    const MDRType& t = *row->type_;
    for (int i = 0; i < int(row->vals_.size()) && i < t.FldCount(); ++i) {
        const MDRVal& v = row->vals_[size_t(i)];
        w.u8(uint8_t((v.null ? 1 : 0) | (isUser(row, i) ? 2 : 0)));
        if (v.null)
            continue;
        switch (t.Fld(i)->type) {
        case MDR_BOOL: w.u8(v.n.b ? 1 : 0); break;
        case MDR_BYTE: w.u8(v.n.u8); break;
        case MDR_INT32: w.raw(&v.n.i32, 4); break;
        case MDR_TIME: w.raw(&v.n.d, 8); break;
        default: w.bytes(v.bytes); break;
        }
    }
    if (withType)
        patchTotal(w);
    return w.out;
}

static bool readRow(Reader& r, const MDRType& t, std::vector<MDRVal>& vals, std::vector<uint8_t>& user,
                    uint8_t* flags)
{
    *flags = r.u8();
    vals.assign(size_t(t.FldCount()), MDRVal());
    user.assign(size_t(t.FldCount()), 0);
    for (int i = 0; i < t.FldCount() && r.ok; ++i) {
        const uint8_t state = r.u8();
        MDRVal& v = vals[size_t(i)];
        user[size_t(i)] = (state & 2) ? 1 : 0;
        if (state & 1)
            continue;
        v.null = false;
        switch (t.Fld(i)->type) {
        case MDR_BOOL: v.n.b = r.u8() != 0; break;
        case MDR_BYTE: v.n.u8 = r.u8(); break;
        case MDR_INT32: r.take(&v.n.i32, 4); break;
        case MDR_TIME: r.take(&v.n.d, 8); break;
        default: v.bytes = r.bytes(r.u32()); break;
        }
    }
    return r.ok;
}

QByteArray MDRAccess::packArray(const MDArray* a)
{
    MDArray::Impl* d = impl(a);
    Writer w;
    writeHeader(w, "KELA");
    writeFields(w, d->type);
    w.u16(uint16_t(d->keys.size()));
    for (const auto& k : d->keys) {
        w.u8(uint8_t(k->option));
        w.u16(uint16_t(k->spec.size()));
        w.raw(k->spec.constData(), k->spec.size());
    }
    w.u32(uint32_t(d->rows.size()));
    for (const MDRData* r : d->rows)
        w.out.append(packRow(r, false));
    patchTotal(w);
    return w.out;
}

bool MDRAccess::unpackArray(MDArray* a, const char* data, qint64 len)
{
    if (!a || !data)
        return false;
    Reader r{data, len < 0 ? 12 : len};
    qint64 total = 0;
    if (!readHeader(r, "KELA", &total))
        return false;
    // Without a given length the buffer's own header tells it.
    r.left = total - 12;
    if (len >= 0 && total > len)
        return false;
    MDRType t;
    if (!readFields(r, t))
        return false;
    struct K { int option; QByteArray spec; };
    std::vector<K> keys;
    const int nk = r.u16();
    for (int i = 0; i < nk && r.ok; ++i) {
        const int option = r.u8();
        keys.push_back({option, r.bytes(r.u16())});
    }
    const uint32_t nrows = r.u32();
    if (!r.ok)
        return false;
    // Rows without fields would be a byte each; every row takes its flag and a
    // state byte per field, so the input bounds the rows (and the memory).
    if ((nrows > 0 && t.FldCount() == 0) || qint64(nrows) * (1 + t.FldCount()) > r.left)
        return false;
    std::vector<std::vector<MDRVal>> vals;
    std::vector<std::vector<uint8_t>> users;
    std::vector<uint8_t> flags;
    for (uint32_t i = 0; i < nrows && r.ok; ++i) {
        std::vector<MDRVal> v;
        std::vector<uint8_t> u;
        uint8_t f = 0;
        if (!readRow(r, t, v, u, &f))
            return false;
        vals.push_back(std::move(v));
        users.push_back(std::move(u));
        flags.push_back(f);
    }
    if (!r.ok)
        return false;
    clearRows(a);
    MDArray::Impl* d = impl(a);
    d->keys.clear();
    d->type = t;
    d->fieldKeys.assign(size_t(t.FldCount()), 0);
    for (size_t i = 0; i < vals.size(); ++i) {
        MDRData* row = newRow(a);
        row->vals_ = std::move(vals[i]);
        row->user_ = std::move(users[i]);
        row->flags_ = flags[i];
        post(a, row);
    }
    for (const K& k : keys)
        keyAdd(a, k.spec.constData(), k.option);
    if (d->keys.empty())
        keyAdd(a, "", 0);
    return true;
}

void MDRAccess::recInit(MDRData* r)
{
    r->type_ = nullptr;
    r->array_ = nullptr;
    r->vals_.clear();
    r->user_.clear();
    r->ownType_.reset();
    r->flags_ = 0;
}

bool MDRAccess::recSet(MDRData* row, const char* data, qint64 len)
{
    if (!row || !data || row->array_)
        return false;
    Reader r{data, len < 0 ? 12 : len};
    qint64 total = 0;
    if (!readHeader(r, "KELR", &total))
        return false;
    r.left = total - 12;
    if (len >= 0 && total > len)
        return false;
    auto t = std::make_shared<MDRType>();
    if (!readFields(r, *t))
        return false;
    std::vector<MDRVal> vals;
    std::vector<uint8_t> user;
    uint8_t flags = 0;
    if (!readRow(r, *t, vals, user, &flags))
        return false;
    row->ownType_ = t;
    row->type_ = t.get();
    row->vals_ = std::move(vals);
    row->user_ = std::move(user);
    row->flags_ = flags;
    return true;
}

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
    r->ownType_ = std::make_shared<MDRType>(t);
    r->type_ = r->ownType_.get();
    sizeRow(r, t.FldCount());
}
