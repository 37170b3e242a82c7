// Rows and arrays: values in rows, posting, deleting, fields and copies.
#include "kel_p.h"

// An inline block lies in the store's memory right behind the row and goes with the store; a
// separate one came from build and is the row's to free.
MDRData::~MDRData()
{
    if (!(alloc_ & kInlineBlock))
        delete[] block_;
    delete extra_;
}

// A row made by append sits in memory the store owns: its destructor runs, the bytes stay until
// the store goes.
void MDRAccess::destroy(MDRData* r)
{
    if (r->alloc_ & kInStore)
        r->~MDRData();
    else
        delete r;
}

MDRRowExtra& MDRAccess::extra(MDRData* r)
{
    if (!r->extra_)
        r->extra_ = new MDRRowExtra;
    return *r->extra_;
}

// Drops the block and the written-over values but keeps extra_ itself, whose ownType may still be
// the row's type. The flag is cleared so that a block build attaches later is freed as a separate
// one.
void MDRAccess::freeValues(MDRData* r)
{
    if (!(r->alloc_ & kInlineBlock))
        delete[] r->block_;
    r->alloc_ &= uint8_t(~kInlineBlock);
    r->block_ = nullptr;
    if (r->extra_) {
        r->extra_->over.clear();
        r->extra_->user.clear();
    }
}

void MDArray::Impl::dropFresh(MDRData* r)
{
    // Swap with the last: no search, no hash.
    const size_t i = MDRAccess::freshIndex(r);
    // The stored index counts only if this row is really at that place.
    if (i >= fresh.size() || fresh[i] != r)
        return;
    // Dropping A from {A, B, C} gives {C, B}, and C's index becomes 0. The last row is copied onto
    // itself and popped.
    fresh[i] = fresh.back();
    MDRAccess::setFreshIndex(fresh[i], i);
    fresh.pop_back();
}

int MDRAccess::resolve(const MDRField* f, const MDRData* r)
{
    if (!f || !r || !r->type_)
        return -1;
    if (f->owner == r->type_ && f->index < int(r->fields_))
        return f->index;
    // A field of another record type: the same name in the row's type.
    const int i = r->type_->FldIndex(f->name.constData());
    return i < int(r->fields_) ? i : -1;
}

// Fields past the end of a row's block read as NULL until written.
void MDRAccess::sizeRow(MDRData* r, int n)
{
    r->fields_ = uint32_t(n);
    if (r->extra_) {
        if (!r->extra_->user.empty())
            r->extra_->user.resize(size_t(n), 0);
        if (!r->extra_->over.empty())
            r->extra_->over.resize(size_t(n));
    }
}

// A text is handed out as a pointer into the row, good until that value is replaced or freed;
// other values are copied.
void MDRAccess::getValue(const MDRData* r, int idx, MDRVar* v)
{
    const ValRef val = ref(r, idx);
    *v = MDRVar();
    if (val.null)
        return;
    const uint8_t t = r->type_->Fld(idx)->type;
    v->type = t;
    v->null = 0;
    switch (t) {
    case MDR_BOOL: v->v.b = *val.p != 0; break;
    case MDR_BYTE: v->v.u8 = uint8_t(*val.p); break;
    case MDR_INT32: std::memcpy(&v->v.i32, val.p, 4); break;
    case MDR_TIME: std::memcpy(&v->v.d, val.p, 8); break;
    default:
        v->v.s.len = val.len;
        v->v.s.ptr = val.p;
        break;
    }
}

// The value as a field of type t keeps it.
static void convert(uint8_t t, const MDRVar* v, MDRVal& val, QByteArray* take)
{
    val.set = true;
    if (!v || v->null || v->type == MDR_NULL) {
        val.null = true;
        val.bytes.clear();
        val.n.d = 0;
        return;
    }
    val.null = false;
    if (isTextType(t)) {
        if (isTextType(v->type) && take) {
            // take must hold the same text as v; its buffer is moved here, so the caller loses the
            // content.
            val.bytes = std::move(*take);
        } else if (isTextType(v->type)) {
            val.bytes = QByteArray(v->v.s.ptr ? v->v.s.ptr : "", int(v->v.s.len));
        } else if (v->type == MDR_TIME) {
            val.bytes = QByteArray::number(v->v.d, 'g', 17);
        } else {
            val.bytes = QByteArray::number(qlonglong(varNumber(v)));
        }
        return;
    }
    val.bytes.clear();
    const double num = varNumber(v);
    switch (t) {
    case MDR_BOOL:
        if (isTextType(v->type)) {
            const QByteArray s = QByteArray(v->v.s.ptr, int(v->v.s.len)).trimmed().toLower();
            val.n.b = s == "true" || num != 0;
        } else {
            val.n.b = num != 0;
        }
        break;
    case MDR_BYTE: val.n.u8 = uint8_t(std::lround(num)); break;
    case MDR_INT32:
        // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; NaN and infinity give 0.
        // An integer is taken as it is.
        val.n.i32 = v->type == MDR_INT32 ? v->v.i32 : int32_t(std::llround(std::isfinite(num) ? num : 0));
        break;
    default: val.n.d = num; break;
    }
}

