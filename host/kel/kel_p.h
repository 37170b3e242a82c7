// What the files of the data library share: the private parts of rows and
// arrays, the key trees, and the packed form's reader and writer.
#pragma once

#include "kel.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

inline bool isTextType(uint8_t t) { return t == MDR_TEXT || t == MDR_MEMO || t == MDR_BLOB; }
inline bool isNumType(uint8_t t) { return t == MDR_BOOL || t == MDR_BYTE || t == MDR_INT32 || t == MDR_TIME; }

// ---------------------------------------------------------------- internals

// A value written after its row was built (or in a row built field by field).
struct MDRVal {
    QByteArray bytes;  // texts and blobs
    union {
        bool b;
        uint8_t u8;
        int32_t i32;
        double d;
    } n{};
    bool null = true;
    bool set = false;  // false: the row's block holds the value
};

struct MDRRowExtra {
    std::vector<MDRVal> over;     // per field, once any is written after the build
    std::vector<uint8_t> user;    // written marks; empty while none is set
    std::shared_ptr<MDRType> ownType;  // type of a row rebuilt from packed data
};

// A stored value as it lies in a row: numbers as their raw bytes (bool and byte 1,
// int32 4, time 8), texts without their closing NUL (which follows them).
struct ValRef {
    const char* p = nullptr;
    uint32_t len = 0;
    bool null = true;
};

inline int numSize(uint8_t t) { return t == MDR_TIME ? 8 : (t == MDR_INT32 ? 4 : 1); }

// A small number keeps its place in a row's block while NULL, so that writing
// it later stays in place: marks written into every row after a load. A NULL
// time (mostly times still to come) takes none; written, it gets its own.
inline bool placeWhileNull(uint8_t t) { return t == MDR_BOOL || t == MDR_BYTE || t == MDR_INT32; }

inline double readNum(uint8_t type, const char* p)
{
    switch (type) {
    case MDR_BOOL: return *p ? 1 : 0;
    case MDR_BYTE: return uint8_t(*p);
    case MDR_INT32: { int32_t i; std::memcpy(&i, p, 4); return i; }
    default: { double d; std::memcpy(&d, p, 8); return d; }
    }
}

// A row's block: u32 word (field count; bit 30: 1-byte offsets, bit 31: 4-byte,
// else 2-byte), the offsets into the data of fields 1..count (field 0 starts at
// 0; the last is the data's size), a null bit per field, then the data: per field
// its raw bytes, texts followed by a NUL.
//
// A text equal to the one of the row appended just before into the same store
// is not copied again (a shared text): its place holds the distance back from
// this block to the block that holds the text, and a byte 1, where a text of
// its own always ends with its NUL. The bytes stay as long as the store.
inline constexpr uint32_t kBlockCount = 0x3fffffffu, kBlockByte = 0x40000000u, kBlockWide = 0x80000000u;
inline constexpr uint32_t kSharedSize = 5, kShareFrom = 8;

struct Block {
    char* b;
    uint32_t word() const { uint32_t v; std::memcpy(&v, b, 4); return v; }
    uint32_t n() const { return word() & kBlockCount; }
    static uint32_t width(uint32_t w) { return (w & kBlockWide) ? 4 : ((w & kBlockByte) ? 1 : 2); }
    uint32_t off(uint32_t i) const
    {
        if (i == 0)
            return 0;
        const uint32_t w = word();
        const char* p = b + 4;
        switch (width(w)) {
        case 1: return uint8_t(p[i - 1]);
        case 2: { uint16_t o; std::memcpy(&o, p + 2 * (i - 1), 2); return o; }
        default: { uint32_t o; std::memcpy(&o, p + 4 * (i - 1), 4); return o; }
        }
    }
    uint8_t* nulls() const
    {
        const uint32_t w = word();
        return reinterpret_cast<uint8_t*>(b + 4 + (w & kBlockCount) * width(w));
    }
    char* data() const { return reinterpret_cast<char*>(nulls()) + (n() + 7) / 8; }
    bool isNull(uint32_t i) const { return (nulls()[i / 8] >> (i % 8)) & 1; }
    void setNull(uint32_t i, bool on) const
    {
        if (on)
            nulls()[i / 8] |= uint8_t(1u << (i % 8));
        else
            nulls()[i / 8] &= uint8_t(~(1u << (i % 8)));
    }
    static size_t headSize(uint32_t n, size_t dataSize)
    {
        const size_t w = dataSize > 0xffff ? 4 : (dataSize > 0xff ? 2 : 1);
        return 4 + size_t(n) * w + (n + 7) / 8;
    }
    // The block holding the bytes of text field i: this one, or for a shared
    // text the one it was first stored in.
    char* holder(uint32_t i) const
    {
        const uint32_t o = off(i), e = off(i + 1);
        const char* p = data() + o;
        if (e - o == kSharedSize && p[kSharedSize - 1] != 0) {
            uint32_t back;
            std::memcpy(&back, p, 4);
            return b - back;
        }
        return b;
    }
    // The bytes of text field i (its closing NUL not counted), wherever they lie.
    const char* text(uint32_t i, uint32_t* len) const
    {
        const uint32_t o = off(i), e = off(i + 1);
        const char* p = data() + o;
        if (e - o != kSharedSize || p[kSharedSize - 1] == 0) {
            *len = e - o - 1;
            return p;
        }
        uint32_t back;
        std::memcpy(&back, p, 4);
        const Block h{b - back};
        const uint32_t ho = h.off(i);
        *len = h.off(i + 1) - ho - 1;
        return h.data() + ho;
    }
};

