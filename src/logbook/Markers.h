// The marker icons a record may carry and the events they stand for. The log
// book, the template editor and the converter all read this one table.
#pragma once

#include <QString>

namespace Markers {

struct Marker {
    const char* icon;  // the file ":/markers/<icon>.png"
    const char* name;  // the event; each user translates it in its own context
};

struct Range {
    const Marker* first;
    const Marker* last;
    const Marker* begin() const { return first; }
    const Marker* end() const { return last; }
};
// All markers, in the order the editors offer them.
Range all();

QString path(const Marker& m);
// The marker of an icon path or of an event name, compared case-sensitively;
// nullptr when the table has none.
const Marker* byPath(const QString& path);
const Marker* byName(const QString& name);

}  // namespace Markers
