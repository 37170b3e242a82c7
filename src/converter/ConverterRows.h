// Small readers of old and new rows shared by the converter's files.
#pragma once

#include <kel.h>

#include <QByteArray>
#include <QString>

#include <string>

namespace converter {

// The key of the converter's own parameter category.
inline constexpr char kConverterCategoryKey[] = "$AutoConvertFromDelphi";

// The field's bytes; empty for NULL or a missing field (null tells which).
inline QByteArray bytesOf(const MDRData* row, const char* name, bool* null = nullptr)
{
    const MDRField* f = MDRFldByName(row, name);
    const bool isNull = !f || MDRIsNull(f, row);
    if (null)
        *null = isNull;
    return isNull ? QByteArray() : MDRGetBytes(f, row);
}

inline bool isNullField(const MDRData* row, const char* name)
{
    const MDRField* f = MDRFldByName(row, name);
    return !f || MDRIsNull(f, row);
}

inline bool isTrue(const MDRData* row, const char* name)
{
    const MDRField* f = MDRFldByName(row, name);
    return f && !MDRIsNull(f, row) && MDRGetAsBool(f, row);
}

inline std::string utf8(const QString& text)
{
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace converter
