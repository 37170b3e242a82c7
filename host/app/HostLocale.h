// The host's locale: how dates and numbers are written, and the language of
// Qt's own texts (print preview, standard dialogs and buttons).
#pragma once

#include <QString>

class QCoreApplication;

// The dispatchers' language unless the command line names another.
inline constexpr const char* kHostDefaultLocale = "ru_RU";

// Makes name (for example "ru_RU", "en_US") the default locale and installs
// Qt's own translations for its language from Qt's translations directory.
// False for a name that is no locale, with the reason in *error. A missing
// translation is no failure: *warning says so and Qt's texts stay English.
// Call before any widget is created: a widget takes the locale it is born with.
bool applyHostLocale(QCoreApplication* app, const QString& name, QString* error, QString* warning);