inline ValRef valRef(uint8_t type, const MDRVal& v)
{
    ValRef r;
    if (v.null)
        return r;
    r.null = false;
    if (isTextType(type)) {
        r.p = v.bytes.constData();
        r.len = uint32_t(v.bytes.size());
    } else {
        r.p = reinterpret_cast<const char*>(&v.n);
        r.len = uint32_t(numSize(type));
    }
    return r;
}

inline int cmpVal(uint8_t type, const ValRef& a, const ValRef& b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (isTextType(type)) {
        const uint32_t la = a.len, lb = b.len;
        const int c = std::memcmp(a.p, b.p, size_t(std::min(la, lb)));
        if (c)
            return c < 0 ? -1 : 1;
        return la == lb ? 0 : (la < lb ? -1 : 1);
    }
    const double x = readNum(type, a.p), y = readNum(type, b.p);
    // NaN compares equal to nothing: it gets a place of its own, after every number,
    // or the key orders would break.
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny)
        return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}


struct KeyDef {
    std::vector<int> fields;
    std::vector<uint8_t> types;
    bool desc = false;
};

struct SortKey;

// All work on the private parts of rows and arrays goes through here.
struct MDRAccess {
    // The stored value of field idx (< the row's field count).
    static ValRef ref(const MDRData* r, int idx)
    {
        const size_t i = size_t(idx);
        if (r->extra_ && i < r->extra_->over.size() && r->extra_->over[i].set)
            return valRef(r->type_->Fld(idx)->type, r->extra_->over[i]);
        ValRef v;
        if (r->block_) {
            const Block b{r->block_};
            if (i < b.n() && !b.isNull(uint32_t(i))) {
                v.null = false;
                if (isTextType(r->type_->Fld(idx)->type)) {
                    v.p = b.text(uint32_t(i), &v.len);
                } else {
                    const uint32_t o = b.off(uint32_t(i));
                    v.p = b.data() + o;
                    v.len = b.off(uint32_t(i) + 1) - o;
                }
            }
        }
        return v;
    }
    static MDRRowExtra& extra(MDRData* r);
    static bool isBare(const MDRData* r) { return !r->block_ && (!r->extra_ || r->extra_->over.empty()); }
    // Lays a row with no values yet out in one block.
    static void build(MDRData* r, const MDRVar* vals, int count);
    // The size of the block of n fields holding these values (their places in refs).
    // prev: the block of the row before in the same store piece, whose texts this
    // row may share (from: per field the block holding the shared text, or null).
    static size_t layout(const MDRType& type, uint32_t n, const MDRVar* vals, int count, std::vector<ValRef>& refs,
                         std::vector<MDRVal>& conv, const char* prev, std::vector<const char*>* from, size_t* dataSize);
    static void writeBlock(char* mem, const MDRType& type, uint32_t n, const std::vector<ValRef>& refs, size_t dataSize,
                           const std::vector<const char*>* from);
    static void noteBuilt(MDRData* r, const std::vector<ValRef>& refs);
    static MDRData* append(MDArray* a, const MDRVar* vals, int count);
    // Frees a row wherever it lies.
    static void destroy(MDRData* r);
    static void freeValues(MDRData* r);
    static int probe(const MDRData* r) { return r->probe_ ? int(r->seq_) : -1; }
    static void setProbe(MDRData* r, int fields)
    {
        r->probe_ = fields >= 0;
        r->seq_ = fields >= 0 ? uint64_t(fields) : 0;
    }
    static uint64_t seq(const MDRData* r) { return r->posted_ ? uint64_t(r->seq_) : 0; }
    static bool posted(const MDRData* r) { return r->posted_; }
    static MDArray::Impl* impl(const MDArray* a) { return a ? a->d.get() : nullptr; }

