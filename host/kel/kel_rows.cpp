// Rows and arrays: values in rows, posting, deleting, fields and copies.
#include "kel_p.h"

MDRData::~MDRData() = default;

void MDArray::Impl::dropFresh(MDRData* r)
{
    // Swap with the last: no search, no hash.
    const size_t i = MDRAccess::freshIndex(r);
    if (i >= fresh.size() || fresh[i] != r)
        return;
    fresh[i] = fresh.back();
    MDRAccess::setFreshIndex(fresh[i], i);
    fresh.pop_back();
}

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

void MDRAccess::sizeRow(MDRData* r, int n)
{
    r->vals_.resize(size_t(n));
    if (!r->user_.empty())
        r->user_.resize(size_t(n), 0);
}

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
        if (isTextType(v->type) && take) {
            val.bytes = std::move(*take);
        } else if (isTextType(v->type)) {
            val.bytes = QByteArray(v->v.s.ptr ? v->v.s.ptr : "", int(v->v.s.len));
        } else if (v->type == MDR_TIME) {
            val.bytes = QByteArray::number(v->v.d, 'g', 17);
        } else {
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
            val.n.b = s == "true" || num != 0;
        } else {
            val.n.b = num != 0;
        }
        break;
    case MDR_BYTE: val.n.u8 = uint8_t(std::lround(num)); break;
    case MDR_INT32:
        val.n.i32 = v->type == MDR_INT32 ? v->v.i32 : int32_t(std::llround(std::isfinite(num) ? num : 0));
        break;
    default: val.n.d = num; break;
    }
    return true;
}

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
        } else if (!(r->inKeys_ & bit(int(k)))) {
            key.tree->insert(key.entry(r));
            r->inKeys_ |= bit(int(k));
        }
    }
    d->changes = ++g_changeTick;
    if (added)
        d->rowChanges = d->changes;
    a->SetLastResult(0);
    return r;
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
        delete r;
        return 0;
    }
    auto it = findBySeq(d->rows, r);
    if (it == d->rows.end())
        return -1;
    for (size_t k = 0; k < d->keys.size(); ++k)
        if (d->keys[k]->tree && (r->inKeys_ & bit(int(k))))
            d->keys[k]->tree->erase(d->keys[k]->entry(r));
    d->rows.erase(it);
    d->changes = ++g_changeTick;
    d->rowChanges = d->changes;
    delete r;
    return 0;
}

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

void MDRAccess::rebuildFieldKeys(MDArray::Impl* d)
{
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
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
    if (s == d)
        return 0;
    clearRows(dst);
    d->keys.clear();
    d->type = s->type;
    d->fieldKeys.assign(size_t(d->type.FldCount()), 0);
    if (withRows) {
        for (MDRData* r : s->rows) {
            MDRData* n = newRow(dst);
            n->vals_ = r->vals_;
            n->user_ = r->user_;
            n->flags_ = r->flags_;
            post(dst, n);
        }
    }
    for (const auto& k : s->keys)
        keyAdd(dst, k->spec.constData(), k->option);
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
