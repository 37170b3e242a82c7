/*
 * Implements an in-memory table: an array owns rows whose fields a record type describes, and
 * keeps up to 32 sort keys as order-statistics trees of row pointers. A row is created unposted,
 * filled and then posted, which gives it a sequence number and a place in the keys; changing a key
 * field takes it out of those keys until the next post. The C-style functions resolve fields and
 * arguments and mostly hand over to MDRAccess. The rest packs arrays, rows and CVar values into
 * bytes and back, and makes keys and times.
 */
#include "kel.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- values

MDRVar MDRVar::Null() { return MDRVar(); }

MDRVar MDRVar::Bool(bool value)
{
    MDRVar v;
    v.type = MDR_BOOL;
    v.null = 0;
    v.v.b = value;
    return v;
}

MDRVar MDRVar::Int(int32_t value)
{
    MDRVar v;
    v.type = MDR_INT32;
    v.null = 0;
    v.v.i32 = value;
    return v;
}

MDRVar MDRVar::Time(double value)
{
    MDRVar v;
    v.type = MDR_TIME;
    v.null = 0;
    v.v.d = value;
    return v;
}

// Builds a value that borrows the bytes: nothing is copied, so the source must outlive the MDRVar.
// A null pointer gives a null value, while an empty QByteArray gives an empty text, because its
// constData() is not null. A negative length means a zero-terminated string.
static MDRVar textVar(uint8_t type, const char* data, int len)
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

MDRVar MDRVar::Text(const char* data, int len) { return textVar(MDR_TEXT, data, len); }
MDRVar MDRVar::Memo(const QByteArray& data) { return textVar(MDR_MEMO, data.constData(), data.size()); }
MDRVar MDRVar::Blob(const QByteArray& data) { return textVar(MDR_BLOB, data.constData(), data.size()); }

static bool isTextType(uint8_t t) { return t == MDR_TEXT || t == MDR_MEMO || t == MDR_BLOB; }
static bool isNumType(uint8_t t) { return t == MDR_BOOL || t == MDR_BYTE || t == MDR_INT32 || t == MDR_TIME; }

// ---------------------------------------------------------------- record type

MDRType::MDRType(const MDRType& other) { *this = other; }

// Adds the fields one by one instead of copying them, since each MDRField points back to its owner
// and must name this type. Pointers to the target's earlier fields become invalid.
MDRType& MDRType::operator=(const MDRType& other)
{
    // Without this check Clear() would empty the source before it is read.
    if (this == &other)
        return *this;
    Clear();
    name = other.name;
    for (const auto& f : other.fields_)
        AddFld(f->name.constData(), f->width, f->type);
    return *this;
}

const MDRField* MDRType::Fld(int i) const
{
    if (i < 0 || i >= int(fields_.size()))
        return nullptr;
    return fields_[size_t(i)].get();
}

// Names are looked up in lower case, so "KeyLink" and "keylink" are the same field; an unknown or
// null name gives -1.
int MDRType::FldIndex(const char* fieldName) const
{
    if (!fieldName)
        return -1;
    return byName_.value(QByteArray(fieldName).toLower(), -1);
}

const MDRField* MDRType::Fld(const char* fieldName) const { return Fld(FldIndex(fieldName)); }

// Refuses an empty name and one that differs from an existing field in case alone. Fields are held
// through pointers, so an MDRField handed out earlier keeps its address when more are added.
int MDRType::AddFld(const char* fieldName, uint8_t width, uint8_t type)
{
    QByteArray n(fieldName ? fieldName : "");
    if (n.isEmpty() || byName_.contains(n.toLower()))
        return -1;
    auto f = std::make_unique<MDRField>();
    f->name = n;
    f->width = width;
    f->type = type;
    f->index = int(fields_.size());
    f->owner = this;
    byName_.insert(n.toLower(), f->index);
    fields_.push_back(std::move(f));
    return int(fields_.size()) - 1;
}

// Leaves the type's name in place; callers that want it gone clear it themselves.
void MDRType::Clear()
{
    fields_.clear();
    byName_.clear();
}

// ---------------------------------------------------------------- internals

MDRData::~MDRData() = default;

namespace {

// Orders two values of one field: null before everything, texts by unsigned bytes and then by
// length ("ab" before "abc"), numbers as doubles, which hold each int32 exactly.
int cmpVal(uint8_t type, const MDRVal& a, const MDRVal& b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (isTextType(type)) {
        const int la = a.bytes.size(), lb = b.bytes.size();
        const int c = std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(std::min(la, lb)));
        if (c)
            return c < 0 ? -1 : 1;
        return la == lb ? 0 : (la < lb ? -1 : 1);
    }
    double x = 0, y = 0;
    switch (type) {
    case MDR_BOOL: x = a.n.b; y = b.n.b; break;
    case MDR_BYTE: x = a.n.u8; y = b.n.u8; break;
    case MDR_INT32: x = a.n.i32; y = b.n.i32; break;
    default: x = a.n.d; y = b.n.d; break;
    }
    // NaN compares equal to nothing: it gets a place of its own, after every number,
    // or the key orders would break.
    const bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx || ny)
        return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// The fields of a key with their types kept alongside, so a comparison need not ask the record
// type. The direction holds for the key as a whole, not per field.
struct KeyDef {
    std::vector<int> fields;
    std::vector<uint8_t> types;
    bool desc = false;
};

struct SortKey;

// All work on the private parts of rows and arrays goes through here.
struct MDRAccess {
    static const std::vector<MDRVal>& vals(const MDRData* r) { return r->vals_; }
    static int probe(const MDRData* r) { return r->probeFields_; }
    static uint64_t seq(const MDRData* r) { return r->seq_; }
    static MDArray::Impl* impl(const MDArray* a) { return a ? a->d.get() : nullptr; }