    static int resolve(const MDRField* f, const MDRData* r);
    // take: the bytes of a text value, stored as they are (no copy).
    static bool setValue(MDRData* r, int idx, const MDRVar* v, QByteArray* take = nullptr);
    static void getValue(const MDRData* r, int idx, MDRVar* v);
    static void sizeRow(MDRData* r, int n);
    static MDRData* newRow(MDArray* a);
    static MDRData* post(MDArray* a, MDRData* r);
    static int del(MDArray* a, MDRData* r);
    static void clearRows(MDArray* a);
    static MDATakenRows* takeRows(MDArray* a);
    static void freeTaken(MDATakenRows* taken);
    static void clearAll(MDArray* a);
    static int keyAdd(MDArray* a, const char* fields, int option);
    // Builds a stale key's tree from the array's rows.
    static void buildKey(MDArray::Impl* d, size_t k);
    static SortKey& readyKey(MDArray::Impl* d, size_t k);
    static int keyDel(MDArray* a, int key);
    static void rebuildFieldKeys(MDArray::Impl* d);
    static MDRData* rec(const MDArray* a, int key, int i);
    static int pos(const MDArray* a, int key, const MDRData* r);
    static MDRData* seek(const MDArray* a, int key, const MDRVar* v);
    static int copy(MDArray* dst, const MDArray* src, int withRows);
    static int fldAdd(MDArray* a, const char* name, uint8_t width, uint8_t type);
    static QByteArray packRow(const MDRData* r, bool withType);
    static QByteArray packArray(const MDArray* a);
    static bool unpackArray(MDArray* a, const char* data, qint64 len);
    static bool recSet(MDRData* r, const char* data, qint64 len);
    static void recInit(MDRData* r);
    static bool typGen(MDRType* t, MDRData* r, const char* name);
    static void fromType(MDRData* r, const MDRType& t);
    static void bindType(MDRData* r, const MDRType* t)
    {
        recInit(r);
        r->type_ = t;
        sizeRow(r, t->FldCount());
    }
    static void setFlags(MDRData* r, int f) { r->flags_ = uint8_t(f); }
    // A row without any mark keeps no marks at all: most rows of a loaded table.
    static void setUser(MDRData* r, int idx, bool on)
    {
        if (!r->extra_ || size_t(idx) >= r->extra_->user.size()) {
            if (!on)
                return;
            extra(r).user.resize(r->fields_, 0);
        }
        r->extra_->user[size_t(idx)] = on ? 1 : 0;
    }
    static bool isUser(const MDRData* r, int idx)
    {
        return r->extra_ && size_t(idx) < r->extra_->user.size() && r->extra_->user[size_t(idx)] != 0;
    }
    static void clearUser(MDRData* r)
    {
        if (r->extra_)
            std::fill(r->extra_->user.begin(), r->extra_->user.end(), 0);
    }
    static MDArray* arr(const MDRData* r) { return r->array_; }
    // Takes a posted row out of every key order; its array, or null for a row not posted.
    static MDArray* leaveKeys(MDRData* r);
    // Whether the packed form can carry the type (unpacking would refuse it otherwise).
    static bool packable(const MDRType& t);
    // Only a row never posted has a place among the fresh ones.
    static void setFreshIndex(MDRData* r, size_t i) { r->seq_ = i < kNoFresh ? uint64_t(i) : kNoFresh; }
    static size_t freshIndex(const MDRData* r) { return r->posted_ || r->probe_ ? size_t(kNoFresh) : size_t(r->seq_); }
    static bool isFresh(const std::vector<MDRData*>& fresh, const MDRData* r)
    {
        const size_t i = freshIndex(r);
        return i < fresh.size() && fresh[i] == r;
    }
    static constexpr uint64_t kNoFresh = (uint64_t(1) << 48) - 1;
};


