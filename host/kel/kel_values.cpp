// Values and record types.
#include "kel_p.h"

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

MDRVar MDRVar::Text(const char* data, int len) { return textVar(MDR_TEXT, data, len); }
MDRVar MDRVar::Memo(const QByteArray& data) { return textVar(MDR_MEMO, data.constData(), data.size()); }
MDRVar MDRVar::Blob(const QByteArray& data) { return textVar(MDR_BLOB, data.constData(), data.size()); }

// ---------------------------------------------------------------- record type

MDRType::MDRType(const MDRType& other) { *this = other; }

// The fields are added anew instead of copied, so that owner and byName_ belong to this type;
// positions stay the same. Pointers to the earlier fields are dead afterwards. Without the test
// for itself, Clear would empty the source.
MDRType& MDRType::operator=(const MDRType& other)
{
    if (this == &other)
        return *this;
    Clear();
    name = other.name;
    for (const auto& f : other.fields_)
        AddFld(f->name.constData(), f->width, f->type);
    return *this;
}

// Null outside the range; the lookup by name relies on it when FldIndex gives -1.
const MDRField* MDRType::Fld(int i) const
{
    if (i < 0 || i >= int(fields_.size()))
        return nullptr;
    return fields_[size_t(i)].get();
}

int MDRType::FldIndex(const char* fieldName) const
{
    if (!fieldName)
        return -1;
    // Looked up for every row in some loops: an ASCII name is lowered on the
    // stack, with no allocation.
    char lower[64];
    size_t n = 0;
    for (; fieldName[n] && n < sizeof lower; ++n) {
        const unsigned char c = static_cast<unsigned char>(fieldName[n]);
        if (c >= 0x80)
            break;
        lower[n] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    // The loop stops at the end of the name, after 64 characters or at the first byte beyond
    // ASCII. In the first case lower is complete and is looked up without a copy; otherwise the
    // whole name is lowered below.
    if (!fieldName[n])
        return byName_.value(QByteArray::fromRawData(lower, int(n)), -1);
    return byName_.value(QByteArray(fieldName).toLower(), -1);
}

const MDRField* MDRType::Fld(const char* fieldName) const { return Fld(FldIndex(fieldName)); }

// Names are unique without regard to case, so Id after ID gives -1, as an empty name does. The
// field keeps the spelling given; byName_ holds the lower form.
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

void MDRType::Clear()
{
    fields_.clear();
    byName_.clear();
}