    // The index of a field within the row, or -1 when the row has no such field.
    static int resolve(const MDRField* f, const MDRData* r);
    // take: the bytes of a text value, stored as they are (no copy).
    static bool setValue(MDRData* r, int idx, const MDRVar* v, QByteArray* take = nullptr);
    static void getValue(const MDRData* r, int idx, MDRVar* v);
    static void sizeRow(MDRData* r, int n);
    static MDRData* newRow(MDArray* a);
    static MDRData* post(MDArray* a, MDRData* r);
    static int del(MDArray* a, MDRData* r);
    static void clearRows(MDArray* a);
    static void clearAll(MDArray* a);
    static int keyAdd(MDArray* a, const char* fields, int option);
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
    // Ties a free row to a type owned elsewhere; that type must live at least as long as the row
    // uses it.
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
        if (size_t(idx) >= r->user_.size()) {
            if (!on)
                return;
            r->user_.resize(r->vals_.size(), 0);
        }
        r->user_[size_t(idx)] = on ? 1 : 0;
    }
    static bool isUser(const MDRData* r, int idx) { return size_t(idx) < r->user_.size() && r->user_[size_t(idx)] != 0; }
    static void clearUser(MDRData* r) { std::fill(r->user_.begin(), r->user_.end(), 0); }
    static MDArray* arr(const MDRData* r) { return r->array_; }
    static void setFreshIndex(MDRData* r, size_t i) { r->freshIndex_ = i; }
    static size_t freshIndex(const MDRData* r) { return r->freshIndex_; }
    // The stored place is a claim to be checked, not proof: it keeps its old number after the row
    // was posted.
    static bool isFresh(const std::vector<MDRData*>& fresh, const MDRData* r)
    {
        return r->freshIndex_ < fresh.size() && fresh[r->freshIndex_] == r;
    }
};


// The leading bytes of a key's first field, ordered like the field itself:
// most comparisons in a big tree end here, without touching the rows.
static uint64_t keyPrefix(uint8_t type, const MDRVal& v)
{
    if (v.null)
        return 0;
    if (isTextType(type)) {
        uint64_t p = 0;
        // The first byte lands in the highest position, so comparing the numbers compares the
        // bytes in order. Short texts are padded with zeros: "ab" and "ab\0" get the same prefix
        // and are told apart by the full comparison.
        const int n = v.bytes.size();
        for (int i = 0; i < 8; ++i)
            p = (p << 8) | (i < n ? uint8_t(v.bytes.at(i)) : 0);
        return p;
    }
    double x = 0;
    switch (type) {
    case MDR_BOOL: x = v.n.b; break;
    case MDR_BYTE: x = v.n.u8; break;
    case MDR_INT32: x = v.n.i32; break;
    default: x = v.n.d; break;
    }
    if (x == 0)
        x = 0;  // one prefix for -0 and +0
    if (std::isnan(x))
        return ~uint64_t(0);  // after every number, as in the full comparison
    // Makes the bits of a double sort as an unsigned number: negatives are inverted, the others
    // get the top bit set. So -2 gives 0x3FFF..., -1 gives 0x400F..., 0 gives 0x8000... and 1
    // gives 0xBFF0...
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
}

// What the trees store: the row and a prefix taken when the entry was made. The prefix must match
// the row's current first key field, or the entry is not found again.
struct KeyEntry {
    uint64_t prefix;
    MDRData* row;
};

// The order of a key tree: by prefix first, then by the rows' values, then by sequence number.
// Equal prefixes prove nothing, so they always lead on to the rows.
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
        const auto& va = MDRAccess::vals(a);
        const auto& vb = MDRAccess::vals(b);
        for (size_t i = 0; i < def->fields.size(); ++i) {
            // A seek probe comes before every row that matches its leading fields.
            if (pa >= 0 && int(i) >= pa)
                return pb < 0;
            if (pb >= 0 && int(i) >= pb)
                return false;
            const size_t f = size_t(def->fields[i]);
            int c = cmpVal(def->types[i], va[f], vb[f]);
            // Reversing the result also moves nulls to the end in a descending key.
            if (def->desc)
                c = -c;
            if (c)
                return c < 0;
        }
        if (pa >= 0)
            return pb < 0;
        if (pb >= 0)
            return false;
        // Sequence numbers differ between posted rows, so two rows with equal key values are still
        // distinct entries. Without this the tree would take the second for a duplicate and not
        // insert it.
        return def->desc ? MDRAccess::seq(a) > MDRAccess::seq(b) : MDRAccess::seq(a) < MDRAccess::seq(b);
    }
};

using KeyTree = __gnu_pbds::tree<KeyEntry, __gnu_pbds::null_type, KeyCmp, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;

// One sort key of an array. The tree's comparator points at def, so a SortKey must not move; the
// array therefore holds it through a pointer.
struct SortKey {
    KeyDef def;
    QByteArray spec;
    int option = 0;
    std::unique_ptr<KeyTree> tree;  // null for the empty-field key (insertion order)
    std::unique_ptr<MDRData> probe;
    // Needs a key with at least one field, so callers check the tree for null first.
    KeyEntry entry(MDRData* r) const
    {
        return KeyEntry{keyPrefix(def.types[0], MDRAccess::vals(r)[size_t(def.fields[0])]), r};
    }
};

// The state behind an array. Rows are in one of two lists, posted or fresh, and both lists own
// them as plain pointers. The trees refer to the same rows without owning them.
struct MDArray::Impl {
    MDRType type;
    std::vector<MDRData*> rows;  // posted rows in insertion order; owned
    std::vector<MDRData*> fresh;  // new rows not posted yet; owned; each knows its place
    void dropFresh(MDRData* r);
    std::vector<std::unique_ptr<SortKey>> keys;
    std::vector<uint32_t> fieldKeys;  // per field: bit k when key k uses it
    uint64_t nextSeq = 1;
    uint64_t changes = 0;
    uint64_t rowChanges = 0;               // rows added or removed
    std::vector<uint64_t> fieldChanges;    // per field: its last value change
    // Grows the list on demand; a field that was never written has no entry or 0, which readers
    // treat the same.
    void noteField(int idx, uint64_t tick)
    {
        if (size_t(idx) >= fieldChanges.size())
            fieldChanges.resize(size_t(idx) + 1, 0);
        fieldChanges[size_t(idx)] = tick;
    }
};

