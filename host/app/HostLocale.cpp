/*
 * Checks a locale name, makes it Qt's default and, where the language needs it, installs the
 * matching qtbase translator in the application.
 */
#include "HostLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool applyHostLocale(QCoreApplication* app, const QString& name, QString* error, QString* warning)
{
    const QLocale locale(name);
    // QLocale falls back to "C" for a name it does not know.
    const bool isC = name.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ||
                     name.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0;
    // An unknown name such as "xx_YY" gives language C without being "C" or "POSIX", so it is
    // refused before the default changes.
    if (name.trimmed().isEmpty() || (locale.language() == QLocale::C && !isC)) {
        if (error)
            *error = QStringLiteral("unknown locale: %1").arg(name);
        return false;
    }
    QLocale::setDefault(locale);
    // Qt's source texts are already English; without an app the default locale is still set.
    if (!app || locale.language() == QLocale::C || locale.language() == QLocale::English)
        return true;
    const QString dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    // For ru_RU this tries qtbase_ru_RU.qm, then qtbase_ru.qm.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        app->installTranslator(translator);
        return true;
    }
    delete translator;
    if (warning)
        *warning = QStringLiteral("Qt's own translations for %1 were not found in %2 (Debian: qttranslations5-l10n); "
                                  "its dialogs stay in English")
                       .arg(locale.name(), dir);
    return true;
}
