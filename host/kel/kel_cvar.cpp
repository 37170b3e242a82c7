// CVar: the small variant list of the calc tool's arguments and results.
#include "kel_p.h"

// Fills, reads and packs a variant that is empty, a double, a text or a list of further variants.
// The setters reset the variant first, so nothing of an earlier type lingers. Packing and
// unpacking walk nested lists by recursion over one byte layout.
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
    var->list.resize(size_t(std::max(0, count)));
}

CVar* CVarArrItem(CVar* var, int i)
{
    if (!var || var->type != CVAR_LIST || i < 0 || i >= int(var->list.size()))
        return nullptr;
    // Points into the list itself, so it lasts only until the variant is next set or cleared.
    return &var->list[size_t(i)];
}

int CVarArrCount(const CVar* var) { return var && var->type == CVAR_LIST ? int(var->list.size()) : 0; }

void CVarSetStr(CVar* var, const char* data, int len)
{
    if (!var)
        return;
    *var = CVar();
    var->type = CVAR_TEXT;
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

// The type byte comes first, then the value: a double takes 9 bytes, a list of two doubles 1 + 4 +
// 2 * 9 = 23.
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
        // An item takes at least its type byte, so a larger count cannot be true; refusing it here
        // keeps the resize from allocating for it.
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
    // Unpacked aside, so that a failure or leftover bytes leave the caller's variant as it was.
    CVar v;
    if (!unpackVar(r, v, 0) || r.left != 0)
        return false;
    *var = v;
    return true;
}