void MDArray::Impl::dropFresh(MDRData* r)
{
    // Swap with the last: no search, no hash.
    const size_t i = MDRAccess::freshIndex(r);
    // A row that is not at its recorded place is not fresh any more, and the list stays as it is.
    if (i >= fresh.size() || fresh[i] != r)
        return;
    // Dropping A from {A, B, C} gives {C, B}, and C learns its new place 0. The order of fresh
    // rows carries no meaning, since posting assigns the sequence number.
    fresh[i] = fresh.back();
    MDRAccess::setFreshIndex(fresh[i], i);
    fresh.pop_back();
}


// ---------------------------------------------------------------- rows and keys

static constexpr int kMaxKeys = 32;
// One clock for all arrays, so a count never repeats even for a new array at an old address.
static uint64_t g_changeTick = 0;
// Key k is bit k in the rows' and fields' 32-bit masks, which is what limits an array to kMaxKeys
// keys; k must stay below 32.
static uint32_t bit(int k) { return uint32_t(1) << k; }

// Turns a field into an index in this row. The quick path applies when the field belongs to the
// row's own type; otherwise the name decides, so a field taken from one array also works on a row
// of another. The check against the value count covers a type that has more fields than the row.
int MDRAccess::resolve(const MDRField* f, const MDRData* r)
{
    if (!f || !r || !r->type_)
        return -1;
    if (f->owner == r->type_ && f->index < int(r->vals_.size()))
        return f->index;
    // A field of another record type: the same name in the row's type.
    const int i = r->type_->FldIndex(f->name.constData());
    return i < int(r->vals_.size()) ? i : -1;
}

// New values start out null. The marks stay empty when there were none, as setUser() expects.
void MDRAccess::sizeRow(MDRData* r, int n)
{
    r->vals_.resize(size_t(n));
    if (!r->user_.empty())
        r->user_.resize(size_t(n), 0);
}

// Reads a value in its field's type. A text is returned as a pointer into the row, good until that
// value changes or the row goes away.
void MDRAccess::getValue(const MDRData* r, int idx, MDRVar* v)
{
    const MDRVal& val = r->vals_[size_t(idx)];
    *v = MDRVar();
    if (val.null)
        return;
    const uint8_t t = r->type_->Fld(idx)->type;
    v->type = t;
    v->null = 0;
    switch (t) {
    case MDR_BOOL: v->v.b = val.n.b; break;
    case MDR_BYTE: v->v.u8 = val.n.u8; break;
    case MDR_INT32: v->v.i32 = val.n.i32; break;
    case MDR_TIME: v->v.d = val.n.d; break;
    default:
        v->v.s.len = uint32_t(val.bytes.size());
        v->v.s.ptr = val.bytes.constData();
        break;
    }
}

// The number behind a non-null value. Texts are trimmed and must be a number as a whole: " 12 "
// gives 12, "12 kg" gives 0.
static double varNumber(const MDRVar* v)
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

// Stores a value converted to the field's type, after taking a posted row out of the affected keys
// and stamping the change. The probe of a key and free rows have no array and skip both steps. A
// null pointer or a null value empties the field.
bool MDRAccess::setValue(MDRData* r, int idx, const MDRVar* v, QByteArray* take)
{
    // A posted row leaves the orders of the keys that use this field; its
    // next post puts it back in place.
    if (r->posted_ && r->array_) {
        MDArray::Impl* d = impl(r->array_);
        const uint32_t affected = d->fieldKeys[size_t(idx)] & r->inKeys_;
        if (affected) {
            for (size_t k = 0; k < d->keys.size(); ++k) {
                if (affected & bit(int(k))) {
                    // Must happen before the value changes: the tree finds the entry by the row's
                    // present values and would miss it afterwards.
                    d->keys[k]->tree->erase(d->keys[k]->entry(r));
                    // With the bit cleared, a second change before the next post does not try to
                    // erase the row again, and the post knows that it must insert it.
                    r->inKeys_ &= ~bit(int(k));
                }
            }
        }
    }
    if (r->array_) {
        MDArray::Impl* d = impl(r->array_);
        // Counts for fresh rows as well, since they already belong to the array.
        d->changes = ++g_changeTick;
        d->noteField(idx, d->changes);
    }
    MDRVal& val = r->vals_[size_t(idx)];
    const uint8_t t = r->type_->Fld(idx)->type;
    if (!v || v->null || v->type == MDR_NULL) {
        val.null = true;
        val.bytes.clear();
        val.n.d = 0;
        return true;
    }
    val.null = false;
    if (isTextType(t)) {
        // The variant still points into these bytes; moving them leaves it unused from here on.
        if (isTextType(v->type) && take) {
            val.bytes = std::move(*take);
        } else if (isTextType(v->type)) {
            val.bytes = QByteArray(v->v.s.ptr ? v->v.s.ptr : "", int(v->v.s.len));
        } else if (v->type == MDR_TIME) {
            // 17 significant digits are enough to read back exactly the same double.
            val.bytes = QByteArray::number(v->v.d, 'g', 17);
        } else {
            // The other types are whole numbers, so a bool becomes "1" or "0".
            val.bytes = QByteArray::number(qlonglong(varNumber(v)));
        }
        return true;
    }
    val.bytes.clear();
    const double num = varNumber(v);
    switch (t) {
    case MDR_BOOL:
        if (isTextType(v->type)) {
            const QByteArray s = QByteArray(v->v.s.ptr, int(v->v.s.len)).trimmed().toLower();
            // The word has to be tested separately because "true" reads as the number 0. "TRUE"
            // and "2" give true; "false" and "no" give false.
            val.n.b = s == "true" || num != 0;
        } else {
            val.n.b = num != 0;
        }
        break;
    case MDR_BYTE: val.n.u8 = uint8_t(std::lround(num)); break;
    case MDR_INT32:
        // An int32 is taken as it is. Other values are rounded, with halves away from zero (2.5
        // gives 3, -2.5 gives -3), and an infinite or NaN value becomes 0.
        val.n.i32 = v->type == MDR_INT32 ? v->v.i32 : int32_t(std::llround(std::isfinite(num) ? num : 0));
        break;
    default: val.n.d = num; break;
    }
    return true;
}