// The leading bytes of a key's first field, ordered like the field itself:
// most comparisons in a big tree end here, without touching the rows.
inline uint64_t keyPrefix(uint8_t type, const ValRef& v)
{
    if (v.null)
        return 0;
    if (isTextType(type)) {
        uint64_t p = 0;
        const uint32_t n = v.len;
        for (uint32_t i = 0; i < 8; ++i)
            p = (p << 8) | (i < n ? uint8_t(v.p[i]) : 0);
        return p;
    }
    double x = readNum(type, v.p);
    if (x == 0)
        x = 0;  // one prefix for -0 and +0
    if (std::isnan(x))
        return ~uint64_t(0);  // after every number, as in the full comparison
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
}

struct KeyEntry {
    uint64_t prefix;
    MDRData* row;
};

struct KeyCmp {
    const KeyDef* def = nullptr;
    KeyCmp() = default;
    explicit KeyCmp(const KeyDef* d) : def(d) {}
    bool operator()(const KeyEntry& a, const KeyEntry& b) const
    {
        if (a.prefix != b.prefix)
            return def->desc ? a.prefix > b.prefix : a.prefix < b.prefix;
        return rows(a.row, b.row);
    }
    bool rows(const MDRData* a, const MDRData* b) const
    {
        const int pa = MDRAccess::probe(a), pb = MDRAccess::probe(b);
        for (size_t i = 0; i < def->fields.size(); ++i) {
            // A seek probe comes before every row that matches its leading fields.
            if (pa >= 0 && int(i) >= pa)
                return pb < 0;
            if (pb >= 0 && int(i) >= pb)
                return false;
            const size_t f = size_t(def->fields[i]);
            int c = cmpVal(def->types[i], MDRAccess::ref(a, int(f)), MDRAccess::ref(b, int(f)));
            if (def->desc)
                c = -c;
            if (c)
                return c < 0;
        }
        if (pa >= 0)
            return pb < 0;
        if (pb >= 0)
            return false;
        return def->desc ? MDRAccess::seq(a) > MDRAccess::seq(b) : MDRAccess::seq(a) < MDRAccess::seq(b);
    }
};

using KeyTree = __gnu_pbds::tree<KeyEntry, __gnu_pbds::null_type, KeyCmp, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;

struct SortKey {
    KeyDef def;
    QByteArray fieldList;  // the fields as given, joined by ";"
    int option = 0;
    std::unique_ptr<KeyTree> tree;  // null for the empty-field key (insertion order)
    // The tree waits to be built from all rows until the key is first read: a
    // key added to a loaded table costs nothing until a seek or an ordered read.
    // Rows posted meanwhile are not entered one by one (no bit in inKeys_).
    bool stale = false;
    std::unique_ptr<MDRData> probe;
    KeyEntry entry(MDRData* r) const
    {
        return KeyEntry{keyPrefix(def.types[0], MDRAccess::ref(r, def.fields[0])), r};
    }
};

// Rows appended whole, and their values, one after another in big pieces:
// no allocation of their own, given back all at once.
struct RowStore {
    std::vector<std::unique_ptr<char[]>> pieces;
    char* at = nullptr;
    size_t left = 0;
    size_t next = 4096;
    // The block of the row appended last, and the piece count then: rows may
    // share its texts. Nothing in the store is freed or reused before the
    // store itself goes.
    const char* lastBlock = nullptr;
    size_t lastPiece = 0;
    char* take(size_t n)
    {
        if (n > left) {
            // Small arrays stay small; a big one takes a megabyte at a time.
            const size_t size = std::max(n, next);
            next = std::min<size_t>(next * 2, size_t(1) << 20);
            pieces.emplace_back(new char[size]);
            at = pieces.back().get();
            left = size;
        }
        char* p = at;
        at += n;
        left -= n;
        return p;
    }
};

inline constexpr uint8_t kInStore = 1, kInlineBlock = 2;

struct MDArray::Impl {
    MDRType type;
    RowStore store;
    std::vector<MDRData*> rows;  // posted rows in insertion order; owned
    std::vector<MDRData*> fresh;  // new rows not posted yet; owned; each knows its place
    void dropFresh(MDRData* r);
    std::vector<std::unique_ptr<SortKey>> keys;
    std::vector<uint32_t> fieldKeys;  // per field: bit k when key k uses it
    uint64_t nextSeq = 1;
    uint64_t changes = 0;
    uint64_t rowChanges = 0;               // rows added or removed
    std::vector<uint64_t> fieldChanges;    // per field: its last value change
    void noteField(int idx, uint64_t tick)
    {
        if (size_t(idx) >= fieldChanges.size())
            fieldChanges.resize(size_t(idx) + 1, 0);
        fieldChanges[size_t(idx)] = tick;
    }
};