// idx must be a field of the row. The value goes to over if the field already has an entry there,
// else into the block if its place fits, else into a new entry of over.
bool MDRAccess::setValue(MDRData* r, int idx, const MDRVar* v, QByteArray* take)
{
    // A posted row leaves the orders of the keys that use this field; its
    // next post puts it back in place.
    if (r->posted_ && r->array_) {
        MDArray::Impl* d = impl(r->array_);
        // A field used by keys 0 and 2 has mask 5, a row now in keys 0 and 1 has 3; that leaves 1,
        // so just key 0 is touched.
        const uint32_t affected = d->fieldKeys[size_t(idx)] & r->inKeys_;
        if (affected) {
            for (size_t k = 0; k < d->keys.size(); ++k) {
                if (affected & bit(int(k))) {
                    // The tree finds the entry by the row's values, so this must come before the
                    // value changes.
                    d->keys[k]->tree->erase(d->keys[k]->entry(r));
                    r->inKeys_ &= ~bit(int(k));
                }
            }
        }
    }
    if (r->array_) {
        MDArray::Impl* d = impl(r->array_);
        d->changes = ++g_changeTick;
        d->noteField(idx, d->changes);
    }
    const uint8_t t = r->type_->Fld(idx)->type;
    const size_t i = size_t(idx);
    MDRVal val;
    // Converted first: the value may point into this row.
    convert(t, v, val, take);
    // An entry in over hides the block's value, so once there is one, later values go there, nulls
    // included.
    if (r->extra_ && i < r->extra_->over.size() && r->extra_->over[i].set) {
        r->extra_->over[i] = std::move(val);
        return true;
    }
    const Block b{r->block_};
    if (r->block_ && i < b.n()) {
        if (val.null) {
            b.setNull(uint32_t(i), true);
            return true;
        }
        // A number over a number's place is written where it lies; a text gets
        // a place of its own, so pointers to the row's other values stay good.
        if (!isTextType(t) && b.off(uint32_t(i) + 1) - b.off(uint32_t(i)) == uint32_t(numSize(t))) {
            // An int between offsets 8 and 12 has its 4 bytes and is overwritten. A place of width
            // 0, left by a null whose type keeps none, sends the value on to over.
            std::memcpy(b.data() + b.off(uint32_t(i)), &val.n, size_t(numSize(t)));
            b.setNull(uint32_t(i), false);
            return true;
        }
    } else if (val.null) {
        // A field without a place in the block already reads as NULL, so no entry is made.
        return true;
    }
    MDRRowExtra& x = extra(r);
    if (x.over.size() < r->fields_)
        x.over.resize(r->fields_);
    x.over[i] = std::move(val);
    return true;
}