// The row belongs to the array from here on but is not counted, found by keys or packed until it
// is posted. It ends by being posted, cancelled or cleared with the array.
MDRData* MDRAccess::newRow(MDArray* a)
{
    MDArray::Impl* d = impl(a);
    auto* r = new MDRData;
    r->type_ = &d->type;
    r->array_ = a;
    sizeRow(r, d->type.FldCount());
    MDRAccess::setFreshIndex(r, d->fresh.size());
    d->fresh.push_back(r);
    return r;
}

// Makes a row part of the table, or puts an edited one back into the keys it left. Posting again
// keeps the sequence number, so the row holds its place in insertion order; keys it never left are
// not touched. A row of another array is refused.
MDRData* MDRAccess::post(MDArray* a, MDRData* r)
{
    MDArray::Impl* d = impl(a);
    if (!d || !r || r->array_ != a) {
        if (a)
            a->SetLastResult(-1);
        return nullptr;
    }
    const bool added = !r->posted_;
    if (added) {
        d->dropFresh(r);
        // Numbers start at 1, so 0 marks a row that was never posted. They must be set before the
        // key inserts below, which use them to separate equal rows.
        r->seq_ = d->nextSeq++;
        r->posted_ = true;
        d->rows.push_back(r);
    }
    for (size_t k = 0; k < d->keys.size(); ++k) {
        SortKey& key = *d->keys[k];
        if (!key.tree) {
            r->inKeys_ |= bit(int(k));
        } else if (!(r->inKeys_ & bit(int(k)))) {
            key.tree->insert(key.entry(r));
            r->inKeys_ |= bit(int(k));
        }
    }
    d->changes = ++g_changeTick;
    // Only an added row counts for all fields; an edited one has already stamped the fields it
    // changed.
    if (added)
        d->rowChanges = d->changes;
    a->SetLastResult(0);
    return r;
}

// Posted rows are appended with growing numbers, so the list is sorted by them and a binary search
// finds the row.
static std::vector<MDRData*>::iterator findBySeq(std::vector<MDRData*>& rows, const MDRData* r)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), MDRAccess::seq(r),
                               [](const MDRData* x, uint64_t s) { return MDRAccess::seq(x) < s; });
    return (it != rows.end() && *it == r) ? it : rows.end();
}

// Removes a row and frees it; the pointer is invalid after a return of 0. A fresh row just leaves
// its list, without a change being counted, since it was never visible.
int MDRAccess::del(MDArray* a, MDRData* r)
{
    MDArray::Impl* d = impl(a);
    if (!d || !r || r->array_ != a)
        return -1;
    if (!r->posted_) {
        if (!MDRAccess::isFresh(d->fresh, r))
            return -1;
        d->dropFresh(r);
        delete r;
        return 0;
    }
    auto it = findBySeq(d->rows, r);
    if (it == d->rows.end())
        return -1;
    // Before the row is freed, because finding its entries reads its values. Keys that it left
    // through an edit are skipped.
    for (size_t k = 0; k < d->keys.size(); ++k)
        if (d->keys[k]->tree && (r->inKeys_ & bit(int(k))))
            d->keys[k]->tree->erase(d->keys[k]->entry(r));
    d->rows.erase(it);
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
    delete r;
    return 0;
}

// Frees posted and fresh rows alike but keeps fields and keys. The trees are emptied as well, as
// they hold pointers to the same rows.
void MDRAccess::clearRows(MDArray* a)
{
    MDArray::Impl* d = impl(a);
    for (auto& k : d->keys)
        if (k->tree)
            k->tree->clear();
    for (MDRData* r : d->rows)
        delete r;
    for (MDRData* r : d->fresh)
        delete r;
    d->rows.clear();
    d->fresh.clear();
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
}

// Run after each change to the list of keys, since the bits are key numbers and those shift when a
// key is removed.
void MDRAccess::rebuildFieldKeys(MDArray::Impl* d)
{
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
    for (size_t k = 0; k < d->keys.size(); ++k)
        for (int f : d->keys[k]->def.fields)
            d->fieldKeys[size_t(f)] |= bit(int(k));
}

// Rows go first, because they refer to the type that is cleared after them. The insertion-order
// key is added again so that key 0 exists as in a new array.
void MDRAccess::clearAll(MDArray* a)
{
    clearRows(a);
    MDArray::Impl* d = impl(a);
    d->keys.clear();
    d->type.Clear();
    d->fieldKeys.clear();
    keyAdd(a, "", 0);
}

// Adds a key over fields named in a list separated by semicolons and returns its number. An empty
// list gives a key in insertion order that needs no tree. An unknown field returns -1 before
// anything in the array has changed.
int MDRAccess::keyAdd(MDArray* a, const char* fields, int option)
{
    MDArray::Impl* d = impl(a);
    if (!d || int(d->keys.size()) >= kMaxKeys)
        return -1;
    auto key = std::make_unique<SortKey>();
    key->spec = fields ? QByteArray(fields) : QByteArray();
    key->option = option;
    key->def.desc = (option & MDA_KEY_DESC) != 0;
    for (const QByteArray& part : key->spec.split(';')) {
        // "name:0x4" carries a per-field option; only the name matters here.
        const QByteArray name = part.split(':').first().trimmed();
        if (name.isEmpty())
            continue;
        const int idx = d->type.FldIndex(name.constData());
        if (idx < 0)
            return -1;
        key->def.fields.push_back(idx);
        key->def.types.push_back(d->type.Fld(idx)->type);
    }
    const int k = int(d->keys.size());
    if (!key->def.fields.empty()) {
        // The comparator keeps the address of this def; moving the owning pointer into the list
        // later does not change it.
        key->tree = std::make_unique<KeyTree>(KeyCmp(&key->def));
        key->probe = std::make_unique<MDRData>();
        key->probe->type_ = &d->type;
        // The probe needs a value for each field of the type, as it is compared by the same
        // indexes as real rows.
        sizeRow(key->probe.get(), d->type.FldCount());
        // In key order: each insert then walks the tree's right edge, which stays
        // in the cache, instead of a random path per row.
        std::vector<KeyEntry> entries;
        entries.reserve(d->rows.size());
        for (MDRData* r : d->rows) {
            entries.push_back(key->entry(r));
            r->inKeys_ |= bit(k);
        }
        const KeyCmp cmp(&key->def);
        std::sort(entries.begin(), entries.end(), cmp);
        for (const KeyEntry& e : entries)
            key->tree->insert(e);
    } else {
        for (MDRData* r : d->rows)
            r->inKeys_ |= bit(k);
    }
    d->keys.push_back(std::move(key));
    rebuildFieldKeys(d);
    return k;
}