inline constexpr int kMaxKeys = 32;
// One clock for all arrays, so a count never repeats even for a new array at an old address.
inline uint64_t g_changeTick = 0;
inline uint32_t bit(int k) { return uint32_t(1) << k; }

// ---------------------------------------------------------------- packed form
//
// Array:  "KELA" u16 version u16 0 u32 total | fields | keys | u32 rows | rows
// Row:    "KELR" u16 version u16 0 u32 total | fields | row
// fields: u16 count, per field u8 name length, name, u8 width, u8 type
// keys:   u16 count, per key u8 option, u16 fieldList length, fieldList
// row:    u8 flags, per field u8 (bit0 null, bit1 written), value unless null:
//         bool/byte 1 byte, int32 4, time 8, texts u32 length + bytes
// Numbers are little-endian.

inline constexpr uint16_t kPackVersion = 1;

struct Writer {
    QByteArray out;
    void u8(uint8_t v) { out.append(char(v)); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void raw(const void* p, int n) { out.append(static_cast<const char*>(p), n); }
    void bytes(const QByteArray& b)
    {
        u32(uint32_t(b.size()));
        out.append(b);
    }
};

struct Reader {
    const char* p;
    qint64 left;
    bool ok = true;
    bool take(void* dst, qint64 n)
    {
        if (!ok || n < 0 || n > left) {
            ok = false;
            return false;
        }
        if (n)
            std::memcpy(dst, p, size_t(n));
        p += n;
        left -= n;
        return true;
    }
    uint8_t u8()
    {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint16_t u16()
    {
        uint16_t v = 0;
        take(&v, 2);
        return v;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        take(&v, 4);
        return v;
    }
    QByteArray bytes(qint64 n)
    {
        if (!ok || n < 0 || n > left) {
            ok = false;
            return QByteArray();
        }
        QByteArray b(p, int(n));
        p += n;
        left -= n;
        return b;
    }
};

inline void writeHeader(Writer& w, const char* magic)
{
    w.raw(magic, 4);
    w.u16(kPackVersion);
    w.u16(0);
    w.u32(0);  // total, patched at the end
}

inline void patchTotal(Writer& w)
{
    const uint32_t total = uint32_t(w.out.size());
    std::memcpy(w.out.data() + 8, &total, 4);
}

inline void writeFields(Writer& w, const MDRType& t)
{
    w.u16(uint16_t(t.FldCount()));
    for (int i = 0; i < t.FldCount(); ++i) {
        const MDRField* f = t.Fld(i);
        const QByteArray n = f->name.left(255);
        w.u8(uint8_t(n.size()));
        w.raw(n.constData(), n.size());
        w.u8(f->width);
        w.u8(f->type);
    }
}

inline bool readFields(Reader& r, MDRType& t)
{
    const int n = r.u16();
    for (int i = 0; i < n && r.ok; ++i) {
        const QByteArray name = r.bytes(r.u8());
        const uint8_t width = r.u8();
        const uint8_t type = r.u8();
        if (!r.ok || !(isNumType(type) || isTextType(type)) || t.AddFld(name.constData(), width, type) < 0)
            return false;
    }
    return r.ok;
}

inline bool readHeader(Reader& r, const char* magic, qint64* total)
{
    char m[4];
    if (!r.take(m, 4) || std::memcmp(m, magic, 4) != 0)
        return false;
    const uint16_t version = r.u16();
    r.u16();
    *total = r.u32();
    return r.ok && version == kPackVersion && *total >= 12;
}

inline MDRVar textVar(uint8_t type, const char* data, int len)
{
    MDRVar v;
    if (!data)
        return v;
    v.type = type;
    v.null = 0;
    v.v.s.ptr = data;
    v.v.s.len = uint32_t(len < 0 ? std::strlen(data) : size_t(len));
    return v;
}

inline double varNumber(const MDRVar* v)
{
    switch (v->type) {
    case MDR_BOOL: return v->v.b ? 1 : 0;
    case MDR_BYTE: return v->v.u8;
    case MDR_INT32: return v->v.i32;
    case MDR_TIME: return v->v.d;
    default: {
        bool ok = false;
        const double d = QByteArray(v->v.s.ptr, int(v->v.s.len)).trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    }
}

inline std::vector<MDRData*>::iterator findBySeq(std::vector<MDRData*>& rows, const MDRData* r)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), MDRAccess::seq(r),
                               [](const MDRData* x, uint64_t s) { return MDRAccess::seq(x) < s; });
    return (it != rows.end() && *it == r) ? it : rows.end();
}