// Measures the block and picks the source of each value; writeBlock then writes it from the same
// refs, type and count. refs point into vals and conv, so both must stay unchanged until then.
// Missing values become null, surplus ones are ignored. The result is the whole size, dataOut the
// part after the head.
size_t MDRAccess::layout(const MDRType& type, uint32_t n, const MDRVar* vals, int count, std::vector<ValRef>& refs,
                         std::vector<MDRVal>& conv, const char* prev, std::vector<const char*>* from, size_t* dataOut)
{
    count = std::min(count, int(n));
    // Sized before the loop: growing it later would move converted values that refs already point
    // at.
    if (conv.size() < size_t(count))
        conv.resize(size_t(count));
    refs.assign(n, ValRef());
    if (from)
        from->assign(n, nullptr);
    const Block before{const_cast<char*>(prev)};
    const uint32_t prevN = prev ? before.n() : 0;
    size_t dataSize = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t t = type.Fld(int(i))->type;
        const MDRVar* v = int(i) < count ? &vals[i] : nullptr;
        if (!v || v->null || v->type == MDR_NULL) {
            // Some types keep their place while null, which lets setValue write a number there
            // later.
            if (placeWhileNull(t))
                dataSize += size_t(numSize(t));
            continue;
        }
        ValRef& ref = refs[size_t(i)];
        ref.null = false;
        if (isTextType(t) && isTextType(v->type)) {
            ref.p = v->v.s.ptr ? v->v.s.ptr : "";
            ref.len = v->v.s.len;
            // The same text as the row before: its bytes are not stored again.
            if (from && i < prevN && ref.len >= kShareFrom && before.off(i + 1) > before.off(i)) {
                uint32_t len = 0;
                const char* p = before.text(i, &len);
                if (len == ref.len && std::memcmp(p, ref.p, len) == 0) {
                    (*from)[i] = before.holder(i);
                    dataSize += kSharedSize;
                    continue;
                }
            }
        } else if (t == v->type) {
            ref.p = reinterpret_cast<const char*>(&v->v);
            ref.len = uint32_t(numSize(t));
        } else {
            // Values of another type than their field's are converted aside first.
            convert(t, v, conv[size_t(i)], nullptr);
            ref = valRef(t, conv[size_t(i)]);
        }
        // The extra byte is a text's closing zero: an int and the text abc take 4 + 3 + 1 = 8
        // bytes.
        dataSize += ref.len + (isTextType(t) ? 1 : 0);
    }
    *dataOut = dataSize;
    return Block::headSize(n, dataSize) + dataSize;
}

void MDRAccess::writeBlock(char* mem, const MDRType& type, uint32_t n, const std::vector<ValRef>& refs, size_t dataSize,
                           const std::vector<const char*>* from)
{
    // Offsets are as narrow as the data allows: 200 bytes of data need 1 byte each, 300 need 2,
    // 70,000 need 4. The flags in the first word tell which; a width of 2 sets none. The choice
    // must agree with Block::headSize.
    const uint32_t w = dataSize > 0xffff ? 4 : (dataSize > 0xff ? 2 : 1);
    const uint32_t word = n | (w == 4 ? kBlockWide : (w == 1 ? kBlockByte : 0));
    std::memcpy(mem, &word, 4);
    const Block b{mem};
    std::memset(b.nulls(), 0xff, (n + 7) / 8);
    char* data = b.data();
    char* offs = mem + 4;
    uint32_t at = 0;
    // Offset i - 1 is where field i - 1 ends and field i starts; the first start, 0, is not
    // stored. The extra round at n writes the last end: an int and the text abc give 4 and 8.
    for (uint32_t i = 0; i <= n; ++i) {
        if (i > 0) {
            if (w == 1)
                offs[i - 1] = char(uint8_t(at));
            else if (w == 2) {
                const uint16_t o = uint16_t(at);
                std::memcpy(offs + 2 * (i - 1), &o, 2);
            } else
                std::memcpy(offs + 4 * (i - 1), &at, 4);
        }
        if (i == n)
            continue;
        const ValRef& ref = refs[i];
        const uint8_t t = type.Fld(int(i))->type;
        if (ref.null) {
            if (placeWhileNull(t)) {
                std::memset(data + at, 0, size_t(numSize(t)));
                at += uint32_t(numSize(t));
            }
            continue;
        }
        if (from && (*from)[i]) {
            // The holder lies before this block in the same piece of the store, so the distance is
            // positive.
            const uint32_t back = uint32_t(mem - (*from)[i]);
            std::memcpy(data + at, &back, 4);
            // A text stored in full ends in 0; the 1 marks this entry as a distance.
            data[at + 4] = 1;
            at += kSharedSize;
        } else {
            if (ref.len)
                std::memcpy(data + at, ref.p, ref.len);
            at += ref.len;
            if (isTextType(t))
                data[at++] = 0;
        }
        b.setNull(i, false);
    }
}

void MDRAccess::noteBuilt(MDRData* r, const std::vector<ValRef>& refs)
{
    if (!r->array_)
        return;
    MDArray::Impl* d = impl(r->array_);
    d->changes = ++g_changeTick;
    for (size_t i = 0; i < refs.size(); ++i)
        if (!refs[i].null)
            d->noteField(int(i), d->changes);
}

// type_ and fields_ must be set and block_ already empty: the pointer is overwritten, not freed.
// The block is allocated on its own, so no text is shared.
void MDRAccess::build(MDRData* r, const MDRVar* vals, int count)
{
    thread_local std::vector<MDRVal> conv;
    thread_local std::vector<ValRef> refs;
    size_t dataSize = 0;
    const size_t total = layout(*r->type_, r->fields_, vals, count, refs, conv, nullptr, nullptr, &dataSize);
    char* mem = new char[total];
    writeBlock(mem, *r->type_, r->fields_, refs, dataSize, nullptr);
    r->block_ = mem;
    noteBuilt(r, refs);
}