// Removes a key; those behind it move down by one, so key numbers kept by callers above k are no
// longer right.
int MDRAccess::keyDel(MDArray* a, int k)
{
    MDArray::Impl* d = impl(a);
    if (!d || k < 0 || k >= int(d->keys.size()))
        return -1;
    d->keys.erase(d->keys.begin() + k);
    // Closes the gap in the rows' masks. With k = 2, low is binary 11 and a mask of 1101 becomes
    // 101: bits 0 and 1 stay, and key 3 turns into key 2.
    const uint32_t low = bit(k) - 1;
    for (MDRData* r : d->rows)
        r->inKeys_ = (r->inKeys_ & low) | ((r->inKeys_ >> 1) & ~low);
    rebuildFieldKeys(d);
    return 0;
}

// The i-th row in the order of a key, or null outside the range. The tree counts its subtrees, so
// this takes logarithmic time. A row edited in a key field is absent here until it is posted.
MDRData* MDRAccess::rec(const MDArray* a, int k, int i)
{
    MDArray::Impl* d = impl(a);
    if (!d || k < 0 || k >= int(d->keys.size()) || i < 0)
        return nullptr;
    const SortKey& key = *d->keys[size_t(k)];
    if (!key.tree) {
        if (i >= int(d->rows.size()))
            return nullptr;
        return key.def.desc ? d->rows[d->rows.size() - 1 - size_t(i)] : d->rows[size_t(i)];
    }
    if (i >= int(key.tree->size()))
        return nullptr;
    return key.tree->find_by_order(size_t(i))->row;
}

// The reverse of rec(): the row's position in a key. Gives -1 for a fresh row, for a row of
// another array and for one that has left this key through an edit.
int MDRAccess::pos(const MDArray* a, int k, const MDRData* r)
{
    MDArray::Impl* d = impl(a);
    if (!d || !r || r->array_ != a || !r->posted_ || k < 0 || k >= int(d->keys.size()))
        return -1;
    const SortKey& key = *d->keys[size_t(k)];
    if (!key.tree) {
        auto it = findBySeq(d->rows, r);
        if (it == d->rows.end())
            return -1;
        const int p = int(it - d->rows.begin());
        return key.def.desc ? int(d->rows.size()) - 1 - p : p;
    }
    if (!(r->inKeys_ & bit(k)))
        return -1;
    return int(key.tree->order_of_key(key.entry(const_cast<MDRData*>(r))));
}

// Finds the first row, in key order, whose first key field equals the value; further fields of the
// key are not compared. The value is put into the key's own probe row, which sorts just before all
// its matches, so the lower bound is the first of them.
MDRData* MDRAccess::seek(const MDArray* a, int k, const MDRVar* v)
{
    MDArray::Impl* d = impl(a);
    if (!d || !v || k < 0 || k >= int(d->keys.size()))
        return nullptr;
    SortKey& key = *d->keys[size_t(k)];
    if (!key.tree)
        return nullptr;
    MDRData* probe = key.probe.get();
    const int f = key.def.fields[0];
    // Converts the value to the field's type, so the text "42" finds 42 in an integer field. A
    // null value looks for a row with null there.
    setValue(probe, f, v);
    probe->probeFields_ = 1;
    auto it = key.tree->lower_bound(key.entry(probe));
    MDRData* found = nullptr;
    // The lower bound is merely the next row in order when nothing matches, so equality is checked
    // separately.
    if (it != key.tree->end() && cmpVal(key.def.types[0], it->row->vals_[size_t(f)], probe->vals_[size_t(f)]) == 0)
        found = it->row;
    // The probe is reused by the next seek, so it goes back to a neutral state and gives up its
    // copy of the text.
    probe->vals_[size_t(f)] = MDRVal();
    probe->probeFields_ = -1;
    return found;
}

// Adds a field at the end, null in existing rows. Posted and fresh rows and the probes must all
// grow, because comparisons and reads index their values by field. Returns -2 for an empty or
// duplicate name.
int MDRAccess::fldAdd(MDArray* a, const char* name, uint8_t width, uint8_t type)
{
    MDArray::Impl* d = impl(a);
    if (!d)
        return -1;
    if (d->type.AddFld(name, width, type) < 0)
        return -2;
    const int n = d->type.FldCount();
    for (MDRData* r : d->rows)
        sizeRow(r, n);
    for (MDRData* r : d->fresh)
        sizeRow(r, n);
    for (auto& k : d->keys)
        if (k->probe)
            sizeRow(k->probe.get(), n);
    d->fieldKeys.resize(size_t(n), 0);
    return 0;
}

int MDRAccess::copy(MDArray* dst, const MDArray* src, int withRows)
{
    MDArray::Impl* s = impl(src);
    MDArray::Impl* d = impl(dst);
    if (!s || !d)
        return -1;
    // Copying onto itself has to stop here, as the next step would delete the source rows.
    if (s == d)
        return 0;
    clearRows(dst);
    d->keys.clear();
    d->type = s->type;
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
    if (withRows) {
        // Posted rows alone are copied; they get new sequence numbers in the same order.
        for (MDRData* r : s->rows) {
            MDRData* n = newRow(dst);
            n->vals_ = r->vals_;
            n->user_ = r->user_;
            n->flags_ = r->flags_;
            post(dst, n);
        }
    }
    // Added after the rows, so each key is built from one sorted run rather than by single
    // inserts.
    for (const auto& k : s->keys)
        keyAdd(dst, k->spec.constData(), k->option);
    return 0;
}

