/*
 * Keeps text values under text keys in a sorted map, handing back the caller's default for a key
 * never set.
 */
#include "StringParams.h"

QString CStringParams::getValue(const QString& key, const QString& defaultValue) const
{
    return values_.value(key, defaultValue);
}

void CStringParams::setValue(const QString& key, const QString& value) { values_.insert(key, value); }

bool CStringParams::contains(const QString& key) const { return values_.contains(key); }

QStringList CStringParams::keys() const { return values_.keys(); }