// Row and block are made in one stretch of the array's store and the row is posted at once. Bad
// arguments set the last result to -1 and give null; a count of 0 gives a row of nulls.
MDRData* MDRAccess::append(MDArray* a, const MDRVar* vals, int count)
{
    MDArray::Impl* d = impl(a);
    if (!d || count < 0 || (count > 0 && !vals)) {
        if (a)
            a->SetLastResult(-1);
        return nullptr;
    }
    thread_local std::vector<MDRVal> conv;
    thread_local std::vector<ValRef> refs;
    thread_local std::vector<const char*> from;
    const uint32_t n = uint32_t(d->type.FldCount());
    constexpr size_t head = (sizeof(MDRData) + 7) & ~size_t(7);
    // Rounded up so that the next row starts aligned: with a head of 56 bytes, a block of 61 takes
    // 56 + 64 = 120.
    auto rounded = [](size_t total) { return head + ((total + 7) & ~size_t(7)); };
    RowStore& store = d->store;
    // Texts are shared only within one piece of the store: no distance to
    // measure between two allocations.
    const char* prev = store.lastBlock && store.lastPiece == store.pieces.size() ? store.lastBlock : nullptr;
    size_t dataSize = 0;
    size_t total = layout(d->type, n, vals, count, refs, conv, prev, &from, &dataSize);
    // Too big for what is left, the row will open a new piece, where it cannot share texts with
    // the last row; so it is laid out again without sharing.
    if (prev && rounded(total) > store.left)
        total = layout(d->type, n, vals, count, refs, conv, nullptr, &from, &dataSize);
    char* mem = store.take(rounded(total));
    auto* r = new (mem) MDRData;
    r->alloc_ = kInStore | kInlineBlock;
    r->type_ = &d->type;
    r->array_ = a;
    r->fields_ = n;
    writeBlock(mem + head, d->type, n, refs, dataSize, &from);
    r->block_ = mem + head;
    store.lastBlock = r->block_;
    store.lastPiece = store.pieces.size();
    noteBuilt(r, refs);
    // Posted as by post(), never among the fresh rows.
    setFreshIndex(r, kNoFresh);
    return post(a, r);
}

// The row belongs to the array from here on, but is in neither d->rows nor a key until post. If it
// is not posted, del or clearRows frees it.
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

// Works on a new row and again on one already posted: the second time it re-enters the keys that
// setValue or leaveKeys took it out of.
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
        r->seq_ = d->nextSeq++;
        r->posted_ = true;
        d->rows.push_back(r);
    }
    for (size_t k = 0; k < d->keys.size(); ++k) {
        SortKey& key = *d->keys[k];
        if (!key.tree) {
            r->inKeys_ |= bit(int(k));
        } else if (key.stale) {
            // Entered with all the others when the key is first read.
        } else if (!(r->inKeys_ & bit(int(k)))) {
            key.tree->insert(key.entry(r));
            r->inKeys_ |= bit(int(k));
        }
    }
    d->changes = ++g_changeTick;
    // rowChanges moves when rows come or go, changes also when values do.
    if (added)
        d->rowChanges = d->changes;
    a->SetLastResult(0);
    return r;
}

// Takes the row out of the trees while its values still match its entries; it stays in d->rows.
// The returned array is the one to post it to again, null if the row was not posted.
MDArray* MDRAccess::leaveKeys(MDRData* r)
{
    if (!r->posted_ || !r->array_)
        return nullptr;
    MDArray::Impl* d = impl(r->array_);
    for (size_t k = 0; k < d->keys.size(); ++k) {
        if (d->keys[k]->tree && (r->inKeys_ & bit(int(k)))) {
            d->keys[k]->tree->erase(d->keys[k]->entry(r));
            r->inKeys_ &= ~bit(int(k));
        }
    }
    return r->array_;
}

int MDRAccess::del(MDArray* a, MDRData* r)
{
    MDArray::Impl* d = impl(a);
    if (!d || !r || r->array_ != a)
        return -1;
    if (!r->posted_) {
        if (!MDRAccess::isFresh(d->fresh, r))
            return -1;
        d->dropFresh(r);
        destroy(r);
        return 0;
    }
    auto it = findBySeq(d->rows, r);
    if (it == d->rows.end())
        return -1;
    // Out of the trees first, since erasing compares values of the row that destroy frees.
    for (size_t k = 0; k < d->keys.size(); ++k)
        if (d->keys[k]->tree && (r->inKeys_ & bit(int(k))))
            d->keys[k]->tree->erase(d->keys[k]->entry(r));
    d->rows.erase(it);
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
    // A row in the array's store leaves its place there until the rows are cleared.
    destroy(r);
    return 0;
}

