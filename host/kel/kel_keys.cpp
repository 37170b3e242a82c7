// Sort keys of an array: adding, dropping, rows in key order and seeks.
#include "kel_p.h"

// Keeps an array's rows reachable in several sort orders. A key with fields owns a tree; rec, pos
// and seek reach it through readyKey, which has buildKey fill it if it is stale. A key without
// fields has no tree and follows the rows' insertion order. A key's index is also its bit in the
// rows' inKeys_, so adding and dropping keys must keep the two in step.
int MDRAccess::keyAdd(MDArray* a, const char* fields, int option)
{
    MDArray::Impl* d = impl(a);
    if (!d || int(d->keys.size()) >= kMaxKeys)
        return -1;
    auto key = std::make_unique<SortKey>();
    key->fieldList = fields ? QByteArray(fields) : QByteArray();
    key->option = option;
    key->def.desc = (option & MDA_KEY_DESC) != 0;
    for (const QByteArray& part : key->fieldList.split(';')) {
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
        // The comparator keeps this pointer, which stays good when the keys vector grows because
        // the SortKey itself lies on the heap.
        key->tree = std::make_unique<KeyTree>(KeyCmp(&key->def));
        key->probe = std::make_unique<MDRData>();
        key->probe->type_ = &d->type;
        sizeRow(key->probe.get(), d->type.FldCount());
        key->stale = !d->rows.empty();
    } else {
        for (MDRData* r : d->rows)
            r->inKeys_ |= bit(k);
    }
    d->keys.push_back(std::move(key));
    rebuildFieldKeys(d);
    return k;
}

void MDRAccess::buildKey(MDArray::Impl* d, size_t k)
{
    SortKey& key = *d->keys[k];
    key.stale = false;
    if (!key.tree)
        return;
    key.tree->clear();
    // In key order: each insert then walks the tree's right edge, which stays
    // in the cache, instead of a random path per row.
    std::vector<KeyEntry> entries;
    entries.reserve(d->rows.size());
    for (MDRData* r : d->rows) {
        entries.push_back(key.entry(r));
        r->inKeys_ |= bit(int(k));
    }
    const KeyCmp cmp(&key.def);
    std::sort(entries.begin(), entries.end(), cmp);
    for (const KeyEntry& e : entries)
        key.tree->insert(e);
}

SortKey& MDRAccess::readyKey(MDArray::Impl* d, size_t k)
{
    SortKey& key = *d->keys[k];
    if (key.stale)
        buildKey(d, k);
    return key;
}

int MDRAccess::keyDel(MDArray* a, int k)
{
    MDArray::Impl* d = impl(a);
    if (!d || k < 0 || k >= int(d->keys.size()))
        return -1;
    d->keys.erase(d->keys.begin() + k);
    const uint32_t low = bit(k) - 1;
    // Bits below k stay, bit k drops out and the higher ones move down with their keys: for k = 1,
    // binary 1011 becomes 101.
    for (MDRData* r : d->rows)
        r->inKeys_ = (r->inKeys_ & low) | ((r->inKeys_ >> 1) & ~low);
    rebuildFieldKeys(d);
    return 0;
}

MDRData* MDRAccess::rec(const MDArray* a, int k, int i)
{
    MDArray::Impl* d = impl(a);
    if (!d || k < 0 || k >= int(d->keys.size()) || i < 0)
        return nullptr;
    const SortKey& key = readyKey(d, size_t(k));
    if (!key.tree) {
        if (i >= int(d->rows.size()))
            return nullptr;
        // With five rows, index 0 of a descending key is rows[4].
        return key.def.desc ? d->rows[d->rows.size() - 1 - size_t(i)] : d->rows[size_t(i)];
    }
    if (i >= int(key.tree->size()))
        return nullptr;
    return key.tree->find_by_order(size_t(i))->row;
}

int MDRAccess::pos(const MDArray* a, int k, const MDRData* r)
{
    MDArray::Impl* d = impl(a);
    if (!d || !r || r->array_ != a || !r->posted_ || k < 0 || k >= int(d->keys.size()))
        return -1;
    const SortKey& key = readyKey(d, size_t(k));
    if (!key.tree) {
        auto it = findBySeq(d->rows, r);
        if (it == d->rows.end())
            return -1;
        const int p = int(it - d->rows.begin());
        return key.def.desc ? int(d->rows.size()) - 1 - p : p;
    }
    // order_of_key would give a position even for a row that is not in the tree.
    if (!(r->inKeys_ & bit(k)))
        return -1;
    return int(key.tree->order_of_key(key.entry(const_cast<MDRData*>(r))));
}

MDRData* MDRAccess::seek(const MDArray* a, int k, const MDRVar* v)
{
    MDArray::Impl* d = impl(a);
    if (!d || !v || k < 0 || k >= int(d->keys.size()))
        return nullptr;
    SortKey& key = readyKey(d, size_t(k));
    if (!key.tree)
        return nullptr;
    MDRData* probe = key.probe.get();
    const int f = key.def.fields[0];
    setValue(probe, f, v);
    // Only the first field counts now, and the probe sorts before its equals: in 3, 5, 5, 8 a
    // search for 5 stops at the first 5.
    setProbe(probe, 1);
    auto it = key.tree->lower_bound(key.entry(probe));
    MDRData* found = nullptr;
    // A search for 6 would stop at the 8, so the value has to be compared once more.
    if (it != key.tree->end() && cmpVal(key.def.types[0], ref(it->row, f), ref(probe, f)) == 0)
        found = it->row;
    // The probe is kept for the key's next seek, so the value is dropped here rather than held
    // until then.
    if (probe->extra_ && size_t(f) < probe->extra_->over.size())
        probe->extra_->over[size_t(f)] = MDRVal();
    setProbe(probe, -1);
    return found;
}