// ---------------------------------------------------------------- packed form
//
// Array:  "KELA" u16 version u16 0 u32 total | fields | keys | u32 rows | rows
// Row:    "KELR" u16 version u16 0 u32 total | fields | row
// fields: u16 count, per field u8 name length, name, u8 width, u8 type
// keys:   u16 count, per key u8 option, u16 spec length, spec
// row:    u8 flags, per field u8 (bit0 null, bit1 written), value unless null:
//         bool/byte 1 byte, int32 4, time 8, texts u32 length + bytes
// Numbers are little-endian.

namespace {

constexpr uint16_t kPackVersion = 1;

// Collects the packed bytes. Numbers are copied from memory as they lie, which gives the
// little-endian form on a little-endian machine.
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

// Reads packed bytes within a limit. The first read beyond it clears ok, and later reads then
// yield zeros or empty bytes, so callers can read several values and check once.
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

void writeHeader(Writer& w, const char* magic)
{
    w.raw(magic, 4);
    w.u16(kPackVersion);
    w.u16(0);
    w.u32(0);  // total, patched at the end
}

void patchTotal(Writer& w)
{
    const uint32_t total = uint32_t(w.out.size());
    // The total stands behind the 4 magic bytes and two 16-bit words, at offset 8. It counts the
    // whole buffer, including the 12 bytes of the header.
    std::memcpy(w.out.data() + 8, &total, 4);
}

void writeFields(Writer& w, const MDRType& t)
{
    w.u16(uint16_t(t.FldCount()));
    for (int i = 0; i < t.FldCount(); ++i) {
        const MDRField* f = t.Fld(i);
        // The length is stored in one byte, so a longer name is cut to 255 bytes.
        const QByteArray n = f->name.left(255);
        w.u8(uint8_t(n.size()));
        w.raw(n.constData(), n.size());
        w.u8(f->width);
        w.u8(f->type);
    }
}

bool readFields(Reader& r, MDRType& t)
{
    const int n = r.u16();
    for (int i = 0; i < n && r.ok; ++i) {
        const QByteArray name = r.bytes(r.u8());
        const uint8_t width = r.u8();
        const uint8_t type = r.u8();
        // An unknown type is refused because the size of its values would be unknown too. An empty
        // or repeated name makes AddFld() fail and refuses the input as well.
        if (!r.ok || !(isNumType(type) || isTextType(type)) || t.AddFld(name.constData(), width, type) < 0)
            return false;
    }
    return r.ok;
}

bool readHeader(Reader& r, const char* magic, qint64* total)
{
    char m[4];
    if (!r.take(m, 4) || std::memcmp(m, magic, 4) != 0)
        return false;
    const uint16_t version = r.u16();
    r.u16();
    *total = r.u32();
    // A total below the header's own 12 bytes would make the remaining length negative in the
    // callers.
    return r.ok && version == kPackVersion && *total >= 12;
}

}  // namespace

// Packs a row on its own with header and fields, or as bare values inside an array, where the
// fields are written once for all rows.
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
        // A field that was written and set to null gives 3 and has no value bytes after it.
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

// The counterpart of packRow() without its header. It fills the caller's vectors rather than a
// row, so input that breaks off midway leaves no half-read row behind.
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

// Writes posted rows in insertion order; fresh rows are left out. Keys are stored as their specs,
// and the trees are built again on reading.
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

// Replaces the array's fields, keys and rows with the packed ones. Everything is read into local
// variables first, so refused input leaves the array as it was.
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
    // From here on the input has been read in full. The old rows go before the type they refer to
    // is replaced.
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
    // Keys follow the rows, as in copy(), so each is sorted once.
    for (const K& k : keys)
        keyAdd(a, k.spec.constData(), k.option);
    if (d->keys.empty())
        keyAdd(a, "", 0);
    return true;
}

// Leaves a row with no type and no values, so field lookups on it fail until it is given a type
// again.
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
    // A row of an array shares that array's type and must not be given one of its own.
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
    // The row keeps the type it was packed with alive itself; type_ is the plain pointer that the
    // other code reads.
    row->ownType_ = t;
    row->type_ = t.get();
    row->vals_ = std::move(vals);
    row->user_ = std::move(user);
    row->flags_ = flags;
    return true;
}

// Copies the row's type into the caller's and makes the row use that copy, so fields taken from it
// resolve by index. The caller's type must then outlive the row.
bool MDRAccess::typGen(MDRType* t, MDRData* row, const char* name)
{
    if (!t || !row || !row->type_)
        return false;
    *t = *row->type_;
    t->name = name ? QByteArray(name) : QByteArray();
    row->type_ = t;
    return true;
}

// Gives the row its own copy of the type and null values, so the caller's type may go away
// afterwards.
void MDRAccess::fromType(MDRData* r, const MDRType& t)
{
    recInit(r);
    r->ownType_ = std::make_shared<MDRType>(t);
    r->type_ = r->ownType_.get();
    sizeRow(r, t.FldCount());
}

// ---------------------------------------------------------------- MDArray

MDArray::MDArray() : d(std::make_unique<Impl>()) { MDRAccess::keyAdd(this, "", 0); }

// The lists hold plain pointers, so the rows have to be freed by hand.
MDArray::~MDArray() { MDRAccess::clearRows(this); }

int MDArray::RecCount() const { return int(d->rows.size()); }
int MDArray::FldCount() const { return d->type.FldCount(); }
int MDArray::KeyCount() const { return int(d->keys.size()); }
const MDRType& MDArray::Type() const { return d->type; }

KELCliParam::KELCliParam(int typeId, const MDRType& fields) : recType_(fields), typeId_(typeId)
{
    // The message's row uses the record type it owns.
    MDRAccess::bindType(this, &recType_);
}

// ---------------------------------------------------------------- C-style calls

MDArray* MDACreate() { return new MDArray; }
void MDADestroy(MDArray* array) { delete array; }

