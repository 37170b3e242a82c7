// Helpers the server's files share.
#pragma once

#include <QString>

namespace orv {

// For 3 the list is "?, ?, ?"; for 0 it is empty.
inline QString placeholders(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

// Case is ignored, so "orvusers" counts as private too. Both calc and update ask here.
inline bool isPrivateTable(const QString& name)
{
    return name.compare(QLatin1String("OrvUsers"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvRights"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("OrvFiles"), Qt::CaseInsensitive) == 0;
}

}  // namespace orv
