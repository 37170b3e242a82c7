/*
 * Keeps the marker table and searches it from the top by icon path or event name. The pointers
 * handed out lead into this static table, so they stay valid and must not be freed.
 */
#include "Markers.h"

#include <iterator>

namespace Markers {

namespace {

const Marker kMarkers[] = {
    {"exclamation_mark", "Авария"},
    {"worker_red", "Допуск бригады"},
    {"worker_blue", "Завершение работ бригады"},
    {"arrow_up_blue", "Передача вышестоящей организации"},
    {"arrow_down_red", "Передача от вышестоящей организации"},
    {"thunder_blue", "Снято заземление"},
    {"thunder_red", "Установлено заземление"},
};

}  // namespace

Range all() { return {std::begin(kMarkers), std::end(kMarkers)}; }

// "worker_red" gives ":/markers/worker_red.png"; byPath compares against this same string.
QString path(const Marker& m) { return QStringLiteral(":/markers/%1.png").arg(QLatin1String(m.icon)); }

const Marker* byPath(const QString& p)
{
    for (const Marker& m : kMarkers)
        if (p == path(m))
            return &m;
    return nullptr;
}

const Marker* byName(const QString& name)
{
    // The names are stored as UTF-8 bytes and must be decoded before comparing.
    for (const Marker& m : kMarkers)
        if (name == QString::fromUtf8(m.name))
            return &m;
    return nullptr;
}

}  // namespace Markers