// Adds fields in list order and stops at the first failure; those added before it stay.
int MDAFldAdd(MDArray* array, int count, const MDFldDesc* list)
{
    if (!array || (count > 0 && !list))
        return -1;
    for (int i = 0; i < count; ++i) {
        const MDFldDesc& e = list[i];
        // The name is an array of fixed size that may be full, without a terminating zero, so its
        // length is bounded.
        const QByteArray name(e.name, int(strnlen(e.name, sizeof e.name)));
        const int r = MDRAccess::fldAdd(array, name.constData(), e.width, e.type);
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

int MDAClearAll(MDArray* array)
{
    if (!array)
        return -1;
    MDRAccess::clearAll(array);
    array->SetLastResult(0);
    return 0;
}

int MDACopy(MDArray* dst, const MDArray* src, int withRows) { return MDRAccess::copy(dst, src, withRows); }
int MDAUnpackForWrite(MDArray* array) { return array ? 0 : -1; }
int MDARecCount(const MDArray* array) { return array ? array->RecCount() : 0; }
uint64_t MDAChangeCount(const MDArray* array) { return array ? MDRAccess::impl(array)->changes : 0; }

// The tick of the last change that can affect this field: its own values, or rows added or
// removed. If rows changed at 7 and the field at 5, the result is 7; an edit of the field at 9
// makes it 9, while other fields still report 7. A field that is not the array's own gives the
// count of the whole array.
uint64_t MDAChangeCount(const MDArray* array, const MDRField* field)
{
    MDArray::Impl* d = MDRAccess::impl(array);
    if (!d)
        return 0;
    const int i = field && field->owner == &d->type ? field->index : -1;
    if (i < 0)
        return d->changes;
    const uint64_t f = size_t(i) < d->fieldChanges.size() ? d->fieldChanges[size_t(i)] : 0;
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
    // The text is returned as it was given, including per-field options; a key in insertion order
    // gives an empty one.
    return d->keys[size_t(key)]->def.fields.empty() ? QByteArray() : d->keys[size_t(key)]->spec;
}
MDRData* MDARec(const MDArray* array, int key, int i) { return MDRAccess::rec(array, key, i); }
int MDARecPos(const MDArray* array, int key, const MDRData* row) { return MDRAccess::pos(array, key, row); }

MDRData* MDARecSeekV(const MDArray* array, int key, const MDRVar* value, int)
{
    return MDRAccess::seek(array, key, value);
}

MDRData* MDARecSeekV(const MDArray* array, int key, const char* text, int option)
{
    if (!text)
        return nullptr;
    const MDRVar v = MDRVar::Text(text);
    return MDARecSeekV(array, key, &v, option);
}

MDRData* MDARecNew(MDArray* array) { return array ? MDRAccess::newRow(array) : nullptr; }

// Edits are made directly on the row, so this just confirms that it belongs to the array.
// MDARecPost() is still needed afterwards to bring it back into the keys.
MDRData* MDARecEdit(MDArray* array, MDRData* row)
{
    if (!array || !row || MDRAccess::arr(row) != array)
        return nullptr;
    return row;
}

MDRData* MDARecPost(MDArray* array, MDRData* row) { return MDRAccess::post(array, row); }

void MDARecCancel(MDArray* array, MDRData* row)
{
    // Sequence number 0 means never posted: such a row is freed, while a posted one is left in the
    // table.
    if (array && row && MDRAccess::arr(row) == array && MDRAccess::seq(row) == 0)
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

bool MDRSetNull(const MDRField* field, MDRData* row) { return MDRSetVal(field, row, nullptr); }

// Stores the bytes without copying when the field is a text; a numeric field parses them instead.
// A type that is no text type is treated as a memo.
bool MDRTakeBytes(const MDRField* field, MDRData* row, QByteArray&& bytes, uint8_t type)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return false;
    const MDRVar v = textVar(isTextType(type) ? type : uint8_t(MDR_MEMO), bytes.constData(), bytes.size());
    return MDRAccess::setValue(row, i, &v, &bytes);
}

// A field that the row does not have counts as null.
bool MDRIsNull(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    return i < 0 || MDRAccess::vals(row)[size_t(i)].null;
}

double MDRGetAsDouble(const MDRField* field, const MDRData* row)
{
    MDRVar v;
    if (!MDRGetVal(field, row, &v) || v.null)
        return 0;
    return varNumber(&v);
}

// An int32 is returned directly; other types are rounded, so 2.5 gives 3, and a value that is not
// finite gives 0.
int32_t MDRGetAsInt32(const MDRField* field, const MDRData* row)
{
    MDRVar v;
    if (!MDRGetVal(field, row, &v) || v.null)
        return 0;
    if (v.type == MDR_INT32)
        return v.v.i32;
    const double d = varNumber(&v);
    return std::isfinite(d) ? int32_t(std::llround(d)) : 0;
}

bool MDRGetAsBool(const MDRField* field, const MDRData* row) { return MDRGetAsDouble(field, row) != 0; }

// Unlike MDRGetAsDouble(), tells null from zero: it returns false and leaves *value alone. Numeric
// fields are read straight from the row, without a variant in between.
bool MDRGetNumber(const MDRField* field, const MDRData* row, double* value)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return false;
    const MDRVal& v = MDRAccess::vals(row)[size_t(i)];
    if (v.null)
        return false;
    switch (row->Type()->Fld(i)->type) {
    case MDR_BOOL: *value = v.n.b ? 1 : 0; return true;
    case MDR_BYTE: *value = v.n.u8; return true;
    case MDR_INT32: *value = v.n.i32; return true;
    case MDR_TIME: *value = v.n.d; return true;
    default: *value = MDRGetAsDouble(field, row); return true;
    }
}

// Never null: a missing, null or numeric field gives an empty string. The pointer leads into the
// row and ends with the next change of the value; MDRGetTextLen() is needed for data with zero
// bytes inside.
const char* MDRGetTextPtr(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0 || !isTextType(row->Type()->Fld(i)->type))
        return "";
    const MDRVal& v = MDRAccess::vals(row)[size_t(i)];
    return v.null ? "" : v.bytes.constData();
}

int MDRGetTextLen(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0 || !isTextType(row->Type()->Fld(i)->type))
        return 0;
    return MDRAccess::vals(row)[size_t(i)].bytes.size();
}

// A text field gives its bytes, a numeric one its decimal form; null and missing both give an
// empty array.
QByteArray MDRGetBytes(const MDRField* field, const MDRData* row)
{
    const int i = MDRAccess::resolve(field, row);
    if (i < 0)
        return QByteArray();
    const MDRVal& v = MDRAccess::vals(row)[size_t(i)];
    if (v.null)
        return QByteArray();
    if (isTextType(row->Type()->Fld(i)->type))
        return v.bytes;
    MDRVar var;
    MDRAccess::getValue(row, i, &var);
    return var.type == MDR_TIME ? QByteArray::number(var.v.d, 'g', 17) : QByteArray::number(qlonglong(varNumber(&var)));
}