void MDRAccess::clearRows(MDArray* a)
{
    MDArray::Impl* d = impl(a);
    // Trees are emptied before the rows they refer to are destroyed. With no rows left, an empty
    // tree is complete, so no key is stale.
    for (auto& k : d->keys) {
        if (k->tree)
            k->tree->clear();
        k->stale = false;
    }
    for (MDRData* r : d->rows)
        destroy(r);
    for (MDRData* r : d->fresh)
        destroy(r);
    d->rows.clear();
    d->fresh.clear();
    // After the loops above, because the destructors of rows in the store still need its memory.
    d->store = RowStore();
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
}

void MDRAccess::rebuildFieldKeys(MDArray::Impl* d)
{
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
    // With key 0 on fields 1 and 2 and key 1 on field 2, field 2 gets mask 3.
    for (size_t k = 0; k < d->keys.size(); ++k)
        for (int f : d->keys[k]->def.fields)
            d->fieldKeys[size_t(f)] |= bit(int(k));
}

void MDRAccess::clearAll(MDArray* a)
{
    clearRows(a);
    MDArray::Impl* d = impl(a);
    d->keys.clear();
    d->type.Clear();
    d->fieldKeys.clear();
    keyAdd(a, "", 0);
}

// The blocks are not rewritten: a field added at the end reads as NULL in existing rows. An empty
// or repeated name gives -2.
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
    // Without this, copying an array onto itself would clear the rows first.
    if (s == d)
        return 0;
    clearRows(dst);
    d->keys.clear();
    d->type = s->type;
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
    if (withRows) {
        // getValue gathers each value from wherever it is kept and build copies it, so the new row
        // has them in one block of its own. Rows not yet posted are not copied.
        for (MDRData* r : s->rows) {
            MDRData* n = newRow(dst);
            std::vector<MDRVar> vals(r->fields_);
            for (uint32_t i = 0; i < r->fields_; ++i)
                getValue(r, int(i), &vals[i]);
            build(n, vals.data(), int(vals.size()));
            if (r->extra_ && !r->extra_->user.empty())
                extra(n).user = r->extra_->user;
            n->flags_ = r->flags_;
            post(dst, n);
        }
    }
    for (const auto& k : s->keys)
        keyAdd(dst, k->fieldList.constData(), k->option);
    return 0;
}

// ---------------------------------------------------------------- MDArray

MDArray::MDArray() : d(std::make_unique<Impl>()) { MDRAccess::keyAdd(this, "", 0); }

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

// ---------------------------------------------------------------- rows taken for a later free

struct MDATakenRows {
    std::vector<MDRData*> rows;
    std::vector<std::unique_ptr<KeyTree>> trees;
    RowStore store;
};

// Uses nothing of the array, so it can run well after takeRows. The store goes last, with taken
// itself, as rows may lie in it.
void MDRAccess::freeTaken(MDATakenRows* taken)
{
    if (!taken)
        return;
    taken->trees.clear();
    for (MDRData* r : taken->rows)
        destroy(r);
    delete taken;
}

// Empties the array and hands its rows, fresh ones included, to the caller, who must pass the
// result to freeTaken. Type and keys stay.
MDATakenRows* MDRAccess::takeRows(MDArray* a)
{
    MDArray::Impl* d = impl(a);
    if (!d)
        return nullptr;
    auto* taken = new MDATakenRows;
    // The trees go whole and empty ones take their place: nothing is freed here.
    for (auto& k : d->keys)
        if (k->tree) {
            taken->trees.push_back(std::move(k->tree));
            k->tree = std::make_unique<KeyTree>(KeyCmp(&k->def));
            k->stale = false;
        }
    taken->rows.swap(d->rows);
    // Rows made by append lie in the store, so it has to go with them.
    taken->store = std::move(d->store);
    d->store = RowStore();
    taken->rows.insert(taken->rows.end(), d->fresh.begin(), d->fresh.end());
    d->fresh.clear();
    for (MDRData* r : taken->rows) {
        r->array_ = nullptr;
        r->posted_ = false;
    }
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
    return taken;
}

// Every row of a loaded table pays for each byte of its head.
static_assert(sizeof(void*) != 8 || sizeof(MDRData) == 56, "a row's head grew");
