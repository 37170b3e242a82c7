// orvclient: the host client application. Opens the embedded server, logs the
// user in, loads the module library and shows the modules in one frame.

#include "HostApplication.h"
#include "HostLocale.h"
#include "HostLogger.h"
#include "HostWindow.h"

#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvBackend.h>
#include <OrvServer.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QPixmap>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

using CppCliModuleFn = COrvCliMod* (*)(COrvCliApp*, const char*);

// Every refused start ends with this code, through fail or the checks in main; a screenshot that
// cannot be saved gives 1 instead.
constexpr int kExitUsage = 2;

// One clear line on stderr (and in the host log once it is open).
int fail(const QString& text)
{
    HostLogger::instance().write(QStringLiteral("orvclient: ") + text);
    // Handing the code back lets main leave with return fail(...), so the message and the exit
    // code cannot drift apart.
    return kExitUsage;
}

// A database location as messages show it: never with a password in it.
QString shownLocation(const QString& location)
{
    if (!orv::isPostgresLocation(location))
        return location;
    // User, host, port and database name stay readable. A location that cannot be parsed is not
    // echoed, because a password in it could not be found and taken out.
    const QUrl url(location);
    // Options may carry a password too; they are refused anyway.
    return url.isValid() ? url.toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         : QStringLiteral("(a PostgreSQL location)");
}