bool MDRSetInt32(const MDRField* field, MDRData* row, int32_t value)
{
    const MDRVar v = MDRVar::Int(value);
    return MDRSetVal(field, row, &v);
}

bool MDRSetDouble(const MDRField* field, MDRData* row, double value)
{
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

// Resets the marks of all fields and leaves the values as they are.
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
    // A row inside an array is left alone, as losing its type and array would cut it off from its
    // owner.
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

int KELArrayUnPack(MDArray* array, const char* data, int)
{
    if (!MDRAccess::unpackArray(array, data, -1)) {
        qWarning("KELArrayUnPack: damaged or foreign packed data refused");
        return -1;
    }
    return 0;
}

// The size is known here, so a header that claims more than the buffer holds is refused.
int KELArrayUnPack(MDArray* array, const QByteArray& data, int)
{
    if (!MDRAccess::unpackArray(array, data.constData(), data.size())) {
        qWarning("KELArrayUnPack: damaged or foreign packed data refused");
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- CVar

void CVarInit(CVar* var, int count)
{
    for (int i = 0; var && i < count; ++i)
        var[i] = CVar();
}

void CVarClear(CVar* var)
{
    if (var)
        *var = CVar();
}

void CVarSetArr(CVar* var, int count)
{
    if (!var)
        return;
    *var = CVar();
    var->type = CVAR_LIST;
    // A negative count gives an empty list.
    var->list.resize(size_t(std::max(0, count)));
}

// The pointer leads into the list and is valid until the list is resized or replaced; null for
// another type or a bad index.
CVar* CVarArrItem(CVar* var, int i)
{
    if (!var || var->type != CVAR_LIST || i < 0 || i >= int(var->list.size()))
        return nullptr;
    return &var->list[size_t(i)];
}

int CVarArrCount(const CVar* var) { return var && var->type == CVAR_LIST ? int(var->list.size()) : 0; }

void CVarSetStr(CVar* var, const char* data, int len)
{
    if (!var)
        return;
    *var = CVar();
    var->type = CVAR_TEXT;
    // Copies the bytes; a negative length means zero-terminated, and a null pointer gives an empty
    // text rather than no value.
    var->str = data ? QByteArray(data, len < 0 ? int(std::strlen(data)) : len) : QByteArray();
}

void CVarSetDouble(CVar* var, double value)
{
    if (!var)
        return;
    *var = CVar();
    var->type = CVAR_DOUBLE;
    var->d = value;
}

// Writes a type byte and then the value; a list is its count followed by its elements in the same
// form. An empty variant is the type byte alone.
static void packVar(Writer& w, const CVar& v)
{
    w.u8(uint8_t(v.type));
    if (v.type == CVAR_DOUBLE)
        w.raw(&v.d, 8);
    else if (v.type == CVAR_TEXT)
        w.bytes(v.str);
    else if (v.type == CVAR_LIST) {
        w.u32(uint32_t(v.list.size()));
        for (const CVar& e : v.list)
            packVar(w, e);
    }
}

static bool unpackVar(Reader& r, CVar& v, int depth)
{
    // Lists may nest, and the limit keeps damaged input from exhausting the stack. The outermost
    // value has depth 0.
    if (depth > 16)
        return false;
    v = CVar();
    v.type = r.u8();
    if (v.type == CVAR_DOUBLE)
        r.take(&v.d, 8);
    else if (v.type == CVAR_TEXT)
        v.str = r.bytes(r.u32());
    else if (v.type == CVAR_LIST) {
        const uint32_t n = r.u32();
        // Each element takes at least its type byte, so a count above the remaining bytes cannot
        // be true; checked before memory is set aside for it.
        if (n > uint32_t(r.left))
            return false;
        v.list.resize(n);
        for (CVar& e : v.list)
            if (!unpackVar(r, e, depth + 1))
                return false;
    } else if (v.type != CVAR_NONE)
        return false;
    return r.ok;
}

QByteArray CVarPack(const CVar* var)
{
    Writer w;
    if (var)
        packVar(w, *var);
    return w.out;
}

bool CVarUnpack(CVar* var, const QByteArray& data)
{
    if (!var)
        return false;
    Reader r{data.constData(), data.size()};
    CVar v;
    // The value must use up the input exactly, and *var is assigned just after success, so a
    // refused input leaves it unchanged. Empty input is refused, as even an empty variant takes a
    // byte.
    if (!unpackVar(r, v, 0) || r.left != 0)
        return false;
    *var = v;
    return true;
}

// ---------------------------------------------------------------- keys and time

QByteArray GenGuid32()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four 32-bit words are 16 bytes, which give 32 upper-case hexadecimal digits without
    // separators.
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toUpper();
}

static double g_fixedClock = 0;

// Seconds since the Unix epoch with milliseconds as the fraction, or the fixed time while one is
// set. 0 means no fixed time, so SetKelClock(0) returns to the system clock.
double GetKelTime()
{
    if (g_fixedClock != 0)
        return g_fixedClock;
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void SetKelClock(double fixedTime) { g_fixedClock = fixedTime; }

// An invalid date becomes 0, which KelTime_to_DateTime() turns back into an invalid one.
double DateTime_To_KelTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    return dt.toMSecsSinceEpoch() / 1000.0;
}

QDateTime KelTime_to_DateTime(double t, int zone)
{
    // 0 stands for "no time", so the epoch itself cannot be expressed as a date here.
    if (t == 0 || !std::isfinite(t))
        return QDateTime();
    // Rounded rather than cut: 1.005 * 1000 comes out just below 1005 and would lose a
    // millisecond.
    const qint64 ms = qint64(std::llround(t * 1000.0));
    // -1 asks for local time; another zone is an offset from UTC in seconds, so 0 is UTC and 10800
    // is three hours ahead.
    if (zone == -1)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, zone);
}
