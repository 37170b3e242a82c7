// Runs the real orvclient on the demo data: start-up, screenshot, and the
// argument, login and library errors that must end with exit code 2.

#include <OrvServer.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    bool crashed = true;
    QByteArray err;
};

Run runClient(const QStringList& args, const QMap<QString, QString>& env = {})
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ORV_USER", "ORV_PASSWORD", "ORV_MODULE_LIB"})
        e.remove(QString::fromLatin1(name));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());

    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(ORV_CLIENT_EXE), args);
    Run r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish";
        return r;
    }
    r.code = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.err = p.readAllStandardError();
    return r;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSmoke : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::current().filePath(QStringLiteral("smoke-XXXXXX"))};
    QString db_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        db_ = path(QStringLiteral("demo.sqlite"));
        const Run r = runClient({"--init-demo", "--db", db_, "--user", "dispatcher", "--quit-after", "0"});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
    }

    // The smoke run of the build: the log book on the demo data, as a PNG.
    void screenshotOfDemo()
    {
        const QString png = QDir::current().filePath(QStringLiteral("smoke.png"));
        QFile::remove(png);
        const QString log = path(QStringLiteral("screenshot.log"));
        const Run r = runClient({"--init-demo", "--db", path("shot.sqlite"), "--user", "dispatcher", "--module",
                                 "logbook", "--log", log, "--screenshot", png, "--quit-after", "1500"});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
        const QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 100 && image.height() > 100);
        const QByteArray text = readFile(log);
        QVERIFY(text.contains("demo data loaded"));
        QVERIFY(text.contains("screenshot saved"));
        QVERIFY2(!text.contains("ModuleStart failed"), text.constData());
    }

    // Loading the demo into a database that has it already changes nothing that matters.
    void demoLoadsTwice()
    {
        const QStringList args{"--init-demo", "--db", path("twice.sqlite"), "--user", "dispatcher", "--quit-after",
                               "0"};
        for (int i = 0; i < 2; ++i) {
            const Run r = runClient(args);
            QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
        }
    }

    void errorsExitWithTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown user") << QStringList{"--user", "nosuchuser"} << QByteArray("nosuchuser");
        QTest::newRow("unknown module") << QStringList{"--user", "dispatcher", "--module", "nosuchmodule"}
                                        << QByteArray("unknown module: nosuchmodule");
        QTest::newRow("second module unknown")
            << QStringList{"--user", "dispatcher", "--module", "logbook", "--module", "nosuchmodule"}
            << QByteArray("unknown module: nosuchmodule");
        QTest::newRow("no user") << QStringList{} << QByteArray("no user");
        QTest::newRow("missing library") << QStringList{"--user", "dispatcher", "--lib", "/nonexistent/libX.so"}
                                         << QByteArray("/nonexistent/libX.so");
        QTest::newRow("unknown code page") << QStringList{"--user", "dispatcher", "--codepage", "KOI-9"}
                                           << QByteArray("KOI-9");
        QTest::newRow("bad quit-after") << QStringList{"--user", "dispatcher", "--quit-after", "soon"}
                                        << QByteArray("--quit-after");
        QTest::newRow("no database directory")
            << QStringList{"--user", "dispatcher", "--db", "/nonexistent/orv/demo.sqlite"}
            << QByteArray("/nonexistent/orv");
        QTest::newRow("unknown option") << QStringList{"--user", "dispatcher", "--colour"} << QByteArray("colour");
        QTest::newRow("code page that changes ASCII") << QStringList{"--user", "dispatcher", "--codepage", "UTF-16"}
                                                      << QByteArray("does not keep ASCII");
        QTest::newRow("log over the database") << QStringList{"--user", "dispatcher", "--log", db_}
                                               << QByteArray("is the database");
        QTest::newRow("password in the location")
            << QStringList{"--user", "dispatcher", "--db", "postgresql://orv:secret@127.0.0.1:1/orv"}
            << QByteArray("does not belong in the location");
        QTest::newRow("password as an option of the location")
            << QStringList{"--user", "dispatcher", "--db", "postgresql://orv@127.0.0.1:1/orv?password=secret"}
            << QByteArray("options are not taken");
        QTest::newRow("no PostgreSQL server")
            << QStringList{"--user", "dispatcher", "--db", "postgresql://orv@127.0.0.1:1/orv"}
            << QByteArray("cannot connect to postgresql://orv@127.0.0.1:1/orv");
        QTest::newRow("another schema") << QStringList{"--user", "dispatcher", "--db", path("other.sqlite")}
                                        << QByteArray("schema version 7");
    }
    void errorsExitWithTwo()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
            db.setDatabaseName(path("other.sqlite"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.exec("CREATE TABLE IF NOT EXISTS OrvSchema (version INTEGER)");
            q.exec("DELETE FROM OrvSchema");
            QVERIFY(q.exec("INSERT INTO OrvSchema VALUES (7)"));
            db.close();
        }
        QSqlDatabase::removeDatabase("other");
        // Given last, a row's own value of an option wins.
        const Run r = runClient(QStringList{"--db", db_, "--quit-after", "0"} + args);
        QVERIFY(!r.crashed);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        // What stderr and the log get never repeats a password of the location.
        QVERIFY2(!r.err.contains("secret"), r.err.constData());
    }

    void userFromEnvironment()
    {
        const Run r = runClient({"--db", db_, "--quit-after", "0"}, {{"ORV_USER", "dispatcher"}});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
    }

    void password()
    {
        const QString secret = QStringLiteral("Pa55-Смена");
        {
            orv::OrvServer server;
            QVERIFY(server.open(db_));
            QSqlQuery q(server.database());
            QVERIFY(q.prepare(QStringLiteral("UPDATE OrvUsers SET passwordHash = ? WHERE login = ?")));
            q.addBindValue(orv::OrvServer::makePasswordHash(secret));
            q.addBindValue(QStringLiteral("dispatcher"));
            QVERIFY(q.exec());
            server.close();
        }
        const QString log = path(QStringLiteral("password.log"));
        const QStringList base{"--db", db_, "--user", "dispatcher", "--log", log, "--quit-after", "0"};

        Run r = runClient(base + QStringList{"--password", "wrong"});
        QVERIFY(!r.crashed);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("wrong password"), r.err.constData());

        r = runClient(base);
        QCOMPARE(r.code, 2);

        r = runClient(base + QStringList{"--password", secret});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
        r = runClient(base, {{"ORV_PASSWORD", secret}});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());

        const QByteArray text = readFile(log);
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(secret.toUtf8()));
        QVERIFY(!text.contains("wrong\n"));
    }

    // A user whose department has no worker for it: the log book refuses to
    // start, the host says so and keeps running.
    void userWithoutWorker()
    {
        const QString log = path(QStringLiteral("nobody.log"));
        const Run r = runClient({"--db", db_, "--user", "nobody", "--log", log, "--quit-after", "500"});
        QVERIFY2(!r.crashed && r.code == 0, r.err.constData());
        const QByteArray text = readFile(log);
        QVERIFY2(text.contains("ModuleStart failed for logbook"), text.constData());
        QVERIFY2(text.contains("Сотрудник не определен!"), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestSmoke)
#include "test_smoke.moc"