QString envValue(const char* name)
{
    // An unset variable and an empty one both give an empty string, so callers treat them alike.
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

int main(int argc, char* argv[])
{
    // Has to exist before the options are parsed: QApplication takes the options it handles itself
    // out of argc and argv, and the parser below reads what is left through
    // QApplication::arguments().
    HostApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvclient"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Host client of the operational log book modules."));
    parser.addHelpOption();
    const QCommandLineOption dbOption(
        QStringLiteral("db"),
        QStringLiteral("Server database: a SQLite file (created if missing) or postgresql://USER@HOST:PORT/DBNAME "
                       "(password from $ORV_DB_PASSWORD or ~/.pgpass)."),
        QStringLiteral("FILE|URL"), QStringLiteral("orvclient.sqlite"));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("Login of the user (default: $ORV_USER)."),
                                        QStringLiteral("LOGIN"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Password of the user (default: $ORV_PASSWORD)."),
                                            QStringLiteral("PW"));
    const QCommandLineOption moduleOption(QStringLiteral("module"),
                                          QStringLiteral("Module to start: logbook, template or converter "
                                                         "(repeatable; default: logbook)."),
                                          QStringLiteral("NAME"));
    const QCommandLineOption codepageOption(QStringLiteral("codepage"),
                                            QStringLiteral("Code page of the session's text values."),
                                            QStringLiteral("NAME"), QStringLiteral("UTF-8"));
    const QCommandLineOption localeOption(
        QStringLiteral("locale"),
        QStringLiteral("Locale of dates, numbers and Qt's own dialogs, for example ru_RU or en_US."), QStringLiteral("NAME"),
        QString::fromLatin1(kHostDefaultLocale));
    const QCommandLineOption demoOption(QStringLiteral("init-demo"), QStringLiteral("Load the demo data."));
    const QCommandLineOption libOption(
        QStringLiteral("lib"),
        QStringLiteral("Module library (default: $ORV_MODULE_LIB or libOrvLogBook.so.2 next to orvclient)."),
        QStringLiteral("PATH"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Host log file (default: orvclient.log next to the database)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save a PNG of the window when --quit-after elapses."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after"), QStringLiteral("Quit after MS milliseconds."),
                                        QStringLiteral("MS"));
    parser.addOptions({dbOption, userOption, passwordOption, moduleOption, codepageOption, localeOption, demoOption,
                       libOption, logOption, screenshotOption, quitOption});

    // parse() only reports, while process() would print and end the program by itself. That is why
    // errors and the help options are handled by hand here, errors going to stderr with code 2 and
    // help to stdout with code 0.
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "orvclient: %s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "orvclient: unexpected argument: %s\n\n%s",
                     qPrintable(parser.positionalArguments().first()), qPrintable(parser.helpText()));
        return kExitUsage;
    }

    QString login = parser.value(userOption);
    // An empty --user value falls back to the environment just as a missing one does.
    if (login.isEmpty())
        login = envValue("ORV_USER");
    if (login.isEmpty()) {
        std::fprintf(stderr, "orvclient: no user given (--user LOGIN or ORV_USER)\n\n%s",
                     qPrintable(parser.helpText()));
        return kExitUsage;
    }

    // -1 stands for no limit. 0 is a valid value and quits as soon as the event loop handles the
    // timer.
    int quitAfter = -1;
    if (parser.isSet(quitOption)) {
        bool ok = false;
        quitAfter = parser.value(quitOption).toInt(&ok);
        if (!ok || quitAfter < 0)
            return fail(QStringLiteral("--quit-after needs a number of milliseconds, got \"%1\"")
                            .arg(parser.value(quitOption)));
    }
    const QString screenshot = parser.value(screenshotOption);
    // The picture is taken by the quit timer, so without --quit-after it would never be written.
    if (!screenshot.isEmpty() && quitAfter < 0)
        return fail(QStringLiteral("--screenshot needs --quit-after MS"));

    const QString codePage = parser.value(codepageOption);
    if (!QTextCodec::codecForName(codePage.toLatin1()))
        return fail(QStringLiteral("unknown code page: %1").arg(codePage));
    if (!COrvCliSes::KeepsAscii(QTextCodec::codecForName(codePage.toLatin1())))
        return fail(QStringLiteral("the code page %1 does not keep ASCII as it is").arg(codePage));

    // Before any widget exists: each takes the locale it is created with.
    QString localeError, localeWarning;
    if (!applyHostLocale(&application, parser.value(localeOption), &localeError, &localeWarning))
        return fail(localeError);

    QStringList moduleNames = parser.values(moduleOption);
    if (moduleNames.isEmpty())
        moduleNames << QStringLiteral("logbook");

    // A PostgreSQL location is passed on unchanged. A file name is made absolute first, since the
    // log path is derived from it and compared with it below: with a.sqlite in /data the log
    // becomes /data/orvclient.log, while a PostgreSQL location puts it in the working directory.
    const bool shared = orv::isPostgresLocation(parser.value(dbOption));
    const QString dbPath = shared ? parser.value(dbOption) : QFileInfo(parser.value(dbOption)).absoluteFilePath();
    if (!shared && !QFileInfo(dbPath).absoluteDir().exists())
        return fail(QStringLiteral("the directory of the database %1 does not exist").arg(dbPath));
    const QString logPath = parser.isSet(logOption) ? parser.value(logOption)
                            : shared ? QStringLiteral("orvclient.log")
                                     : QFileInfo(dbPath).absoluteDir().filePath(QStringLiteral("orvclient.log"));
    // The log would write over the database.
    if (!shared && QFileInfo(logPath).absoluteFilePath() == dbPath)
        return fail(QStringLiteral("the log file %1 is the database").arg(logPath));

    HostLogger& log = HostLogger::instance();
    QString logError;
    if (!log.openFile(logPath, &logError))
        return fail(QStringLiteral("cannot write the log file %1: %2").arg(logPath, logError));
    log.install();
    // Logging stays valid up to the last statement of main.
    struct LogGuard {
        // Locals are destroyed in reverse order, so on an early return too this runs after the
        // window, the session and the server declared below are gone.
        ~LogGuard() { HostLogger::instance().uninstall(); }
    } logGuard;

    log.write(QStringLiteral("orvclient: database %1, user %2, modules %3")
                  .arg(shownLocation(dbPath), login, moduleNames.join(QLatin1Char(','))));
    if (!localeWarning.isEmpty())
        log.write(QStringLiteral("orvclient: warning: %1").arg(localeWarning));

    // ---- server
    orv::OrvServer server;
    if (!server.open(dbPath))
        return fail(QStringLiteral("cannot open the database %1: %2").arg(shownLocation(dbPath), server.lastError()));
    if (!server.warning().isEmpty())
        log.write(QStringLiteral("orvclient: warning: %1").arg(server.warning()));
    if (parser.isSet(demoOption)) {
        QFile demo(QStringLiteral(":/demo/demo.json"));
        if (!demo.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("the demo data is missing from this build"));
        QString error;
        if (!server.loadDemo(demo.readAll(), &error))
            return fail(QStringLiteral("cannot load the demo data: %1").arg(error));
        log.write(QStringLiteral("orvclient: demo data loaded"));
    }

    // ---- login
    QString password = parser.value(passwordOption);
    // Asks whether the option was given, not whether it is empty: an empty --password is used as
    // it stands and does not fall back to the environment.
    if (!parser.isSet(passwordOption))
        password = envValue("ORV_PASSWORD");
    auto session = std::make_unique<COrvCliSes>(&server, login, codePage);
    if (!session->IsConnected()) {
        const QString reason = session->ErrorText();
        return fail(QStringLiteral("login failed for user %1%2")
                        .arg(login, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    if (!server.checkPassword(login, password))
        return fail(QStringLiteral("wrong password for user %1").arg(login));
    password.fill(QLatin1Char(' '));
    password.clear();

    // Each layer is built on a pointer to the one before: server, session, app, then the modules.
    // Declared in this order, they are also destroyed in the right one when a later check returns
    // early.
    auto app = std::make_unique<COrvCliApp>(session.get());

    // ---- module library
    QString libPath = parser.value(libOption);
    if (libPath.isEmpty())
        libPath = envValue("ORV_MODULE_LIB");
    if (libPath.isEmpty())
        libPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libOrvLogBook.so.2"));
    // QLibrary's destructor does not unload, so the module code stays mapped while objects made by
    // it are still being destroyed.
    QLibrary library(libPath);
    if (!library.load())
        return fail(QStringLiteral("cannot load the module library %1: %2").arg(libPath, library.errorString()));
    // resolve() finds the symbol by its plain name and checks no types, so CppCliModuleFn has to
    // match the library's function exactly.
    auto entry = reinterpret_cast<CppCliModuleFn>(library.resolve("CppCliModule"));
    if (!entry)
        return fail(QStringLiteral("%1 has no CppCliModule entry: %2").arg(libPath, library.errorString()));

    // The library decodes the module name as Windows-1251.
    QTextCodec* nameCodec = QTextCodec::codecForName("Windows-1251");
    QList<COrvCliMod*> created;
    // Until the frame takes the modules over, main is the one to delete them: if the third name is
    // unknown, the first two are deleted by this before main returns and app goes.
    auto destroyCreated = [&created] {
        qDeleteAll(created);
        created.clear();
    };
    for (const QString& name : moduleNames) {
        const QByteArray bytes = nameCodec ? nameCodec->fromUnicode(name) : name.toLatin1();
        COrvCliMod* module = entry(app.get(), bytes.constData());
        if (!module) {
            destroyCreated();
            return fail(QStringLiteral("unknown module: %1").arg(name));
        }
        // One entry for each name and in the same order, because the start loop pairs created[i]
        // with moduleNames[i]. All modules are made before the window exists, so a wrong name ends
        // the program without a window flashing up.
        created.append(module);
    }

    // ---- frame
    auto window = std::make_unique<HostWindow>();
    window->setBaseTitle(server.warning().isEmpty()
                             ? QStringLiteral("orvclient - %1").arg(login)
                             : QStringLiteral("orvclient - %1 - %2").arg(login, server.warning()));
    // The server says so once when the database cannot be reached, and once when it can again.
    QObject::connect(&server, &orv::OrvServer::linkChanged, window.get(), [&](bool live, const QString& reason) {
        // The window is the context object of this connection, so the lambda and the locals it
        // refers to are no longer used once the window is destroyed.
        log.write(live ? QStringLiteral("orvclient: the database can be reached again")
                       : QStringLiteral("orvclient: the database cannot be reached: %1").arg(reason));
        window->setLinkState(live, reason);
    });
    // Connected before the modules start, so a message sent while one of them starts is already
    // routed.
    QObject::connect(session.get(), &COrvCliSes::message, window.get(), &HostWindow::routeMessage);
    window->show();
    for (int i = 0; i < created.size(); ++i) {
        COrvCliMod* module = created[i];
        window->addModule(module, moduleNames[i]);
        // The module is in its tab, and owned by the tab widget, before it starts. A failed start
        // is only logged: the tab stays and the next module still gets its turn.
        if (!module->ModuleStart())
            log.write(QStringLiteral("orvclient: ModuleStart failed for %1").arg(moduleNames[i]));
    }
    created.clear();  // the frame owns them now

    // After the database was reached again, change messages may have been
    // missed: every module starts again on what the server holds now.
    QObject::connect(session.get(), &COrvCliSes::reconnected, window.get(), [&] {
        log.write(QStringLiteral("orvclient: the server is back; the modules reload"));
        // The function may be called long after this slot has returned, since reloads wait for the
        // event loop and for unsaved edits. It refers only to locals of main, which outlive the
        // window.
        window->reloadModules([&](const QString& name) {
            const QByteArray bytes = nameCodec ? nameCodec->fromUnicode(name) : name.toLatin1();
            return entry(app.get(), bytes.constData());
        });
    });

    int exitCode = 0;
    if (quitAfter >= 0) {
        QTimer::singleShot(quitAfter, window.get(), [&] {
            if (!screenshot.isEmpty()) {
                const QPixmap shot = window->grab();
                if (shot.isNull() || !shot.save(screenshot, "PNG")) {
                    log.write(QStringLiteral("orvclient: cannot save the screenshot %1").arg(screenshot));
                    exitCode = 1;
                } else {
                    log.write(QStringLiteral("orvclient: screenshot saved to %1").arg(screenshot));
                }
            }
            QCoreApplication::exit(exitCode);
        });
    }

    const int loopCode = QApplication::exec();
    // The loop's code is taken only when nothing failed before, so a screenshot that could not be
    // saved is still reported.
    if (exitCode == 0)
        exitCode = loopCode;

    // The list is asked of the window because a reload may have replaced modules made at the
    // start. They are stopped while window, app, session and server all still exist.
    for (COrvCliMod* module : window->modules())
        module->ModuleStop();
    // From here on no message or reconnect may reach a frame that is being taken apart. The resets
    // then run from user to used: the window with its modules, the app they were given, the
    // session and last the server.
    QObject::disconnect(session.get(), nullptr, window.get(), nullptr);
    window.reset();
    app.reset();
    session.reset();
    server.close();
    log.write(QStringLiteral("orvclient: exit %1").arg(exitCode));
    return exitCode;
}
